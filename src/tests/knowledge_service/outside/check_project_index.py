#!/usr/bin/python3
"""The project knowledge index read back from outside.

Usage: check_project_index.py CORE_TESTS SQLITE3

CORE_TESTS (ProjectIndexOutside.*) publishes one ITE sheet in two revisions
and indexes them. Debian's sqlite3 then reads the rows: python3's hashlib
gives each source's extraction digest from the pipeline, the document's hash
and its data_json, and each passage's identifier from the artifact, that
digest and the locator; the passages are rebuilt here from data_json alone
(document line, non-blank inputs, measurements with their numbers in the
shortest exact decimal) and must be the stored ones, in the same texts; the
FTS5 table finds every passage by its first word, accents removed.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
from decimal import Decimal

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
PIPELINE = "ite-archive-fields-1"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def rows(database, sql):
    done = subprocess.run([SQLITE3, "-bail", "-json", database, sql], capture_output=True, text=True)
    check(done.returncode == 0, f"{sql}: {done.stderr[:300]}")
    return json.loads(done.stdout or "[]")


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def decimal(value):
    # repr gives the shortest text that reads back; Decimal writes it without exponent.
    text = format(Decimal(repr(float(value))), "f")
    return text[:-2] if text.endswith(".0") else text


def passages(data):
    built = [("documentNumber", f"Fiche de maintenance {data['documentNumber']} — révision {data['revision']} — "
                                f"date d’archive {data['createdAt']}")]
    for key in sorted(data["inputs"], key=lambda k: k.encode("utf-8")):
        value = data["inputs"][key]
        if value.strip():
            built.append((f"inputs/{key}", f"{key} : {value}"))
    for key in sorted(data["measurements"], key=lambda k: k.encode("utf-8")):
        m = data["measurements"][key]
        built.append((f"measurements/{key}", f"Mesure {key} : {decimal(m['value'])} {m['unit']} ; minimum "
                                              f"{decimal(m['min'])} ; maximum {decimal(m['max'])} ; état archivé "
                                              f"{m['status']}"))
    return built


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([CORE_TESTS, "--gtest_filter=ProjectIndexOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CORVANTILE_PROJECT_INDEX_DIR=folder))
    database = os.path.join(folder, "index.sqlite")
    documents = rows(database, "SELECT a.id,a.sha256,a.data_json,s.source_sha,s.extraction_sha,s.pipeline "
                               "FROM document_artifacts a JOIN project_knowledge_sources s ON s.artifact_id=a.id")
    check(len(documents) == 2, f"indexed documents: {len(documents)}")
    for document in documents:
        extraction = sha(f"{PIPELINE}:{document['sha256']}:{document['data_json']}")
        check(document["pipeline"] == PIPELINE, f"pipeline {document['pipeline']!r}")
        check(document["source_sha"] == document["sha256"], "source_sha is the document's hash")
        check(document["extraction_sha"] == extraction, f"extraction digest of {document['id']}")
        expected = {sha(f"{document['id']}:{extraction}:{locator}"): (locator, text)
                    for locator, text in passages(json.loads(document["data_json"]))}
        stored = {row["id"]: (row["locator"], row["text"])
                  for row in rows(database, "SELECT id,locator,text FROM project_knowledge_passages "
                                            f"WHERE artifact_id='{document['id']}'")}
        check(stored == expected, f"passages of {document['id']}: {sorted(set(stored.items()) ^ set(expected.items()))[:3]}")
        check(any(locator.startswith("measurements/") for locator, _ in expected.values()), "measurements indexed")
        for identifier, (_, text) in expected.items():
            word = text.split(" ")[0].replace("é", "e")
            found = rows(database, "SELECT id FROM project_knowledge_fts WHERE project_knowledge_fts MATCH "
                                   f"'\"{word}\"' AND id='{identifier}'")
            check(len(found) == 1, f"fts5 finds {word!r} in {identifier}")

for failure in failures:
    print("FAIL", failure)
if failures:
    sys.exit(1)
print("Project knowledge index read back by sqlite3 and hashlib as expected")
