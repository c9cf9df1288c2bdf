#!/usr/bin/python3
"""The query plans of the journal's per-operation look-ups, read from outside
with python3's sqlite3 on a copy of a journal of 40,000 rows.

Usage: check_plans.py CORE_TESTS

CORE_TESTS (JournalOutside.*) writes a bound journal through database::open,
which adds the look-up indexes. A copy of it gains 40,000 unsettled rows of
other entities, kinds and projects; then EXPLAIN QUERY PLAN of each look-up
run once per operation must search the journal through an index on what it
looks for (by entity and kind, or a project's unsent rows by kind), and never
scan it or walk its status index.
"""
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS = sys.argv[1]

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
INDEXES = ("sync_outbox_entity", "sync_outbox_project_unsent")
KINDS = ["sheet", "fiche_maintenance", "cahier_vt_act", "geo_source", "project", "fiche_travail"]
STATUSES = ["pending", "blocked", "conflict", "rejected", "accepted"]

failures = []
with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=JournalOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_JOURNAL_DIR=folder))
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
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
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(LOOK_UPS)} journal look-ups searched through an index over 40,000 rows")
