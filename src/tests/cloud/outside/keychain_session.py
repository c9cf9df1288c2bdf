"""A private session bus with an unlocked gnome-keyring, for the keychain checks.

    work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)

The first call re-runs the calling script under dbus-run-session, with data,
runtime and home folders of this run only, so that the bus, the daemon and
anything they start see nothing of the machine's own keyrings. Under the bus it
starts gnome-keyring-daemon unlocked and waits until the Secret Service is
owned. `check` counts what passed and failed; `finish` prints both and exits.
"""
import os
import subprocess
import sys
import tempfile
import time

failures = 0
passed = 0


def start(daemon_path, dbus_run_session):
    if "CORVANTILE_KEYCHAIN_WORK" not in os.environ:
        work = tempfile.mkdtemp(prefix="keychain-")
        for name in ("data", "run", "home"):
            os.makedirs(os.path.join(work, name), mode=0o700)
        os.environ.update(CORVANTILE_KEYCHAIN_WORK=work, XDG_DATA_HOME=os.path.join(work, "data"),
                          XDG_RUNTIME_DIR=os.path.join(work, "run"), HOME=os.path.join(work, "home"),
                          XDG_CONFIG_HOME=os.path.join(work, "home"), XDG_CACHE_HOME=os.path.join(work, "home"))
        os.environ.pop("DISPLAY", None)
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.execv(dbus_run_session, [dbus_run_session, "--", sys.executable, *sys.argv])
    work = os.environ["CORVANTILE_KEYCHAIN_WORK"]
    daemon = subprocess.Popen([daemon_path, "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemon.stdin.write(b"keyring password")
    daemon.stdin.close()
    for _ in range(200):
        if secrets_owned():
            break
        time.sleep(0.05)
    return work, daemon


def secrets_owned():
    # Asked of the bus itself, which activates nothing.
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"], capture_output=True, timeout=10)
    return b"boolean true" in answer.stdout


def check(what, condition, detail=""):
    global failures, passed
    if condition:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {what} {detail}")


def finish():
    print(f"{passed} passed, {failures} failed")
    sys.exit(1 if failures else 0)
