#!/usr/bin/python3
"""The fault campaign of two workstations, checked by python3 against the
central service double's journal.

Usage: check_campaign.py CORE_TESTS [SAVES]

CORE_TESTS runs the random campaign (Campaign.RandomSavesUnderFaultsLoseNothing,
SAVES saves and deletions of five kinds, 300 by default, one deletion in four
refused by the double (rejected or quarantined), three restorations (two in a
row), absent conflicts answered either way) and then each fixed case (a dropped answer followed by
an edit elsewhere, for each kind saved; a resolution after a restoration; an
anomaly sheet lost whole by two restorations to the same snapshot with a
dropped answer between them; for each kind, the sequences after a
restoration: the service's absence kept, a deletion lost, a station ahead of
the service; each row of the exchanges whose end the service took as the
user made it: an edit sent again after two or three restorations, deletions
chained behind an edit or lost by a restoration, a deletion accepted,
rejected or quarantined, the service replaying or paging on after a
restoration). Each writes the double's entities and accepted operations, its
request log with the answers, the deletions users asked for, and what both
workstations' list and status commands answer. python3 then asks of each:
both workstations list exactly the double's live entities, each with the
double's latest text, but what a station's status shows as refused or in
conflict; no operation made two states; the revisions of every entity on
the double run 1, 2, ... without a gap; once the double answered an operation
a conflict without a state, no other operation came on the same entity and
base until the double accepted one for it; no deletion was pushed that no
user asked for, and every one a user made and did not withdraw (by a save
after its refusal) was pushed, accepted and is final on the double, or a
station's status shows it refused; and the sheet lost whole is on the double at the version of
the last accepted push.
"""
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS = sys.argv[1]
SAVES = sys.argv[2] if len(sys.argv) > 2 else "300"
CASES = (("Campaign.RandomSavesUnderFaultsLoseNothing", SAVES),
         ("Campaign.ADroppedAnswerThenAnEditElsewhereLeavesBothOnTheNewestState", None),
         ("Campaign.AResolutionAfterARestorationBelowTheBaseIsAccepted", None),
         ("Campaign.AnEntityLostWholeTwiceSynchronisesAgain", None),
         ("Sequences.AnomalySheetsEndEqualToTheService", None),
         ("Sequences.CalendarEventsEndEqualToTheService", None),
         ("Sequences.MaintenanceSheetsEndEqualToTheService", None),
         ("Sequences.BatteryTestsEndEqualToTheService", None),
         ("Sequences.WorkSheetsEndEqualToTheService", None)) + tuple(
    ("Sequences/Exchanges.EndEqualToTheService/" + row, None) for row in (
        [kind + "RestoredTwice" + again for kind in ("AnomalySheets", "CalendarEvents", "MaintenanceSheets",
                                                     "BatteryTests", "WorkSheets", "CableSheets", "MapFeatures")
         for again in ("", "ThenAgain")]
        + [kind + case for kind in ("MaintenanceSheets", "BatteryTests", "WorkSheets")
           for case in ("EditThenDeletion", "DeletionAlone", "ChainedDeletionRestored", "DeletionAfterItsOwnRun")]
        + [kind + "Deletion" + answer for kind in ("MaintenanceSheets", "BatteryTests", "WorkSheets")
           for answer in ("Accepted", "Rejected", "Quarantined")]
        + ["ReplayFromTheFirstState", "PagingOnFromTheRestoration"]))
# kind -> (its list command, the text each save writes, the member of a state's data holding the record)
FIELDS = {"planning_event": ("planning_list", "title", None), "fiche_anomalie": ("fa_list", "subject", None),
          "fiche_maintenance": ("maintenance_list", "repere", "sheet"),
          "battery_test": ("battery_test_list", "titre", "doc"), "fiche_travail": ("work_sheet_list", "titre", "doc"),
          "fiche_vie_cable": ("cable_list", "name", None), "map_feature": ("map_features_list", "title", None)}
failures = []


def run_case(name, saves):
    """What one case leaves: the double's entities and both workstations' lists."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "campaign.json")
        env = dict(os.environ, CORVANTILE_CAMPAIGN_OUT=out)
        if saves:
            env["CORVANTILE_CAMPAIGN_SAVES"] = saves
        run = subprocess.run([CORE_TESTS, "--gtest_filter=" + name], env=env, capture_output=True,
                             text=True)
        if run.returncode != 0:
            print(run.stdout[-20000:], run.stderr[-5000:])
            sys.exit("FAIL the case %s itself failed" % name)
        with open(out) as source:
            return json.load(source)


def listed(answer):
    """id -> record of a list command's answer, whatever its envelope."""
    items = answer if isinstance(answer, list) else answer.get("items", answer.get("fiches", []))
    out = {}
    for item in items:
        record = item.get("event") or item.get("fa") or item.get("sheet") or item.get("doc") or item.get("cable") or item
        out[item.get("id")] = record
    return out


