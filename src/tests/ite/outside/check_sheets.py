#!/usr/bin/python3
"""The ITE removals of a workstation working alone, read back with sqlite3.

Usage: check_sheets.py CORE_TESTS SQLITE3

CORE_TESTS (IteSheetsOutside.*) saves four versions of one zone and removes
the third, deletes a second zone and resets a second project. sqlite3 then
finds the no-delete trigger of ite_versions in its exact final text, sees a
plain deletion of a version still refused with 'Retained history', the
audit events of each removal, and the versions 4, 2, 1 of the kept zone.
"""
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
FINAL = ("CREATE TRIGGER ite_version_no_delete BEFORE DELETE ON ite_versions WHEN NOT EXISTS(SELECT 1 FROM "
         "ite_sheets s JOIN project_tombstones t ON t.project_id=s.project_id WHERE s.id=OLD.sheet_id) BEGIN SELECT "
         "RAISE(ABORT,'Retained history'); END")


def sqlite3(database, sql):
    done = subprocess.run([SQLITE3, "-bail", database, sql], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def main():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([CORE_TESTS, "--gtest_filter=IteSheetsOutside.*"], check=True,
                       env=dict(os.environ, CORVANTILE_ITE_SHEETS_DIR=folder), stdout=subprocess.DEVNULL)
        database = os.path.join(folder, "sheets.sqlite")
        kept = open(os.path.join(folder, "kept.txt")).read()
        failures = []

        _, text, _ = sqlite3(database, "SELECT sql FROM sqlite_master WHERE name='ite_version_no_delete'")
        if text != FINAL + "\n":
            failures.append("trigger text: %r" % text)
        code, _, error = sqlite3(database, "DELETE FROM ite_versions")
        if code == 0 or "Retained history" not in error:
            failures.append("plain deletion: %d %r" % (code, error))
        _, text, _ = sqlite3(database, "SELECT count(*) FROM ite_versions")
        if text != "3\n":
            failures.append("versions left after the refused deletion: %r" % text)
        _, text, _ = sqlite3(database, "SELECT group_concat(version) FROM (SELECT version FROM ite_versions "
                                       "WHERE sheet_id='%s' ORDER BY version DESC)" % kept)
        if text != "4,2,1\n":
            failures.append("versions of the kept zone: %r" % text)
        _, text, _ = sqlite3(database, "SELECT action||' '||entity_type FROM audit_events ORDER BY rowid")
        actions = text.split("\n")[:-1]
        expected = ["ite_version_saved ite_sheet"] * 4 + [
            "ite_version_deleted ite_sheet", "ite_version_saved ite_sheet", "ite_sheet_deleted ite_sheet",
            "ite_version_saved ite_sheet", "ite_project_reset project"]
        if actions != expected:
            failures.append("audit actions: %r" % actions)
        _, text, _ = sqlite3(database, "SELECT count(*) FROM ite_sheets")
        if text != "1\n":
            failures.append("sheets left: %r" % text)
        for failure in failures:
            print("FAIL", failure)
        if failures:
            sys.exit(1)
        print("ITE removals read back by sqlite3: trigger, refusal, audit and versions as expected")


main()
