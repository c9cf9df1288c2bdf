#!/usr/bin/python3
"""The plans of the list commands' journal statements, read from outside.

Usage: check_list_plans.py CORE_TESTS

CORE_TESTS (ListPlans.WritesTheListStatementsForTheOutsideCheck) runs every
list command and writes each statement it ran, with the database it ran on.
python3's sqlite3 then adds 100,000 operations of other projects, of the
kinds the lists read, in every status, and 20,000 other projects' mission
entries and sites, and reads EXPLAIN QUERY PLAN of each statement: every
step on the journal must search it through one of the program's look-up
indexes (or by operation id or rowid), never scan it nor walk its status
index; no step scans a table that holds a project_id column.
"""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS = sys.argv[1]
INDEXES = ("sync_outbox_entity", "sync_outbox_project_unsent", "sync_outbox_project_status")
KINDS = ["planning_event", "cahier_vt", "cahier_vt_act", "fiche_anomalie", "mission", "map_feature", "sheet"]
STATUSES = ["pending", "accepted", "rejected", "quarantined", "superseded", "blocked", "conflict"]
failures = []


def explain(db, sql):
    """EXPLAIN QUERY PLAN of `sql`, each of its parameters bound to a text."""
    try:
        return db.execute("EXPLAIN QUERY PLAN " + sql).fetchall()
    except sqlite3.ProgrammingError as error:
        count = int(re.search(r"uses (\d+)", str(error)).group(1))
        return db.execute("EXPLAIN QUERY PLAN " + sql, ("x",) * count).fetchall()

with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run(
        [CORE_TESTS, "--gtest_filter=ListPlans.WritesTheListStatementsForTheOutsideCheck"],
        env={**os.environ, "CORVANTILE_LIST_PLANS_DIR": folder}, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-4000:])
    with open(os.path.join(folder, "statements.json"), encoding="utf-8") as file:
        statements = json.load(file)
    db = sqlite3.connect(os.path.join(folder, "lists.sqlite"))
    projects = [str(uuid.uuid4()) for _ in range(100)]
    db.executemany(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?,?,?,?,'{}',?,'2026-01-01T00:00:00Z')",
        [(str(uuid.uuid4()), str(uuid.uuid4()), projects[i % 100], KINDS[i % len(KINDS)],
          STATUSES[i // len(KINDS) % len(STATUSES)]) for i in range(100_000)])
    others = [str(uuid.uuid4()) for _ in range(20_000)]
    db.executemany(
        "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,updated_at) VALUES(?,?,?,?,'{}','t')",
        [(str(uuid.uuid4()), project, str(uuid.uuid4()), str(uuid.uuid4())) for project in others])
    db.executemany(
        "INSERT INTO sites(id,project_id,fields_json,revision,created_at,updated_at) VALUES(?,?,'{}',1,'t','t')",
        [(str(uuid.uuid4()), project) for project in others])
    db.commit()
    project_tables = {name for (name,) in db.execute(
        "SELECT m.name FROM sqlite_master m WHERE m.type='table' AND "
        "EXISTS(SELECT 1 FROM pragma_table_info(m.name) c WHERE c.name='project_id')")}
    present = {name for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type='index'")}
    for index in INDEXES:
        if index not in present:
            failures.append(f"index {index} missing from the program's database")
    for command in ("planning_list", "map_features_list", "cahier_vt_list", "cahier_vt_collaboration"):
        if not any("sync_outbox" in sql for sql in statements.get(command, [])):
            failures.append(f"{command} read no journal statement")
    for command, table in (("mission_list", "mission_saisies"), ("list_project_records", "sites")):
        if not any(table in sql for sql in statements.get(command, [])):
            failures.append(f"{command} read no statement of {table}")
    alias = re.compile(r"\bsync_outbox\s+(?:AS\s+)?([A-Za-z_]\w*)", re.IGNORECASE)
    keywords = {"WHERE", "ORDER", "SET", "GROUP", "LIMIT", "JOIN", "CROSS", "INNER", "LEFT", "ON", "USING", "VALUES"}
    checked = 0
    for command, texts in sorted(statements.items()):
        for sql in texts:
            plan = [row[3] for row in explain(db, sql)]
            for step in plan:
                words = step.split()
                if len(words) >= 2 and words[0] == "SCAN" and words[1] in project_tables:
                    failures.append(f"{command}: {step}\n  {sql}")
            if "sync_outbox" not in sql:
                continue
            names = {"sync_outbox"} | {n for n in alias.findall(sql) if n.upper() not in keywords}
            plan = [row[3] for row in explain(db, sql)]
            for step in plan:
                words = step.split()
                if len(words) < 2 or words[0] not in ("SCAN", "SEARCH") or words[1] not in names:
                    continue
                searched = words[0] == "SEARCH" and (
                    any(index in step for index in INDEXES) or step.endswith("(operation_id=?)")
                    or step.endswith("(rowid=?)"))
                if not searched:
                    failures.append(f"{command}: {step}\n  {sql}")
            checked += 1
    db.close()

if failures:
    sys.exit("\n".join(failures))
print(f"list plans: {checked} statements of {len(statements)} list commands search the journal of "
      "100,000 other operations through an index; none scans a table of every project's rows")
