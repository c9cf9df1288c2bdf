#!/usr/bin/python3
"""Anomaly sheets of a bound workstation, read with Debian's sqlcipher command.

Usage: check_sheets.py CORE_TESTS SQLCIPHER

CORE_TESTS (AnomalySheetsOutside.*) saves two sheets (one of each series),
changes the first, stores the MOE mail settings and lists the sheets, which
takes over the two lifted reserves of a notebook; it then copies its database
into sheets.sqlcipher, keyed and written with SQLCipher 3's parameters.
sqlcipher (SQLCipher 3.4.1) opens that copy with the raw key and reads
fiches_anomalie, audit_events, sync_outbox and projects.details_json; python3
checks the numbers per series, the identifiers of the taken-over sheets
(hashlib and uuid), their take-over texts, one audit event and one journal
operation per saved revision carrying the saved sheet, each depending on the
one before, and the details written compact with sorted keys.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS, SQLCIPHER = sys.argv[1], sys.argv[2]
KEY = "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";"
ACCOUNT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"  # the account of the fixture's binding
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def sqlcipher(database, sql, key=KEY):
    run = subprocess.run([SQLCIPHER, database], input=key + "\n" + sql + "\n", capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        raise RuntimeError("sqlcipher failed: " + run.stderr)
    return run.stdout


def query(database, sql, key=KEY):
    """The rows of `sql`, each column written as hex by the query."""
    return [[bytes.fromhex(cell).decode() for cell in line.split("|")]
            for line in sqlcipher(database, sql, key).splitlines() if line]


def derived_id(cahier, reserve):
    digest = hashlib.sha256(("fa-reprise:" + cahier + ":" + reserve).encode()).digest()
    return str(uuid.UUID(bytes=digest[:16], version=4))


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=AnomalySheetsOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_FA_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    database = os.path.join(folder, "sheets.sqlcipher")
    with open(database, "rb") as raw:
        expect(not raw.read().startswith(b"SQLite format 3"), "the copy is not encrypted")
    expect(sqlcipher(database, "PRAGMA integrity_check;") == "ok\n", "integrity check")
    try:
        query(database, "SELECT hex(count(*)) FROM fiches_anomalie;", key="PRAGMA key = \"x'" + "0" * 64 + "'\";")
        failures.append("the copy opened with another key")
    except RuntimeError:
        pass

    sheets = query(database, "SELECT hex(id),hex(number),hex(revision),hex(payload) FROM fiches_anomalie;")
    notebooks = {row[0]: json.loads(row[1]) for row in query(database, "SELECT hex(id),hex(payload) FROM cahiers_vt;")}
    by_series = {}
    revisions = {}
    payloads = {}
    for sheet_id, number, revision, payload in sheets:
        fa = json.loads(payload)
        payloads[sheet_id] = fa
        revisions[sheet_id] = int(revision)
        expect(fa["number"] == int(number), sheet_id + ": number column and payload differ")
        expect(fa["createdBy"] == ACCOUNT, sheet_id + ": created by " + fa["createdBy"])
        by_series.setdefault("controles" if fa["origin"] == "Contrôles" else "vt", []).append(fa["number"])
        if not fa.get("reprise"):
            continue
        link = fa["reserve"]
        expect(sheet_id == derived_id(link["cahierId"], link["reserveId"]), sheet_id + ": not the derived identifier")
        notebook = notebooks[link["cahierId"]]
        reserve = next(r for r in notebook["reserves"] if r["id"] == link["reserveId"])
        title = "Cahier VT " + notebook["header"]["title"]
        lifted = reserve["lift"]["observations"].strip()
        text = "Repris VT \u2014 réserve R%d levée (%s)%s" % (reserve["number"], title, " : " + lifted if lifted else "")
        expect(fa["closure"]["observation"] == text, sheet_id + ": take-over text " + fa["closure"]["observation"])
        expect(fa["poste"] == "PRCI 12" and link["cahierTitle"] == title, sheet_id + ": poste or title")
        expect(fa["closure"]["signature"]["date"] == reserve["lift"]["date"], sheet_id + ": lift date")
    expect({k: sorted(v) for k, v in by_series.items()} == {"vt": [1, 2, 3], "controles": [1]},
           "numbers by series: %s" % by_series)
    taken = sorted((fa["number"], fa["closure"]["signature"]["date"]) for fa in payloads.values() if fa.get("reprise"))
    expect([date for _, date in taken] == ["2024-02-01", "2024-10-01"], "numbers follow the lift dates: %s" % taken)
    expect(sorted(revisions.values()) == [1, 1, 1, 2], "revisions %s" % revisions)

    audits = query(database, "SELECT hex(entity_id),hex(entity_type),hex(user_id) FROM audit_events "
                             "WHERE action='fiche_anomalie.save';")
    for sheet_id, revision in revisions.items():
        mine = [row for row in audits if row[0] == sheet_id]
        expect(len(mine) == revision, sheet_id + ": %d audit events" % len(mine))
        expect(all(row[1:] == ["fiche_anomalie", "id-admin"] for row in mine), sheet_id + ": audit rows " + str(mine))

    operations = query(database, "SELECT hex(operation_id),hex(entity_id),hex(kind),hex(status),hex(request_json) "
                                 "FROM sync_outbox ORDER BY sequence;")
    for sheet_id, revision in revisions.items():
        mine = [row for row in operations if row[1] == sheet_id and row[2] == "fiche_anomalie"]
        expect(len(mine) == revision, sheet_id + ": %d operations" % len(mine))
        previous = None
        for operation_id, _, _, status, request in mine:
            body = json.loads(request)
            expect(status == "pending" and body["operationId"] == operation_id, sheet_id + ": operation " + status)
            expect(body.get("dependency") == previous, sheet_id + ": dependency %s" % body.get("dependency"))
            previous = operation_id
        if mine:
            data = json.loads(mine[-1][4])["payload"]
            expect(data["kind"] == "fiche_anomalie" and data["data"] == payloads[sheet_id],
                   sheet_id + ": the newest operation does not carry the stored sheet")
    projects = [json.loads(row[4]) for row in operations if row[2] == "project"]
    expect(projects and projects[-1]["payload"]["data"]["details"].get("faOrderNumber") == "LC-2024-17",
           "the project journalled after the settings")

    [[details_text]] = query(database, "SELECT hex(details_json) FROM projects;")
    details = json.loads(details_text)
    expect(details_text == json.dumps(details, separators=(",", ":"), sort_keys=True, ensure_ascii=False),
           "details not compact with sorted keys: " + details_text)
    expect(details.get("faRecipients") == "jean.dupont@moe.fr; anne@moe.fr", "recipients " + details_text)
    expect(details.get("faOrderNumber") == "LC-2024-17", "order number " + details_text)

if failures:
    sys.exit("\n".join(failures))
print("anomaly sheets read back with sqlcipher: %d sheets, %d operations" % (len(sheets), len(operations)))
