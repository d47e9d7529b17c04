#!/usr/bin/python3
"""A second verifier of machinedata licences, written from docs/licence-format.md alone.

usage: verify.py --public-key FILE [--product P] [--today YYYY-MM-DD] --line LINE LICENCE
       verify.py --batch FILE

Prints one line, "verdict=VERDICT differing=GROUP,...": the verdict as `pasteline licence check
--json` names it in "reason", and the groups whose facts differ (empty when the text is no
licence). Exit status 0 when the licence holds, 1 when not, 2 for a usage error. With --batch,
each line of FILE is one check, its fields separated by tabs: licence, public key file, product
(empty: any), machine line, day; one verdict line is printed for each.
"""
import datetime
import hashlib
import os
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

ALPHABET = b"0123456789ABCDEFGHJKMNPQRSTVWXYZ"
LOOK_ALIKES = {ord("O"): ord("0"), ord("I"): ord("1"), ord("L"): ord("1")}
GROUP_KEYS = ["network_adapter", "processor", "windows", "drive_c"]
GROUP_SLOTS = [[1], [2, 3, 4, 5, 6], [7], [9, 10]]
ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
HEADER_SIZE = 33
SIGNATURE_SIZE = 64
EPOCH = datetime.date(2000, 1, 1)


class NotALicence(Exception):
    pass


BLANKS = b" \t\r\n"


def may_follow(c):
    """A blank or punctuation other than the dash may stand right after a licence's last
    character; a letter, digit, dash, control character or byte above 0x7E may not."""
    return c in BLANKS or (0x21 <= c <= 0x7E and not chr(c).isalnum() and c != ord("-"))


def bytes_of(values):
    """The bytes the characters' values give, five bits each, the unused bits left over."""
    bits, count, data = 0, 0, bytearray()
    for value in values:
        bits, count = bits << 5 | value, count + 5
        if count >= 8:
            count -= 8
            data.append(bits >> count & 0xFF)
    return data, bits & ((1 << count) - 1)


def base32_values(text):
    """The values of the licence's characters, by the document's reading rule: from the first
    "MDL-", dashes and blanks skipped anywhere, up to the count its product length gives."""
    upper = text.upper()
    start = upper.find(b"MDL-")
    if start < 0:
        raise NotALicence
    values, expected = [], None
    for c in upper[start + 4:]:
        if expected is not None and len(values) == expected:
            if not may_follow(c):
                raise NotALicence
            break
        if c in BLANKS or c == ord("-"):
            continue
        c = LOOK_ALIKES.get(c, c)
        if c not in ALPHABET:
            raise NotALicence
        values.append(ALPHABET.index(c))
        if expected is None and len(values) * 5 >= HEADER_SIZE * 8:
            product_length = bytes_of(values)[0][HEADER_SIZE - 1]
            if 1 <= product_length <= 32:
                expected = ((HEADER_SIZE + product_length + SIGNATURE_SIZE) * 8 + 4) // 5
    return values


def read_licence(text):
    """The licence's signed bytes and signature, and its fields as a dictionary."""
    values = base32_values(text)
    data, unused = bytes_of(values)
    if len(data) < HEADER_SIZE or data[0] not in (1, 2):
        raise NotALicence
    product_length = data[32]
    size = HEADER_SIZE + product_length + SIGNATURE_SIZE
    if not 1 <= product_length <= 32 or len(values) != (size * 8 + 4) // 5:
        raise NotALicence
    if unused != 0:
        raise NotALicence
    payload = bytes(data[:HEADER_SIZE + product_length])
    fields = {
        "version": data[0],
        "key_id": int.from_bytes(data[1:3], "big"),
        "serial": int.from_bytes(data[3:7], "big"),
        "issued": int.from_bytes(data[7:9], "big"),
        "expires": int.from_bytes(data[9:11], "big"),
        "tolerance": data[11] if data[0] == 1 else data[11] & 0x0F,
        "required": 0 if data[0] == 1 else data[11] >> 4,
        "hashes": [int.from_bytes(data[16 + 4 * g:20 + 4 * g], "big") for g in range(4)],
        "product": payload[HEADER_SIZE:],
    }
    if fields["tolerance"] > 4 or any(c < 0x20 or c > 0x7E for c in fields["product"]):
        raise NotALicence
    return payload, bytes(data[len(payload):size]), fields


