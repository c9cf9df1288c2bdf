#!/usr/bin/python3
"""The pull, the access refresh and the notebook purges as the central
service double received them, and the database they left, read by python3
and the sqlite3 command.

Usage: check_pull_exchanges.py CORE_TESTS SQLITE3

CORE_TESTS (PullExchangesOutside.*) pulls 64 full pages of 32 states with a
2,049th state waiting, refreshes the access of 2,500 projects, then purges
two of 1,500 notebooks and one of 200 anomaly sheets (the service also names
a notebook the workstation never asked about). After each step it writes the
double's request log and a copy of its database. Then:
- pull: exactly 64 pull requests, no 65th, and no closing access refresh after
  them; each body is an object with the members withCables, withBatteryTests,
  withFichesTravail, withMissions, organizationId, cursor, limit in that
  order, limit 32, the first cursor null and the k-th carrying sequence
  32 * (k - 1); sqlite3 finds the stored cursor at 2,048 and 2,048 sheets;
- access: three requests of 1,000, 1,000 and 500 projects, together the
  workstation's known projects (as sqlite3 lists them) in identifier order,
  each asking withRoles; 2,500 grants stored;
- purges: two rounds, 1,000 notebooks with the 200 sheets then 500 notebooks
  with none, together every notebook and sheet of the database before the
  purge; sqlite3 finds the two notebooks and the sheet erased with their
  tombstones, and no tombstone for the notebook that was not asked.
"""
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
PULL_MEMBERS = ["withCables", "withBatteryTests", "withFichesTravail", "withMissions", "organizationId", "cursor",
                "limit"]
failures = []


def sqlite3(database, sql):
    run = subprocess.run([SQLITE3, "-readonly", database, sql], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("sqlite3 failed on %s: %s" % (sql, run.stderr))
    return run.stdout.split()


def expect(label, got, wanted):
    if got != wanted:
        failures.append("%s: %r, expected %r" % (label, got, wanted))


def ordered(body):
    """The body's members in the order the program wrote them."""
    return json.loads(body, object_pairs_hook=lambda pairs: pairs)


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=PullExchangesOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_CENTRAL_PULL_DIR=folder))
    if run.returncode != 0 or "[  SKIPPED ]" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    logs = {}
    for step in ("pull", "access", "purges"):
        with open(os.path.join(folder, step + ".json")) as log:
            logs[step] = [r for r in json.load(log) if r["server"] == "central" and r["path"] != "/v1/session"]
    databases = {step: os.path.join(folder, step + ".sqlite") for step in logs}

    # The pull.
    paths = [r["path"] for r in logs["pull"]]
    pulls = [r for r in logs["pull"] if r["path"] == "/v1/sync/pull"]
    expect("pull requests", len(pulls), 64)
    last_pull = len(paths) - 1 - paths[::-1].index("/v1/sync/pull")
    expect("exchanges after the 64th page", paths[last_pull + 1:], [])
    organizations = set()
    for k, request in enumerate(pulls):
        members = ordered(request["body"])
        expect("pull %d members" % k, [name for name, _ in members], PULL_MEMBERS)
        body = dict(members)
        organizations.add(body["organizationId"])
        expect("pull %d limit" % k, body["limit"], 32)
        cursor = dict(body["cursor"]) if body["cursor"] is not None else None
        expect("pull %d cursor sequence" % k, cursor and cursor.get("sequence"), 32 * k if k else None)
    expect("organisations asked", len(organizations), 1)
    expect("stored cursor", sqlite3(databases["pull"], "SELECT json_extract(cursor_json,'$.sequence') FROM sync_cursor"),
           ["2048"])
    expect("sheets stored", sqlite3(databases["pull"], "SELECT count(*) FROM maintenance_sheets"), ["2048"])

    # The access refresh.
    asked = [json.loads(r["body"]) for r in logs["access"] if r["path"] == "/v1/sync/project-access"]
    expect("access request sizes", [len(body["projects"]) for body in asked], [1000, 1000, 500])
    expect("access asks for roles", {body.get("withRoles") for body in asked}, {True})
    known = sqlite3(databases["access"], "SELECT entity_id FROM sync_bases WHERE kind='project'")
    expect("projects asked", [p for body in asked for p in body["projects"]], sorted(known))
    expect("grants stored", sqlite3(databases["access"], "SELECT count(*) FROM project_access_grants"), ["2500"])

    # The purges.
    rounds = [json.loads(r["body"]) for r in logs["purges"] if r["path"] == "/v1/cahier-vt/purged"]
    expect("purge rounds", [(len(b["cahiers"]), len(b["fiches"])) for b in rounds], [(1000, 200), (500, 0)])
    notebooks = sorted(["c-10002", "c-11400"] + sqlite3(databases["purges"], "SELECT id FROM cahiers_vt"))
    sheets = sorted(["f-10007"] + sqlite3(databases["purges"], "SELECT id FROM fiches_anomalie"))
    expect("notebooks asked", sorted(c for b in rounds for c in b["cahiers"]), notebooks)
    expect("sheets asked", sorted(f for b in rounds for f in b["fiches"]), sheets)
    expect("notebooks left", len(notebooks) - 2, 1498)
    expect("purged notebooks left", sqlite3(databases["purges"],
                                            "SELECT id FROM cahiers_vt WHERE id IN('c-10002','c-11400')"), [])
    expect("notebook tombstones", sqlite3(databases["purges"], "SELECT id FROM cahier_vt_purges ORDER BY id"),
           ["c-10002", "c-11400"])
    expect("sheet tombstones", sqlite3(databases["purges"], "SELECT id FROM fiche_anomalie_purges"), ["f-10007"])

if failures:
    sys.exit("\n".join(failures))
print("the pull, the access refresh and the purges match, exchange by exchange")
