#!/usr/bin/python3
"""A bound journal read from outside with the sqlite3 command and python3.

Usage: check_journal.py CORE_TESTS SQLITE3

CORE_TESTS (JournalOutside.*) journals two saves of a project (the second on
an accepted base), a shared plan over two stored files and a document over a
file and its text extract into journal.sqlite. Then:
- sqlite3: every operation is pending; following "$.dependency" with a
  recursive CTE from the newest row walks back to the first one, passing all
  but the plan (the document follows the chunk the plan followed too); "$.baseRevision" is the revision of the row's base_json, and
  base_json is the sync_bases text where there is one; every dependency
  names an older row; an UPDATE of
  request_json aborts with "Immutable sync operation" and a DELETE in a live
  project with "Retained history";
- python3: the chunks of each source, read from request_json in index order
  and decoded as strict base64, make up bytes whose SHA-256 is the one
  geo_sources records for that source, of the declared size.
"""
import base64
import binascii
import hashlib
import json
import os
import sqlite3
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []


def sql(database, query):
    out = subprocess.run([SQLITE3, database, query], capture_output=True, text=True)
    return out.returncode, out.stdout.strip(), out.stderr.strip()


def scalar(database, query):
    code, out, err = sql(database, query)
    if code != 0:
        failures.append("%s: %s" % (query, err))
        return None
    return out


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=JournalOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_JOURNAL_DIR=folder))
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    database = os.path.join(folder, "journal.sqlite")

    total = int(scalar(database, "SELECT count(*) FROM sync_outbox") or 0)
    if total < 8:
        failures.append("only %d operations journalled" % total)
    if scalar(database, "SELECT count(*) FROM sync_outbox WHERE status<>'pending'") != "0":
        failures.append("an operation is not pending")
    chain = scalar(database, """
        WITH RECURSIVE chain(sequence, dependency) AS (
          SELECT sequence, json_extract(request_json,'$.dependency') FROM sync_outbox
          WHERE sequence=(SELECT max(sequence) FROM sync_outbox)
          UNION ALL
          SELECT o.sequence, json_extract(o.request_json,'$.dependency') FROM sync_outbox o
          JOIN chain c ON o.operation_id=c.dependency WHERE o.sequence<c.sequence)
        SELECT min(sequence)=(SELECT min(sequence) FROM sync_outbox) AND count(*)>=%d FROM chain""" % (total - 1))
    if chain != "1":
        failures.append("the dependency chain from the newest row does not walk back to the first row")
    dangling = scalar(database, """
        SELECT count(*) FROM sync_outbox o WHERE json_extract(o.request_json,'$.dependency') IS NOT NULL AND NOT EXISTS(
          SELECT 1 FROM sync_outbox d WHERE d.operation_id=json_extract(o.request_json,'$.dependency')
          AND d.sequence<o.sequence)""")
    if dangling != "0":
        failures.append("%s dependencies name no older operation" % dangling)
    if scalar(database, "SELECT count(*) FROM sync_outbox WHERE json_extract(request_json,'$.dependency') IS NULL") != "1":
        failures.append("more than the first operation starts a chain")
    wrong_base = scalar(database, """
        SELECT count(*) FROM sync_outbox o LEFT JOIN sync_bases b ON b.kind=o.kind AND b.entity_id=o.entity_id
        WHERE json_extract(o.request_json,'$.baseRevision') IS NOT coalesce(json_extract(o.base_json,'$.revision'),0)
           OR (o.base_json IS NOT NULL AND o.base_json IS NOT b.state_json)""")
    if wrong_base != "0":
        failures.append("%s operation(s) whose baseRevision or base_json is not their base" % wrong_base)
    if scalar(database, "SELECT count(*) FROM sync_outbox WHERE json_extract(request_json,'$.baseRevision')=3 "
                        "AND kind='project'") != "1":
        failures.append("the second project save is not based on revision 3")
    for query, message in [("UPDATE sync_outbox SET request_json='{}'", "Immutable sync operation"),
                           ("DELETE FROM sync_outbox", "Retained history")]:
        code, _, err = sql(database, query)
        if code == 0 or message not in err:
            failures.append("%s: expected %r, got %r" % (query, message, err))

    connection = sqlite3.connect(database)
    sources = {}
    for (request,) in connection.execute("SELECT request_json FROM sync_outbox WHERE kind='geo_source' ORDER BY sequence"):
        data = json.loads(request)["payload"]["data"]
        sources.setdefault(data["sourceId"], []).append(data)
    if len(sources) != 3:
        failures.append("%d sources journalled, 3 expected" % len(sources))
    for source, chunks in sources.items():
        chunks.sort(key=lambda chunk: chunk["index"])
        if [chunk["index"] for chunk in chunks] != list(range(len(chunks))):
            failures.append("%s: chunk indices %s" % (source, [chunk["index"] for chunk in chunks]))
        try:
            whole = b"".join(base64.b64decode(chunk["data"], validate=True) for chunk in chunks)
        except binascii.Error as error:
            failures.append("%s: %s" % (source, error))
            continue
        row = connection.execute("SELECT sha256,length(bytes) FROM geo_sources WHERE id=?", (source,)).fetchone()
        if row is None or hashlib.sha256(whole).hexdigest() != row[0] or len(whole) != row[1]:
            failures.append("%s: reassembled bytes do not match geo_sources" % source)
        if any(chunk["size"] != len(whole) or chunk["hash"] != hashlib.sha256(whole).hexdigest() for chunk in chunks):
            failures.append("%s: a chunk declares another size or hash" % source)
    connection.close()

if failures:
    sys.exit("\n".join(failures))
print("journal: %d operations in one chain, %d sources reassembled" % (total, len(sources)))
