#!/usr/bin/python3
"""Checks a migrated, seeded corvantile.sqlite with the sqlite3 command only.

Usage: check_schema.py CORE_TESTS SQLITE3

CORE_TESTS writes the database (test OutsideCheckFixture.*); then sqlite3
counts the objects of sqlite_master by type, runs the foreign-key and
integrity checks, and tries an update and a deletion on every append-only
table, each of which must fail with its guard's message and change nothing.
"""
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]

# Objects the program creates outside its schema versions, at run time.
RUN_TIME_TABLES = {"schema_migrations", "local_maintenance", "company_remote_state", "sync_light", "sqlite_sequence"}
RUN_TIME_TRIGGERS = ("sync_light_",)
RUN_TIME_INDEXES = {"sync_outbox_entity", "sync_outbox_project_unsent", "sync_outbox_project_status",
                    "mission_saisies_project", "sites_project"}

EXPECTED = {"table": 110, "virtual": 4, "view": 2, "index": 40, "trigger": 39}

# (table, update, update message, deletion, deletion message) on seeded rows.
APPEND_ONLY = [
    ("audit_events", "UPDATE audit_events SET action='x'", "Append-only audit",
     "DELETE FROM audit_events", "Append-only audit"),
    ("reference_files", "UPDATE reference_files SET notes='x'", "Immutable reference version",
     "DELETE FROM reference_files WHERE id='f-1'", "Referenced file"),
    ("ite_versions", "UPDATE ite_versions SET version=version+10", "Immutable ITE version",
     "DELETE FROM ite_versions", "Retained history"),
    ("document_artifacts", "UPDATE document_artifacts SET locale='x'", "Immutable published document",
     "DELETE FROM document_artifacts", "Retained history"),
    ("reference_history", "UPDATE reference_history SET operation='x'", "Immutable history",
     "DELETE FROM reference_history", "Immutable history"),
    ("reference_validations", "UPDATE reference_validations SET scope='x'", "Immutable validation",
     "DELETE FROM reference_validations", "Immutable validation"),
    ("reference_published_usages", "UPDATE reference_published_usages SET snapshot_json='x'", "Immutable usage",
     "DELETE FROM reference_published_usages", "Retained history"),
    ("reference_version_usages", "UPDATE reference_version_usages SET snapshot_json='x'", "Immutable version usage",
     "DELETE FROM reference_version_usages", "Retained history"),
    ("reference_rule_usages", "UPDATE reference_rule_usages SET paragraph='x'", "Immutable declared rule source",
     "DELETE FROM reference_rule_usages", "Immutable declared rule source"),
    ("ns1_request_revisions", "UPDATE ns1_request_revisions SET payload='x'", "Immutable request revision",
     "DELETE FROM ns1_request_revisions", "Retained history"),
    ("ns1_request_lines", "UPDATE ns1_request_lines SET quantity=quantity+1", "Immutable request line",
     "DELETE FROM ns1_request_lines", "Retained history"),
    ("ns1_rows", "UPDATE ns1_rows SET designation='x'", "Immutable published row",
     "DELETE FROM ns1_rows", "Retained row"),
    ("ns1_versions", "UPDATE ns1_versions SET revision=revision WHERE status='published'", "Immutable published catalog",
     "DELETE FROM ns1_versions WHERE status='published'", "Retained published source"),
    ("ns1_exports", "UPDATE ns1_exports SET status='draft'", "Immutable export", None, None),
    ("sync_outbox", "UPDATE sync_outbox SET request_json='{}'", "Immutable sync operation",
     "DELETE FROM sync_outbox", "Retained history"),
    ("sync_receipt_history", "UPDATE sync_receipt_history SET receipt_json='{}'", "Immutable receipt history",
     "DELETE FROM sync_receipt_history", "Retained history"),
]

failures = []


def sqlite3(database, sql):
    return subprocess.run([SQLITE3, "-bail", database, sql], capture_output=True, text=True)


def query(database, sql):
    result = sqlite3(database, sql)
    if result.returncode != 0:
        sys.exit(f"sqlite3 failed on {sql!r}: {result.stderr}")
    # Only line breaks: str.strip() would also take the separators \x1c-\x1f.
    return result.stdout.strip("\n")


def check(condition, message):
    if not condition:
        failures.append(message)


with tempfile.TemporaryDirectory() as folder:
    written = subprocess.run([CORE_TESTS, "--gtest_filter=OutsideCheckFixture.*"],
                             env={**os.environ, "CORVANTILE_DATABASE_FIXTURE_DIR": folder},
                             capture_output=True, text=True)
    if written.returncode != 0:
        sys.exit("the fixture was not written:\n" + written.stdout + written.stderr)
    database = os.path.join(folder, "corvantile.sqlite")

    # Fields end with the unit separator and rows with the record separator,
    # which no name or SQL text holds (SQL texts span several lines).
    listing = query(database, "SELECT type||char(31)||name||char(31)||coalesce(sql,'')||char(30) FROM sqlite_master")
    objects = [row.lstrip("\n").split("\x1f", 2) for row in listing.split("\x1e") if row.strip()]
    full_text = {name for kind, name, sql in objects if kind == "table" and sql.startswith("CREATE VIRTUAL TABLE")}
    counts = {kind: 0 for kind in EXPECTED}
    for kind, name, sql in objects:
        if kind == "table":
            if name in full_text:
                counts["virtual"] += 1
            elif name in RUN_TIME_TABLES or any(name.startswith(f + "_") for f in full_text):
                continue
            else:
                counts["table"] += 1
        elif kind == "index":
            # Automatic indexes of keys and unique constraints have no text.
            if sql and name not in RUN_TIME_INDEXES:
                counts["index"] += 1
        elif kind == "trigger":
            if not name.startswith(RUN_TIME_TRIGGERS):
                counts["trigger"] += 1
        elif kind == "view":
            counts["view"] += 1
    present = {name for kind, name, sql in objects if kind == "index"}
    check(RUN_TIME_INDEXES <= present, f"run-time indexes missing: {sorted(RUN_TIME_INDEXES - present)}")
    for kind, expected in EXPECTED.items():
        check(counts[kind] == expected, f"{kind}: {counts[kind]} objects, expected {expected}")
    for kind, name, sql in objects:
        if name in full_text:
            check("fts5(" in sql and sql.endswith("tokenize='unicode61 remove_diacritics 2')"),
                  f"{name} is not an FTS5 table with unicode61 remove_diacritics 2: {sql}")

    check(query(database, "PRAGMA foreign_key_check") == "", "foreign_key_check reports violations")
    check(query(database, "PRAGMA integrity_check") == "ok", "integrity_check is not ok")

    for table, update, update_message, delete, delete_message in APPEND_ONLY:
        content = query(database, f"SELECT * FROM {table} ORDER BY 1")
        check(content != "", f"{table} holds no row to try")
        for statement, message in ((update, update_message), (delete, delete_message)):
            if statement is None:
                continue
            result = sqlite3(database, statement)
            check(result.returncode != 0 and result.stderr.strip().endswith(f"{message} (19)"),
                  f"{statement!r}: expected the failure {message!r}, got rc {result.returncode} {result.stderr.strip()!r}")
        check(query(database, f"SELECT * FROM {table} ORDER BY 1") == content, f"{table} was changed")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("schema checked from outside: object counts, foreign keys, integrity and", len(APPEND_ONLY), "append-only tables")
