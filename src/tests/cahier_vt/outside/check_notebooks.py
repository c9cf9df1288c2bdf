#!/usr/bin/python3
"""The notebook commands walked through the real browser host, the database
read back with Debian's sqlite3.

Usage: check_notebooks.py PROGRAM SQLITE3

The program runs `--serve --legacy-migration` on a scratch data directory.
The walk: the first administrator, a project, two notebooks created, saved,
a stale save refused, the list; one notebook trashed 30 days ago (its row
changed with sqlite3) is deleted by the next list; then the workstation is
bound (rows written with sqlite3), a reserve act received, and a save that
changes two reserves and the cover page. sqlite3 then checks the revisions,
the history rows carrying the rows' payloads, the acts, the journal's order
and dependencies, and the audit events.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import Host  # noqa: E402  the browser host started on a scratch directory

PROGRAM, SQLITE3 = sys.argv[1], sys.argv[2]
ACCOUNT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"
RECEIVED_ACT = "0aaaaaaa-0000-4000-8000-000000000001"
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def call(host, name, arguments):
    status, _, body = host.invoke(name, arguments)
    try:
        return status, json.loads(body)
    except ValueError:
        return status, body  # a refusal of the arguments is plain text


def answer(host, name, arguments):
    status, value = call(host, name, arguments)
    if status != 200:
        raise SystemExit(f"{name} refused: {value}")
    return value


def notebook(number):
    """A new notebook as the creation wizard sends it: every member of the record's form."""
    box = {"name": "", "function": "", "date": "", "visa": ""}
    operation = {"id": "0a0a0a0a0a0a0a0a0a01", "label": "Contrôle du feu", "value": False, "applicable": True,
                 "tolerance": "", "added": False}
    fiche = {"id": "f1f1f1f1f1f1f1f1f1f1", "kind": "unit", "template": 7, "templateTitle": "Signal",
             "identification": "Carré C1", "genericId": None,
             "sections": [{"title": "Rubrique", "operations": [operation]}], "records": {}, "installations": [],
             "material": [], "materialKind": "", "observations": "", "controlsCompany": False, "controlsMoe": False,
             "plannedDate": "", "doneDate": "", "createdBy": ""}
    header = {"title": "Poste de Gonesse", "number": number, "indice": "0", "editionDate": "2025-06-01",
              "establishmentId": None, "establishment": "", "logoHash": None, "uo": "", "chantier": "", "line": "",
              "location": "", "centre": "", "perimeter": "", "externalControl": False, "preparation": box,
              "responsible": box, "moe": None}
    return {"state": "preparation", "trashedAt": None, "creator": "", "creatorName": "", "responsible": None,
            "createdAt": "", "updatedAt": "", "previousEdition": None, "header": header, "references": [],
            "aideMemoire": [], "generics": [], "fiches": [fiche], "reserves": []}


def reserve(identifier, number, observations=""):
    return {"id": identifier, "number": number, "identification": "Câble mal serré", "observations": observations,
            "lift": None}


def sql(database, statement):
    run = subprocess.run([SQLITE3, "-bail", database, statement], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"sqlite3 failed on {statement}: {run.stderr}")
    return run.stdout.strip()


def walk(host, database):
    answer(host, "create_admin", {"input": {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin",
                                            "password": "une phrase de passe solide"}})
    answer(host, "login", {"username": "jmartin", "password": "une phrase de passe solide"})
    project = answer(host, "save_project", {"input": {"name": "Gonesse", "number": "CH-01", "status": "active",
                                                      "details": {}}})

    first = answer(host, "cahier_vt_create", {"projectId": project, "cahier": notebook("VT-1")})
    check(first["revision"] == 1 and first["cahier"]["state"] == "preparation", "created at revision 1")
    check(sorted(first) == ["cahier", "collaboration", "collaborationEvents", "daysLeft", "id", "issues",
                            "permissions", "revision", "sync"], "the notebook answer has its nine members")
    status, refused = call(host, "cahier_vt_create", {"projectId": project, "cahier": notebook("vt-1")})
    check(status != 200 and refused["message"].startswith("Ce numéro de cahier VT existe déjà"),
          "the same printed number is refused in French")
    second = answer(host, "cahier_vt_create", {"projectId": project, "cahier": notebook("VT-2")})

    edited = dict(second["cahier"], reserves=[reserve("r1", 1), reserve("r2", 2)])
    saved = answer(host, "cahier_vt_save", {"id": second["id"], "expectedRevision": 1, "cahier": edited,
                                            "seenActs": None})
    check(saved["revision"] == 2, "saved at revision 2")
    status, refused = call(host, "cahier_vt_save", {"id": second["id"], "expectedRevision": 1, "cahier": edited,
                                                    "seenActs": None})
    check(status != 200 and refused == {"code": "Validation", "message": "Le cahier a été modifié ailleurs : "
                                        "rechargez-le avant de continuer. Votre saisie n’a pas été enregistrée."},
          "a stale save is refused")
    listing = answer(host, "cahier_vt_list", {"projectId": project})
    check(sorted(listing) == ["canCreate", "items", "me", "people", "role", "trash"] and
          [item["id"] for item in listing["items"]] == [second["id"], first["id"]],
          "the list gives both notebooks, the last saved first")

    # Trashed 30 days ago: the next list deletes it with its history.
    sql(database, "UPDATE cahiers_vt SET payload=json_set(payload,'$.trashedAt',"
                  "strftime('%Y-%m-%dT%H:%M:%S+00:00','now','-30 days','-5 seconds')) WHERE id='" + first["id"] + "'")
    listing = answer(host, "cahier_vt_list", {"projectId": project})
    check([item["id"] for item in listing["items"]] == [second["id"]] and listing["trash"] == [],
          "the expired notebook is gone from the list")

    # Bound, with a reserve act received from the server.
    sql(database, "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,"
                  f"device_id) VALUES(1,'production','https://auth.example','s','{ACCOUNT}',"
                  "'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','device')")
    sql(database, "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
                  f"role) VALUES('{project}',1,1,0,9999999999,'responsable')")
    act = {"event": {"id": RECEIVED_ACT, "cahierId": second["id"], "actor": ACCOUNT, "actorName": "Jeanne Martin",
                     "at": "2025-06-02T10:00:00+00:00",
                     "action": {"type": "reserve_change", "data": {"reserve": reserve("r1", 1, "Vu"), "parents": [],
                                                                     "deleted": False, "reason": ""}}},
           "receivedAt": "2025-06-02T10:00:01+00:00", "late": False}
    sql(database, "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES("
                  f"'{RECEIVED_ACT}','{project}','{second['id']}','{json.dumps(act, ensure_ascii=False)}',1)")
    shared = dict(saved["cahier"], reserves=[reserve("r1", 1, "Resserré"), reserve("r2", 2, "Posée")])
    shared["header"] = dict(shared["header"], title="Poste de Gonesse-Nord")
    result = answer(host, "cahier_vt_save", {"id": second["id"], "expectedRevision": 2, "cahier": shared,
                                             "seenActs": [RECEIVED_ACT]})
    check(result["revision"] == 3 and result["collaboration"] and len(result["collaborationEvents"]) == 3,
          "the save of a shared notebook answers its three acts")
    check(result["sync"] == "pending", "the notebook waits in the journal")
    return project, first["id"], second["id"]


