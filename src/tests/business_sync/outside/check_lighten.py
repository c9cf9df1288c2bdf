#!/usr/bin/python3
"""The journal lightening, checked from outside with Debian's sqlite3 and
python3's hashlib and base64.

Usage: check_lighten.py CORE_TESTS SQLITE3

CORE_TESTS (LightenOutside.*) writes into a scratch folder before.sqlite and
after.sqlite, a settled journal before and after its lightening, saved.txt,
the bytes it reported, and failed.sqlite, whose lightening failed. Checked:
- the journal, the receipt history and the bases shrink by exactly the bytes
  reported, and a vacuumed copy holds fewer pages;
- every text that changed lost only its `data`, and python3 puts it back
  from geo_sources or cahier_vt_photos (hashlib against the record's hash,
  base64 of the chunk's slice) equal to the text before; the pending chunk
  keeps its bytes;
- after the failed lightening the two update guards still refuse.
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


def total(database):
    found = rows(database, "SELECT (SELECT sum(length(request_json)+coalesce(length(receipt_json),0)+"
                           "coalesce(length(base_json),0)) FROM sync_outbox)+(SELECT coalesce(sum(length(receipt_json)),0)"
                           " FROM sync_receipt_history)+(SELECT coalesce(sum(length(state_json)),0) FROM sync_bases) AS n")
    return found[0]["n"] if found else None


def page_count(database):
    found = rows(database, "PRAGMA page_count")
    return found[0]["page_count"] if found else None


def records(text):
    """Every record of a stored text that embeds bytes, by its path."""
    value = json.loads(text)
    out = {}
    def walk(node, path):
        if isinstance(node, dict):
            if "data" in node and isinstance(node["data"], str) and ("hash" in node or "sha256" in node):
                out[path] = node
            for key, child in node.items():
                walk(child, path + "/" + key)
    walk(value, "")
    return value, out


def restored(record, project, entity, database):
    """The record's data put back from the local tables, or None."""
    if "hash" in record:
        found = rows(database, "SELECT hex(bytes) AS bytes FROM geo_sources WHERE project_id='%s' AND sha256='%s'"
                               % (project, record["hash"]))
        if not found:
            return None
        whole = bytes.fromhex(found[0]["bytes"])
        if hashlib.sha256(whole).hexdigest() != record["hash"] or len(whole) != record["size"]:
            return None
        return base64.b64encode(whole[record["index"] * CHUNK:(record["index"] + 1) * CHUNK]).decode()
    found = rows(database, "SELECT hex(bytes) AS bytes FROM cahier_vt_photos WHERE id='%s'" % entity)
    if not found:
        return None
    picture = bytes.fromhex(found[0]["bytes"])
    return base64.b64encode(picture).decode() if hashlib.sha256(picture).hexdigest() == record["sha256"] else None


def compare(name, before_text, after_text, project, entity, database):
    if before_text == after_text:
        return False
    old, old_records = records(before_text)
    new, new_records = records(after_text)
    if old_records.keys() != new_records.keys():
        failures.append("%s: other records after the lightening" % name)
        return True
    for path, record in new_records.items():
        if record["data"] == "" and old_records[path]["data"] != "":
            record["data"] = restored(record, project, entity, database)
    if new != old:
        failures.append("%s: the text put back differs from the text before" % name)
    return True


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([CORE_TESTS, "--gtest_filter=LightenOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_LIGHTEN_DIR=folder))
    if run.returncode != 0 or "[  SKIPPED ]" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    before, after = os.path.join(folder, "before.sqlite"), os.path.join(folder, "after.sqlite")
    saved = int(open(os.path.join(folder, "saved.txt")).read())

    if saved <= 0 or total(before) - total(after) != saved:
        failures.append("reported %d bytes saved, the tables shrank by %s" % (saved, total(before) - total(after)))
    if not page_count(after) < page_count(before):
        failures.append("pages: %s before, %s after" % (page_count(before), page_count(after)))

    query = ("SELECT operation_id,entity_id,project_id,kind,status,request_json,coalesce(receipt_json,'') AS receipt,"
             "coalesce(base_json,'') AS base FROM sync_outbox ORDER BY sequence")
    changed = 0
    for old, new in zip(rows(before, query), rows(after, query)):
        for column in ("request_json", "receipt", "base"):
            if old[column] and compare("%s %s" % (old["kind"], column), old[column], new[column], old["project_id"],
                                       old["entity_id"], after):
                changed += 1
                if old["status"] == "pending":
                    failures.append("a pending operation lost its bytes")
    history = "SELECT h.id,h.receipt_json,o.project_id,o.entity_id FROM sync_receipt_history h JOIN sync_outbox o " \
              "USING(operation_id) ORDER BY h.id"
    for old, new in zip(rows(before, history), rows(after, history)):
        changed += compare("receipt history", old["receipt_json"], new["receipt_json"], old["project_id"],
                           old["entity_id"], after)
    bases = "SELECT kind,entity_id,state_json,json_extract(state_json,'$.projectId') AS project FROM sync_bases " \
            "ORDER BY kind,entity_id"
    for old, new in zip(rows(before, bases), rows(after, bases)):
        changed += compare("base", old["state_json"], new["state_json"], old["project"], old["entity_id"], after)
    # Two chunks: request, receipt, base_json, history and base each; the photo's request.
    if changed != 11:
        failures.append("%d texts lightened, 11 expected" % changed)

    failed = os.path.join(folder, "failed.sqlite")
    for statement, refusal in (("UPDATE sync_outbox SET request_json='{}'", "Immutable sync operation"),
                               ("UPDATE sync_receipt_history SET receipt_json='{}'", "Immutable receipt history")):
        out = subprocess.run([SQLITE3, failed, statement], capture_output=True, text=True)
        if out.returncode == 0 or refusal not in out.stderr:
            failures.append("%s after a failed lightening: %s" % (statement, out.stderr.strip() or "accepted"))
    unlightened = rows(failed, "SELECT count(*) AS n FROM sync_outbox WHERE request_json LIKE '%\"data\":\"\"%'")
    if not unlightened or unlightened[0]["n"] != 0:
        failures.append("the failed lightening left lightened rows: %s" % unlightened)

if failures:
    sys.exit("\n".join(failures))
print("journal lightening checked from outside")
