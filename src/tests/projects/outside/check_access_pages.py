#!/usr/bin/python3
"""Access pages made here, applied by the program, checked with sqlite3.

Usage: check_access_pages.py CORE_TESTS SQLITE3

Writes binding.json and batch-N.json files (each batch: the projects asked
for each page and the pages of one exchange) into a folder, runs the test
AccessPagesOutside.* of CORE_TESTS on it, which applies every batch in one
transaction and writes results.txt, then reads project_access_state and
project_access_grants of the database file with the sqlite3 command: only
the accepted batch may be there, whatever the refused batches wrote before
they were refused.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import uuid

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
ORGANIZATION = str(uuid.uuid4())
ACCOUNT = str(uuid.uuid4())
P = [str(uuid.uuid4()) for _ in range(3)]
NOW = int(time.time())


def page(revision, issued_at, decisions, expires_in=3600, account=ACCOUNT):
    return {"organizationId": ORGANIZATION.upper(), "accountId": account, "authorizationRevision": revision,
            "issuedAt": issued_at, "expiresAt": issued_at + expires_in, "canCreateProjects": revision % 2 == 1,
            "decisions": decisions}


def decision(project, allowed, role=None):
    out = {"projectId": project, "allowed": allowed}
    if role is not None:
        out["role"] = role
    return out


first = page(3, NOW - 5, [decision(P[0], True, "agent"), decision(P[1], False), decision(P[2], True, "responsable")])
BATCHES = [
    ("accepted", [P], [first]),
    # The first page would be accepted alone; the second fails at its last decision.
    ("refused", [[P[0]], [P[1], P[2]]],
     [page(4, NOW, [decision(P[0], False)]), page(4, NOW, [decision(P[1], True), decision(P[2], True, "Agent")])]),
    ("refused", [P[:2]], [page(2, NOW, [decision(P[0], True), decision(P[1], True)])]),
    ("refused", [P[:1]], [page(5, NOW + 3600, [decision(P[0], True)])]),
    ("refused", [P[:1]], [page(5, NOW, [decision(P[0], True)], account=str(uuid.uuid4()))]),
    ("refused", [P[:1]], [page(5, NOW, [decision(P[0], True)], expires_in=2_592_001)]),
    ("refused", [P[:2]], [page(5, NOW, [decision(P[0], True), decision(P[0], True)])]),
]

failures = []
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "binding.json"), "w") as out:
        json.dump({"organization": ORGANIZATION, "account": ACCOUNT}, out)
    for index, (_, requested, pages) in enumerate(BATCHES):
        with open(os.path.join(folder, "batch-%d.json" % index), "w") as out:
            json.dump({"requested": requested, "pages": pages}, out)
    run = subprocess.run([CORE_TESTS, "--gtest_filter=AccessPagesOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_ACCESS_PAGES_DIR=folder))
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "results.txt")) as results:
        outcomes = results.read().split()
    expected = [outcome for outcome, _, _ in BATCHES]
    if outcomes != expected:
        failures.append("outcomes %s, expected %s" % (outcomes, expected))

    def sql(query):
        return subprocess.run([SQLITE3, "-readonly", os.path.join(folder, "corvantile.sqlite"), query],
                              capture_output=True, text=True, check=True).stdout.strip()

    state = sql("SELECT authorization_revision,issued_at,expires_at,can_create FROM project_access_state")
    if state != "3|%d|%d|1" % (NOW - 5, NOW + 3595):
        failures.append("state row: %r" % state)
    grants = sql("SELECT project_id,allowed,authorization_revision,issued_at,coalesce(role,'NULL') "
                 "FROM project_access_grants ORDER BY project_id").splitlines()
    want = sorted("%s|%d|3|%d|%s" % (d["projectId"], d["allowed"], NOW - 5, d.get("role", "NULL"))
                  for d in first["decisions"])
    if grants != want:
        failures.append("grants: %r, expected %r" % (grants, want))
    if sql("PRAGMA integrity_check") != "ok":
        failures.append("integrity check failed")

if failures:
    sys.exit("\n".join(failures))
print("access pages: %d batches, only the accepted one stored" % len(BATCHES))
