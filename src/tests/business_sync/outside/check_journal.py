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
  geo_sources records for that source, of the declared size;
- python3's sqlite3, on a copy given 40,000 unsettled rows of other entities,
  kinds and projects: EXPLAIN QUERY PLAN of each look-up the program runs once
  per operation searches the journal through an index on what it looks for
  (by entity and kind, or a project's unsent rows by kind), and never scans it
  or walks its status index.
"""
import base64
import binascii
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []

# (where the program runs it, the SQL text as the program runs it)
LOOK_UPS = [
    ("enqueue_after, the entity's newest unsettled operation",
     "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
     "status IN('pending','blocked','conflict','quarantined','rejected') ORDER BY sequence DESC LIMIT 1"),
    ("enqueue_after, the project's newest pending or blocked operation",
     "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='project' AND "
     "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1"),
    ("the builders' retirement of refused operations",
     "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND status='rejected'"),
    ("the builders' retirement of a deletion",
     "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND status IN('rejected','conflict')"),
    ("the back-fills' known record",
     "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind=?1 AND entity_id=?2) OR "
     "EXISTS(SELECT 1 FROM sync_outbox WHERE kind=?1 AND entity_id=?2)"),
    ("the back-fill's candidates",
     "SELECT m.id,m.project_id,m.payload FROM maintenance_sheets m WHERE (EXISTS(SELECT 1 FROM sync_bases b WHERE "
     "b.kind='project' AND b.entity_id=m.project_id) OR EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' AND "
     "o.entity_id=m.project_id)) AND NOT EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind=?1 AND b.entity_id=m.id) AND "
     "NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind=?1 AND o.entity_id=m.id) ORDER BY m.updated_at"),
    ("the cable back-fill's life sheets",
     "SELECT c.id,c.payload FROM cable_lives c WHERE c.project_id=?1 AND NOT EXISTS(SELECT 1 FROM sync_bases b "
     "WHERE b.kind='fiche_vie_cable' AND b.entity_id=c.id) AND NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE "
     "o.kind='fiche_vie_cable' AND o.entity_id=c.id) ORDER BY c.updated_at"),
    ("the synchronised projects",
     "SELECT p.id FROM projects p WHERE p.status IN('active','preparation') AND (EXISTS(SELECT 1 FROM sync_bases b "
     "WHERE b.kind='project' AND b.entity_id=p.id) OR EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' "
     "AND o.entity_id=p.id)) ORDER BY p.id"),
    ("a cable type known in a project",
     "SELECT EXISTS(SELECT 1 FROM sync_bases WHERE kind='cable_type' AND entity_id=?1) OR EXISTS(SELECT 1 FROM "
     "sync_outbox WHERE kind='cable_type' AND entity_id=?1 AND status<>'superseded')"),
    ("the chain of a work sheet's scan",
     "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND kind IN('project','geo_source','fiche_travail') "
     "AND status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1"),
    ("the chain of notebook acts",
     "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND "
     "kind IN('project','cahier_vt','cahier_vt_act','cahier_vt_photo') AND "
     "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1"),
    ("the chain of a plan's or a document's chunks",
     "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND "
     "kind IN('project','geo_source','geo_plan','project_document') AND "
     "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1"),
    ("a chunk already present",
     "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind='geo_source' AND "
     "status<>'superseded' UNION ALL SELECT 1 FROM sync_bases WHERE entity_id=?1 AND kind='geo_source')"),
    ("a present chunk's unsettled operation",
     "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='geo_source' AND "
     "status NOT IN('accepted','superseded') ORDER BY sequence DESC LIMIT 1"),
    ("a mission's or an entry's unsent operation",
     "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status IN('pending','blocked'))"),
    ("the anomaly sheet's journal status",
     "SELECT status FROM sync_outbox WHERE kind='fiche_anomalie' AND entity_id=?1 ORDER BY sequence DESC LIMIT 1"),
    ("a project's pending creation",
     "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE status IN('pending','blocked') AND project_id=?1 AND "
     "entity_id=?1 AND kind='project' AND json_extract(request_json,'$.baseRevision')=0)"),
]
INDEXES = ("sync_outbox_entity", "sync_outbox_project_unsent", "sync_outbox_project_status")
KINDS = ["sheet", "fiche_maintenance", "cahier_vt_act", "geo_source", "project", "fiche_travail"]
STATUSES = ["pending", "blocked", "conflict", "rejected", "accepted"]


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

    copy = os.path.join(folder, "copy.sqlite")
    shutil.copyfile(os.path.join(folder, "journal.sqlite"), copy)
    db = sqlite3.connect(copy)
    projects = [str(uuid.uuid4()) for _ in range(20)]
    db.executemany(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?,?,?,?,'{}',?,'2026-01-01T00:00:00Z')",
        [(str(uuid.uuid4()), str(uuid.uuid4()), projects[i % 20], KINDS[i % len(KINDS)], STATUSES[i % 5])
         for i in range(40_000)])
    db.commit()
    present = {name for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='index'")}
    for index in INDEXES:
        if index not in present:
            failures.append(f"index {index} missing from the program's database")
    for where, query in LOOK_UPS:
        parameters = ("x",) * max((int(n) for n in re.findall(r"\?(\d)", query)), default=0)
        plan = [row[3] for row in db.execute("EXPLAIN QUERY PLAN " + query, parameters)]
        # The journal is named, or aliased "o" in the subqueries.
        journal = [step for step in plan if "sync_outbox" in step or step.split()[1:2] == ["o"]]
        searched = [step for step in journal if step.startswith("SEARCH") and any(i in step for i in INDEXES)]
        if not journal or len(searched) != len(journal):
            failures.append(f"{where}: {plan}")
    db.close()

if failures:
    sys.exit("\n".join(failures))
print("journal: %d operations in one chain, %d sources reassembled, %d look-ups searched through an index"
      % (total, len(sources), len(LOOK_UPS)))
