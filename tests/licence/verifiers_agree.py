"""The three licence verifiers agree: `pasteline licence check`, tools/verifiers/verify.py and
tools/verifiers/verify.mjs give the same verdict and the same differing groups for every check.

usage: verifiers_agree.py PASTELINE WORK_FOLDER VERIFY_PY VERIFY_MJS DOCUMENT

Licences are issued with the command line under two keys: varied products (one the start of
another), features, tolerances, required groups, expiry dates, machine lines, formats 1 and 2.
Each is checked as issued and with one change: another machine's groups, another product, the
other key, the day after its expiry, the clock set back one or two days, a changed character, its
high-s twin, its text in lower case with look-alikes, its text cut short. The document's vectors are checked too, and its
reading table (pasted texts) with each verifier alone. The
command line runs once a check, two at a time; each reference verifier once, for all checks.
"""
import concurrent.futures
import datetime
import json
import os
import random
import re
import subprocess
import sys

PASTELINE, WORK, VERIFY_PY, VERIFY_MJS, DOCUMENT = sys.argv[1:6]
ISSUED_LICENCES = 500
ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
GROUPS = ["network_adapter", "processor", "windows", "drive_c"]
PRODUCTS = ["Acme", "Acme Drawing", "Acme Drawing Pro", "X", "Zed 2.0 (site licence)",
            "P" * 32, "acme drawing pro"]
EPOCH = datetime.date(2000, 1, 1)
rng = random.Random(20261214)


def day_text(days):
    return (EPOCH + datetime.timedelta(days=days)).isoformat()


def machine_line():
    return "|".join([
        "-".join("%02X" % rng.randrange(256) for _ in range(6)), rng.choice(["0", "9", "12"]),
        str(rng.randint(1, 64)), rng.choice(["586", "8664", "2200"]), str(rng.randint(5, 25)),
        str(rng.randint(0, 65535)), rng.choice(["501", "601", "602", "1000"]), "1",
        rng.choice(["2", "3"]), str(rng.randint(-2**31, 2**31 - 1)),
        "10.0.%d.%d" % (rng.randrange(256), rng.randrange(256)), "10.0.0.1"])


def with_groups_changed(line, groups):
    """The line with the facts of the groups in the mask changed, and another IP address."""
    pieces = line.split("|")
    if groups & 1:
        pieces[0] = pieces[0][:-1] + ("0" if pieces[0][-1] != "0" else "1")
    if groups & 2:
        pieces[2] = str(int(pieces[2]) + 1)
    if groups & 4:
        pieces[6] = "1100" if pieces[6] != "1100" else "601"
    if groups & 8:
        pieces[9] = str(int(pieces[9]) ^ 1)
    pieces[10] = "192.168.7.7"
    return "|".join(pieces)


def run(arguments):
    done = subprocess.run(arguments, capture_output=True, text=True, check=False)
    return done.returncode, done.stdout, done.stderr


def licence_bytes(text):
    bits, count, data = 0, 0, bytearray()
    for c in text[4:].replace("-", ""):
        bits, count = bits << 5 | ALPHABET.index(c), count + 5
        if count >= 8:
            count -= 8
            data.append(bits >> count & 0xFF)
    return data


def licence_text(data):
    bits, count, chars = 0, 0, ""
    for byte in data:
        bits, count = bits << 8 | byte, count + 8
        while count >= 5:
            count -= 5
            chars += ALPHABET[bits >> count & 31]
    if count:
        chars += ALPHABET[bits << (5 - count) & 31]
    return "MDL-" + "-".join(chars[i:i + 5] for i in range(0, len(chars), 5))


def high_s_twin(text):
    data = licence_bytes(text)
    s = int.from_bytes(data[-32:], "big")
    return licence_text(data[:-32] + (ORDER - s).to_bytes(32, "big"))


def changed_character(text):
    positions = [i for i in range(4, len(text)) if text[i] != "-"]
    at = rng.choice(positions)
    return text[:at] + rng.choice([c for c in ALPHABET if c != text[at]]) + text[at + 1:]


