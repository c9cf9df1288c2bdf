#!/usr/bin/env python3
"""Permits signed by the openssl command, checked by permit_tool.

A key pair of the test's own is made with `openssl genpkey -algorithm
ed25519`; each payload is signed with `openssl pkeyutl -sign -rawin`, and
the wrapper is built here with python's base64 and json. Every case names
the answer the tool must give.
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

TOOL, OPENSSL = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="permits-")
private = os.path.join(work, "key.pem")
public = os.path.join(work, "pub.pem")
subprocess.run([OPENSSL, "genpkey", "-algorithm", "ed25519", "-out", private], check=True)
subprocess.run([OPENSSL, "pkey", "-in", private, "-pubout", "-out", public], check=True)
other = os.path.join(work, "other.pem")
subprocess.run([OPENSSL, "genpkey", "-algorithm", "ed25519", "-out", other], check=True)

NOW = 1_800_000_000
SESSION = {
    "environment": "https://api.example.test",
    "issuer": "https://id.example.test/realms/corvantile",
    "subject": "sub-1",
    "accountId": "acc-1",
    "deviceId": "dev-1",
    "organizationId": "org-1",
    "authorizationRevision": 3,
}
session_file = os.path.join(work, "session.json")
with open(session_file, "w") as f:
    json.dump(SESSION, f)


def payload(**changes):
    body = {
        "schemaVersion": 1,
        "policyId": "terrain-v1",
        "environment": SESSION["environment"],
        "issuer": SESSION["issuer"],
        "subject": SESSION["subject"],
        "accountId": SESSION["accountId"],
        "deviceId": SESSION["deviceId"],
        "organizationIds": ["org-1"],
        "authorizationRevision": 3,
        "issuedAt": NOW - 3600,
        "expiresAt": NOW + 86400,
        "libraryRead": True,
        "libraryRights": {"procedures": True, "ns1": True, "references": False, "knowledge": True},
    }
    body.update(changes)
    return json.dumps(body).encode()


def sign(data, key=private):
    path = os.path.join(work, "payload.bin")
    with open(path, "wb") as f:
        f.write(data)
    return subprocess.run([OPENSSL, "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", path],
                          check=True, capture_output=True).stdout


def wrapper(payload_text, signature_text):
    return json.dumps({"payload": payload_text, "signature": signature_text})


def signed(data, key=private):
    return wrapper(base64.b64encode(data).decode(), base64.b64encode(sign(data, key)).decode())


def answer(permit_json, now=NOW, observed=NOW):
    run = subprocess.run([TOOL, public, session_file, str(now), str(observed)], input=permit_json.encode(),
                         capture_output=True)
    return run.stdout.decode().strip()


good = payload()
good_signature = base64.b64encode(sign(good)).decode()
flipped = bytearray(base64.b64decode(good_signature))
flipped[10] ^= 0x01
# A payload whose base64 ends in one "=": its last letter may carry stray bits.
padded = good + b" " * ((2 - len(good)) % 3)
padded_text = base64.b64encode(padded).decode()
assert padded_text.endswith("=") and not padded_text.endswith("==")
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
stray = padded_text[:-2] + alphabet[alphabet.index(padded_text[-2]) | 1] + "="
oversize = good + b" " * (16501 - len(good))

cases = [
    ("a good permit", signed(good), {}, "covers"),
    ("a bad signature", wrapper(base64.b64encode(good).decode(), base64.b64encode(bytes(flipped)).decode()), {},
     "Permit signature refused"),
    ("another signer", signed(good, other), {}, "Permit signature refused"),
    ("an altered payload", wrapper(base64.b64encode(payload(subject="sub-2")).decode(), good_signature), {},
     "Permit signature refused"),
    ("non-canonical base64", wrapper(stray, base64.b64encode(sign(padded)).decode()), {}, "Permit encoding invalid"),
    ("an oversize payload", signed(oversize), {}, "Permit size refused"),
    ("an expired permit", signed(payload(expiresAt=NOW)), {}, "does not cover"),
    ("a clock set back", signed(good), {"observed": NOW + 61}, "does not cover"),
    ("a clock set back 60 s", signed(good), {"observed": NOW + 60}, "covers"),
    ("issued 61 s in the future", signed(payload(issuedAt=NOW + 61)), {}, "does not cover"),
    ("issued 60 s in the future", signed(payload(issuedAt=NOW + 60)), {}, "covers"),
    ("more than 30 days", signed(payload(issuedAt=NOW - 10, expiresAt=NOW - 10 + 2592001)), {},
     "Permit policy refused"),
    ("30 days exactly", signed(payload(issuedAt=NOW - 10, expiresAt=NOW - 10 + 2592000)), {}, "covers"),
    ("an unknown member", signed(payload(extra=1)), {}, "Permit schema invalid"),
]
failures = 0
for what, permit, clock, expected in cases:
    got = answer(permit, **clock)
    if got != expected:
        failures += 1
        print(f"FAIL {what}: expected {expected!r}, got {got!r}")
print(f"{len(cases) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
