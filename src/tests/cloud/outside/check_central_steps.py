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

import keychain_session

TOOL, DAEMON, SECRET_TOOL, DBUS_RUN_SESSION = sys.argv[1:5]
work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)
check = keychain_session.check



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
keychain_session.finish()