def group_hashes(serial, line):
    pieces = line.split(b"|")
    hashes_of_groups = []
    for number, slots in enumerate(GROUP_SLOTS, start=1):
        facts = b"|".join(pieces[slot - 1] if slot <= len(pieces) else b"" for slot in slots)
        digest = hashlib.sha256(serial.to_bytes(4, "big") + bytes([number]) + facts).digest()
        hashes_of_groups.append(int.from_bytes(digest[:4], "big"))
    return hashes_of_groups


def signature_holds(key, payload, signature):
    r = int.from_bytes(signature[:32], "big")
    s = int.from_bytes(signature[32:], "big")
    if s > ORDER // 2:
        return False
    try:
        key.verify(utils.encode_dss_signature(r, s), payload, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return False
    return True


def check(text, key, product, line, today):
    """The verdict and the differing groups' bit mask."""
    try:
        payload, signature, fields = read_licence(text)
    except NotALicence:
        return "bad_text", 0
    machine = group_hashes(fields["serial"], line)
    differing = sum(1 << g for g in range(4) if machine[g] != fields["hashes"][g])
    point = key.public_bytes(serialization.Encoding.X962,
                             serialization.PublicFormat.UncompressedPoint)
    if fields["key_id"] != int.from_bytes(hashlib.sha256(point[1:]).digest()[:2], "big"):
        return "other_key", differing
    if not signature_holds(key, payload, signature):
        return "bad_signature", differing
    if product and fields["product"] != product:
        return "other_product", differing
    if fields["version"] != 1 and today < fields["issued"] - 1:
        return "clock_set_back", differing
    if fields["expires"] != 0 and today > fields["expires"]:
        return "expired", differing
    if bin(differing).count("1") > fields["tolerance"] or differing & fields["required"]:
        return "machine_differs", differing
    return "holds", differing


def load_key(path):
    with open(path, "rb") as file:
        key = serialization.load_pem_public_key(file.read())
    if not isinstance(key, ec.EllipticCurvePublicKey) or key.curve.name != "secp256r1":
        raise ValueError(path + " is not a P-256 public key")
    return key


def day_number(text):
    if text is None:
        return (datetime.datetime.now(datetime.timezone.utc).date() - EPOCH).days
    return (datetime.date.fromisoformat(text) - EPOCH).days


def verdict_line(verdict, differing):
    groups = ",".join(GROUP_KEYS[g] for g in range(4) if differing >> g & 1)
    return "verdict=%s differing=%s" % (verdict, groups)


def run_batch(path):
    keys = {}
    with open(path, "rb") as file:
        for row in file.read().splitlines():
            licence, key_path, product, line, today = row.split(b"\t")
            if key_path not in keys:
                keys[key_path] = load_key(key_path)
            verdict = check(licence, keys[key_path], product, line, day_number(today.decode()))
            print(verdict_line(*verdict))
    return 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--batch":
        return run_batch(arguments[1])
    options, positional = {}, []
    while arguments:
        name = arguments.pop(0)
        if name in ("--public-key", "--product", "--today", "--line") and arguments:
            options[name] = arguments.pop(0)
        elif name.startswith("--"):
            return usage("unknown option " + name)
        else:
            positional.append(name)
    if "--public-key" not in options or "--line" not in options or len(positional) != 1:
        return usage("--public-key, --line and one licence are needed")
    try:
        key, today = load_key(options["--public-key"]), day_number(options.get("--today"))
    except (OSError, ValueError) as error:
        return usage(str(error))
    verdict, differing = check(os.fsencode(positional[0]), key,
                               os.fsencode(options.get("--product", "")),
                               os.fsencode(options["--line"]), today)
    print(verdict_line(verdict, differing))
    return 0 if verdict == "holds" else 1


def usage(error):
    sys.stderr.write("verify.py: %s\n%s" % (error, __doc__.split("\n\n")[1]))
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
