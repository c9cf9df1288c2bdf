#!/usr/bin/python3
"""Missions checked from outside.

Usage: check_missions.py CORE_TESTS SQLITE3

1. CORE_TESTS (MissionWorkflowOutside.*) runs a whole workflow on a bound
   database file: a manager hands the fiche A and the row row-1 of fiche G
   to the agent, the agent saves his entries (the second save of A drops
   the photo ph-2) and transmits, the manager validates A and sends G back.
   sqlite3 reads missions, mission_saisies, cahier_vt_photos and
   sync_outbox; hashlib recomputes each entry's entity id and digest.
2. CORE_TESTS (MissionNoticesOutside.*) receives each "after" mission of the
   scenarios below over its "before" one and writes the notices; they must
   be those of the table, written from the notice rules of the missions.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
ACCOUNT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"  # the bound account: the viewer
AGENT = "22222222-2222-4222-8222-222222222222"
MANAGER = "11111111-1111-4111-8111-111111111111"
NOTEBOOK = "9a4e2f6c-0000-4000-8000-000000000001"
AT = "2026-12-01T08:00:00+00:00"
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def rows(database, query):
    out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("%s: %s" % (query, out.stderr))
    return json.loads(out.stdout or "[]")


def entity(mission_id, target):
    digest = hashlib.sha256(b"corvantile-mission-saisie-v1" + uuid.UUID(mission_id).bytes +
                            uuid.UUID(target["cahierId"]).bytes + target["fiche"].encode() + b"\0" +
                            target.get("installation", "").encode()).digest()
    return str(uuid.UUID(bytes=digest[:16]))


def workflow(folder):
    database = os.path.join(folder, "workflow.sqlite")
    answers = [json.loads(line) for line in open(os.path.join(folder, "answers.jsonl"))]
    saved = [a["answer"] for a in answers if a["command"] == "mission_saisie_save"]
    transmitted = next(a["answer"] for a in answers if a["command"] == "mission_transmit")

    missions = rows(database, "SELECT id,payload,sync_error FROM missions")
    expect(len(missions) == 1, "one mission row: %s" % missions)
    mission_id = missions[0]["id"]
    mission = json.loads(missions[0]["payload"])
    expect(mission["state"] == "attribuee" and mission["number"] == 1 and missions[0]["sync_error"] is None,
           "the mission sent back: %s" % missions[0])
    expect([t.get("review", {}).get("decision") for t in mission["targets"]] == ["validee", "a_reprendre"],
           "the reviews: %s" % mission["targets"])
    expect("transmission" not in mission, "a mission sent back carries no transmission")

    entries = rows(database, "SELECT id,mission_id,cahier_id,payload,late,sync_error FROM mission_saisies "
                             "ORDER BY rowid")
    expect(len(entries) == 2, "two entry rows: %d" % len(entries))
    digests = {}
    for row in entries:
        payload = json.loads(row["payload"])
        target = {"cahierId": payload["cahierId"], "fiche": payload["fiche"]["id"]}
        if "installation" in payload:
            target["installation"] = payload["installation"]
        expect(row["id"] == entity(row["mission_id"], target), "entity id of %s" % target)
        expect(row["mission_id"] == mission_id and row["cahier_id"] == NOTEBOOK, "binding of %s" % row["id"])
        expect(payload["author"] == ACCOUNT and payload.get("device") == "device" and "claim" not in payload
               and "late" not in payload, "author and claim of %s" % row["id"])
        digests[row["id"]] = hashlib.sha256(row["payload"].encode()).hexdigest()
    last = {answer["id"]: answer["digest"] for answer in saved}
    expect(last == digests, "the last answers' digests are the stored payloads' SHA-256: %s %s" % (last, digests))
    references = {r["entityId"]: r["digest"] for r in transmitted["mission"]["transmission"]["saisies"]}
    expect(references == digests, "the transmission names both entries with their digests: %s" % references)
    expect(transmitted["mission"]["transmission"]["motif"] == "Fini", "motif trimmed")

    photos = [r["id"] for r in rows(database, "SELECT id FROM cahier_vt_photos ORDER BY id")]
    expect(photos == ["ph-1", "ph-3"], "the dropped photo alone is gone: %s" % photos)
    expect(rows(database, "SELECT status FROM sync_outbox WHERE entity_id='ph-2'") == [{"status": "superseded"}],
           "the dropped photo's operation superseded")

    journal = rows(database, "SELECT operation_id,kind,entity_id,status,request_json FROM sync_outbox "
                             "WHERE kind IN('mission','mission_saisie') ORDER BY sequence")
    kinds = [(op["kind"], op["entity_id"] == mission_id) for op in journal]
    expect(kinds == [("mission", True), ("mission_saisie", False), ("mission_saisie", False),
                     ("mission_saisie", False), ("mission", True), ("mission", True)], "journal order: %s" % kinds)
    last_of = {}
    for op in journal:
        request = json.loads(op["request_json"])
        expect(op["status"] == "pending", "pending: %s" % op["operation_id"])
        expect(request["payload"]["kind"] == op["kind"], "payload kind of %s" % op["operation_id"])
        data = request["payload"]["data"]
        if op["kind"] == "mission_saisie":
            expect(entity(mission_id, {"cahierId": data["cahierId"], "fiche": data["fiche"]["id"],
                                       **({"installation": data["installation"]} if "installation" in data else {})})
                   == op["entity_id"], "journalled entry's entity id")
        expect(request.get("dependency") == last_of.get(op["entity_id"]),
               "%s waits for the entity's previous operation" % op["operation_id"])
        last_of[op["entity_id"]] = request["operationId"]


def mission(state="attribuee", targets=None, assignee=ACCOUNT, created_by=MANAGER, transmission=None):
    made = {"number": 3, "assignee": assignee, "assigneeName": "Paul Durand",
            "targets": targets if targets is not None else [target("A"), target("B")], "state": state,
            "createdBy": created_by, "createdByName": "Claire Roux", "createdAt": AT, "updatedAt": AT}
    if transmission:
        made["transmission"] = transmission
    return made


def target(fiche, withdrawn=None, review=None):
    made = {"cahierId": NOTEBOOK, "fiche": fiche}
    if withdrawn is not None:
        made["withdrawn"] = dict({"by": MANAGER, "byName": "Claire Roux", "at": AT, "kept": False}, **withdrawn)
    if review is not None:
        made["review"] = dict({"by": MANAGER, "byName": "Claire Roux", "at": AT}, **review)
    return made


SENT = {"at": AT, "saisies": []}
SENT_AGAIN = {"at": "2026-12-02T08:00:00+00:00", "saisies": []}
# name: (viewer, before, after, the notices of the table)
SCENARIOS = {
    "new mission": ("agent", None, mission(),
                    [["Nouvelle mission n° 3", "Claire Roux vous confie 2 fiches."]]),
    "new mission of one fiche": ("agent", None, mission(targets=[target("A")]),
                                 [["Nouvelle mission n° 3", "Claire Roux vous confie 1 fiche."]]),
    "created by himself": ("agent", None, mission(created_by=ACCOUNT), []),
    "known, unchanged": ("agent", mission(), mission(), []),
    "cancelled": ("agent", mission(), mission(state="annulee"),
                  [["Mission n° 3 annulée", "Elle est retirée de votre travail."]]),
    "withdrawn with a reason": ("agent", mission(), mission(targets=[target("A", withdrawn={"reason": "Doublon"}),
                                                                     target("B")]),
                                [["Mission n° 3 : fiche retirée", "Doublon"]]),
    "withdrawn without reason": ("agent", mission(), mission(targets=[target("A", withdrawn={}), target("B")]),
                                 [["Mission n° 3 : fiche retirée", "Le responsable a retiré une fiche."]]),
    # A review "a_reprendre" without reason fails the mission's check, so no
    # received mission gives the body "{byName} vous la renvoie.".
    "sent back without reason": ("agent", mission(state="transmise", transmission=SENT),
                                 mission(targets=[target("A", review={"decision": "a_reprendre"}), target("B")]),
                                 ["refused", "Mission reçue invalide."]),
    "sent back with a reason": ("agent", mission(state="transmise", transmission=SENT),
                                mission(targets=[target("A", review={"decision": "a_reprendre", "reason": "Floue"}),
                                                 target("B")]),
                                [["Mission n° 3 : fiche à reprendre", "Floue"]]),
    "one validated, work left": ("agent", mission(state="transmise", transmission=SENT),
                                 mission(state="transmise", transmission=SENT,
                                         targets=[target("A", review={"decision": "validee"}), target("B")]),
                                 [["Mission n° 3", "1 fiche validée."]]),
    "all validated": ("agent", mission(state="transmise", transmission=SENT),
                      mission(state="transmise", transmission=SENT,
                              targets=[target("A", review={"decision": "validee"}),
                                       target("B", review={"decision": "validee"})]),
                      [["Mission n° 3 validée", "Tout votre travail est validé."]]),
    "transmitted to the manager": ("manager", mission(assignee=AGENT),
                                   mission(assignee=AGENT, state="transmise", transmission=SENT),
                                   [["Mission n° 3 transmise", "Paul Durand a terminé son travail : à valider."]]),
    "transmitted, seen before": ("manager", mission(assignee=AGENT, state="transmise", transmission=SENT),
                                 mission(assignee=AGENT, state="transmise", transmission=SENT), []),
    "transmitted again": ("manager", mission(assignee=AGENT, state="transmise", transmission=SENT),
                          mission(assignee=AGENT, state="transmise", transmission=SENT_AGAIN),
                          [["Mission n° 3 transmise", "Paul Durand a terminé son travail : à valider."]]),
    "transmitted, seen by an agent": ("agent", mission(assignee=AGENT),
                                      mission(assignee=AGENT, state="transmise", transmission=SENT), []),
}


def notices(folder):
    with open(os.path.join(folder, "scenarios.json"), "w") as out:
        json.dump([{"name": name, "viewer": v, "before": b, "after": a} for name, (v, b, a, _) in SCENARIOS.items()],
                  out, ensure_ascii=False)
    run(folder, "MissionNoticesOutside.*")
    written = json.load(open(os.path.join(folder, "notices.json")))
    for name, (_, _, _, expected) in SCENARIOS.items():
        expect(written.get(name) == expected, "%s: %s, the table says %s" % (name, written.get(name), expected))


def run(folder, tests):
    out = subprocess.run([CORE_TESTS, "--gtest_filter=" + tests], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_MISSIONS_OUTSIDE_DIR=folder))
    if out.returncode != 0 or "[  SKIPPED ]" in out.stdout:
        sys.exit("core_tests %s failed:\n%s%s" % (tests, out.stdout[-4000:], out.stderr[-2000:]))


with tempfile.TemporaryDirectory() as folder:
    run(folder, "MissionWorkflowOutside.*")
    workflow(folder)
    notices(folder)

if failures:
    sys.exit("\n".join(failures))
print("missions: a whole workflow and %d notice scenarios checked from outside" % len(SCENARIOS))
