#!/usr/bin/python3
"""Execution sessions and their proof checked from outside.

Usage: check_procedure_sessions.py CORE_TESTS QPDF

CORE_TESTS (ProcedureSessionsRemote.OutsideCheck*), bound to the central
double, starts a session, saves it twice (the second time submitted), marks
its operations accepted with an accepted base of revision 3, exports its
proof through the documentary double and copies its database. Then: Debian's
sqlite3 module reads procedure_sessions (revision 3, the record's updatedAt),
procedure_session_events (one row per revision, the last one's payload the
row's), sync_outbox (one procedure_session operation per revision, each
carrying that revision's record); qpdf --check accepts the saved proof and
python3's hashlib finds it byte for byte the PDF the double made; the
double's log shows one export request with its body in name order.
"""
import hashlib
import json
import os
import sqlite3
import subprocess
import sys
import tempfile

CORE_TESTS, QPDF = sys.argv[1:3]
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "testing", "doubles"))
import central_doubles  # noqa: E402  the double's own PDF maker

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory(prefix="procedure-sessions-") as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=ProcedureSessionsRemote.OutsideCheck*"], capture_output=True,
                         text=True, env=dict(os.environ, CORVANTILE_PROCEDURE_OUTSIDE_DIR=folder), timeout=240)
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "session.json"), encoding="utf-8") as stream:
        named = json.load(stream)
    session = named["id"]

    db = sqlite3.connect(os.path.join(folder, "profile.db"))
    rows = db.execute("SELECT project_id, revision, payload, updated_at FROM procedure_sessions WHERE id=?",
                      (session,)).fetchall()
    check(len(rows) == 1, "one session row")
    project, revision, payload, updated_at = rows[0]
    record = json.loads(payload)
    check(project == named["project"] and revision == 3, "row revision 3 of the project")
    check(record["state"] == "submitted" and record["updatedAt"] == updated_at, "row record and updated_at")
    check(updated_at.endswith("+00:00"), "updated_at in UTC with +00:00")
    events = db.execute("SELECT revision, payload, created_at FROM procedure_session_events WHERE session_id=? "
                        "ORDER BY revision", (session,)).fetchall()
    check([event[0] for event in events] == [1, 2, 3], "one event per revision")
    check(events[-1][1] == payload, "the last event holds the row's payload")
    check(len({event[1] for event in events}) == 3, "each event its own record")
    operations = db.execute("SELECT kind, entity_id, project_id, request_json FROM sync_outbox WHERE entity_id=? "
                            "ORDER BY sequence", (session,)).fetchall()
    check(len(operations) == 3, "one operation per revision")
    for (kind, entity, project_id, request), (number, event_payload, _) in zip(operations, events):
        check(kind == "procedure_session" and entity == session and project_id == project, "operation %d" % number)
        carried = json.loads(request)["payload"]
        check(json.loads(event_payload) in (carried, carried.get("data")), "operation %d carries its record" % number)

    proof = os.path.join(folder, "proof.pdf")
    qpdf = subprocess.run([QPDF, "--check", proof], capture_output=True, text=True)
    check(qpdf.returncode == 0, "qpdf --check: " + qpdf.stdout[-500:] + qpdf.stderr[-500:])
    with open(proof, "rb") as stream:
        saved = stream.read()
    made = central_doubles.proof_pdf("Dossier de preuves %s revision %d" % (session, 3))
    check(hashlib.sha256(saved).hexdigest() == hashlib.sha256(made).hexdigest(), "proof saved byte for byte")
    check(not [name for name in os.listdir(folder) if name.startswith(".tmp")], "no temporary file left")

    with open(os.path.join(folder, "requests.json"), encoding="utf-8") as stream:
        requests = [r for r in json.load(stream) if r["path"] == "/v1/procedure-sessions/export"]
    check(len(requests) == 1, "one export request")
    body = json.loads(requests[0]["body"], object_pairs_hook=lambda pairs: pairs)
    check([name for name, _ in body] == ["expectedRevision", "organizationId", "projectId", "sessionId"],
          "export body in name order")
    check(dict(body)["expectedRevision"] == 3 and dict(body)["sessionId"] == session, "export body values")

if failures:
    sys.exit("failed: " + "; ".join(failures))
print("procedure sessions checked from outside")
