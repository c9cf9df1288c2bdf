#!/usr/bin/python3
"""A project deleted by the program, looked for with the sqlite3 command.

Usage: check_deletion.py CORE_TESTS SQLITE3

CORE_TESTS (DeletionOutside.*) writes a database seeded with rows of the
projects p-1 and p-2 in the tables of every area, copies it to
before.sqlite, and deletes p-1 on a workstation working alone. sqlite3 then
reads the database with the copy attached: no row that belonged to p-1
(directly, or through its operations, sheets, versions, requests, plans,
sessions, notebooks, cables and maintenance sheets) is left in any purged
table, the rows of p-2 are all there, and project_tombstones holds p-1.
"""
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
P = "'p-1'"

DIRECT = """sync_outbox project_knowledge_fts project_knowledge_passages project_knowledge_sources
project_record_fts project_record_passages project_record_sources project_model_history project_model_releases
project_model_state document_artifacts ite_sheets ns1_requests geo_source_chunks geo_analysis_cache geo_plans
geo_sources interventions equipment installations sites project_access_grants procedure_sessions cahier_vt_photos
cahiers_vt project_document_fts project_document_passages document_ocr_pages project_documents fiches_anomalie
planning_events cable_lives cable_settings maintenance_sheets maintenance_settings maintenance_sheet_purges
safety_documents battery_tests fiches_travail mission_saisies missions battery_test_purges map_features
planning_seen""".split()

OPERATIONS = "SELECT operation_id FROM b.sync_outbox WHERE project_id=" + P
SHEETS = "SELECT id FROM b.ite_sheets WHERE project_id=" + P
REQUESTS = "SELECT id FROM b.ns1_requests WHERE project_id=" + P
REVISIONS = "SELECT id FROM b.ns1_request_revisions WHERE request_id IN(%s)" % REQUESTS
THROUGH = {
    "sync_receipt_history": "operation_id IN(%s)" % OPERATIONS,
    "sync_conflicts": "operation_id IN(%s)" % OPERATIONS,
    "sync_bases": "(kind='project' AND entity_id=%s) OR (json_valid(state_json) AND "
                  "json_extract(state_json,'$.projectId')=%s)" % (P, P),
    "reference_published_usages": "artifact_id IN(SELECT id FROM b.document_artifacts WHERE project_id=%s)" % P,
    "reference_version_usages": "version_id IN(SELECT id FROM b.ite_versions WHERE sheet_id IN(%s))" % SHEETS,
    "reference_usages": "sheet_id IN(%s)" % SHEETS,
    "ite_versions": "sheet_id IN(%s)" % SHEETS,
    "ns1_exports": "request_revision IN(%s)" % REVISIONS,
    "ns1_request_lines": "revision_id IN(%s)" % REVISIONS,
    "ns1_request_revisions": "request_id IN(%s)" % REQUESTS,
    "ns1_deleted_requests": "request_id IN(%s)" % REQUESTS,
    # The packed rows under the history view (the view needs the program's own SQL function).
    "geo_plan_history_packed": "plan_id IN(SELECT id FROM b.geo_plans WHERE project_id=%s)" % P,
    "procedure_session_events": "session_id IN(SELECT id FROM b.procedure_sessions WHERE project_id=%s)" % P,
    "cahier_vt_events": "cahier_id IN(SELECT id FROM b.cahiers_vt WHERE project_id=%s)" % P,
    "cable_life_history": "cable_id IN(SELECT id FROM b.cable_lives WHERE project_id=%s)" % P,
    "maintenance_sheet_history": "sheet_id IN(SELECT id FROM b.maintenance_sheets WHERE project_id=%s)" % P,
    "projects": "id=" + P,
}
CONDITIONS = dict(THROUGH, **{table: "project_id=" + P for table in DIRECT})

failures = []
with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=DeletionOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_DELETION_DIR=folder))
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    database = [path for path in os.listdir(folder) if path.endswith(".sqlite") and path != "before.sqlite"]
    if len(database) != 1:
        sys.exit("no database left: %s" % os.listdir(folder))
    after = os.path.join(folder, database[0])

    def count(query):
        out = subprocess.run([SQLITE3, "-readonly", after, "ATTACH '%s' AS b;" % os.path.join(folder, "before.sqlite")
                              + query], capture_output=True, text=True)
        if out.returncode != 0:
            failures.append("%s: %s" % (query, out.stderr.strip()))
            return -1
        return int(out.stdout.strip() or "0")

    seeded = 0
    for table, condition in sorted(CONDITIONS.items()):
        before = count("SELECT count(*) FROM b.%s WHERE %s" % (table, condition))
        left = count("SELECT count(*) FROM main.%s WHERE %s" % (table, condition))
        seeded += before > 0
        if left != 0:
            failures.append("%s: %d row(s) of p-1 left (%d before)" % (table, left, before))
    for table in DIRECT:
        before = count("SELECT count(*) FROM b.%s WHERE project_id='p-2'" % table)
        now = count("SELECT count(*) FROM main.%s WHERE project_id='p-2'" % table)
        if before != now:
            failures.append("%s: rows of p-2 %d before, %d after" % (table, before, now))
    if count("SELECT count(*) FROM main.projects WHERE id='p-2'") != 1:
        failures.append("project p-2 gone")
    if count("SELECT count(*) FROM main.project_tombstones WHERE project_id='p-1'") != 1:
        failures.append("no tombstone for p-1")
    if seeded < 20:
        failures.append("only %d purged tables held rows of p-1 before" % seeded)

if failures:
    sys.exit("\n".join(failures))
print("deletion: %d purged tables checked, %d held rows of p-1, none left" % (len(CONDITIONS), seeded))
