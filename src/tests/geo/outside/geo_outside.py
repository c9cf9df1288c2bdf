"""What the geo outside checks share: the browser host called by command name,
a signed-in project, sqlite3's rows as JSON and a PDF written by hand from
its numbered objects (1 is the catalogue)."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import Host  # noqa: E402

PASSWORD = "Quai-Voie-2-Signal-8842"


class Studio:
    def __init__(self, program, timeout=120):
        self.host = Host(program)
        self.timeout = timeout

    def call(self, name, arguments):
        return self.host.request(
            "POST", "/__invoke/" + name, body=json.dumps(arguments), timeout=self.timeout, raw=True,
            headers={"X-Corvantile-Key": self.host.key, "Origin": self.host.origin,
                     "Content-Type": "application/json"})

    def raw(self, name, arguments):
        status, _, body = self.call(name, arguments)
        if status != 200:
            raise SystemExit(f"{name} answered {status}: {body[:300]!r}")
        return body

    def value(self, name, arguments):
        body = self.raw(name, arguments)
        return json.loads(body) if body else None

    def refusal(self, name, arguments):
        status, _, body = self.call(name, arguments)
        return "answered 200" if status == 200 else json.loads(body).get("message")

    def signed_in_project(self):
        """Creates the administrator, signs in and answers a new project's id."""
        self.value("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin", "username": "amartin",
                                              "password": PASSWORD}})
        self.value("login", {"username": "amartin", "password": PASSWORD})
        saved = self.value("save_project", {"input": {"name": "Poste de Massy", "number": "CH-1",
                                                      "status": "active", "details": {}}})
        return saved["id"] if isinstance(saved, dict) else saved


def sqlite_rows(sqlite3, database, sql):
    out = subprocess.run([sqlite3, "-json", database, sql], check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out) if out.strip() else []


def pdf_of(objects):
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out
