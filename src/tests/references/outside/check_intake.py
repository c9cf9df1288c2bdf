#!/usr/bin/python3
"""A catalogue of qpdf-made PDFs imported, then the library backed up; both
checked from outside.

Usage: check_intake.py CORE_TESTS QPDF SQLITE3

The folder lot/ holds qpdf's PDFs, a link that stays inside it and a link
out of it. CORE_TESTS (IntakeOutside.*) imports lot/refused.json (which names
the link out) and lot/catalogue.json, then backs up into backups/. Checked:
the refusal's message and that it recorded nothing; the import report;
sqlite3's integrity check of the backup's corvantile.sqlite and its row
counts against the live database (the live one holding the backup's own
audit event besides); hashlib over every object of the backup against its
name and the file rows' digests; `python3 -m json.tool` on the manifest and
its members in order.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "testing"))
from pdf_fixtures import one_page_pdf  # noqa: E402

CORE_TESTS, QPDF, SQLITE3 = sys.argv[1:4]
LINK_OUT = "Un lien de fichier sort du dossier autorisé."
failures = []


def qpdf(*args):
    result = subprocess.run([QPDF, *args], capture_output=True, text=True)
    if result.returncode not in (0, 3):
        sys.exit("qpdf %s: %s" % (" ".join(args), result.stderr))
    return result.stdout


def sql(database, statement):
    result = subprocess.run([SQLITE3, "-batch", "-noheader", database, statement], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("sqlite3 %s: %s" % (statement, result.stderr))
    return result.stdout.strip()


def digest(path):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest()


with tempfile.TemporaryDirectory() as folder:
    lot = os.path.join(folder, "lot")
    outside = os.path.join(folder, "dehors")
    for made in (os.path.join(lot, "sous"), outside):
        os.makedirs(made)
    page = os.path.join(folder, "page.src")
    with open(page, "wb") as stream:
        stream.write(one_page_pdf())
    qpdf(page, os.path.join(lot, "un.pdf"))
    qpdf("--empty", "--pages", page, "1,1,1", "--", os.path.join(lot, "sous", "trois.PDF"))
    qpdf("--empty", "--pages", page, "1,1", "--", os.path.join(lot, "sous", "deux.pdf"))
    qpdf("--empty", "--pages", page, "1,1,1,1", "--", os.path.join(outside, "quatre.pdf"))
    os.symlink("sous/deux.pdf", os.path.join(lot, "lien-dedans.pdf"))
    os.symlink(os.path.join(outside, "quatre.pdf"), os.path.join(lot, "lien-dehors.pdf"))

    def entry(number, path):
        full = os.path.join(lot, path)
        pages = int(qpdf("--show-npages", full).strip())
        return {"number": number, "title": "Notice " + number, "version": "1", "versionDate": "2024-03-01",
                "kind": "document", "category": "Signaux", "pages": pages, "sha256": digest(full), "path": path,
                "notes": ""}

    good = [entry("IN 1", "un.pdf"), entry("IN 3", "sous/trois.PDF"), entry("IN 2", "lien-dedans.pdf")]
    for name, entries in [("refused.json", [good[0], entry("IN 4", "lien-dehors.pdf")]), ("catalogue.json", good)]:
        with open(os.path.join(lot, name), "w", encoding="utf-8") as stream:
            json.dump({"schemaVersion": 1, "entries": entries}, stream)

    run = subprocess.run([CORE_TESTS, "--gtest_filter=IntakeOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_INTAKE_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "results.txt"), encoding="utf-8") as stream:
        results = dict(line.rstrip("\n").split("|", 1) for line in stream)

    if results.get("refused") != LINK_OUT:
        failures.append("refused.json: %s, expected %s" % (results.get("refused"), LINK_OUT))
    if json.loads(results.get("imported", "null")) != {"imported": 3, "existing": 0}:
        failures.append("catalogue.json: %s" % results.get("imported"))

    live = os.path.join(folder, "library.sqlite")
    backup = results.get("backup", "")
    copy = os.path.join(backup, "corvantile.sqlite")
    if not os.path.basename(backup).startswith("corvantile-backup-"):
        failures.append("backup folder named %s" % backup)
    if sql(copy, "PRAGMA integrity_check") != "ok":
        failures.append("the backup's database fails its integrity check")
    tables = sql(live, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'").split()
    for table in tables:
        count = 'SELECT count(*) FROM "%s"' % table
        expected = int(sql(live, count)) - (1 if table == "audit_events" else 0)
        if int(sql(copy, count)) != expected:
            failures.append("%s: %s rows in the backup, %d live" % (table, sql(copy, count), expected))
    if sql(live, "SELECT count(*) FROM audit_events WHERE action='reference_backup_created'") != "1":
        failures.append("no reference_backup_created event in the live database")

    objects = os.path.join(backup, "reference-objects")
    names = sorted(os.listdir(objects))
    for name in names:
        if digest(os.path.join(objects, name)) + ".pdf" != name:
            failures.append("object %s does not hash to its name" % name)
    recorded = sorted(line + ".pdf" for line in sql(live, "SELECT DISTINCT sha256 FROM reference_files").split())
    if names != recorded or len(names) != 3:
        failures.append("objects %s, file rows %s" % (names, recorded))

    manifest = os.path.join(backup, "manifest.json")
    tool = subprocess.run([sys.executable, "-m", "json.tool", manifest], capture_output=True, text=True)
    if tool.returncode != 0:
        failures.append("json.tool refuses the manifest: " + tool.stderr)
    with open(manifest, encoding="utf-8") as stream:
        text = stream.read()
    members = list(json.loads(text).items())
    if [key for key, _ in members] != ["clock", "createdAt", "database", "format", "objects", "version"] or \
            "\n" in text or json.loads(text)["version"] != 1:
        failures.append("manifest: " + text)

if failures:
    sys.exit("\n".join(failures))
print("intake checked: refusal, import, backup database, objects and manifest")
