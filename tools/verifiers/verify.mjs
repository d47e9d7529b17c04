#!/usr/bin/env node
// A third verifier of machinedata licences, written from docs/licence-format.md alone, with the
// Web Crypto API (crypto.subtle) of Node.js.
//
// usage: verify.mjs --public-key FILE [--product P] [--today YYYY-MM-DD] --line LINE LICENCE
//        verify.mjs --batch FILE
//
// Prints one line, "verdict=VERDICT differing=GROUP,...": the verdict as `pasteline licence check
// --json` names it in "reason", and the groups whose facts differ (empty when the text is no
// licence). Exit status 0 when the licence holds, 1 when not, 2 for a usage error. With --batch,
// each line of FILE is one check, its fields separated by tabs: licence, public key file, product
// (empty: any), machine line, day; one verdict line is printed for each.
import { webcrypto } from "node:crypto";
import { readFileSync } from "node:fs";

// node:crypto's webcrypto, not globalThis.crypto: Debian 12's Node 18 has only the former.
const { subtle } = webcrypto;
const ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const LOOK_ALIKES = { O: "0", I: "1", L: "1" };
const GROUP_KEYS = ["network_adapter", "processor", "windows", "drive_c"];
const GROUP_SLOTS = [[1], [2, 3, 4, 5, 6], [7], [9, 10]];
const HALF_ORDER = 0x7fffffff800000007fffffffffffffffde737d56d38bcf4279dce5617e3192a8n;
const HEADER_SIZE = 33;
const SIGNATURE_SIZE = 64;
const BAR = 0x7c;

const bigEndian = (bytes) => bytes.reduce((value, byte) => value * 256 + byte, 0);

const BLANKS = " \t\r\n";

// A blank or punctuation other than the dash may stand right after a licence's last character; a
// letter, digit, dash, control character or character above 0x7E may not.
function mayFollow(c) {
  const code = c.charCodeAt(0);
  return BLANKS.includes(c) || (code >= 0x21 && code <= 0x7e && !/[0-9A-Za-z-]/.test(c));
}

// The bytes the characters' values give, five bits each, and the unused bits left over.
function bytesOf(values) {
  let bits = 0;
  let count = 0;
  const data = [];
  for (const value of values) {
    bits = ((bits << 5) | value) & 0xffff;
    count += 5;
    if (count >= 8) {
      count -= 8;
      data.push((bits >> count) & 0xff);
    }
  }
  return { data, unused: bits & ((1 << count) - 1) };
}

// The values of the licence's characters by the document's reading rule, or null when the text
// is no licence: from the first "MDL-", dashes and blanks skipped anywhere, up to the count its
// product length gives.
function base32Values(text) {
  const upper = text.toString("latin1").toUpperCase();
  const start = upper.indexOf("MDL-");
  if (start < 0) return null;
  const values = [];
  let expected = null;
  for (let c of upper.slice(start + 4)) {
    if (expected !== null && values.length === expected) return mayFollow(c) ? values : null;
    if (BLANKS.includes(c) || c === "-") continue;
    c = LOOK_ALIKES[c] ?? c;
    if (!ALPHABET.includes(c)) return null;
    values.push(ALPHABET.indexOf(c));
    if (expected === null && values.length * 5 >= HEADER_SIZE * 8) {
      const productLength = bytesOf(values).data[HEADER_SIZE - 1];
      if (productLength >= 1 && productLength <= 32) {
        expected = Math.floor(((HEADER_SIZE + productLength + SIGNATURE_SIZE) * 8 + 4) / 5);
      }
    }
  }
  return values;
}

// The licence's signed bytes, signature and fields, or null when the text is no licence.
function readLicence(text) {
  const values = base32Values(text);
  if (values === null) return null;
  const { data, unused } = bytesOf(values);
  if (data.length < HEADER_SIZE || (data[0] !== 1 && data[0] !== 2)) return null;
  const productLength = data[32];
  const size = HEADER_SIZE + productLength + SIGNATURE_SIZE;
  if (productLength < 1 || productLength > 32) return null;
  if (values.length !== Math.floor((size * 8 + 4) / 5)) return null;
  if (unused !== 0) return null;
  const payload = Uint8Array.from(data.slice(0, HEADER_SIZE + productLength));
  const fields = {
    version: data[0],
    keyId: bigEndian(data.slice(1, 3)),
    serial: data.slice(3, 7),
    issued: bigEndian(data.slice(7, 9)),
    expires: bigEndian(data.slice(9, 11)),
    tolerance: data[0] === 1 ? data[11] : data[11] & 0x0f,
    required: data[0] === 1 ? 0 : data[11] >> 4,
    hashes: [0, 1, 2, 3].map((g) => bigEndian(data.slice(16 + 4 * g, 20 + 4 * g))),
    product: Buffer.from(payload.slice(HEADER_SIZE)),
  };
  if (fields.tolerance > 4 || fields.product.some((c) => c < 0x20 || c > 0x7e)) return null;
  return { payload, signature: Uint8Array.from(data.slice(payload.length, size)), fields };
}

// The parts of the bytes between the separators.
function splitBytes(bytes, separator) {
  const parts = [];
  let start = 0;
  for (let at = bytes.indexOf(separator); at >= 0; at = bytes.indexOf(separator, start)) {
    parts.push(bytes.subarray(start, at));
    start = at + 1;
  }
  parts.push(bytes.subarray(start));
  return parts;
}