def issue_terms(key, today):
    """Random terms of a licence, and the command that issues it."""
    terms = {"product": rng.choice(PRODUCTS), "line": machine_line(),
             "format": rng.choice(["1", "2", "2"]), "tolerance": str(rng.randint(0, 4))}
    arguments = [PASTELINE, "licence", "issue", "--key", key + ".pem", "--product",
                 terms["product"], "--line", terms["line"], "--format", terms["format"],
                 "--tolerance", terms["tolerance"], "--serial", str(rng.randrange(2**32)),
                 "--features", ",".join(str(f) for f in rng.sample(range(32), rng.randint(0, 5)))]
    required = [g for g in GROUPS if rng.random() < 0.3] if terms["format"] == "2" else []
    if required:
        arguments += ["--require", ",".join(required)]
    terms["expires"] = None if rng.random() < 0.3 else today + rng.randint(-3, 2000)
    if terms["expires"] is not None:
        # Some last days are already past: licences that never hold, issued on purpose.
        arguments += ["--expires", day_text(terms["expires"]), "--past-expiry"]
    terms["key"] = key
    return terms, arguments


def issue(terms_and_arguments):
    """The terms with the licence the command line issued for them."""
    terms, arguments = terms_and_arguments
    status, out, err = run(arguments)
    if status != 0:
        sys.exit("issuing failed: %s\n%s" % (" ".join(arguments), err))
    terms["licence"] = out.strip()
    return terms


def cases_of(terms, today, keys):
    """The checks of one licence: as issued, and with one change."""
    other_key = [k for k in keys if k != terms["key"]][0]
    product = terms["product"] if rng.random() < 0.7 else ""
    plain = (terms["licence"], terms["key"], product, terms["line"], today + rng.randint(0, 3))
    others = [p for p in PRODUCTS if p != terms["product"]]
    expires = terms["expires"]
    changes = [
        (terms["licence"], terms["key"], product,
         with_groups_changed(terms["line"], rng.randint(1, 15)), plain[4]),
        (terms["licence"], terms["key"], rng.choice(others), terms["line"], plain[4]),
        (terms["licence"], other_key, product, terms["line"], plain[4]),
        (terms["licence"], terms["key"], product, terms["line"],
         expires + 1 if expires else today + 20000),
        (terms["licence"], terms["key"], product, terms["line"], today - rng.choice([1, 2])),
        (changed_character(terms["licence"]), terms["key"], product, terms["line"], plain[4]),
        (high_s_twin(terms["licence"]), terms["key"], product, terms["line"], plain[4]),
        (terms["licence"].lower().replace("0", "o").replace("1", "l"), terms["key"], product,
         terms["line"], plain[4]),
        (terms["licence"][:-rng.randint(1, 40)], terms["key"], product, terms["line"], plain[4]),
    ]
    return [plain] + rng.sample(changes, 3)


def document_cases(folder):
    """The document's checks, with its public keys written to files."""
    text = open(DOCUMENT, encoding="utf-8").read()
    for name, pem in re.findall(r"```public-key (\w+)\n(.*?)```", text, re.S):
        with open(os.path.join(folder, "document-" + name + ".pub"), "w") as file:
            file.write(pem)
    cases = []
    for block in re.findall(r"```licence-check\n(.*?)```", text, re.S):
        f = dict(line.split(": ", 1) for line in block.strip().split("\n"))
        day = (datetime.date.fromisoformat(f["day"]) - EPOCH).days
        cases.append((f["licence"], os.path.join(folder, "document-" + f["key"]),
                      "" if f["product"] == "-" else f["product"], f["line"], day))
    return cases


def document_readings(folder):
    """The reading rule's table: each pasted text checked as the document's first check, with the
    verdict the document gives. Its texts hold tabs and line breaks, so each is checked alone."""
    text = open(DOCUMENT, encoding="utf-8").read()
    first = dict(line.split(": ", 1) for line in
                 re.search(r"```licence-check\n(.*?)```", text, re.S).group(1).strip().split("\n"))
    day = (datetime.date.fromisoformat(first["day"]) - EPOCH).days
    readings = []
    for block in re.findall(r"```licence-reading\n(.*?)```", text, re.S):
        f = dict(line.split(": ", 1) for line in block.strip().split("\n"))
        readings.append(((json.loads(f["text"]), os.path.join(folder, "document-" + first["key"]),
                          first["product"], first["line"], day), f["verdict"]))
    return readings


def reference_answer(verifier, case):
    licence, key, product, line, day = case
    status, out, err = run(verifier + ["--public-key", key + ".pub", "--product", product,
                                       "--today", day_text(day), "--line", line, licence])
    if status not in (0, 1):
        sys.exit("%s failed: %s" % (verifier, err))
    return out.strip()


