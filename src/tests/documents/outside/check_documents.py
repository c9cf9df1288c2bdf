#!/usr/bin/python3
"""A published ITE document read back by the consumer tools.

Usage: check_documents.py CORE_TESTS SQLITE3

CORE_TESTS (IteDocumentsOutside.*) publishes one verified zone, its visa by
the agent "J. Martin", as Claire Dubois. The stored PDF then passes
qpdf --check, pdfinfo gives its two pages and pdftotext shows the zone's
values; sqlite3 finds "Claire Dubois" as the data's validator, python3's
hashlib gives the row's sha256 from the BLOB, and an UPDATE and a DELETE of
the row abort with the triggers' messages.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def sqlite3(database, sql):
    done = subprocess.run([SQLITE3, "-bail", database, sql], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    check(done.returncode == 0, f"{' '.join(command)}: {done.returncode} {done.stderr[:300]}")
    return done.stdout


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([CORE_TESTS, "--gtest_filter=IteDocumentsOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CORVANTILE_ITE_DOCUMENTS_DIR=folder))
    database = os.path.join(folder, "documents.sqlite")
    _, rows, _ = sqlite3(database, "SELECT count(*) FROM document_artifacts")
    check(rows == "1\n", f"rows: {rows!r}")
    _, blob, _ = sqlite3(database, "SELECT hex(pdf) FROM document_artifacts")
    pdf = bytes.fromhex(blob.strip())
    _, stored, _ = sqlite3(database, "SELECT sha256 FROM document_artifacts")
    check(hashlib.sha256(pdf).hexdigest() == stored.strip(), f"sha256 {stored.strip()} of {len(pdf)} bytes")
    path = os.path.join(folder, "document.pdf")
    with open(path, "wb") as out:
        out.write(pdf)
    run("qpdf", "--check", path)
    pages = re.search(r"^Pages:\s*(\d+)$", run("pdfinfo", path), re.M)
    check(pages is not None and pages.group(1) == "2", f"pages: {pages and pages.group(1)}")
    text = run("pdftotext", "-layout", path, "-")
    for expected in ("J. Martin", "Z12", "Poste 12", "189"):
        check(expected in text, f"pdftotext lacks {expected!r}")

    _, data, _ = sqlite3(database, "SELECT data_json FROM document_artifacts")
    record = json.loads(data)
    check(record.get("validator") == "Claire Dubois", f"validator: {record.get('validator')!r}")
    check(list(record)[0] == "sheetId" and list(record)[-1] == "locale", f"keys: {list(record)}")
    _, at, _ = sqlite3(database, "SELECT created_at FROM document_artifacts")
    check(record.get("createdAt") == at.strip(), f"createdAt {record.get('createdAt')!r} against {at.strip()!r}")
    _, audit, _ = sqlite3(database, "SELECT count(*) FROM audit_events WHERE action='ite_document_published'")
    check(audit == "1\n", f"audit events: {audit!r}")

    code, _, error = sqlite3(database, "UPDATE document_artifacts SET locale='en-GB'")
    check(code != 0 and "Immutable published document" in error, f"update: {code} {error!r}")
    code, _, error = sqlite3(database, "DELETE FROM document_artifacts")
    check(code != 0 and "Retained history" in error, f"delete: {code} {error!r}")

for failure in failures:
    print("FAIL", failure)
if failures:
    sys.exit(1)
print("Published ITE document read back by qpdf, pdfinfo, pdftotext, sqlite3 and hashlib as expected")
