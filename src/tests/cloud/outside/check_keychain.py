#!/usr/bin/env python3
"""The keychain layer and profile activation against a real Secret Service.

It runs itself under dbus-run-session: gnome-keyring-daemon is started here on a
keyring folder of its own and unlocked; keychain_tool (our layer) and
secret-tool (libsecret-tools) then read each other's items byte for byte.
An offline permit signed with python3-cryptography lets keychain_tool
activate a profile; its files are then scanned for the plaintext it wrote
(od's hexadecimal dump), for the tokens and for the profile key, and their
permissions are read with stat.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

import keychain_session

TOOL, DAEMON, SECRET_TOOL, DBUS_RUN_SESSION = sys.argv[1:5]
work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)
check = keychain_session.check


API = "https://api.example.test"
ISSUER = "https://id.example.test/realms/corvantile"
private = Ed25519PrivateKey.generate()
pem = os.path.join(work, "permit.pem")
with open(pem, "wb") as f:
    f.write(private.public_key().public_bytes(serialization.Encoding.PEM,
                                              serialization.PublicFormat.SubjectPublicKeyInfo))
app_data = os.path.join(work, "app")


def tool(*arguments, stdin=None):
    return subprocess.run([TOOL, app_data, pem, *arguments], capture_output=True, timeout=60, input=stdin)


def secret_lookup(account):
    return subprocess.run([SECRET_TOOL, "lookup", "service", service, "account", account], capture_output=True,
                          timeout=30).stdout


def secret_store(account, data):
    subprocess.run([SECRET_TOOL, "store", "--label=check", "service", service, "account", account], input=data,
                   check=True, timeout=30)


service = tool("service").stdout.decode().strip()
check("the service name of the built-in identifier",
      service == "com.corvantile.studio.cloud.v2." + hashlib.sha256(b"com.corvantile.studio").hexdigest(), service)

NOW = int(time.time())
TOKEN = "eyJhbGciOiJSUzI1NiJ9.access-token-that-must-stay-in-the-keychain.c2ln"
payload = json.dumps({
    "schemaVersion": 1, "policyId": "terrain-v1", "environment": API, "issuer": ISSUER, "subject": "sub-outside",
    "accountId": "acc-outside", "deviceId": "0f0e0d0c-0b0a-4908-8706-050403020100", "organizationIds": ["org-1"],
    "authorizationRevision": 5, "issuedAt": NOW - 60, "expiresAt": NOW + 3600, "libraryRead": True,
    "libraryRights": None,
}).encode()
vault = {
    "tokens": {"access_token": TOKEN, "refresh_token": "refresh-token-secret-value", "id_token": None,
               "expires_in": 300},
    "principal": {"id": "acc-outside", "revision": 5, "role": "TECHNICIAN", "firstName": "Élise",
                  "lastName": "Outside", "displayName": "Élise Outside"},
    "subject": "sub-outside",
    "device": "0f0e0d0c-0b0a-4908-8706-050403020100",
    "device_proof": "ab" * 32,
    "organization": "org-1",
    "permit": {"payload": base64.b64encode(payload).decode(),
               "signature": base64.b64encode(private.sign(payload)).decode()},
    "observed": NOW - 10,
    "access_expires": NOW + 300,
    "refresh_uncertain": False,
}
vault_file = os.path.join(work, "vault.json")
with open(vault_file, "w") as f:
    json.dump(vault, f)
namespace = hashlib.sha256(API.encode() + b"\0" + ISSUER.encode()).hexdigest()
vault_id = namespace + ":" + hashlib.sha256(b"sub-outside").hexdigest()

# Our layer writes the vault; secret-tool reads the same bytes.
saved = tool("save", vault_file)
check("save", saved.returncode == 0 and saved.stdout.decode().strip() == vault_id, saved.stdout)
expected = b"CVV2\0" + json.dumps(vault, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
check("secret-tool reads the vault as written", secret_lookup(vault_id) == expected)

# secret-tool writes; our layer reads the same bytes, NUL and all.
raw = bytes(range(256))
secret_store("installation-proof:" + namespace, raw)
read = tool("read", "installation-proof:" + namespace).stdout.decode().strip()
check("our layer reads what secret-tool stored", read == raw.hex(), read[:40])
other_id = namespace + ":" + hashlib.sha256(b"sub-other").hexdigest()
other = dict(vault, subject="sub-other")
secret_store(other_id, b"CVV2\0" + json.dumps(other).encode())
read_vault = tool("read-vault", other_id)
check("our layer reads a vault stored by secret-tool", read_vault.stdout.decode().strip() == "sub-other",
      read_vault.stdout)
check("no item, no vault", tool("read-vault", namespace + ":" + "0" * 64).stdout.decode().strip() == "none")

# Activation: the profile key in the keychain, nothing in the clear on disk.
activation = subprocess.Popen([TOOL, app_data, pem, "activate", vault_file, "PLAINTEXT-MARKER-ÉLISE"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
first = activation.stdout.readline().decode().strip()
if first != "written":
    activation.kill()
    check("activation", False, first + activation.communicate()[1].decode()[-2000:])
profile_id = hashlib.sha256(API.encode() + b"\0" + ISSUER.encode() + b"\0sub-outside\0org-1").hexdigest()
profile = os.path.join(app_data, "cloud-profiles", profile_id)
key = secret_lookup("profile-key:" + profile_id)
check("a 32-byte profile key in the keychain", len(key) == 32, len(key))
check("the last activated profile", secret_lookup("active:" + namespace) == vault_id.encode())


def hex_dump(path):
    return subprocess.run(["od", "-An", "-v", "-tx1", path], capture_output=True, check=True).stdout.decode().split()


def scan(moment):
    needles = {
        "the inserted text": "PLAINTEXT-MARKER-ÉLISE".encode(),
        "the inserted text (start)": b"PLAINTEXT-MARKER",
        "the access token": TOKEN.encode(),
        "the refresh token": b"refresh-token-secret-value",
        "the profile key": key,
    }
    files = []
    for root, _, names in os.walk(app_data):
        files += [os.path.join(root, name) for name in names]
    database_files = [f for f in files if os.path.basename(f).startswith("corvantile.sqlite")]
    check(f"{moment}: the database is there", any(f.endswith("corvantile.sqlite") for f in database_files),
          database_files)
    for path in files:
        dump = "".join(hex_dump(path))
        for what, needle in needles.items():
            if needle and needle.hex() in dump:
                check(f"{moment}: {what} in {os.path.relpath(path, app_data)}", False)
    return database_files


during = scan("in the open transaction")
print("files while the transaction is open:", sorted(os.path.basename(f) for f in during))
activation.stdin.write(b"\n")
activation.stdin.flush()
check("committed", activation.stdout.readline().decode().strip() == "committed")
scan("after the commit")


def mode(path):
    return int(subprocess.run(["stat", "-c", "%a", path], capture_output=True, check=True).stdout.decode().strip(), 8)


check("cloud-profiles is 0700", mode(os.path.join(app_data, "cloud-profiles")) == 0o700)
check("client.lock is 0600", mode(os.path.join(app_data, "cloud-profiles", "client.lock")) == 0o600)
check("the profile folder is 0700", mode(profile) == 0o700, oct(mode(profile)))
for root, folders, names in os.walk(profile):
    for name in folders:
        check(f"folder {name} is 0700", mode(os.path.join(root, name)) == 0o700, oct(mode(os.path.join(root, name))))
    for name in names:
        check(f"file {name} is 0600", mode(os.path.join(root, name)) & 0o077 == 0, oct(mode(os.path.join(root, name))))
activation.stdin.write(b"\n")
activation.stdin.close()
activation.wait(timeout=60)

# A locked collection refuses at once: no prompt, no wait.
# (secret-tool's own "lock" hangs in this version; the Secret Service's Lock call through dbus-send does it.)
subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"],
               capture_output=True, timeout=30, check=True)
started = time.monotonic()
locked = tool("save", vault_file)
check("a locked keychain refuses the write with the vault message",
      locked.returncode == 3 and "Coffre natif indisponible" in locked.stdout.decode(), locked.stdout)
check("and does so at once", time.monotonic() - started < 30)
started = time.monotonic()
locked_read = tool("read-vault", vault_id)
check("a locked keychain refuses the read with the vault message",
      locked_read.returncode == 3 and "Coffre natif indisponible" in locked_read.stdout.decode(), locked_read.stdout)
check("and does so at once", time.monotonic() - started < 30)

daemon.kill()
daemon.wait()
keychain_session.finish()
