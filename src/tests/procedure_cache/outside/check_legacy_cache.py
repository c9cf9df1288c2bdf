#!/usr/bin/python3
"""The start-up upkeep of the procedure cache, checked from outside.

python3-cryptography makes an Ed25519 key and signs, as the documentary
service did for earlier versions, a legacy catalogue of three procedure
packages (one published, one superseded, one withdrawn). Debian's sqlite3
writes it into procedure_catalog_cache of a data directory, with a cached
document nobody opened, one pinned, the preferences, two source PDFs and an
execution session whose document names one of them. The program then starts
on that directory with the key as its documentary key: sqlite3 reads back the
migrated record and what the collection kept, python3 reads the one report
line of the log, and procedure_catalog answers the migrated item through the
browser host. Last, a purge erases the kept PDF with secure deletion and
python3 scans the whole database file, free pages included, for its bytes.

The first start only creates the administrator whose project the session
belongs to.

usage: check_legacy_cache.py <program> <procedure_cache_tool> <sqlite3>
"""
import base64
import glob
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import Host  # noqa: E402  the browser host started on a data directory

PROGRAM, CACHE_TOOL, SQLITE3 = sys.argv[1:4]
KEY = Ed25519PrivateKey.generate()
PERSON = {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin", "password": "une phrase de passe solide"}
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def envelope(payload):
    data = compact(payload).encode()
    return {"payloadBase64": base64.b64encode(data).decode(), "signatureBase64": base64.b64encode(KEY.sign(data)).decode()}


def document(procedure, revision, source=None):
    return {"schemaVersion": 1, "procedureId": procedure, "revisionId": revision, "reference": "MO " + procedure,
            "title": "Contrôle du relais", "version": "A", "owner": "Maintenance", "rightsVerified": True,
            "distribution": "global", "family": "Essais", "effectiveAt": "2024-01-01T00:00:00Z", "source": source,
            "sections": [{"id": "s1", "title": "Préparation", "blocks": [
                {"id": "b1", "kind": "check", "text": "Serrer la borne", "review": "verifie", "rows": []}]}]}


def item(procedure, revision, state):
    package = {"kind": "corvantile.procedure", "schemaVersion": 1, "document": document(procedure, revision)}
    return {"id": revision, "state": state, "envelope": envelope(package)}


def sql(database, statement):
    run = subprocess.run([SQLITE3, "-bail", database, statement], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"sqlite3 failed on {statement}: {run.stderr}")
    return run.stdout.strip()


def walk(scratch):
    data = os.path.join(scratch, "data")
    os.makedirs(data, mode=0o700)
    database = os.path.join(data, "corvantile.sqlite")
    first = Host(PROGRAM, data=data)
    try:
        status, _, body = first.invoke("create_admin", {"input": PERSON})
        if status != 200:
            raise SystemExit(f"create_admin refused: {body}")
    finally:
        first.stop()
    admin = sql(database, "SELECT id FROM users")

    catalogue = {"kind": "corvantile.procedure-catalog", "schemaVersion": 1, "checkedAt": "2025-03-01 08:15:00+01:00",
                 "items": [item("p1", "r1", "published"), item("p2", "r2", "superseded"), item("p3", "r3", "withdrawn")]}
    stored = compact(envelope(catalogue))
    kept_pdf = b"%PDF-1.4 kept source " + os.urandom(16).hex().encode()
    lost_pdf = b"%PDF-1.4 unused source " + os.urandom(16).hex().encode()
    kept_sha, lost_sha = hashlib.sha256(kept_pdf).hexdigest(), hashlib.sha256(lost_pdf).hexdigest()
    session = {"document": document("p9", "r9", {"sha256": kept_sha, "pages": 1, "name": "source.pdf"})}
    now = int(time.time())
    sql(database, "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) VALUES "
                  f"('pr','Chantier','1','active','{{}}','{admin}','t','t');"
                  f"INSERT INTO procedure_catalog_cache VALUES(1,CAST(x'{stored.encode().hex()}' AS BLOB),'');"
                  f"INSERT INTO procedure_document_cache VALUES('r7','p7',x'00','{compact(document('p7', 'r7'))}');"
                  f"INSERT INTO procedure_document_cache VALUES('r8','p8',x'00','{compact(document('p8', 'r8'))}');"
                  f"INSERT INTO procedure_preferences VALUES('p7',0,{now - 259200}),('p8',1,0);"
                  f"INSERT INTO procedure_source_cache VALUES('{kept_sha}',x'{kept_pdf.hex()}'),"
                  f"('{lost_sha}',x'{lost_pdf.hex()}');"
                  f"INSERT INTO procedure_sessions VALUES('s1','pr',1,'{compact(session)}','t');")

    state = os.path.join(scratch, "state")  # the log folder, kept after the host stops
    key_file = os.path.join(scratch, "documentary.pem")
    with open(key_file, "wb") as out:
        out.write(KEY.public_key().public_bytes(serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo))
    placeholder = os.path.join(scratch, "placeholder.pem")
    with open(placeholder, "w") as out:
        out.write("unused while the central account is off\n")
    environment = {"CORVANTILE_TEST_CENTRAL_API": "https://127.0.0.1:1", "CORVANTILE_TEST_CENTRAL_ISSUER":
                   "https://127.0.0.1:1/realms/corvantile", "CORVANTILE_TEST_AUTHORITY": placeholder,
                   "CORVANTILE_TEST_PERMIT_KEY": placeholder, "CORVANTILE_TEST_DOCUMENTARY": "https://127.0.0.1:1",
                   "CORVANTILE_TEST_DOCUMENTARY_KEY": key_file, "XDG_STATE_HOME": state}
    host = Host(PROGRAM, data=data, environment=environment)
    try:
        host.invoke("login", {"username": PERSON["username"], "password": PERSON["password"]})
        status, _, body = host.invoke("procedure_catalog", {})
        listed = json.loads(body)
        check(status == 200 and [i["id"] for i in listed["items"]] == ["r1"] and listed["items"][0]["legacy"] is True
              and listed["items"][0]["pinned"] is False and listed["items"][0]["available"] is False,
              "procedure_catalog lists the one migrated item, neither pinned nor available")
        status, _, body = host.invoke("procedure_search", {"query": "borne"})
        check(status == 200 and json.loads(body) == {"checkedAt": "2025-03-01 08:15:00+01:00", "items": []},
              "procedure_search finds nothing offline: no document was carried over")
    finally:
        host.stop()

    record = json.loads(sql(database, "SELECT CAST(envelope AS TEXT) FROM procedure_catalog_cache WHERE id=1"))
    check(list(record) == ["catalog", "kind"] and record["kind"] == "corvantile.procedure-metadata-cache",
          "sqlite3: the row holds the cache record")
    migrated = record["catalog"]["items"]
    check(len(migrated) == 1 and migrated[0]["legacy"] is True and migrated[0]["sourceDeleted"] is False and
          migrated[0]["document"] == {"schemaVersion": 1, "procedureId": "p1", "revisionId": "r1",
                                      "reference": "MO p1", "title": "Contrôle du relais", "version": "A",
                                      "family": "Essais", "effectiveAt": "2024-01-01T00:00:00Z", "sections": []},
          "sqlite3: the published item is kept as its document's summary")
    check(sql(database, "SELECT checked_at FROM procedure_catalog_cache") == "2025-03-01 08:15:00+01:00",
          "sqlite3: checked_at is the catalogue's checkedAt")
    check(sql(database, "SELECT group_concat(id) FROM procedure_document_cache") == "r8",
          "sqlite3: the pinned document stays, the one opened 72 hours ago goes")
    check(sql(database, "SELECT group_concat(sha256) FROM procedure_source_cache") == kept_sha,
          "sqlite3: the source PDF the session names stays, the unused one goes")

    logs = glob.glob(os.path.join(state, "*", "*.log"))
    reports = []
    for path in logs:
        with open(path, encoding="utf-8") as log:
            reports += [line for line in log if "procedure_cache_maintenance" in line]
    check(len(reports) == 1 and "[corvantile_studio_lib::procedure_cache][info] " in reports[0],
          "the log holds one Info report under the procedure cache's target")
    report = json.loads(reports[0][reports[0].index("{"):]) if reports else {}
    check(list(report) == ["afterBytes", "beforeBytes", "documents", "event", "images", "migrated"] and
          report["documents"] == 1 and report["images"] == 0 and report["migrated"] is True and
          report["beforeBytes"] > 0 and report["afterBytes"] > 0, "python3: the report's six members in order")

    subprocess.run([CACHE_TOOL, "purge", database], input=kept_sha + "\n", text=True, check=True, timeout=60)
    check(sql(database, "SELECT count(*) FROM procedure_source_cache") == "0", "sqlite3: the purged PDF is gone")
    with open(database, "rb") as file:
        content = file.read()
    check(kept_pdf not in content and kept_pdf[9:] not in content,
          "python3: the purged PDF's bytes are nowhere in the database file, free pages included")


def main():
    with tempfile.TemporaryDirectory(prefix="corvantile-procedure-cache-") as scratch:
        walk(scratch)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
