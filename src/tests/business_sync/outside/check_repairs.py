#!/usr/bin/python3
"""The journal repair of notebook activations and the clean-up of received
chunks, checked from outside with Debian's sqlite3 and python3's hashlib.

Usage: check_repairs.py CORE_TESTS SQLITE3

CORE_TESTS (RepairsOutside.*, ChunksOutside.*) writes into a scratch folder:
- before.sqlite and activations.sqlite: a bound journal holding P, an unused
  start act A behind P (with its receipt, conflict, base and local act row)
  and B behind A, before and after the retirement. sqlite3 finds every trace
  of A gone, B superseded and a new pending copy of B, same request but its
  identifier and dependency, behind P at the end of the journal.
- chunks-before.sqlite and chunks.sqlite: a stored file of 262,145 bytes and
  its two chunks, before and after the clean-up, and chunks-freed.txt, the
  bytes it reported. python3 decodes each chunk of the copy with strict
  base64 and compares its SHA-256 with hashlib's of the file's slice; the
  cleaned database holds no chunk, and the bytes reported are the lengths of
  the payloads.
"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
CHUNK = 262144
failures = []


def rows(database, query):
    out = subprocess.run([SQLITE3, "-readonly", "-json", database, query], capture_output=True, text=True)
    if out.returncode != 0:
        failures.append("%s: %s" % (query, out.stderr.strip()))
        return []
    return json.loads(out.stdout or "[]")


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=RepairsOutside.*:ChunksOutside.*"], capture_output=True,
                         text=True, env=dict(os.environ, CORVANTILE_REPAIRS_DIR=folder))
    if run.returncode != 0 or "[  SKIPPED ]" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    before = os.path.join(folder, "before.sqlite")
    after = os.path.join(folder, "activations.sqlite")

    journal = rows(before, "SELECT sequence,operation_id,kind,status,request_json FROM sync_outbox ORDER BY sequence")
    if [row["kind"] for row in journal] != ["sheet", "cahier_vt_act", "sheet"]:
        failures.append("seeded journal: %s" % [row["kind"] for row in journal])
    else:
        p, a, b = journal
        act = json.loads(a["request_json"])["payload"]["data"]["event"]["id"]
        for table, column, value in (("sync_outbox", "operation_id", a["operation_id"]),
                                     ("sync_receipt_history", "operation_id", a["operation_id"]),
                                     ("sync_conflicts", "operation_id", a["operation_id"]),
                                     ("sync_bases", "entity_id", act), ("cahier_vt_acts", "id", act)):
            was = rows(before, "SELECT count(*) AS n FROM %s WHERE %s='%s'" % (table, column, value))
            now = rows(after, "SELECT count(*) AS n FROM %s WHERE %s='%s'" % (table, column, value))
            if not was or was[0]["n"] != 1 or not now or now[0]["n"] != 0:
                failures.append("%s: %s before, %s after" % (table, was, now))
        repaired = rows(after, "SELECT operation_id,status,json_extract(request_json,'$.dependency') AS dependency,"
                               "request_json FROM sync_outbox ORDER BY sequence")
        statuses = [(row["operation_id"], row["status"]) for row in repaired]
        if statuses[:2] != [(p["operation_id"], "pending"), (b["operation_id"], "superseded")] or len(repaired) != 3:
            failures.append("journal after the repair: %s" % statuses)
        else:
            copy = repaired[2]
            if copy["status"] != "pending" or copy["dependency"] != p["operation_id"]:
                failures.append("the copy of B: %s behind %s" % (copy["status"], copy["dependency"]))
            old, new = json.loads(b["request_json"]), json.loads(copy["request_json"])
            if copy["operation_id"] == b["operation_id"] or new["operationId"] != copy["operation_id"]:
                failures.append("the copy keeps B's identifier")
            old.pop("operationId"), new.pop("operationId"), old.pop("dependency"), new.pop("dependency")
            if old != new:
                failures.append("the copy differs from B beyond identifier and dependency")

    chunks_before = os.path.join(folder, "chunks-before.sqlite")
    files = rows(chunks_before, "SELECT id,sha256,hex(bytes) AS bytes FROM geo_sources")
    chunks = rows(chunks_before, "SELECT source_id,chunk_index,payload FROM geo_source_chunks ORDER BY chunk_index")
    if len(files) != 1 or len(chunks) != 2:
        failures.append("seeded %d files and %d chunks" % (len(files), len(chunks)))
    else:
        data = bytes.fromhex(files[0]["bytes"])
        if len(data) != 262145 or hashlib.sha256(data).hexdigest() != files[0]["sha256"]:
            failures.append("the stored file: %d bytes" % len(data))
        for row in chunks:
            chunk = json.loads(row["payload"])
            piece = base64.b64decode(chunk["data"], validate=True)
            index = row["chunk_index"]
            if chunk["sourceId"] != files[0]["id"] or chunk["index"] != index or chunk["size"] != len(data):
                failures.append("chunk %d names another file" % index)
            expected = data[index * CHUNK:(index + 1) * CHUNK]
            if hashlib.sha256(piece).hexdigest() != hashlib.sha256(expected).hexdigest():
                failures.append("chunk %d is not the slice of its index" % index)
        freed = int(open(os.path.join(folder, "chunks-freed.txt")).read())
        payloads = sum(len(row["payload"].encode()) for row in chunks)
        if freed != payloads:
            failures.append("reported %d bytes freed, the payloads are %d" % (freed, payloads))
        left = rows(os.path.join(folder, "chunks.sqlite"), "SELECT count(*) AS n FROM geo_source_chunks")
        if not left or left[0]["n"] != 0:
            failures.append("chunks left after the clean-up: %s" % left)

if failures:
    sys.exit("\n".join(failures))
print("repairs: the unused start and its traces gone, its dependant copied behind P; 2 chunks, %d bytes, cleaned"
      % freed)
