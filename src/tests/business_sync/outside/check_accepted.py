#!/usr/bin/python3
"""Pulled pages and push receipts applied by the program, written and
checked from outside with python3 (hashlib, base64), Debian's sqlite3 and
sha256sum.

Usage: check_accepted.py CORE_TESTS SQLITE3

CORE_TESTS (AcceptedOutside.PreparesABoundDatabase) makes a bound database
with one project. python3 writes golden pages holding a state of each of the
21 record kinds (the chunk entities computed with hashlib, a 262,145-byte
file in two chunks, its last chunk first), a page applied twice, a page of
another account, and a table of receipts for journal operations it also
writes. CORE_TESTS (AcceptedOutsideRun.AppliesThePagesThenTheReceipts)
applies them, each in its transaction. sqlite3 then checks the rows of each
kind, the local revisions, the history and event rows written once, the
authors' users rows, the cursor, the bases, the journal statuses after the
receipts, and sha256sum the file assembled from the chunks.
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
ORGANIZATION = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01"
ACCOUNT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"
AUTHOR = "7c9e6679-7425-40de-944b-e07fc1f90ae7"
SECOND_AUTHOR = "8d0f7780-8536-41ef-a55c-f18ad2a01bf8"
CHUNK = 262144
failures = []


def new_id():
    return str(uuid.uuid4())


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def run_tests(name, folder):
    run = subprocess.run([CORE_TESTS, "--gtest_filter=" + name], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_ACCEPTED_DIR=folder))
    if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
        sys.exit("%s failed:\n%s%s" % (name, run.stdout[-4000:], run.stderr[-2000:]))
    return run.stdout


def rows(database, query):
    out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
    if out.returncode != 0:
        failures.append("%s: %s" % (query, out.stderr.strip()))
        return []
    return json.loads(out.stdout or "[]")


def one(database, query):
    found = rows(database, query)
    return list(found[0].values())[0] if len(found) == 1 else None


def chunk_entity(source, index):
    return str(uuid.UUID(bytes=hashlib.sha256(("geo:%s:%d" % (source, index)).encode()).digest()[:16]))


sequence = 0


def cursor(account=ACCOUNT):
    global sequence
    sequence += 1
    return {"prefixDigest": "", "epoch": "2b1a0f9e-8d7c-4b6a-9e5f-4d3c2b1a0f9e", "sequence": sequence,
            "authorizationRevision": 1, "organizationId": ORGANIZATION, "accountId": account}


def state(project, kind, data, entity, revision, author=AUTHOR, operation=None):
    return {"entityId": entity, "projectId": project, "revision": revision,
            "payload": {"kind": kind, "data": data}, "authorId": author,
            "authorName": "Bruno" if author == AUTHOR else "Chloé", "deviceId": "11111111-2222-4333-8444-555555555555",
            "operationId": operation or new_id(), "acceptedAt": "2026-03-%02dT08:00:00Z" % (revision % 28 + 1)}


def page(events, account=ACCOUNT, reset=None):
    return {"cursor": cursor(account), "events": events, "more": False, "resetReason": reset}


with tempfile.TemporaryDirectory() as folder:
    run_tests("AcceptedOutside.PreparesABoundDatabase", folder)
    project = open(os.path.join(folder, "project.txt")).read().strip()
    database = os.path.join(folder, "accepted.sqlite")
    ids = {name: new_id() for name in (
        "company", "site", "installation", "equipment", "sheet", "version", "plan", "session", "notebook", "photo",
        "act", "document", "anomaly", "event", "feature", "battery", "maintenance", "cable", "cable_type", "work",
        "mission", "saisie", "source", "sender_source")}

    # The file travelling in two chunks: 262,145 bytes, the second chunk one byte long.
    file_bytes = hashlib.sha256(b"seed").digest() * (CHUNK // 32) + b"\x7f"
    assert len(file_bytes) == CHUNK + 1
    file_hash = hashlib.sha256(file_bytes).hexdigest()
    chunks = [{"sourceId": ids["source"], "name": "plan.pdf", "hash": file_hash, "kind": "pdf",
               "size": len(file_bytes), "index": index,
               "data": base64.b64encode(file_bytes[index * CHUNK:(index + 1) * CHUNK]).decode()}
              for index in range(2)]
    photo_bytes = b"\xff\xd8\xff" + bytes(range(61))
    notebook = {"state": "execution", "creator": ACCOUNT, "creatorName": "Anne", "createdAt": "2026-01-01T00:00:00Z",
                "updatedAt": "2026-01-01T00:00:00Z",
                "header": ["Poste", "1", "", "", None, "", "", "", "", "", "", "", "", False, ["", "", "", ""],
                           ["", "", "", ""], None],
                "references": [], "aideMemoire": [], "generics": [], "fiches": [],
                "reserves": [{"id": "r1", "number": 1, "identification": "Câble", "observations": "", "lift": None,
                              "photos": [{"id": ids["photo"], "name": "a.jpg"}]}]}
    records = {
        "project": {"name": "Ligne 4", "number": "P-4", "status": "active", "details": {"ligne": "4"},
                    "company": {"id": ids["company"], "name": "Entreprise centrale"},
                    "records": [{"id": ids["site"], "kind": "site", "parentId": None, "equipmentId": None,
                                 "fields": {"name": "Lyon"}},
                                {"id": ids["installation"], "kind": "installation", "parentId": ids["site"],
                                 "equipmentId": None, "fields": {"name": "Poste 1"}},
                                {"id": ids["equipment"], "kind": "equipment", "parentId": ids["installation"],
                                 "equipmentId": None, "fields": {"name": "Signal"}}]},
        "sheet": {"title": "Calcul", "inputs": {"installationId": ids["installation"]}, "result": {"r": 1},
                  "completedAt": None, "version": {"id": ids["version"], "createdAt": "2026-02-01T00:00:00Z"}},
        "procedure_session": {"document": {"schemaVersion": 1, "procedureId": "proc-1", "revisionId": "rev-1",
                                           "reference": "MO 0001", "title": "Titre", "version": "A",
                                           "owner": "Maintenance", "rightsVerified": True, "distribution": "global",
                                           "family": "Essais", "effectiveAt": "2024-01-01T00:00:00Z", "source": None,
                                           "sections": [{"id": "s1", "title": "Contrôles", "blocks": []}]},
                              "state": "draft", "equipment": "Signal", "location": "Lyon",
                              "createdAt": "2026-01-01T00:00:00Z", "updatedAt": "2026-01-01T00:00:00Z",
                              "creator": ACCOUNT, "results": {}, "evidence": [], "reviewer": None,
                              "reviewedAt": None},
        "cahier_vt": notebook,
        "cahier_vt_photo": {"cahierId": ids["notebook"], "reserveId": "r1", "name": "../a.jpg", "mime": "image/jpeg",
                            "sha256": hashlib.sha256(photo_bytes).hexdigest(),
                            "data": base64.b64encode(photo_bytes).decode()},
        "cahier_vt_act": {"event": [ids["act"], ids["notebook"], ACCOUNT, "Anne", "2026-03-01T08:00:00Z",
                                    {"type": "withdraw", "data": {"statement": new_id(), "reason": "R"}}],
                          "receivedAt": "2026-03-01T08:00:01Z", "late": False},
        "project_document": {"section": "101", "title": "Offre", "person": None, "archived": False,
                             "createdBy": ACCOUNT, "createdAt": "2026-01-01T00:00:00Z",
                             "versions": [{"id": "v1", "sourceId": ids["source"], "hash": file_hash,
                                           "name": "plan.pdf", "kind": "pdf", "size": len(file_bytes), "indice": "",
                                           "date": "", "uploadedBy": ACCOUNT, "uploadedByName": "Anne",
                                           "uploadedAt": "2026-01-01T00:00:00Z"}]},
        "fiche_anomalie": {"number": 1, "status": "a_envoyer", "origin": "VT", "poste": "Poste de Lyon",
                           "subject": "Câble", "blocking": False, "createdBy": ACCOUNT,
                           "createdAt": "2026-01-01T00:00:00Z"},
        "planning_event": {"kind": "essai", "title": "Essai", "start": "2026-03-02T08:00:00Z",
                           "end": "2026-03-02T10:00:00Z", "createdBy": ACCOUNT, "createdAt": "2026-01-01T00:00:00Z"},
        "map_feature": {"kind": "point", "title": "Accès", "coordinates": [[4.85, 45.75]], "createdBy": ACCOUNT,
                        "createdAt": "2026-01-01T00:00:00Z"},
        "battery_test": {"doc": {"date": "2024-06-10", "createdBy": "u-1", "createdAt": "2024-06-10T08:00:00Z",
                                 "updatedBy": "u-1", "updatedAt": "2024-06-10T18:00:00Z", "enregistrements": []}},
        "fiche_maintenance": {"sheet": {"typeId": "batterie-scp", "posteId": "poste-1",
                                        "createdAt": "2024-03-01T08:00:00Z", "repere": "Batterie 1", "items": [],
                                        "releves": [{"date": "2024-03-01"}], "identification": {},
                                        "logoHash": None, "updatedBy": None, "createdBy": "u-1"}},
        "maintenance_settings": {"logoHash": None, "footers": {"batterie-scp": "Pied de page"}},
        "fiche_vie_cable": {"name": "CAB-12", "posteId": "p1", "poste": "Poste 1", "sheetNumber": "4",
                            "cableType": {"id": "t1", "name": "14 paires", "kind": "paire", "count": 14,
                                          "sectionMm2": 0.9, "symbol": "S"},
                            "lengthM": 1000, "track": "V1", "pkKm": 12, "state": "neuf", "laidOn": "2024-03-01",
                            "schema": "SCH", "origin": {"centre": "Poste 1", "connection": "STI"},
                            "destination": {"centre": "Centre A", "connection": "ES"}, "createdBy": "u1",
                            "createdAt": "2024-03-01T10:00:00Z", "updatedBy": "u1",
                            "updatedAt": "2024-03-01T10:00:00Z"},
        "cable_settings": {"lineFrom": "Lyon", "lineTo": "Marseille"},
        "cable_type": {"id": ids["cable_type"], "name": "7 paires", "kind": "paire", "count": 7, "sectionMm2": 0.9,
                       "symbol": ""},
        "fiche_travail": {"doc": {"docType": "fiche", "date": "2024-05-02", "createdBy": "u-1",
                                  "createdAt": "2024-05-02T08:00:00Z", "updatedBy": "u-1",
                                  "updatedAt": "2024-05-02T09:00:00Z", "logoHash": None, "scan": None,
                                  "releves": [{"equipement": "CdV 12", "valeur": 1.5}]}},
        "mission": {"number": 1, "assignee": ACCOUNT, "assigneeName": "Anne",
                    "targets": [{"cahierId": ids["notebook"], "fiche": "F"}], "state": "attribuee",
                    "createdBy": SECOND_AUTHOR, "createdByName": "Chloé", "createdAt": "2026-01-01T00:00:00Z",
                    "updatedAt": "2026-01-01T00:00:00Z"},
        "mission_saisie": {"missionId": ids["mission"], "cahierId": ids["notebook"], "author": ACCOUNT,
                           "authorName": "Anne", "fiche": ["F", "unit", 1, "", "", None],
                           "updatedAt": "2026-01-01T00:00:00Z"},
    }
    plan = {"schema": 1, "siteId": None, "centre": "", "name": "Situation", "revision": 9, "archived": False,
            "coverage": [], "warnings": [], "layers": ["track"], "locked": [], "shared": True,
            "id": ids["plan"], "projectId": project,
            "sources": [{"id": ids["sender_source"], "name": "plan.pdf", "kind": "pdf", "size": len(file_bytes),
                         "hash": file_hash}],
            "objects": [{"id": "o1", "kind": "zone", "decision": "pending", "label": "Zone", "warnings": [],
                         "axis": "", "pk": "", "hidden": False, "x": 0, "y": 0, "x2": 1, "y2": 1, "dx": 0, "dy": 0,
                         "pkMetres": None, "evidence": [{"sourceId": ids["sender_source"]}]}]}
    entity_of = {"project": project, "sheet": ids["sheet"], "procedure_session": ids["session"],
                 "cahier_vt": ids["notebook"], "cahier_vt_photo": ids["photo"], "cahier_vt_act": ids["act"],
                 "project_document": ids["document"], "fiche_anomalie": ids["anomaly"],
                 "planning_event": ids["event"], "map_feature": ids["feature"], "battery_test": ids["battery"],
                 "fiche_maintenance": ids["maintenance"], "maintenance_settings": new_id(),
                 "fiche_vie_cable": ids["cable"], "cable_settings": new_id(), "cable_type": ids["cable_type"],
                 "fiche_travail": ids["work"], "mission": ids["mission"], "mission_saisie": ids["saisie"]}

    first = [state(project, kind, data, entity_of[kind], 1) for kind, data in records.items()]
    pages = [
        page([state(project, "geo_source", chunks[1], chunk_entity(ids["source"], 1), 1)], reset="restored"),
        page(first + [state(project, "geo_source", chunks[0], chunk_entity(ids["source"], 0), 1)]),
        page([state(project, "geo_plan", {"document": plan}, ids["plan"], 1, author=SECOND_AUTHOR),
              state(project, "project", records["project"], project, 2, author=SECOND_AUTHOR)]),
    ]
    # A page of another account is refused whole; the next page repeats an applied one.
    refused = page([state(project, "fiche_anomalie", dict(records["fiche_anomalie"], subject="Autre"),
                          ids["anomaly"], 5)], account=new_id())
    pages += [refused, pages[1]]
    os.mkdir(os.path.join(folder, "pages"))
    for number, written in enumerate(pages):
        with open(os.path.join(folder, "pages", "%02d.json" % number), "w") as out:
            out.write(compact(written))

    # Journal operations and their receipts: one of each status, and two refused.
    def operation(kind, data, entity):
        return {"schema": 1, "operationId": new_id(), "organizationId": ORGANIZATION, "projectId": project,
                "entityId": entity, "baseRevision": 1, "dependency": None, "resolves": None,
                "payload": {"kind": kind, "data": data}}
    planned = [
        ("accepted", "fiche_anomalie", ids["anomaly"], True),
        ("conflict", "planning_event", ids["event"], True),
        ("rejected", "map_feature", ids["feature"], False),
        ("blocked", "sheet", ids["sheet"], False),
        ("quarantined", "cahier_vt", ids["notebook"], False),
        ("Accepted", "procedure_session", ids["session"], True),
    ]
    operations, receipts = [], []
    for status, kind, entity, with_state in planned:
        written = operation(kind, records[kind], entity)
        operations.append(written)
        receipts.append({"operationId": written["operationId"], "status": status,
                         "code": "refused" if status == "rejected" else None,
                         "state": state(project, kind, records[kind], entity, 2, operation=written["operationId"])
                         if with_state else None})
    receipts.append(dict(receipts[0]))  # the accepted receipt again: its history row stays one
    with open(os.path.join(folder, "operations.json"), "w") as out:
        out.write(compact(operations))
    with open(os.path.join(folder, "receipts.json"), "w") as out:
        out.write(compact(receipts))

    output = run_tests("AcceptedOutsideRun.AppliesThePagesThenTheReceipts", folder)
    outcomes = [line for line in output.splitlines() if line.startswith(("page ", "receipt "))]
    expected_pages = ["ok", "ok", "ok", "Validation(Données de synchronisation invalides ; saisie conservée.)", "ok"]
    got_pages = [line.split(": ", 1)[1] for line in outcomes if line.startswith("page ")]
    if got_pages != expected_pages:
        failures.append("pages: %s" % got_pages)
    got_receipts = [line.split(": ", 1)[1] for line in outcomes if line.startswith("receipt ")]
    if got_receipts != ["ok"] * 5 + ["Validation(Données de synchronisation invalides ; saisie conservée.)", "ok"]:
        failures.append("receipts: %s" % got_receipts)

    # One row per kind, where its own table keeps it.
    tables = {"project": ("projects", project), "sheet": ("ite_sheets", ids["sheet"]),
              "geo_plan": ("geo_plans", ids["plan"]), "geo_source": ("geo_sources", ids["source"]),
              "procedure_session": ("procedure_sessions", ids["session"]),
              "cahier_vt": ("cahiers_vt", ids["notebook"]), "cahier_vt_photo": ("cahier_vt_photos", ids["photo"]),
              "cahier_vt_act": ("cahier_vt_acts", ids["act"]),
              "project_document": ("project_documents", ids["document"]),
              "fiche_anomalie": ("fiches_anomalie", ids["anomaly"]),
              "planning_event": ("planning_events", ids["event"]), "map_feature": ("map_features", ids["feature"]),
              "battery_test": ("battery_tests", ids["battery"]),
              "fiche_maintenance": ("maintenance_sheets", ids["maintenance"]),
              "fiche_vie_cable": ("cable_lives", ids["cable"]), "cable_type": ("cable_types", ids["cable_type"]),
              "fiche_travail": ("fiches_travail", ids["work"]), "mission": ("missions", ids["mission"]),
              "mission_saisie": ("mission_saisies", ids["saisie"])}
    for kind, (table, entity) in tables.items():
        if one(database, "SELECT count(*) FROM %s WHERE id='%s'" % (table, entity)) != 1:
            failures.append("%s: no row in %s" % (kind, table))
    for table in ("maintenance_settings", "cable_settings"):
        if one(database, "SELECT count(*) FROM %s WHERE project_id='%s'" % (table, project)) != 1:
            failures.append("no row in %s" % table)

    # Local revisions: the project seeded at 1, written twice; the plan's own counter.
    if one(database, "SELECT revision FROM projects WHERE id='%s'" % project) != 3:
        failures.append("project revision: %s" % one(database, "SELECT revision FROM projects"))
    if one(database, "SELECT name FROM companies WHERE id='%s'" % ids["company"]) != "Entreprise centrale":
        failures.append("company not written")
    site = rows(database, "SELECT revision FROM sites WHERE id='%s' AND project_id='%s'" % (ids["site"], project))
    if site != [{"revision": 2}]:
        failures.append("site: %s" % site)
    if one(database, "SELECT site_id FROM installations WHERE id='%s'" % ids["installation"]) != ids["site"]:
        failures.append("installation not under its site")
    if one(database, "SELECT count(*) FROM installations WHERE id='%s'" % ids["equipment"]) != 0:
        failures.append("equipment written as an installation")
    sheet = rows(database, "SELECT installation_id,intervention_id,deleted_at FROM ite_sheets")
    if sheet != [{"installation_id": ids["installation"], "intervention_id": None, "deleted_at": None}]:
        failures.append("sheet: %s" % sheet)
    if rows(database, "SELECT id,version FROM ite_versions") != [{"id": ids["version"], "version": 1}]:
        failures.append("versions: %s" % rows(database, "SELECT id,version FROM ite_versions"))
    stored_plan = one(database, "SELECT document_json FROM geo_plans")
    if stored_plan:
        stored_plan = json.loads(stored_plan)
        if (stored_plan["sources"][0]["id"] != ids["source"] or stored_plan["revision"] != 1 or
                stored_plan["objects"][0]["evidence"][0]["sourceId"] != ids["source"]):
            failures.append("plan not bound to the local file: %s" % stored_plan["sources"])

    # History and event rows once, although page 01 came twice (the plan
    # history read from its packed table: the view needs the program).
    for table, count in (("geo_plan_history_packed", 1), ("procedure_session_events", 1), ("cahier_vt_events", 1)):
        if one(database, "SELECT count(*) FROM %s" % table) != count:
            failures.append("%s: %s rows" % (table, one(database, "SELECT count(*) FROM %s" % table)))
    if one(database, "SELECT actor FROM geo_plan_history_packed") != SECOND_AUTHOR:
        failures.append("plan history actor")

    # Authors: local users who cannot sign in.
    authors = rows(database, "SELECT id,username,password_hash,role FROM users WHERE id IN('%s','%s') ORDER BY "
                             "first_name" % (AUTHOR, SECOND_AUTHOR))
    if authors != [{"id": AUTHOR, "username": AUTHOR, "password_hash": "cloud-login-disabled", "role": "technician"},
                   {"id": SECOND_AUTHOR, "username": SECOND_AUTHOR, "password_hash": "cloud-login-disabled",
                    "role": "technician"}]:
        failures.append("authors: %s" % authors)

    # The cursor of the last page applied; the refused page left none of its own.
    stored_cursor = one(database, "SELECT cursor_json FROM sync_cursor WHERE id=1")
    if stored_cursor is None or json.loads(stored_cursor) != pages[4]["cursor"]:
        failures.append("cursor: %s" % stored_cursor)
    resets = rows(database, "SELECT reason,old_cursor FROM sync_reconciliation")
    if resets != [{"reason": "restored", "old_cursor": None}]:
        failures.append("resets: %s" % resets)
    if one(database, "SELECT json_extract(payload,'$.subject') FROM fiches_anomalie") != "Câble":
        failures.append("the refused page changed the anomaly sheet")

    # Bases: one per kind and entity, the project's at revision 2; the chunks' two.
    bases = {(row["kind"], row["entity_id"]): json.loads(row["state_json"])["revision"]
             for row in rows(database, "SELECT kind,entity_id,state_json FROM sync_bases")}
    if bases.get(("project", project)) != 2 or bases.get(("geo_source", chunk_entity(ids["source"], 0))) != 1 or \
            bases.get(("geo_source", chunk_entity(ids["source"], 1))) != 1:
        failures.append("bases: %s" % sorted(bases.items()))
    if len(bases) != len(records) + 3:
        failures.append("%d bases for %d states" % (len(bases), len(records) + 3))

    # The journal after the receipts; the refused receipt left its operation pending.
    statuses = [row["status"] for row in rows(database, "SELECT status FROM sync_outbox ORDER BY sequence")]
    if statuses[:6] != ["accepted", "conflict", "rejected", "blocked", "quarantined", "pending"]:
        failures.append("journal: %s" % statuses)
    if one(database, "SELECT count(*) FROM sync_receipt_history") != 5:
        failures.append("receipt history: %s" % one(database, "SELECT count(*) FROM sync_receipt_history"))
    conflicts = rows(database, "SELECT operation_id,reason FROM sync_conflicts")
    if conflicts != [{"operation_id": operations[1]["operationId"], "reason": "revision_conflict"}]:
        failures.append("conflicts: %s" % conflicts)

    # The file assembled from its chunks, which are gone.
    if one(database, "SELECT count(*) FROM geo_source_chunks") != 0:
        failures.append("chunks left behind")
    assembled = os.path.join(folder, "assembled.bin")
    with open(assembled, "wb") as out:
        out.write(bytes.fromhex(one(database, "SELECT hex(bytes) FROM geo_sources") or ""))
    digest = subprocess.run(["sha256sum", assembled], capture_output=True, text=True).stdout.split()
    if not digest or digest[0] != file_hash:
        failures.append("sha256sum of the assembled file: %s" % digest)
    photo = one(database, "SELECT hex(bytes) FROM cahier_vt_photos")
    if photo is None or bytes.fromhex(photo) != photo_bytes:
        failures.append("photo bytes")

if failures:
    sys.exit("\n".join(failures))
print("accepted pages and receipts: all checks passed")
