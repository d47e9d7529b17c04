#!/bin/bash
# Makes the known-answer licence in fixture/ once, with the openssl command line and by hand
# (Python for the byte layout and the base32), so that the reader is checked against a licence it
# did not write. The tests read the files; they never run this script. Usage: make_fixture.sh
set -euo pipefail
cd "$(dirname "$0")/fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out "$work/vendor.pem"
openssl ec -in "$work/vendor.pem" -pubout -out vendor.pub 2>/dev/null

WORK=$work /usr/bin/python3 - <<'PYTHON'
import datetime, os, subprocess

work = os.environ["WORK"]
order = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551

def openssl(*arguments, data=b""):
    return subprocess.run(["openssl", *arguments], input=data, check=True,
                          capture_output=True).stdout

def sha256(data):
    return openssl("dgst", "-sha256", "-binary", data=data)

point = openssl("pkey", "-pubin", "-in", "vendor.pub", "-outform", "DER")[-64:]
key_id = sha256(point)[:2]

line = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1"
pieces = line.split("|")
groups = [[1], [2, 3, 4, 5, 6], [7], [9, 10]]
serial = 3141592653
salt = serial.to_bytes(4, "big")
hashes = b"".join(
    sha256(salt + bytes([number + 1]) + "|".join(pieces[s - 1] for s in slots).encode())[:4]
    for number, slots in enumerate(groups))

def days(text):
    return (datetime.date.fromisoformat(text) - datetime.date(2000, 1, 1)).days

product = b"Fixture Product"
issued, expires, tolerance, features = "2026-12-01", "2027-12-31", 1, (1 << 0) | (1 << 5)
payload = (bytes([1]) + key_id + salt + days(issued).to_bytes(2, "big") +
           days(expires).to_bytes(2, "big") + bytes([tolerance]) + features.to_bytes(4, "big") +
           hashes + bytes([len(product)]) + product)

def der_integer(der, at):
    assert der[at] == 0x02
    length = der[at + 1]
    return int.from_bytes(der[at + 2:at + 2 + length], "big"), at + 2 + length

# ECDSA draws a fresh nonce each time: sign until s is in its low form, the one issuers write.
while True:
    with open(os.path.join(work, "payload"), "wb") as f:
        f.write(payload)
    der = openssl("dgst", "-sha256", "-sign", os.path.join(work, "vendor.pem"),
                  os.path.join(work, "payload"))
    assert der[0] == 0x30 and der[1] < 0x80
    r, at = der_integer(der, 2)
    s, _ = der_integer(der, at)
    if s <= order // 2:
        break
signature = r.to_bytes(32, "big") + s.to_bytes(32, "big")

alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
data = payload + signature
bits = "".join(format(byte, "08b") for byte in data)
bits += "0" * (-len(bits) % 5)
chars = "".join(alphabet[int(bits[i:i + 5], 2)] for i in range(0, len(bits), 5))
text = "MDL-" + "-".join(chars[i:i + 5] for i in range(0, len(chars), 5))

with open("licence.txt", "w") as f:
    f.write(text + "\n")
with open("expected.txt", "w") as f:
    f.write(f"line {line}\nproduct {product.decode()}\nserial {serial}\nissued {issued}\n"
            f"expires {expires}\nfeatures 0,5\ntolerance {tolerance}\n"
            f"key_id {int.from_bytes(key_id, 'big')}\nlength {len(text)}\n")
PYTHON
echo "fixture written: $(cat licence.txt)"
