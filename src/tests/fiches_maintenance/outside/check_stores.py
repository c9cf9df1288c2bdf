#!/usr/bin/python3
"""Maintenance and cable life sheets of a bound workstation, read with Debian's sqlcipher command.

Usage: check_stores.py CORE_TESTS SQLCIPHER SQLITE3

CORE_TESTS (SheetStoresOutside.*) saves a maintenance sheet twice, the
project's maintenance settings, deletes a second sheet once its save was
settled, and saves a cable life sheet twice; it copies its database into
stores.sqlcipher, keyed with SQLCipher 3's parameters. sqlcipher opens the
copy with the raw key; python3 checks the history rows with their authors,
the purge marker, the journal's kinds and entity ids (the settings' entity
recomputed with uuid as the project's bytes XOR "maintenance-sett"). Debian's
sqlcipher has no JSON functions, which the journal's retention triggers call,
so sqlite3 checks on the plain database that deleting the purged sheet's
pending operation aborts with "Retained history".
"""
import json
import os
import subprocess
import sys
import tempfile
import uuid

CORE_TESTS, SQLCIPHER, SQLITE3 = sys.argv[1], sys.argv[2], sys.argv[3]
KEY = "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\";"
ACCOUNT = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def run_sql(database, sql):
    return subprocess.run([SQLCIPHER, database], input=KEY + "\n" + sql + "\n", capture_output=True, text=True)


def query(database, sql):
    run = run_sql(database, sql)
    if run.returncode != 0 or run.stderr:
        raise RuntimeError("sqlcipher failed: " + run.stderr)
    return [[bytes.fromhex(cell).decode() for cell in line.split("|")] for line in run.stdout.splitlines() if line]


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=SheetStoresOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_SHEET_STORES_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    database = os.path.join(folder, "stores.sqlcipher")
    with open(database, "rb") as raw:
        expect(not raw.read().startswith(b"SQLite format 3"), "the copy is not encrypted")

    (project,), = query(database, "SELECT hex(id) FROM projects;")
    history = query(database, "SELECT hex(h.revision),hex(h.saved_by),hex(h.saved_by_name),hex(h.payload) FROM "
                              "maintenance_sheet_history h ORDER BY h.revision;")
    expect([row[0] for row in history] == ["1", "2"], "maintenance history revisions " + repr(history))
    for revision, by, name, payload in history:
        expect(by == ACCOUNT and name == "Anne MARTIN", "history signed " + by + " / " + name)
        expect(json.loads(payload)["repere"] == ("A12" if revision == "1" else "A13"), "history payload " + revision)
    cable_history = query(database, "SELECT hex(revision),hex(saved_by) FROM cable_life_history ORDER BY revision;")
    expect(cable_history == [["1", ACCOUNT], ["2", ACCOUNT]], "cable history " + repr(cable_history))

    purges = query(database, "SELECT hex(id),hex(project_id) FROM maintenance_sheet_purges;")
    expect(len(purges) == 1 and purges[0][1] == project, "purge markers " + repr(purges))
    purged = purges[0][0] if purges else ""
    expect(query(database, "SELECT hex(count(*)) FROM maintenance_sheets WHERE id='" + purged + "';") == [["0"]],
           "the purged sheet is gone")

    operations = query(database, "SELECT hex(kind),hex(entity_id),hex(status),hex(request_json) FROM sync_outbox "
                                 "ORDER BY sequence;")
    kinds = [row[0] for row in operations]
    expect(kinds.count("fiche_maintenance") == 3, "maintenance operations " + repr(kinds))
    expect(kinds.count("maintenance_settings") == 1 and kinds.count("fiche_vie_cable") == 2, "kinds " + repr(kinds))
    settings_entity = [row[1] for row in operations if row[0] == "maintenance_settings"]
    expected = str(uuid.UUID(bytes=bytes(a ^ b for a, b in zip(uuid.UUID(project).bytes, b"maintenance-sett"))))
    expect(settings_entity == [expected], "settings entity " + repr(settings_entity) + " != " + expected)
    settings = [json.loads(row[3]) for row in operations if row[0] == "maintenance_settings"]
    expect(settings and settings[0]["payload"]["data"] == {"footers": {"bsp": "Lot 3"}, "logoHash": None},
           "settings payload " + repr(settings))
    tombstones = [row for row in operations if row[1] == purged]
    expect([(row[2], json.loads(row[3])["payload"]["data"].get("deleted")) for row in tombstones]
           == [("pending", True)], "the purged sheet's operations (the settled save left) " + repr(tombstones))

    plain = os.path.join(folder, "plain.sqlite")
    refused = subprocess.run([SQLITE3, plain, "DELETE FROM sync_outbox WHERE entity_id='" + purged + "' AND "
                              "status='pending'; "], capture_output=True, text=True)
    expect("Retained history" in refused.stderr, "deleting a pending operation: " + refused.stderr)
    left = subprocess.run([SQLITE3, plain, "SELECT count(*) FROM sync_outbox WHERE entity_id='" + purged + "';"],
                          capture_output=True, text=True)
    expect(left.stdout.strip() == "1", "the refused deletion kept the tombstone: " + left.stdout)

if failures:
    sys.exit("\n".join(failures))
print("maintenance and cable stores read back with sqlcipher")