def check(name, found):
    def fail(text):
        failures.append("%s: %s" % (name, text))

    held = found["double"]
    for operation, times in held["accepted"].items():
        if times != 1:
            fail("operation %s made %d states" % (operation, times))
    stations = [{kind: listed(lists[list_name]) for kind, (list_name, _, _) in FIELDS.items()}
                for lists in found["stations"]]
    # What each station's status shows as refused or in conflict, and the
    # records some station shows refused ("kind entity").
    shown = [set(), set()]
    refused = set()
    for number, lists in enumerate(found["stations"]):
        for entry in lists["status"]["operations"]:
            if entry["status"] in ("rejected", "quarantined"):
                shown[number].add(entry["entityId"])
                refused.add("%s %s" % (entry["kind"], entry["entityId"]))
        for conflict in lists["status"]["conflicts"]:
            shown[number].add(conflict["local"]["entityId"])
    live = {kind: set() for kind in FIELDS}
    for key, state in held["entities"].items():
        kind, entity = key.split(" ", 1)
        if kind not in FIELDS:
            continue
        _, field, within = FIELDS[kind]
        data = state["payload"]["data"]
        if data.get("deleted"):
            continue
        live[kind].add(entity)
        text = (data[within] if within else data).get(field)
        for number, station in enumerate(stations):
            if entity in shown[number]:
                continue
            record = station[kind].get(entity)
            if record is None:
                fail("station %d does not list %s" % (number, key))
            elif record.get(field) != text:
                fail("station %d shows %r for %s, the double %r" % (number, record.get(field), key, text))
    for kind in FIELDS:
        for number, station in enumerate(stations):
            for entity in set(station[kind]) - live[kind] - shown[number]:
                fail("station %d lists %s %s, which the double does not hold" % (number, kind, entity))
    # Every entity's states on the double: revisions 1, 2, ... without a gap
    # nor a repeat (the placed states of other tests aside: none here).
    for key, made in held["revisions"].items():
        if made != list(range(1, len(made) + 1)):
            fail("%s has the revisions %s" % (key, made))
    # The pushes in the order the double answered them.
    answered_absent = {}  # (kind, entity, base revision) -> the operation answered without a state
    last_accepted = {}  # "kind entity" -> the operation of its last accepted push
    absent_answers = 0
    asked = set(found["askedDeletions"])  # every deletion a user made, withdrawn ones too
    deletions_accepted = set()  # "kind entity" of every deletion the double answered accepted
    for request in found["requests"]:
        if request["path"] != "/v1/sync/push" or "answer" not in request:
            continue
        # An answer without a state bears on the pushes after this one: the
        # operations of the same push were all built before it.
        absent_here = {}
        for operation, receipt in zip(json.loads(request["body"])["operations"], request["answer"]):
            if operation["payload"]["data"].get("deleted") and \
                    "%s %s" % (operation["payload"]["kind"], operation["entityId"]) not in asked:
                fail("a deletion of %s %s that no user asked for" % (operation["payload"]["kind"], operation["entityId"]))
            key = (operation["payload"]["kind"], operation["entityId"], operation["baseRevision"])
            earlier = answered_absent.get(key)
            if earlier is not None and earlier != operation["operationId"]:
                fail("%s %s sent again on revision %d after its answer without a state" % key)
            if receipt["status"] == "conflict" and receipt["state"] is None:
                absent_here.setdefault(key, operation["operationId"])
                absent_answers += 1
            if receipt["status"] == "accepted":
                last_accepted["%s %s" % key[:2]] = receipt["state"]["operationId"]
                if operation["payload"]["data"].get("deleted"):
                    deletions_accepted.add("%s %s" % key[:2])
                # A state the double holds again: later operations build on it.
                for absent in [absent for absent in answered_absent if absent[:2] == key[:2]]:
                    del answered_absent[absent]
                for absent in [absent for absent in absent_here if absent[:2] == key[:2]]:
                    del absent_here[absent]
        for key, operation in absent_here.items():
            answered_absent.setdefault(key, operation)
    # Every deletion a user made of an entity the double holds was pushed
    # and accepted, and is the entity's final state there.
    for key in found["deletedByUsers"]:  # those their users did not withdraw
        state = held["entities"].get(key)
        if state is None or key in refused:
            continue
        if not state["payload"]["data"].get("deleted"):
            fail("%s is live on the double after a user deleted it" % key)
        if key not in deletions_accepted:
            fail("no push of the deletion of %s was accepted" % key)
    if "lostWhole" in found:
        key = "fiche_anomalie " + found["lostWhole"]
        state = held["entities"].get(key)
        if state is None:
            fail("the double does not hold %s" % key)
        elif last_accepted.get(key) != state["operationId"]:
            fail("%s holds %s, the last accepted push made %s" % (key, state["operationId"], last_accepted.get(key)))
    print("%s: %d entities, %d accepted operations, %d answers without a state, %d operations journalled" % (
        name, len(held["entities"]), len(held["accepted"]), absent_answers,
        sum(lists["journalled"] for lists in found["stations"])))


for case, saves in CASES:
    check(case, run_case(case, saves))
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
