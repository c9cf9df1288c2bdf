#!/usr/bin/python3
"""The project map's features walked through the real browser host, the
database read back with Debian's sqlite3.

Usage: check_map_features.py PROGRAM SQLITE3

The program runs `--serve --legacy-migration` on a scratch data directory.
Alone: the first administrator and a project; a feature created (with a
creation the page made up), updated, saved stale, withdrawn, listed, saved
over its withdrawal. Then a technician signs in, the workstation is bound
and the project granted (rows written with sqlite3, as an applied page
leaves them): two features saved by the manager, one of them withdrawn, the
list; as an agent, a creation and an update refused and the list. sqlite3 then reads map_features against the answers,
audit_events, and the map_feature operations of sync_outbox: each carries
the saved record and waits for the feature's previous operation.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cahier_vt", "outside"))
from check_notebooks import ACCOUNT, Host, answer, call, check, failures, sql  # noqa: E402

PROGRAM, SQLITE3 = sys.argv[1], sys.argv[2]
SOMEONE_ELSE = "33333333-3333-4333-8333-333333333333"
STALE = "La carte a changé entre-temps : rechargez-la avant de continuer."
WITHDRAWN = "Ce repère a été retiré de la carte."
MANAGERS_ONLY = "La carte est gérée par le responsable VT du chantier ; les agents la consultent."


def feature(title, kind="poste"):
    coordinates = [[2.0, 48.0], [2.1, 48.0], [2.1, 48.1]] if kind == "zone" else [[2.44, 48.62]]
    return {"kind": kind, "title": title, "notes": "", "coordinates": coordinates, "deleted": False,
            "createdBy": SOMEONE_ELSE, "createdAt": "2020-01-01T00:00:00+00:00", "updatedBy": SOMEONE_ELSE,
            "updatedAt": "2020-01-01T00:00:00+00:00"}


def save(host, project, event, identifier=None, revision=0):
    return call(host, "map_feature_save", {"projectId": project, "id": identifier, "expectedRevision": revision,
                                           "event": event})


def saved(host, project, event, identifier=None, revision=0):
    status, value = save(host, project, event, identifier, revision)
    if status != 200:
        raise SystemExit(f"map_feature_save refused: {value}")
    return value


def tables(database):
    return (sql(database, "SELECT id||revision||payload||updated_at FROM map_features ORDER BY id") +
            sql(database, "SELECT operation_id||status FROM sync_outbox ORDER BY sequence") +
            sql(database, "SELECT action||entity_id FROM audit_events ORDER BY rowid"))


def refused_unchanged(host, database, project, event, identifier, revision, message, what):
    before = tables(database)
    status, value = save(host, project, event, identifier, revision)
    check(status != 200 and isinstance(value, dict) and value.get("message") == message,
          f"{what}: refused with “{message}” ({value})")
    check(tables(database) == before, f"{what}: features, journal and audit trail unchanged")


def alone(host, database, project):
    first = saved(host, project, feature("Poste 2"), revision=41)  # the revision is ignored at creation
    me = answer(host, "map_features_list", {"projectId": project})["me"]
    event = first["event"]
    check(first["revision"] == 1 and first["sync"] == "pending" and first["changed"] is False,
          "created at revision 1, sync pending, not changed")
    check(event["createdBy"] == me and event["updatedBy"] == me and me != SOMEONE_ELSE,
          "the creation is stamped by the local user, not by the page")
    check(event["createdAt"] == event["updatedAt"] and event["createdAt"].endswith("+00:00") and
          not event["createdAt"].startswith("2020"), "one time stamp of now, in UTC")

    renamed = dict(event, title="Poste 2 bis", notes="Accès par le quai")
    second = saved(host, project, renamed, first["id"], 1)
    check(second["revision"] == 2 and second["event"]["title"] == "Poste 2 bis" and
          second["event"]["createdAt"] == event["createdAt"] and second["event"]["createdBy"] == me,
          "updated at revision 2, the creation kept")
    refused_unchanged(host, database, project, dict(renamed, title="Poste 3"), first["id"], 1, STALE, "a stale save")

    withdrawn = saved(host, project, dict(second["event"], deleted=True), first["id"], 2)
    check(withdrawn["revision"] == 3 and withdrawn["event"]["deleted"] is True, "withdrawn at revision 3")
    listing = answer(host, "map_features_list", {"projectId": project})
    check(listing["items"] == [] and listing["role"] == "admin" and listing["canManage"] is True,
          f"the list leaves the withdrawn feature out, the administrator manages ({listing})")
    refused_unchanged(host, database, project, dict(second["event"], deleted=False), first["id"], 3, WITHDRAWN,
                      "a save bringing a withdrawn feature back")
    refused_unchanged(host, database, project, dict(second["event"], deleted=True, title="Retiré"), first["id"], 3,
                      WITHDRAWN, "a save over a withdrawal")

    check(sql(database, "SELECT count(*) FROM sync_outbox WHERE kind='map_feature'") == "0",
          "sqlite3: nothing journalled on a workstation alone")
    check(sql(database, f"SELECT revision||json_extract(payload,'$.deleted') FROM map_features "
                        f"WHERE id='{first['id']}'") == "31", "sqlite3: the withdrawn row kept at revision 3")
    return first["id"], me


def bound(host, database, project):
    sql(database, "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,"
                  f"device_id) VALUES(1,'production','https://auth.example','s','{ACCOUNT}',"
                  "'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','device')")
    sql(database, "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
                  f"role) VALUES('{project}',1,1,0,9999999999,'responsable')")
    post = saved(host, project, feature("Poste de Gonesse"))
    check(post["event"]["createdBy"] == ACCOUNT and post["sync"] == "pending",
          "bound: the creation is stamped by the central account")
    moved = saved(host, project, dict(post["event"], coordinates=[[2.45, 48.63]]), post["id"], 1)
    zone = saved(host, project, feature("Zone de travaux", "zone"))
    gone = saved(host, project, dict(zone["event"], deleted=True), zone["id"], 1)
    listing = answer(host, "map_features_list", {"projectId": project})
    check([(item["id"], item["revision"], item.get("sync")) for item in listing["items"]] ==
          [(post["id"], 2, "pending")], f"bound: the list gives the feature with its status ({listing['items']})")
    check(listing["items"][0]["event"] == moved["event"], "bound: the list gives the record as saved")
    check(listing["me"] == ACCOUNT and listing["role"] == "responsable" and listing["canManage"] is True,
          "bound: the manager's standing")

    sql(database, f"UPDATE project_access_grants SET role='agent' WHERE project_id='{project}'")
    refused_unchanged(host, database, project, feature("Poste 4"), None, 0, MANAGERS_ONLY, "an agent's creation")
    refused_unchanged(host, database, project, dict(moved["event"], title="Renommé"), post["id"], 2, MANAGERS_ONLY,
                      "an agent's update")
    listing = answer(host, "map_features_list", {"projectId": project})
    check(listing["role"] == "agent" and listing["canManage"] is False and len(listing["items"]) == 1,
          "an agent lists the map without managing it")
    return {post["id"]: [post, moved], zone["id"]: [zone, gone]}


def read_back(database, alone_id, me, saves):
    rows = json.loads(sql(database, "SELECT json_group_array(json_object('id',id,'revision',revision,'payload',"
                                    "payload,'updated_at',updated_at)) FROM map_features"))
    stored = {row["id"]: row for row in rows}
    check(sorted(stored) == sorted([alone_id, *saves]), "sqlite3: three feature rows")
    for identifier, answers in saves.items():
        row, last = stored[identifier], answers[-1]
        check(row["revision"] == last["revision"] and json.loads(row["payload"]) == last["event"] and
              row["updated_at"] == last["event"]["updatedAt"], f"sqlite3: {identifier} holds its last answer")
        check(row["payload"] == json.dumps(last["event"], ensure_ascii=False, separators=(",", ":")),
              f"sqlite3: {identifier} stored as compact JSON in the record's order")

    audit = sql(database, "SELECT entity_id||'|'||action||'|'||entity_type FROM audit_events "
                          "WHERE entity_type='map_feature' ORDER BY rowid").splitlines()
    check(audit == [f"{identifier}|map.save|map_feature" for identifier in
                    [alone_id] * 3 + [list(saves)[0]] * 2 + [list(saves)[1]] * 2],
          f"sqlite3: one map.save event per accepted save, none for a refusal ({audit})")
    users = sql(database, "SELECT group_concat(DISTINCT u.username) FROM audit_events a JOIN users u ON "
                          "u.id=a.user_id WHERE a.entity_type='map_feature' GROUP BY a.entity_id='%s' ORDER BY "
                          "a.entity_id='%s' DESC" % (alone_id, alone_id)).splitlines()
    check(users == ["jmartin", "pdurand"], f"sqlite3: the audit events name who saved ({users})")

    journal = json.loads(sql(database, "SELECT json_group_array(json_object('operation',operation_id,'entity',"
                                       "entity_id,'status',status,'request',json(request_json))) FROM "
                                       "(SELECT * FROM sync_outbox WHERE kind='map_feature' ORDER BY sequence)"))
    check([op["entity"] for op in journal] == [identifier for identifier, answers in saves.items() for _ in answers],
          f"sqlite3: one operation per bound save, in order ({[op['entity'] for op in journal]})")
    previous = {}
    for op in journal:
        request, answers = op["request"], saves[op["entity"]]
        number = sum(1 for other in journal[:journal.index(op)] if other["entity"] == op["entity"])
        check(op["status"] == "pending" and request["operationId"] == op["operation"],
              f"sqlite3: {op['operation']} pending under its own id")
        check(request["payload"]["kind"] == "map_feature" and request["payload"]["data"] == answers[number]["event"],
              f"sqlite3: {op['operation']} carries the record of save {number + 1}")
        check(request.get("dependency") == previous.get(op["entity"]),
              f"sqlite3: {op['operation']} waits for its feature's previous operation")
        previous[op["entity"]] = op["operation"]
    check(me != ACCOUNT, "the local user and the central account differ")


def main():
    host = Host(PROGRAM)
    try:
        database = os.path.join(host.data, "corvantile.sqlite")
        answer(host, "create_admin", {"input": {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin",
                                                "password": "une phrase de passe solide"}})
        answer(host, "login", {"username": "jmartin", "password": "une phrase de passe solide"})
        project = answer(host, "save_project", {"input": {"name": "Gonesse", "number": "CH-01", "status": "active",
                                                          "details": {}}})
        answer(host, "create_user", {"input": {"firstName": "Paul", "lastName": "Durand", "username": "pdurand",
                                               "password": "une autre phrase solide", "role": "technician",
                                               "email": "", "phone": ""}})
        alone_id, me = alone(host, database, project)
        answer(host, "lock_session", {})
        answer(host, "login", {"username": "pdurand", "password": "une autre phrase solide"})
        saves = bound(host, database, project)
        read_back(database, alone_id, me, saves)
    finally:
        host.stop()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
