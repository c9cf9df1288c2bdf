#!/usr/bin/env python3
"""Scans the memory of the real browser host for the passwords of a session.

Starts `corvantile-studio --serve` on a scratch data directory (as
replay_attacks.py does), then, as the page would: makes the first
administrator, signs in, fails a sign-in with a wrong password, makes a
second account, changes the password (to a short one, which a string holds
in its own buffer) and signs in with it. Then it reads every readable
mapping of the host through /proc/PID/mem and looks for each password's
bytes: none may be left once its call has answered.

Usage: password_scan.py PROGRAM
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from replay_attacks import Host, check, failures  # noqa: E402

PASSWORDS = {
    "first": "Balise-Ferroviaire-7391-Quai",
    "wrong": "Aiguillage-Errone-5528-Voie",
    "created": "Signal-Carre-Violet-2046-Nord",
    "changed": "Sémaphore-61q",  # 14 bytes: a string's own buffer
}


def leftovers(pid, needles):
    """The needles found anywhere in the readable memory of `pid`."""
    found = set()
    longest = max(len(needle) for needle in needles)
    chunk = 16 << 20
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        for line in maps:
            fields = line.split()
            if "r" not in fields[1] or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]")):
                continue
            start, end = (int(value, 16) for value in fields[0].split("-"))
            at, tail = start, b""
            while at < end:
                try:
                    memory.seek(at)
                    data = tail + memory.read(min(chunk, end - at))
                except OSError:
                    break
                found.update(needle for needle in needles if needle in data)
                tail = data[-(longest - 1):]
                at += chunk
    return found


def main():
    host = Host(sys.argv[1])
    try:
        first, wrong, created, changed = PASSWORDS.values()
        status, _, body = host.invoke("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin",
                                                                 "username": "amartin", "password": first}})
        check(status == 200, f"the first administrator is made ({status} {body[:80]})")
        status, _, body = host.invoke("login", {"username": "amartin", "password": wrong})
        check(status == 400 and "Connexion refusée" in body, f"a wrong password is refused ({status} {body[:80]})")
        status, _, body = host.invoke("login", {"username": "amartin", "password": first})
        check(status == 200, f"the administrator signs in ({status} {body[:80]})")
        status, _, body = host.invoke("create_user", {"input": {
            "firstName": "Paul", "lastName": "Durand", "username": "pdurand", "password": created,
            "role": "technician", "email": "", "phone": ""}})
        check(status == 200, f"a second account is made ({status} {body[:80]})")
        status, _, body = host.invoke("change_password", {"currentPassword": first, "newPassword": changed})
        check(status == 200, f"the password is changed ({status} {body[:80]})")
        status, _, body = host.invoke("lock_session", {})
        status, _, body = host.invoke("login", {"username": "amartin", "password": changed})
        check(status == 200, f"the administrator signs in with the new password ({status} {body[:80]})")
        time.sleep(1)  # the task threads have let go of the calls
        needles = {name: password.encode() for name, password in PASSWORDS.items()}
        found = leftovers(host.process.pid, set(needles.values()))
        for name, needle in needles.items():
            check(needle not in found, f"the {name} password is nowhere in the host's memory")
    finally:
        host.stop()
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    main()
