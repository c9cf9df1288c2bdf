#!/usr/bin/python3
"""The project map's features walked through the real browser host, the
databases read back with Debian's sqlite3.

Usage: check_map_features.py PROGRAM SQLITE3 CORE_TESTS

The program runs `--serve --legacy-migration` on a scratch data directory.
Alone: the first administrator and a project; a feature created (with a
creation the page made up), updated, saved stale, withdrawn, listed, saved
over its withdrawal; sqlite3 reads the row and its audit events. Bound:
CORE_TESTS (BoundMapOutside.*), signed in through the central double, saves
two features as the project's manager (one moved, one withdrawn), lists
them, then as an agent has a creation and an update refused and lists
again, and leaves its answers and a copy of its database. sqlite3 reads
map_features against the answers, audit_events, and the map_feature
operations of sync_outbox: each carries the saved record and waits for the
feature's previous operation.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cahier_vt", "outside"))
from check_notebooks import Host, answer, call, check, failures, sql  # noqa: E402

PROGRAM, SQLITE3, CORE_TESTS = sys.argv[1:4]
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
    return first["id"], withdrawn


def bound(folder, order):
    """The bound saves made by CORE_TESTS signed in through the central
    double: their answers, then sqlite3 on the database it left; `order` is
    the record's member order, as the browser host answered it."""
    run = subprocess.run([CORE_TESTS, "--gtest_filter=BoundMapOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_MAP_OUTSIDE_DIR=folder), timeout=240)
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        raise SystemExit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "answers.json"), encoding="utf-8") as stream:
        answers = json.load(stream)
    saves = dict((identifier, pair) for identifier, pair in answers["saves"])
    (post, moved), (zone, gone) = saves.values()
    managed, consulted = answers["managed"], answers["consulted"]
    account = managed["me"]
    check(post["event"]["createdBy"] == account and post["event"]["updatedBy"] == account and account != "page",
          "bound: the creation is stamped by the central account, not by the page")
    check([save["revision"] for save in (post, moved, zone, gone)] == [1, 2, 1, 2] and gone["event"]["deleted"],
          "bound: two features saved twice, the zone withdrawn")
    check([(item["id"], item["revision"], item.get("sync")) for item in managed["items"]] ==
          [(post["id"], 2, "pending")], f"bound: the list gives the feature with its status ({managed['items']})")
    check(managed["items"][0]["event"] == moved["event"], "bound: the list gives the record as saved")
    check(managed["role"] == "responsable" and managed["canManage"] is True, "bound: the manager's standing")
    check([refusal.get("message") for refusal in answers["refusals"]] == [MANAGERS_ONLY] * 2,
          f"bound: an agent's creation and update refused ({answers['refusals']})")
    check(consulted["role"] == "agent" and consulted["canManage"] is False and consulted["me"] == account and
          consulted["items"] == managed["items"], "bound: an agent lists the map without managing it")
    read_bound(os.path.join(folder, "profile.db"), saves, order)


def read_alone(database, identifier, last):
    row = sql(database, f"SELECT revision||'|'||payload||'|'||updated_at FROM map_features WHERE id='{identifier}'")
    check(row == f"{last['revision']}|{compact(last['event'])}|{last['event']['updatedAt']}",
          "sqlite3: the feature holds its last answer, compact JSON in the record's order")
    audit = sql(database, "SELECT u.username||'|'||a.action||'|'||a.entity_id FROM audit_events a JOIN users u ON "
                          "u.id=a.user_id WHERE a.entity_type='map_feature' ORDER BY a.rowid").splitlines()
    check(audit == [f"jmartin|map.save|{identifier}"] * 3,
          f"sqlite3: one map.save event per accepted save, naming who saved, none for a refusal ({audit})")


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def read_bound(database, saves, order):
    rows = json.loads(sql(database, "SELECT json_group_array(json_object('id',id,'revision',revision,'payload',"
                                    "payload,'updated_at',updated_at)) FROM map_features"))
    stored = {row["id"]: row for row in rows}
    check(sorted(stored) == sorted(saves), "sqlite3: two feature rows on the bound workstation")
    for identifier, answers in saves.items():
        row, last = stored[identifier], answers[-1]
        payload = json.loads(row["payload"])
        check(row["revision"] == last["revision"] and payload == last["event"] and
              row["updated_at"] == last["event"]["updatedAt"], f"sqlite3: {identifier} holds its last answer")
        check(row["payload"] == compact(payload) and list(payload) == order,
              f"sqlite3: {identifier} stored as compact JSON in the record's order")

    audit = sql(database, "SELECT entity_id||'|'||action FROM audit_events WHERE entity_type='map_feature' "
                          "ORDER BY rowid").splitlines()
    check(audit == [f"{identifier}|map.save" for identifier, answers in saves.items() for _ in answers],
          f"sqlite3: one map.save event per accepted save, none for a refusal ({audit})")

    journal = json.loads(sql(database, "SELECT json_group_array(json_object('operation',operation_id,'entity',"
                                       "entity_id,'status',status,'request',json(request_json))) FROM "
                                       "(SELECT * FROM sync_outbox WHERE kind='map_feature' ORDER BY sequence)"))
    check([op["entity"] for op in journal] == [identifier for identifier, answers in saves.items() for _ in answers],
          f"sqlite3: one operation per bound save, in order ({[op['entity'] for op in journal]})")
    previous = {}
    for number, op in enumerate(journal):
        request, answers = op["request"], saves[op["entity"]]
        done = sum(1 for other in journal[:number] if other["entity"] == op["entity"])
        check(op["status"] == "pending" and request["operationId"] == op["operation"],
              f"sqlite3: {op['operation']} pending under its own id")
        check(request["payload"]["kind"] == "map_feature" and request["payload"]["data"] == answers[done]["event"],
              f"sqlite3: {op['operation']} carries the record of save {done + 1}")
        check(request.get("dependency") == previous.get(op["entity"]),
              f"sqlite3: {op['operation']} waits for its feature's previous operation")
        previous[op["entity"]] = op["operation"]


def main():
    host = Host(PROGRAM)
    try:
        database = os.path.join(host.data, "corvantile.sqlite")
        answer(host, "create_admin", {"input": {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin",
                                                "password": "une phrase de passe solide"}})
        answer(host, "login", {"username": "jmartin", "password": "une phrase de passe solide"})
        project = answer(host, "save_project", {"input": {"name": "Gonesse", "number": "CH-01", "status": "active",
                                                          "details": {}}})
        identifier, last = alone(host, database, project)
        read_alone(database, identifier, last)
        order = list(last["event"])
    finally:
        host.stop()
    with tempfile.TemporaryDirectory(prefix="map-features-") as folder:
        bound(folder, order)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
