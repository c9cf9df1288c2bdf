#!/usr/bin/env python3
"""The keychain vault after each central step, read from outside.

Under dbus-run-session with gnome-keyring-daemon (as check_keychain.py),
central_steps_tool signs in against the doubles, chooses the organisation,
takes an access token, runs the periodic check, then takes a token while the
central service answers 500; after each step secret-tool reads the vault the
program wrote: "CVV2", a zero byte, then the vault's JSON. The vault holds its
offline permit after every step but the sign-in (which has none yet).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

TOOL, DAEMON, SECRET_TOOL, DBUS_RUN_SESSION = sys.argv[1:5]
if "CORVANTILE_KEYCHAIN_WORK" not in os.environ:
    # The session bus, the daemon and anything they start see only folders of this run.
    work = tempfile.mkdtemp(prefix="keychain-")
    for name in ("data", "run", "home"):
        os.makedirs(os.path.join(work, name), mode=0o700)
    os.environ.update(CORVANTILE_KEYCHAIN_WORK=work, XDG_DATA_HOME=os.path.join(work, "data"),
                      XDG_RUNTIME_DIR=os.path.join(work, "run"), HOME=os.path.join(work, "home"),
                      XDG_CONFIG_HOME=os.path.join(work, "home"), XDG_CACHE_HOME=os.path.join(work, "home"))
    os.environ.pop("DISPLAY", None)
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execv(DBUS_RUN_SESSION, [DBUS_RUN_SESSION, "--", sys.executable, *sys.argv])
work = os.environ["CORVANTILE_KEYCHAIN_WORK"]
daemon = subprocess.Popen([DAEMON, "--foreground", "--unlock", "--components=secrets"], stdin=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
daemon.stdin.write(b"keyring password")
daemon.stdin.close()


def secrets_owned():
    # Asked of the bus itself, which activates nothing.
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"], capture_output=True, timeout=10)
    return b"boolean true" in answer.stdout


for _ in range(200):
    if secrets_owned():
        break
    time.sleep(0.05)

failures = 0
passed = 0


def check(what, condition, detail=""):
    global failures, passed
    if condition:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {what} {detail}")



app_data = os.path.join(work, "app")
steps = subprocess.Popen([TOOL, app_data], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
expected_permit = {"login": False, "organization": True, "access_token": True, "check": True, "server_error": True}
seen = []
for line in steps.stdout:
    parts = line.split()
    if parts[0] == "failed":
        check("the steps ran", False, line)
        break
    name, service, account = parts
    seen.append(name)
    stored = subprocess.run([SECRET_TOOL, "lookup", "service", service, "account", account], capture_output=True,
                            timeout=30).stdout
    check(f"{name}: the vault item is in its single form", stored.startswith(b"CVV2\0"), stored[:8])
    vault = json.loads(stored[5:].decode()) if stored.startswith(b"CVV2\0") else {}
    check(f"{name}: the offline permit is {'kept' if expected_permit[name] else 'absent'}",
          (vault.get("permit") is not None) == expected_permit[name])
    check(f"{name}: no renewal left uncertain", vault.get("refresh_uncertain") is False)
    steps.stdin.write("\n")
    steps.stdin.flush()
steps.wait(timeout=60)
check("every step ran", seen == list(expected_permit), seen)
daemon.kill()
daemon.wait()
print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
