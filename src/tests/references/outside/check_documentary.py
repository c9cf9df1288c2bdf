#!/usr/bin/python3
"""The documentary transfers and credentials, checked from outside.

Usage: check_documentary.py CORE_TESTS QPDF GNOME_KEYRING_DAEMON SECRET_TOOL DBUS_RUN_SESSION

Runs itself under dbus-run-session with an unlocked gnome-keyring. Before
CORE_TESTS (DocumentaryOutside*) runs: partial downloads aged with touch -d
in app/reference-staging, and a publish credential stored with secret-tool.
After: the downloaded object's SHA-256 (hashlib) is its name and the
catalogue's, qpdf --show-npages gives its pages, nothing is left in staging,
the double's log shows the second request resuming at the bytes kept; the
clean-up removed exactly the partial files older than 2,592,000 s; secret-tool
reads the read credential the command stored, and the program read the one
secret-tool stored.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cloud", "outside"))
import keychain_session  # noqa: E402

CORE_TESTS, QPDF, DAEMON, SECRET_TOOL, DBUS_RUN_SESSION = sys.argv[1:6]
work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)
check = keychain_session.check
SERVICE = "com.corvantile.studio.references"
READ_TOKEN = "0123456789abcdef" * 4
PUBLISH_TOKEN = "fedcba9876543210" * 4

folder = tempfile.mkdtemp(prefix="documentary-", dir=work)
staging = os.path.join(folder, "app", "reference-staging")
os.makedirs(staging)
now = int(time.time())
month = 2_592_000
aged = {  # name: (touch -d argument, removed)
    "1" * 64 + ".part": ("@%d" % (now - month - 3600), True),
    "2" * 64 + ".part": ("40 days ago", True),
    "3" * 64 + ".part": ("@%d" % (now - month + 3600), False),
    "4" * 64 + ".part": ("tomorrow", False),
    "5" * 64 + ".pdf": ("40 days ago", False),
    "6" * 64 + ".interrupted-x": ("40 days ago", False),
    "short.part": ("40 days ago", False),
}
for name, (when, _) in aged.items():
    path = os.path.join(staging, name)
    with open(path, "wb") as stream:
        stream.write(b"partiel")
    subprocess.run(["touch", "-d", when, path], check=True)
subprocess.run([SECRET_TOOL, "store", "--label=check", "service", SERVICE, "account", "u:publish"],
               input=PUBLISH_TOKEN.encode(), check=True, timeout=30)

run = subprocess.run([CORE_TESTS, "--gtest_filter=DocumentaryOutside*"], capture_output=True, text=True,
                     env=dict(os.environ, CORVANTILE_DOCUMENTARY_OUTSIDE_DIR=folder,
                              CORVANTILE_DOCUMENTARY_READ_TOKEN=READ_TOKEN), timeout=240)
if run.returncode != 0 or "SKIPPED" in run.stdout:
    sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])

with open(os.path.join(folder, "entry.json")) as stream:
    entry = json.load(stream)
objects = os.path.join(folder, "library", "reference-objects")
check("only the object in the store", os.listdir(objects) == [entry["sha256"] + ".pdf"], os.listdir(objects))
stored = os.path.join(objects, entry["sha256"] + ".pdf")
with open(stored, "rb") as stream:
    data = stream.read()
check("hashlib finds the catalogue's SHA-256", hashlib.sha256(data).hexdigest() == entry["sha256"])
check("the catalogue's size", len(data) == entry["size"], len(data))
pages = subprocess.run([QPDF, "--show-npages", stored], capture_output=True, text=True, timeout=60)
check("qpdf counts the catalogue's pages", pages.stdout.strip() == str(entry["pages"]), pages.stdout + pages.stderr)
leftover = os.listdir(os.path.join(folder, "library", "reference-staging"))
check("no partial file left in staging", leftover == [], leftover)
with open(os.path.join(folder, "requests.json")) as stream:
    ranges = [request["headers"].get("range", "") for request in json.load(stream)
              if request["path"].startswith("/objects/")]
check("the second request resumes after the 150,000 bytes kept", ranges == ["", "bytes=150000-"], ranges)

with open(os.path.join(folder, "removed.txt")) as stream:
    removed = json.load(stream)
expected = sorted(name for name, (_, gone) in aged.items() if gone)
check("the clean-up's count", removed == len(expected), removed)
left = set(os.listdir(staging))
for name, (when, gone) in aged.items():
    check("%s (%s) %s" % (name[:8], when, "removed" if gone else "kept"), (name not in left) == gone)

lookup = subprocess.run([SECRET_TOOL, "lookup", "service", SERVICE, "account", "u:read"], capture_output=True,
                        timeout=30).stdout
check("secret-tool reads the stored read credential", lookup == READ_TOKEN.encode(), lookup)
with open(os.path.join(folder, "publish.txt")) as stream:
    check("the program reads the credential secret-tool stored", stream.read() == PUBLISH_TOKEN)

daemon.terminate()
keychain_session.finish()
