#!/usr/bin/python3
"""The journal repairs of documents and their files, checked from outside
with Debian's sqlite3, python3's base64 and sha256sum.

Usage: check_document_repairs.py CORE_TESTS SQLITE3

CORE_TESTS (DocumentRepairsOutside.*) leaves four repaired journals in a
scratch folder: purged.sqlite (a file of 262,145 bytes refused as purged,
given a new identity), incomplete.sqlite (a document refused as incomplete
whose versions cite files of 600,000, 10, 262,144 and 0 bytes),
deleted.sqlite (a document whose deletion was accepted, with its orphan
purged file) and unsendable.sqlite (a document deleted before any
acceptance, with a chain behind it, and a purged file nothing cites).

In each, a recursive CTE over $.dependency follows every pending or blocked
operation: nothing on its chain is superseded, and the chain ends at an
accepted operation, at none, or at an unsettled one. The pending chunks of
each re-queued file are counted, decoded with strict base64 in index order
and the file they make compared with sha256sum of the local copy that
sqlite3 writes out.
"""
import base64
import binascii
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []

CHAINS = """
WITH RECURSIVE chain(start, id, depth) AS (
  SELECT operation_id, json_extract(request_json,'$.dependency'), 0 FROM sync_outbox
   WHERE status IN('pending','blocked')
  UNION ALL
  SELECT chain.start, json_extract(o.request_json,'$.dependency'), chain.depth + 1
    FROM chain JOIN sync_outbox o ON o.operation_id = chain.id
   WHERE o.status NOT IN('accepted') AND chain.depth < 10000
)
SELECT chain.start AS start, chain.id AS id, o.status AS status FROM chain
  LEFT JOIN sync_outbox o ON o.operation_id = chain.id WHERE chain.id IS NOT NULL
"""


def rows(database, query):
    out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
    if out.returncode != 0:
        failures.append("%s: %s" % (query.strip()[:60], out.stderr.strip()))
        return []
    return json.loads(out.stdout or "[]")


def check_chains(name, database):
    for link in rows(database, CHAINS):
        if link["status"] == "superseded":
            failures.append("%s: %s waits behind the superseded %s" % (name, link["start"], link["id"]))


def sha256sum(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


def check_requeued(name, database, folder, expected_chunks):
    chunks = rows(database, "SELECT request_json FROM sync_outbox WHERE kind='geo_source' AND status='pending' "
                            "ORDER BY sequence")
    if len(chunks) != expected_chunks:
        failures.append("%s: %d pending chunks, %d expected" % (name, len(chunks), expected_chunks))
    files = {}
    for row in chunks:
        data = json.loads(row["request_json"])["payload"]["data"]
        files.setdefault((data["sourceId"], data["hash"]), []).append(data)
    for (source, digest), pieces in files.items():
        pieces.sort(key=lambda piece: piece["index"])
        if [piece["index"] for piece in pieces] != list(range(len(pieces))):
            failures.append("%s: chunks of %s out of order: %s" % (name, source, [p["index"] for p in pieces]))
            continue
        try:
            rebuilt = b"".join(base64.b64decode(piece["data"], validate=True) for piece in pieces)
        except binascii.Error as error:
            failures.append("%s: chunk of %s is no strict base64: %s" % (name, source, error))
            continue
        if len(rebuilt) != pieces[0]["size"]:
            failures.append("%s: %s rebuilt to %d bytes, %d declared" % (name, source, len(rebuilt), pieces[0]["size"]))
        rebuilt_path = os.path.join(folder, "%s-%s.rebuilt" % (name, source))
        copy_path = os.path.join(folder, "%s-%s.copy" % (name, source))
        with open(rebuilt_path, "wb") as out:
            out.write(rebuilt)
        copy = rows(database, "SELECT writefile('%s', bytes) AS n FROM geo_sources WHERE sha256='%s' ORDER BY rowid "
                              "LIMIT 1" % (copy_path, digest))
        if not copy:
            failures.append("%s: no local copy of %s" % (name, source))
            continue
        if not (sha256sum(rebuilt_path) == sha256sum(copy_path) == digest):
            failures.append("%s: %s rebuilt differs from its local copy" % (name, source))


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=DocumentRepairsOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_DOCUMENT_REPAIRS_DIR=folder))
    if run.returncode != 0 or "[  SKIPPED ]" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    journals = {name: os.path.join(folder, name + ".sqlite")
                for name in ("purged", "incomplete", "deleted", "unsendable")}
    for name, database in journals.items():
        check_chains(name, database)

    # 262,145 bytes: two chunks, under one new identity that the document cites.
    check_requeued("purged", journals["purged"], folder, 2)
    renamed = rows(journals["purged"], "SELECT DISTINCT json_extract(request_json,'$.payload.data.sourceId') AS id "
                                       "FROM sync_outbox WHERE kind='geo_source' AND status='pending'")
    cited = rows(journals["purged"], "SELECT json_extract(payload,'$.versions[0].sourceId') AS id FROM "
                                     "project_documents")
    if len(renamed) != 1 or [row["id"] for row in cited] != [renamed[0]["id"]]:
        failures.append("purged: the document cites %s, the chunks carry %s" % (cited, renamed))
    # 600,000, 10, 262,144 and 0 bytes: five chunks, one chain, the document last.
    check_requeued("incomplete", journals["incomplete"], folder, 5)
    last = rows(journals["incomplete"], "SELECT kind, json_extract(request_json,'$.dependency') AS dependency FROM "
                                        "sync_outbox WHERE status='pending' ORDER BY sequence")
    if [row["kind"] for row in last] != ["geo_source"] * 5 + ["project_document", "sheet"]:
        failures.append("incomplete: pending rows %s" % [row["kind"] for row in last])
    for name in ("deleted", "unsendable"):
        left = rows(journals[name], "SELECT count(*) AS n FROM sync_outbox WHERE kind IN('geo_source',"
                                    "'project_document') AND status IN('pending','blocked','rejected')")
        if not left or left[0]["n"] != 0:
            failures.append("%s: unsent rows of the retired document or file remain: %s" % (name, left))

if failures:
    sys.exit("\n".join(failures))
print("document repairs checked from outside")