def check_readings(folder):
    """Every text of the reading table gets the document's verdict from all three verifiers."""
    readings = document_readings(folder)
    if len(readings) < 10:
        sys.exit("the document's reading table has %d texts" % len(readings))
    wrong = 0
    for case, verdict in readings:
        answers = {"pasteline": command_line_answer(case).split()[0],
                   "verify.py": reference_answer(["/usr/bin/python3", VERIFY_PY], case).split()[0],
                   "verify.mjs": reference_answer(["node", VERIFY_MJS], case).split()[0]}
        for name, answer in answers.items():
            if answer != "verdict=" + verdict:
                wrong += 1
                print("%s: %s, the document: %s, for %r" % (name, answer, verdict, case[0]))
    print("reading table: %d texts, each read alike by the three verifiers" % len(readings))
    return wrong


def command_line_answer(case):
    licence, key, product, line, day = case
    arguments = [PASTELINE, "licence", "check", "--json", "--public-key", key + ".pub",
                 "--line", line, "--today", day_text(day)]
    status, out, err = run(arguments + (["--product", product] if product else []) + [licence])
    if status not in (0, 1):
        sys.exit("pasteline licence check failed: %s\n%s" % (arguments, err))
    answer = json.loads(out)
    return "verdict=%s differing=%s" % (answer["reason"],
                                        ",".join(answer.get("differing_groups", [])))


def main():
    os.makedirs(WORK, exist_ok=True)
    keys = [os.path.join(WORK, name) for name in ("vendor-a", "vendor-b")]
    for key in keys:
        for old in (key + ".pem", key + ".pub"):
            if os.path.exists(old):
                os.remove(old)
        if run([PASTELINE, "licence", "keygen", "--out", key])[0] != 0:
            sys.exit("keygen failed")
    today = (datetime.datetime.now(datetime.timezone.utc).date() - EPOCH).days
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        terms = [issue_terms(keys[i % 5 == 4], today) for i in range(ISSUED_LICENCES)]
        licences = list(pool.map(issue, terms))
        cases = [case for terms in licences for case in cases_of(terms, today, keys)]
        cases += document_cases(WORK)
        expected = list(pool.map(command_line_answer, cases))
    batch = os.path.join(WORK, "cases.tsv")
    with open(batch, "w", encoding="utf-8") as file:
        for licence, key, product, line, day in cases:
            file.write("\t".join([licence, key + ".pub", product, line, day_text(day)]) + "\n")
    answers = {"verify.py": run(["/usr/bin/python3", VERIFY_PY, "--batch", batch]),
               "verify.mjs": run(["node", VERIFY_MJS, "--batch", batch])}
    disagreements = 0
    for name, (status, out, err) in answers.items():
        lines = out.splitlines()
        if status != 0 or len(lines) != len(cases):
            sys.exit("%s answered %d lines of %d (exit %d)\n%s" % (name, len(lines), len(cases),
                                                                   status, err))
        for case, want, got in zip(cases, expected, lines):
            if want != got:
                disagreements += 1
                print("%s: %s, pasteline: %s, for %s" % (name, got, want, "\t".join(map(str, case))))
    texts = {case[0] for case in cases}
    verdicts = {}
    for answer in expected:
        verdict = answer.split()[0]
        verdicts[verdict] = verdicts.get(verdict, 0) + 1
    print("%d licences issued, %d licence texts, %d checks; verdicts: %s; with differing groups: %d"
          % (len(licences), len(texts), len(cases), json.dumps(verdicts, sort_keys=True),
             sum(not answer.endswith("=") for answer in expected)))
    missing = [v for v in ("verdict=holds", "verdict=bad_text", "verdict=other_key",
                           "verdict=bad_signature", "verdict=other_product", "verdict=expired",
                           "verdict=machine_differs", "verdict=clock_set_back")
               if verdicts.get(v, 0) < 10]
    if missing or len(texts) < 1000:
        sys.exit("too few checks of a kind: %s, or texts: %d" % (missing, len(texts)))
    disagreements += check_readings(WORK)
    if disagreements:
        sys.exit("%d disagreements" % disagreements)
    print("the three verifiers agree on every check")


if __name__ == "__main__":
    main()
