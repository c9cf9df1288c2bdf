#!/usr/bin/python3
"""The change command's journal and imported object, checked from outside.

Usage: check_change.py CORE_TESTS SQLITE3

CORE_TESTS (ChangeOutside.*) runs changes and refusals on library.sqlite and
lists each as "action|ok" or "action|refused" in changes.txt. Then sqlite3
finds one reference_history row per change that went through, in the same
order and named after its action, none for a refusal; and the imported PDF's
SHA-256 (hashlib, on the file the user chose) is the file row's digest and the
name of the stored object, whose bytes hash to it too.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []

with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=ChangeOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_CHANGE_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    database = os.path.join(folder, "library.sqlite")

    def sql(query):
        out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("%s: %s" % (query, out.stderr))
        return json.loads(out.stdout or "[]")

    with open(os.path.join(folder, "changes.txt"), encoding="utf-8") as stream:
        changes = [line.strip().split("|") for line in stream if line.strip()]
    accepted = [action for action, outcome in changes if outcome == "ok"]
    if len(accepted) == len(changes) or not accepted:
        failures.append("the run should mix changes and refusals: %s" % changes)
    journal = [row["operation"] for row in sql("SELECT operation FROM reference_history ORDER BY rowid")]
    if journal != accepted:
        failures.append("journal %s, changes made %s" % (journal, accepted))

    with open(os.path.join(folder, "notice.pdf"), "rb") as stream:
        chosen = hashlib.sha256(stream.read()).hexdigest()
    recorded = [row["sha256"] for row in sql("SELECT sha256 FROM reference_files")]
    if recorded != [chosen]:
        failures.append("file rows %s, the chosen PDF %s" % (recorded, chosen))
    objects = os.path.join(folder, "reference-objects")
    names = sorted(os.listdir(objects))
    if names != [chosen + ".pdf"]:
        failures.append("objects %s" % names)
    else:
        with open(os.path.join(objects, names[0]), "rb") as stream:
            stored = hashlib.sha256(stream.read()).hexdigest()
        if stored != chosen:
            failures.append("the stored object hashes to %s" % stored)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("change outside check: %d changes, %d journal entries" % (len(changes), len(journal)))