def read_back(database, project, expired, kept):
    check(sql(database, f"SELECT count(*) FROM cahiers_vt WHERE id='{expired}'") == "0" and
          sql(database, f"SELECT count(*) FROM cahier_vt_events WHERE cahier_id='{expired}'") == "0",
          "sqlite3: the expired notebook's row and history are deleted")
    check(sql(database, f"SELECT revision FROM cahiers_vt WHERE id='{kept}'") == "3", "sqlite3: the row is at revision 3")
    check(sql(database, f"SELECT group_concat(revision) FROM (SELECT revision FROM cahier_vt_events WHERE "
                        f"cahier_id='{kept}' ORDER BY revision)") == "1,2,3", "sqlite3: one history row per revision")
    check(sql(database, f"SELECT count(*) FROM cahier_vt_events e JOIN cahiers_vt c ON c.id=e.cahier_id AND "
                        f"c.revision=e.revision AND c.payload=e.payload AND c.updated_at=e.created_at "
                        f"WHERE c.id='{kept}'") == "1", "sqlite3: the last history row carries the row's payload")
    check(sql(database, f"SELECT json_extract(payload,'$.header.title') FROM cahiers_vt WHERE id='{kept}'") ==
          "Poste de Gonesse-Nord", "sqlite3: the cover page change is stored")
    check(sql(database, f"SELECT count(*) FROM cahier_vt_acts WHERE cahier_id='{kept}' AND received=0 AND "
                        "json_extract(payload,'$.event.action.type')='reserve_change' AND "
                        f"json_extract(payload,'$.event.actor')='{ACCOUNT}'") == "2",
          "sqlite3: two local reserve acts, unsent")
    journal = sql(database, "SELECT kind||'|'||entity_id||'|'||operation_id||'|'||"
                            "coalesce(json_extract(request_json,'$.dependency'),'') FROM sync_outbox ORDER BY sequence")
    rows = [line.split("|") for line in journal.splitlines()]
    check([row[0] for row in rows] == ["cahier_vt_act", "cahier_vt_act", "cahier_vt"],
          "sqlite3: the two acts are journalled before the notebook")
    check(len(rows) == 3 and rows[0][3] == "" and rows[1][3] == rows[0][2] and rows[2][1] == kept,
          "sqlite3: the second act depends on the first")
    check(sql(database, "SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt' AND "
                        "json_extract(request_json,'$.payload.data.header.title')='Poste de Gonesse-Nord'") == "1",
          "sqlite3: the journal carries the notebook as saved")
    check(sql(database, "SELECT count(*) FROM audit_events WHERE action='cahier_vt.created' AND "
                        "entity_type='cahier_vt' AND user_id IS NOT NULL") == "2", "sqlite3: two creation events")
    check(sql(database, f"SELECT count(*) FROM audit_events WHERE action='cahier_vt.purged' AND entity_id='{expired}' "
                        "AND user_id IS NULL") == "1", "sqlite3: one expiry event without user")
    check(sql(database, f"SELECT count(*) FROM projects WHERE id='{project}'") == "1", "sqlite3: the project stays")


def main():
    host = Host(PROGRAM)
    try:
        database = os.path.join(host.data, "corvantile.sqlite")
        project, expired, kept = walk(host, database)
        read_back(database, project, expired, kept)
    finally:
        host.stop()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