async function groupHashes(serial, line) {
  const slots = splitBytes(line, BAR);
  const hashes = [];
  for (const [index, group] of GROUP_SLOTS.entries()) {
    const facts = group.map((slot) => slots[slot - 1] ?? Buffer.alloc(0));
    const joined = facts.flatMap((fact, i) => (i === 0 ? [fact] : [Buffer.from("|"), fact]));
    const input = Buffer.concat([Buffer.from(serial), Buffer.from([index + 1]), ...joined]);
    hashes.push(bigEndian([...new Uint8Array(await subtle.digest("SHA-256", input)).slice(0, 4)]));
  }
  return hashes;
}

async function signatureHolds(key, payload, signature) {
  const s = BigInt("0x" + Buffer.from(signature.slice(32)).toString("hex"));
  if (s > HALF_ORDER) return false;
  return subtle.verify({ name: "ECDSA", hash: "SHA-256" }, key.cryptoKey, signature, payload);
}

// The verdict and the differing groups' bit mask.
async function check(text, key, product, line, today) {
  const licence = readLicence(text);
  if (licence === null) return ["bad_text", 0];
  const { payload, signature, fields } = licence;
  const machine = await groupHashes(fields.serial, line);
  const differing = [0, 1, 2, 3].reduce(
    (mask, g) => (machine[g] !== fields.hashes[g] ? mask | (1 << g) : mask), 0);
  if (fields.keyId !== key.id) return ["other_key", differing];
  if (!(await signatureHolds(key, payload, signature))) return ["bad_signature", differing];
  if (product.length > 0 && !fields.product.equals(product)) return ["other_product", differing];
  if (fields.version !== 1 && today < fields.issued - 1) return ["clock_set_back", differing];
  if (fields.expires !== 0 && today > fields.expires) return ["expired", differing];
  const count = [0, 1, 2, 3].filter((g) => (differing >> g) & 1).length;
  if (count > fields.tolerance || (differing & fields.required) !== 0) {
    return ["machine_differs", differing];
  }
  return ["holds", differing];
}

async function loadKey(path) {
  const pem = readFileSync(path, "latin1");
  const body = pem.replace(/-----(BEGIN|END) PUBLIC KEY-----/g, "").replace(/\s/g, "");
  const cryptoKey = await subtle.importKey("spki", Buffer.from(body, "base64"),
    { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"]);
  const point = new Uint8Array(await subtle.exportKey("raw", cryptoKey));
  const digest = new Uint8Array(await subtle.digest("SHA-256", point.slice(1)));
  return { cryptoKey, id: digest[0] * 256 + digest[1] };
}

function dayNumber(text) {
  const epoch = Date.UTC(2000, 0, 1);
  if (text === undefined) return Math.floor((Date.now() - epoch) / 86400000);
  const [year, month, day] = text.split("-").map(Number);
  return Math.round((Date.UTC(year, month - 1, day) - epoch) / 86400000);
}

function verdictLine([verdict, differing]) {
  const groups = GROUP_KEYS.filter((_, g) => (differing >> g) & 1);
  return `verdict=${verdict} differing=${groups.join(",")}`;
}

async function runBatch(path) {
  const keys = new Map();
  const lines = [];
  for (const row of splitBytes(readFileSync(path), 0x0a)) {
    if (row.length === 0) continue;
    const [licence, keyPath, product, line, today] = splitBytes(row, 0x09);
    const name = keyPath.toString("latin1");
    if (!keys.has(name)) keys.set(name, await loadKey(name));
    lines.push(verdictLine(await check(licence, keys.get(name), product, line,
      dayNumber(today.toString("latin1")))));
  }
  process.stdout.write(lines.join("\n") + "\n");
  return 0;
}

async function main(argv) {
  if (argv.length === 2 && argv[0] === "--batch") return runBatch(argv[1]);
  const options = {};
  const positional = [];
  while (argv.length > 0) {
    const name = argv.shift();
    if (["--public-key", "--product", "--today", "--line"].includes(name) && argv.length > 0) {
      options[name] = argv.shift();
    } else if (name.startsWith("--")) {
      return usage(`unknown option ${name}`);
    } else {
      positional.push(name);
    }
  }
  if (!options["--public-key"] || options["--line"] === undefined || positional.length !== 1) {
    return usage("--public-key, --line and one licence are needed");
  }
  let key;
  try {
    key = await loadKey(options["--public-key"]);
  } catch (error) {
    return usage(String(error.message));
  }
  const answer = await check(Buffer.from(positional[0]), key,
    Buffer.from(options["--product"] ?? ""), Buffer.from(options["--line"]),
    dayNumber(options["--today"]));
  console.log(verdictLine(answer));
  return answer[0] === "holds" ? 0 : 1;
}

function usage(error) {
  process.stderr.write(`verify.mjs: ${error}\n` +
    "usage: verify.mjs --public-key FILE [--product P] [--today YYYY-MM-DD] --line LINE LICENCE\n" +
    "       verify.mjs --batch FILE\n");
  return 2;
}

process.exitCode = await main(process.argv.slice(2));
