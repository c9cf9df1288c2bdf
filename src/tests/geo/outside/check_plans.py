#!/usr/bin/env python3
"""Geo plans from outside, through the real browser host on a scratch data
directory (local mode, a plain database):

- a save as revision 1, its replay with the same operation id (the first
  answer again), a second save as revision 2, a stale save refused with the
  conflict message, a deletion as revision 3 with the retyped name, and a
  save over the deletion refused;
- then Debian's sqlite3 on the database: the revisions of geo_plans and of
  geo_plan_history_packed, one audit row per accepted operation, and every
  stored text reproduced exactly by python3's json.dumps(sort_keys=True,
  separators=(",", ":"), ensure_ascii=False); each packed history document,
  unpacked by storage_tool (sqlite3 lacks the program's unpacking function),
  is the document its operation answered;
- python3's own model of the kilometre-point reading over its examples
  agrees with what a save accepts and refuses.

Usage: check_plans.py PROGRAM SQLITE3 STORAGE_TOOL
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import Host, check, failures  # noqa: E402

PASSWORD = "Quai-Voie-2-Signal-8842"
CONFLICT = "Conflit de révision : conservez votre brouillon et rechargez le plan."
DELETED = "Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la rétablir."
MISMATCH = "Le PK normalisé ne correspond pas à sa valeur saisie."


def normalized_pk(text):
    """The kilometre point in metres, or None: the rule written again here."""
    text = text.strip()
    while text.startswith("PK"):
        text = text[2:]
    text = text.strip()
    while text.endswith("km"):
        text = text[:-2]
    text = text.strip()
    parts = re.split(r"[+,.]", text)
    if len(parts) not in (1, 2) or not re.fullmatch(r"[0-9]+", parts[0]):
        return None
    metres = 0
    if len(parts) == 2:
        second = parts[1]
        if not re.fullmatch(r"[0-9]{1,3}", second) or ("+" in text and len(second) != 3):
            return None
        metres = int(second) * 10 ** (3 - len(second))
    value = int(parts[0]) * 1000 + metres
    return value if value < 1 << 64 else None


def compact(document):
    return json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


class Studio:
    def __init__(self, program):
        self.host = Host(program)

    def call(self, name, arguments):
        status, _, body = self.host.invoke(name, arguments, timeout=60)
        return status, json.loads(body) if body else None

    def value(self, name, arguments):
        status, body = self.call(name, arguments)
        if status != 200:
            raise SystemExit(f"{name} answered {status}: {body}")
        return body

    def refusal(self, name, arguments):
        status, body = self.call(name, arguments)
        return body.get("message") if status != 200 and isinstance(body, dict) else f"answered {status}"


def plan(project, plan_id, revision, name="Situation « Nord »", pk="PK 17+663", metres=17663):
    track = {"id": "t1", "kind": "track", "decision": "accepted", "label": "V1", "x": 0, "y": 0, "x2": 1200,
             "y2": 0, "dx": 0, "dy": 0, "evidence": [], "pk": "", "pkMetres": None}
    joint = {"id": "j1", "kind": "joint", "decision": "pending", "label": "JES", "x": 300.5, "y": 0, "x2": 300.5,
             "y2": 0, "dx": 0, "dy": -12.25, "evidence": [], "trackId": "t1", "pk": pk, "pkMetres": metres,
             "warnings": ["à vérifier"]}
    return {"schema": 1, "id": plan_id, "projectId": project, "name": name, "shared": False, "archived": False,
            "revision": revision, "objects": [track, joint], "sources": [], "layers": ["track", "joint"],
            "centre": "Massy"}


def sqlite_rows(sqlite3, database, sql):
    out = subprocess.run([sqlite3, "-json", database, sql], check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out) if out.strip() else []


def walk(studio, project):
    plan_id = str(uuid.uuid4())
    first_op, second_op = str(uuid.uuid4()), str(uuid.uuid4())
    first = studio.value("geo_save", {"plan": plan(project, plan_id, 0), "operationId": first_op})
    check(first["revision"] == 1 and first["author"] == "Anne Martin", "a new plan is saved as revision 1")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00", first["updatedAt"])
          is not None, f"its time is RFC 3339 with +00:00: {first['updatedAt']}")
    again = studio.value("geo_save", {"plan": plan(project, plan_id, 0, name="Autre"), "operationId": first_op})
    check(again == first, "the retried save answers what the first stored")
    second = studio.value("geo_save", {"plan": plan(project, plan_id, 1), "operationId": second_op})
    check(second["revision"] == 2, "the next save is revision 2")
    check(studio.refusal("geo_save", {"plan": plan(project, plan_id, 1), "operationId": str(uuid.uuid4())})
          == CONFLICT, "a stale save is refused with the conflict message")
    listed = studio.value("geo_list", {"projectId": project})
    check([p["id"] for p in listed] == [plan_id] and listed[0]["revision"] == 2, "the list shows revision 2")
    deleted = studio.value("geo_delete", {"projectId": project, "id": plan_id, "expectedRevision": 2,
                                          "expectedName": "Situation « Nord »", "operationId": str(uuid.uuid4())})
    check(deleted["revision"] == 3 and deleted["deleted"] is True and deleted["deletedAt"] == deleted["updatedAt"],
          "the deletion is revision 3, deleted, stamped once")
    check(studio.refusal("geo_save", {"plan": plan(project, plan_id, 3), "operationId": str(uuid.uuid4())})
          == DELETED, "a save over the deletion is refused")
    check(studio.value("geo_list", {"projectId": project}) == [], "the list no longer shows it")
    return plan_id, [first, second, deleted]


def kilometre_points(studio, project):
    examples = {"PK 17+663": 17663, "17+663 km": 17663, "17,663": 17663, "17.5": 17500, "PKPK 2+005kmkm": 2005,
                "17+5": None, "+17": None, "17+": None, "17+663+1": None, "pk 17+663": None, "17+663 KM": None,
                "17.2500": None}
    for text, expected in examples.items():
        check(normalized_pk(text) == expected, f"the model reads {text!r} as {expected}")
        metres = 17663 if expected is None else expected
        accepted = studio.call("geo_save", {"plan": plan(project, str(uuid.uuid4()), 0, pk=text, metres=metres),
                                            "operationId": str(uuid.uuid4())})
        agrees = normalized_pk(text) == metres
        message = accepted[1].get("message") if accepted[0] != 200 else None
        check((accepted[0] == 200) == agrees and (agrees or message == MISMATCH),
              f"a save with pk {text!r} and {metres} metres: {'accepted' if agrees else 'refused'} ({message})")


def database_checks(sqlite3, storage_tool, database, plan_id, answers, scratch):
    rows = sqlite_rows(sqlite3, database, f"SELECT revision FROM geo_plans WHERE id='{plan_id}'")
    check(rows == [{"revision": 3}], f"geo_plans holds revision 3: {rows}")
    history = sqlite_rows(sqlite3, database, f"SELECT operation_id,revision,hex(document_json) AS packed FROM "
                                             f"geo_plan_history_packed WHERE plan_id='{plan_id}' ORDER BY revision")
    check([h["revision"] for h in history] == [1, 2, 3], "the packed history holds revisions 1, 2 and 3")
    audits = sqlite_rows(sqlite3, database, f"SELECT action FROM audit_events WHERE entity_type='geo_plan' AND "
                                            f"entity_id='{plan_id}' ORDER BY rowid")
    check([a["action"] for a in audits] == ["geo_plan_saved", "geo_plan_saved", "geo_plan_deleted"],
          f"one audit row per accepted operation: {audits}")
    deleted = sqlite_rows(sqlite3, database, f"SELECT document_json FROM geo_plans WHERE id='{plan_id}'")
    check(deleted[0]["document_json"] == compact(answers[-1]), "the plan's row holds the deletion's answer")
    texts = [row["document_json"] for row in sqlite_rows(sqlite3, database, "SELECT document_json FROM geo_plans")]
    # The packed history holds the documents the operations answered, byte for byte once unpacked.
    for entry, answer in zip(history, answers):
        packed = os.path.join(scratch, "packed")
        unpacked = os.path.join(scratch, "unpacked")
        with open(packed, "wb") as out:
            out.write(bytes.fromhex(entry["packed"]))
        subprocess.run([storage_tool, "history-unpack", packed, unpacked], check=True)
        with open(unpacked, "rb") as read:
            texts.append(read.read().decode("utf-8"))
        check(texts[-1] == compact(answer), f"storage_tool unpacks revision {entry['revision']} to its answer")
    check(len(texts) > 3 and all(compact(json.loads(text)) == text for text in texts),
          f"python3 writes all {len(texts)} stored texts again byte for byte")


def main():
    program, sqlite3, storage_tool = sys.argv[1:4]
    studio = Studio(program)
    try:
        studio.value("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin", "username": "amartin",
                                                "password": PASSWORD}})
        studio.value("login", {"username": "amartin", "password": PASSWORD})
        saved = studio.value("save_project", {"input": {"name": "Poste de Massy", "number": "CH-1",
                                                        "status": "active", "details": {}}})
        project = saved["id"] if isinstance(saved, dict) else saved
        plan_id, answers = walk(studio, project)
        kilometre_points(studio, project)
        database = os.path.join(studio.host.data, "corvantile.sqlite")
        with tempfile.TemporaryDirectory() as scratch:
            database_checks(sqlite3, storage_tool, database, plan_id, answers, scratch)
    finally:
        studio.host.stop()
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
