#!/usr/bin/python3
"""The publication of the local drafts, checked from outside.

Usage: check_publication.py CORE_TESTS

Runs CORE_TESTS (Publication.LeavesItsRecordsForTheOutsideCheck) with a
folder, where the program leaves its database, its local object, the
objects the documentary double received and the double's log. Then:
hashlib finds the double's object equal to the local one; sqlite3 reads
both drafts, python3's json reads prepared_json with its keys in the
record's order and sees it equal to the declaration the double received;
the submitted draft has submitted_at as RFC 3339 and no committed_version,
the published one committed_version 1; the chunks went as PUTs of at most
1,048,576 bytes, each after a GET of the offset.
"""
import datetime
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

CORE_TESTS = sys.argv[1]
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else " : %r" % (detail,)))
    if not ok:
        failures.append(name)


folder = tempfile.mkdtemp(prefix="publication-")
run = subprocess.run([CORE_TESTS, "--gtest_filter=Publication.LeavesItsRecordsForTheOutsideCheck"],
                     capture_output=True, text=True, env=dict(os.environ, CORVANTILE_PUBLICATION_OUTSIDE_DIR=folder),
                     timeout=240)
if run.returncode != 0 or "SKIPPED" in run.stdout:
    sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])

with open(os.path.join(folder, "operations.json")) as stream:
    operations = json.load(stream)
with open(os.path.join(folder, "local.pdf"), "rb") as stream:
    local = stream.read()
digest = hashlib.sha256(local).hexdigest()
served = os.listdir(os.path.join(folder, "served"))
check("the double holds exactly the local object", served == [digest], served)
with open(os.path.join(folder, "served", digest), "rb") as stream:
    check("hashlib: the object received equals the local one", hashlib.sha256(stream.read()).hexdigest() == digest)

db = sqlite3.connect(os.path.join(folder, "db.sqlite"))
rows = {row[0]: row[1:] for row in db.execute(
    "SELECT operation_id,prepared_json,created_at,submitted_at,committed_version FROM reference_publication_drafts")}
check("two drafts", sorted(rows) == sorted(operations.values()), list(rows))
with open(os.path.join(folder, "requests.json")) as stream:
    requests = json.load(stream)
declarations = {json.loads(r["body"])["operationId"]: r["body"] for r in requests
                if r["path"] == "/api/publications" and r["method"] == "POST"}
for name, operation in operations.items():
    prepared, created_at, submitted_at, committed_version = rows[operation]
    draft = json.loads(prepared, object_pairs_hook=lambda pairs: pairs)
    check(name + ": prepared_json keys in the record's order", [k for k, _ in draft] ==
          ["operationId", "baseVersion", "catalog"], [k for k, _ in draft])
    catalog = dict(dict(draft)["catalog"])
    check(name + ": the catalogue's version is the base's next", catalog["libraryVersion"] == dict(draft)["baseVersion"] + 1)
    check(name + ": the declaration sent is the stored text", declarations.get(operation) == prepared)
    datetime.datetime.fromisoformat(created_at)
check("the submitted draft's submitted_at is RFC 3339",
      rows[operations["submitted"]][2] is not None and datetime.datetime.fromisoformat(rows[operations["submitted"]][2]))
check("the submitted draft is not committed", rows[operations["submitted"]][3] is None)
check("the published draft's committed_version", rows[operations["published"]][3] == 1, rows[operations["published"]][3])
check("the installed version after the publication",
      db.execute("SELECT installed_version FROM reference_remote_state").fetchone()[0] == 1)

objects = [r for r in requests if "/objects/" in r["path"]]
puts = [r for r in objects if r["method"] == "PUT"]
check("each PUT after a GET of the offset",
      all(objects[i - 1]["method"] == "GET" for i, r in enumerate(objects) if r["method"] == "PUT"))
check("chunks of at most 1,048,576 bytes summing to the object",
      all(r["length"] <= 1_048_576 for r in puts) and sum(r["length"] for r in puts) == len(local),
      [r["length"] for r in puts])
check("the chunk offsets follow each other", [r["query"] for r in puts] ==
      ["offset=%d" % (i * 1_048_576) for i in range(len(puts))], [r["query"] for r in puts])

db.close()
shutil.rmtree(folder, ignore_errors=True)
if failures:
    sys.exit("%d checks failed" % len(failures))
print("all checks passed")
