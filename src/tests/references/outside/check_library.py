#!/usr/bin/python3
"""The reference object store and the library view, checked from outside.

Usage: check_library.py CORE_TESTS SQLITE3

CORE_TESTS (LibraryOutside.*) writes library.sqlite, the objects of its
files in reference-objects (after one write refused for a wrong digest) and
the library view as view.json. Then: every object's SHA-256 (hashlib) is its
name, `ls -l` lists only final names (no ".tmp", one link each), every file
row's object is there, and sqlite3 orders the documents (number, byte order)
and each document's editions (length of the label, then the label) as the
view does.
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
    run = subprocess.run([CORE_TESTS, "--gtest_filter=LibraryOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_LIBRARY_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    objects = os.path.join(folder, "reference-objects")
    database = os.path.join(folder, "library.sqlite")

    def sql(query):
        out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("%s: %s" % (query, out.stderr))
        return json.loads(out.stdout or "[]")

    listing = subprocess.run(["ls", "-l", objects], capture_output=True, text=True, check=True).stdout.splitlines()[1:]
    for line in listing:
        fields = line.split()
        name = fields[-1]
        if not line.startswith("-") or fields[1] != "1":
            failures.append("not one plain link: " + line)
        if not (name.endswith(".pdf") and len(name) == 68):
            failures.append("not an object name: " + name)
            continue
        with open(os.path.join(objects, name), "rb") as stream:
            digest = hashlib.sha256(stream.read()).hexdigest()
        if digest + ".pdf" != name:
            failures.append("%s holds %s" % (name, digest))
    names = sorted(line.split()[-1] for line in listing)
    recorded = sorted(row["sha256"] + ".pdf" for row in sql("SELECT DISTINCT sha256 FROM reference_files"))
    if names != recorded:
        failures.append("objects %s, rows name %s" % (names, recorded))

    with open(os.path.join(folder, "view.json"), encoding="utf-8") as stream:
        view = json.load(stream)
    numbers = [row["number"] for row in sql("SELECT number FROM reference_documents ORDER BY number")]
    if [document["number"] for document in view["documents"]] != numbers:
        failures.append("documents %s, sqlite3 %s" % ([d["number"] for d in view["documents"]], numbers))
    if numbers != sorted(numbers, key=lambda text: text.encode("utf-8")):
        failures.append("sqlite3's order is not byte order: %s" % numbers)
    for document in view["documents"]:
        labels = [row["label"] for row in sql("SELECT label FROM reference_editions WHERE document_id='%s' "
                                              "ORDER BY length(label),label" % document["id"])]
        shown = [edition["label"] for edition in document["editions"]]
        if shown != labels or shown != ["2", "9", "10", "1.0"]:
            failures.append("editions of %s: view %s, sqlite3 %s" % (document["number"], shown, labels))
        for edition in document["editions"]:
            if not all(file["available"] for file in edition["files"]):
                failures.append("a stored object is not available in " + edition["id"])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("library outside check: %d objects, %d documents" % (len(names), len(numbers)))
