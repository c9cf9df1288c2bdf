#!/usr/bin/python3
"""The back-fills and the builders they call, checked from outside with the
sqlite3 command, python3 and sha256sum.

Usage: check_builders.py CORE_TESTS SQLITE3

CORE_TESTS (BuildersOutside.PreparesABoundDatabase) makes a bound database
with one journalled project and one that is not. python3 writes the records
(maintenance sheets and settings, battery tests, cable life sheets, cable
settings, a cable type saved here, a work sheet with a signed scan of
262,145 bytes) as SQL that sqlite3 runs: among them an invalid one, one
already known to the journal, one of another user, one of the project never
journalled. CORE_TESTS (BuildersOutsideRounds.RunsBackFillRounds) runs two
push rounds of the four back-fills. Then sqlite3 and python3 check the kinds
and entities journalled (the settings' XOR ids, the cable type's and the
chunks' SHA-256 ids recomputed here), the chunks' chain before the sheet,
that every operation is pending, the createdBy rewritten to the bound
account (and the account's own sheet left byte for byte), that the second
round hands nothing over, and that the scan reassembled from its two chunks
has the sha256sum of the file.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []


def run_tests(name, database):
    run = subprocess.run([CORE_TESTS, "--gtest_filter=" + name], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_BUILDERS_DB=database))
    if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
        sys.exit("%s failed:\n%s%s" % (name, run.stdout[-4000:], run.stderr[-2000:]))
    return run.stdout


def sql(database, query, folder=None):
    out = subprocess.run([SQLITE3, "-bail", database], input=query, capture_output=True, text=True, cwd=folder)
    if out.returncode != 0:
        sys.exit("sqlite3: %s\n%s" % (out.stderr, query[:2000]))
    return out.stdout.strip()


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def xor_id(project, name):
    return str(uuid.UUID(bytes=bytes(a ^ b for a, b in zip(uuid.UUID(project).bytes, name.encode()))))


def sha_id(seed):
    return str(uuid.UUID(bytes=hashlib.sha256(seed.encode()).digest()[:16]))


def sha256sum(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


with tempfile.TemporaryDirectory() as folder:
    database = os.path.join(folder, "builders.sqlite")
    run_tests("BuildersOutside.PreparesABoundDatabase", database)
    project = sql(database, "SELECT entity_id FROM sync_bases WHERE kind='project';")
    other_project = sql(database, "SELECT id FROM projects WHERE id<>%s;" % quote(project))
    account = sql(database, "SELECT account_id FROM cloud_profile_binding WHERE id=1;")

    ids = {name: str(uuid.uuid4()) for name in (
        "m_other", "m_own", "m_invalid", "m_elsewhere", "b_sound", "b_invalid", "b_known",
        "c_other", "c_deleted", "c_invalid", "work", "scan")}
    maintenance = {"typeId": "batterie-scp", "posteId": "poste-1", "createdAt": "2024-03-01T08:00:00Z",
                   "repere": "Batterie 1", "items": [], "releves": [{"date": "2024-03-01"}], "identification": {},
                   "logoHash": None, "updatedBy": None}
    own_text = json.dumps(dict(maintenance, createdBy=account))  # spaced: a rewrite would show
    battery = {"date": "2024-06-10", "createdBy": "u-1", "createdAt": "2024-06-10T08:00:00Z", "updatedBy": "u-1",
               "updatedAt": "2024-06-10T18:00:00Z", "enregistrements": []}
    cable = {"name": "C1", "posteId": "p1", "poste": "Poste 1", "sheetNumber": "4",
             "cableType": {"id": "t1", "name": "14 paires", "kind": "paire", "count": 14, "sectionMm2": 0.9,
                           "symbol": "S"},
             "lengthM": 1000, "track": "V1", "pkKm": 12, "state": "neuf", "laidOn": "2024-03-01", "schema": "SCH",
             "origin": {"centre": "Poste 1", "connection": "STI"},
             "destination": {"centre": "Centre A", "connection": "ES"},
             "createdBy": "u-local", "createdAt": "2024-03-01T10:00:00Z", "updatedBy": "u-local",
             "updatedAt": "2024-03-01T10:00:00Z"}
    scan = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(262145))
    with open(os.path.join(folder, "scan.bin"), "wb") as out:
        out.write(scan)
    scan_sha = sha256sum(os.path.join(folder, "scan.bin"))
    work = {"docType": "fiche", "date": "2024-05-02", "createdBy": "u-local", "createdAt": "2024-05-02T08:00:00Z",
            "updatedBy": "u-local", "updatedAt": "2024-05-02T09:00:00Z", "logoHash": None,
            "scan": {"sourceId": ids["scan"], "hash": scan_sha, "name": "fiche signée.pdf",
                     "mime": "application/pdf", "size": len(scan), "pages": 1}}

    rows = []
    for key, owner, project_id, change in [("m_other", "u-local", project, {}), ("m_invalid", "u-local", project,
                                           {"typeId": 5}), ("m_elsewhere", "u-local", other_project, {})]:
        rows.append("INSERT INTO maintenance_sheets VALUES(%s,%s,'poste-1','batterie-scp',%s,1,%s,%s);" % (
            quote(ids[key]), quote(project_id), quote(key), quote(compact(dict(maintenance, createdBy=owner, **change))),
            quote("2024-03-0%d" % len(rows))))
    rows.append("INSERT INTO maintenance_sheets VALUES(%s,%s,'poste-1','batterie-scp','own',1,%s,'2024-03-09');" % (
        quote(ids["m_own"]), quote(project), quote(own_text)))
    rows.append("INSERT INTO maintenance_settings VALUES(%s,%s,'t');" % (
        quote(project), quote(compact({"logoHash": None, "footers": {"batterie-scp": "Pied"}}))))
    for key, document in [("b_sound", battery), ("b_invalid", dict(battery, enregistrements=[{}] * 11)),
                          ("b_known", battery)]:
        rows.append("INSERT INTO battery_tests VALUES(%s,%s,'2024-06-10',1,%s,'t');" % (
            quote(ids[key]), quote(project), quote(compact(document))))
    rows.append("INSERT INTO sync_bases VALUES('battery_test',%s,'{}');" % quote(ids["b_known"]))
    for key, document in [("c_other", cable), ("c_deleted", dict(cable, name="C2", deleted=True)),
                          ("c_invalid", dict(cable, name="C3", state="usé"))]:
        rows.append("INSERT INTO cable_lives VALUES(%s,%s,%s,1,%s,%s);" % (
            quote(ids[key]), quote(project), quote(document["name"]), quote(compact(document)), quote(key)))
    rows.append("INSERT INTO cable_settings VALUES(%s,%s,'t');" % (quote(project), quote(compact({"lineFrom": "Lyon"}))))
    rows.append("INSERT INTO cable_types VALUES('maison-7p','Maison 7P','paire',7,NULL,'S','2024-05-01T00:00:00Z');")
    rows.append("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(%s,%s,'fiche signée.pdf',%s,"
                "'pdf',readfile('scan.bin'));" % (quote(ids["scan"]), quote(project), quote(scan_sha)))
    rows.append("INSERT INTO fiches_travail VALUES(%s,%s,'fiche','2024-05-02',1,%s,'t');" % (
        quote(ids["work"]), quote(project), quote(compact(work))))
    sql(database, "BEGIN;\n" + "\n".join(rows) + "\nCOMMIT;\n", folder)

    rounds = [line for line in run_tests("BuildersOutsideRounds.RunsBackFillRounds", database).splitlines()
              if line.startswith("backfill round ")]
    if rounds != ["backfill round 1: 3 1 3 1", "backfill round 2: 0 0 0 0"]:
        failures.append("rounds handed over %s" % rounds)

    journal = [line.split("|") for line in sql(database, "SELECT kind,entity_id,project_id,status,operation_id,"
                                                         "ifnull(json_extract(request_json,'$.dependency'),'') "
                                                         "FROM sync_outbox ORDER BY sequence;").splitlines()]
    kinds = [(kind, entity) for kind, entity, _, _, _, _ in journal]
    chunk = [sha_id("geo:%s:%d" % (ids["scan"], index)) for index in range(2)]
    expected = [("fiche_maintenance", ids["m_other"]), ("fiche_maintenance", ids["m_own"]),
                ("maintenance_settings", xor_id(project, "maintenance-sett")), ("battery_test", ids["b_sound"]),
                ("fiche_vie_cable", ids["c_other"]), ("cable_settings", xor_id(project, "cable-settings-v")),
                ("cable_type", sha_id("corvantile-cable-type:%s:maison-7p" % project)),
                ("geo_source", chunk[0]), ("geo_source", chunk[1]), ("fiche_travail", ids["work"])]
    if kinds != expected:
        failures.append("journalled %s, expected %s" % (kinds, expected))
    if any(status != "pending" or project_id != project for _, _, project_id, status, _, _ in journal):
        failures.append("an operation is not pending in the journalled project")
    if len(journal) == len(expected):
        dependencies = [dependency for *_, dependency in journal[-3:]]
        if dependencies != ["", journal[-3][4], journal[-2][4]]:
            failures.append("the scan's chunks and the sheet do not follow one another: %s" % dependencies)

    written = {key: json.loads(sql(database, "SELECT payload FROM %s WHERE id=%s;" % (table, quote(ids[key]))))
               for table, keys in [("maintenance_sheets", ["m_other", "m_invalid", "m_elsewhere"]),
                                   ("cable_lives", ["c_other", "c_deleted", "c_invalid"])] for key in keys}
    for key in ["m_other", "m_invalid", "c_other", "c_deleted", "c_invalid"]:
        if written[key]["createdBy"] != account:
            failures.append("%s: createdBy %r, not the bound account" % (key, written[key]["createdBy"]))
    if written["m_elsewhere"]["createdBy"] != "u-local":
        failures.append("the sheet of the project never journalled was re-attributed")
    if sql(database, "SELECT payload FROM maintenance_sheets WHERE id=%s;" % quote(ids["m_own"])) != own_text:
        failures.append("the account's own sheet was written back")
    sent = json.loads(sql(database, "SELECT request_json FROM sync_outbox WHERE kind='fiche_maintenance' "
                                    "ORDER BY sequence LIMIT 1;"))["payload"]["data"]["sheet"]
    if sent != written["m_other"]:
        failures.append("the journalled maintenance sheet is not the one written back")

    data = [json.loads(text)["payload"]["data"] for text in sql(
        database, "SELECT request_json FROM sync_outbox WHERE kind='geo_source' ORDER BY sequence;").splitlines()]
    whole = b"".join(base64.b64decode(chunk_data["data"], validate=True) for chunk_data in data)
    with open(os.path.join(folder, "reassembled.bin"), "wb") as out:
        out.write(whole)
    if [len(base64.b64decode(d["data"])) for d in data] != [262144, 1] or \
            any(d["size"] != 262145 or d["hash"] != scan_sha or d["index"] != i for i, d in enumerate(data)):
        failures.append("the scan's chunks are not 262,144 bytes then 1, each of size 262,145")
    if sha256sum(os.path.join(folder, "reassembled.bin")) != scan_sha:
        failures.append("the reassembled scan does not have the file's sha256sum")

if failures:
    sys.exit("\n".join(failures))
print("builders: %d operations from two back-fill rounds, scan reassembled" % len(journal))
