#!/usr/bin/python3
"""The library synchronisation and the on-demand PDFs walked through the
real browser host in local mode, against the documentary double.

Usage: check_library_sync.py PROGRAM QPDF SQLITE3 GNOME_KEYRING_DAEMON DBUS_RUN_SESSION

python3 writes three PDFs (checked by qpdf --check), a search index blob and a
catalogue naming them by their hashlib SHA-256; the double serves them, the
catalogue signed with its procedure key, which the program takes as its
documentary key. No documentary credential is stored: the requests go
without a bearer. The walk, as the administrator: sync (labels read through
reference_remote_status), read_reference_pdf whose bytes hash to the
catalogue's digest, qpdf --check on the stored object, sqlite3 on the blob,
the active search rows and the journal; a throttled download cancelled, then
reference_cache_pdf whose request the double's log shows resuming with
"Range: bytes=N-". Then a technician without library rights: sync answers
referencesIncluded false, and no official object is left in the store.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cloud", "outside"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "app", "tests", "attacks"))
import keychain_session  # noqa: E402
from replay_attacks import Host  # noqa: E402
from documentary_walk import AUTHOR, Doubles, answer, call, check, finish, pdf, rfc3339, sha  # noqa: E402
import documentary_walk  # noqa: E402

PROGRAM, QPDF, SQLITE3, DAEMON, DBUS_RUN_SESSION = sys.argv[1:6]
work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)


def sql(database, statement):
    return documentary_walk.sql(SQLITE3, database, statement)


ADMIN = {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin", "password": "une phrase de passe solide"}
TECHNICIAN = {"firstName": "Paul", "lastName": "Roy", "username": "proy", "password": "une autre phrase solide",
              "role": "technician", "email": "", "phone": ""}
CANCELLED = "Opération annulée — données validées conservées."
PDFS = {"f-ns1": pdf(2, 200_000), "f-idx": pdf(1, 50_000), "f-big": pdf(3, 3_000_000)}
NUMBERS = {"f-ns1": "MT 2438", "f-idx": "IN 100", "f-big": "IN 200"}
PAGES = {"f-ns1": 2, "f-idx": 1, "f-big": 3}
BLOB = json.dumps({"schema": 1, "fileId": "f-idx", "sourceSha": sha(PDFS["f-idx"]), "pipeline": "search-1",
                   "pages": [1], "totalPages": 1,
                   "blocks": [{"page": 1, "text": "Relais C12", "bounds": [10, 10, 200, 22], "width": 595,
                               "height": 842, "method": "native", "confidence": None}]},
                  ensure_ascii=False).encode()


def catalogue():
    documents = []
    for file_id, data in PDFS.items():
        metadata = {}
        if file_id == "f-idx":
            metadata["searchIndexes"] = json.dumps([{"fileId": "f-idx", "sourceSha": sha(data), "sha256": sha(BLOB),
                                                     "size": len(BLOB), "pipeline": "search-1", "pages": [1],
                                                     "totalPages": 1}])
        edition = {"id": "e-" + file_id, "label": "A", "revision": 1, "metadata": metadata, "author": AUTHOR,
                   "updatedAt": "2024-02-01T09:00:00Z",
                   "files": [{"id": file_id, "sha256": sha(data), "size": len(data), "pages": PAGES[file_id],
                              "originalName": file_id + ".pdf", "kind": "document"}], "validations": []}
        documents.append({"id": "d-" + file_id, "number": NUMBERS[file_id], "title": "Titre", "aliases": [],
                          "revision": 1, "author": AUTHOR, "updatedAt": "2024-02-01T09:00:00Z", "categoryIds": [],
                          "editions": [edition]})
    now = time.time()
    return {"schemaVersion": 5, "libraryId": "com.corvantile.studio.references", "libraryVersion": 7,
            "publishedAt": rfc3339(now - 3600), "expiresAt": rfc3339(now + 30 * 86400), "documents": documents,
            "categories": [], "relations": [], "withdrawals": [], "restoresVersion": None}


def progress(host):
    return answer(host, "reference_remote_status")["progress"]


def official_objects(objects):
    digests = {sha(data) + ".pdf" for data in PDFS.values()}
    return sorted(name for name in (os.listdir(objects) if os.path.isdir(objects) else []) if name in digests)


def main():
    scratch = tempfile.mkdtemp(prefix="library-sync-", dir=work)
    served = os.path.join(scratch, "served")
    os.makedirs(served)
    for file_id, data in PDFS.items():
        path = os.path.join(served, sha(data) + ".pdf")
        with open(path, "wb") as stream:
            stream.write(data)
        qpdf = subprocess.run([QPDF, "--check", path], capture_output=True, text=True, timeout=60)
        if qpdf.returncode != 0:
            raise SystemExit(f"qpdf refuses the served {file_id}: {qpdf.stdout}{qpdf.stderr}")
    doubles = Doubles(os.path.join(scratch, "doubles"))
    keys = doubles.key_files(scratch)
    doubles.control({"op": "set", "objects": served})
    doubles.control({"op": "indexes", "reset": True, "blobs": {sha(BLOB): BLOB.decode()}})
    payload = json.dumps(catalogue(), ensure_ascii=False, separators=(",", ":")).encode()
    signed = doubles.control({"op": "library", "payload_text": payload.decode()})
    host = Host(PROGRAM, environment=doubles.host_environment(keys))
    database = os.path.join(host.data, "corvantile.sqlite")
    objects = os.path.join(host.data, "reference-objects")
    try:
        answer(host, "create_admin", {"input": ADMIN})
        answer(host, "login", {"username": ADMIN["username"], "password": ADMIN["password"]})
        doubles.control({"op": "clear"})
        check(answer(host, "reference_remote_sync") == {"referencesIncluded": True},
              "the administrator's sync includes the references")
        check(progress(host)["label"] == "Catalogue à jour — sources NS1 disponibles hors ligne", "the final label")
        requests = doubles.requests()
        check([r["path"] for r in requests] == ["/library.json", "/indexes/" + sha(BLOB),
                                                "/objects/" + sha(PDFS["f-ns1"]) + ".pdf"],
              "one catalogue, one index and the NS1 source fetched, in that order")
        check(all("authorization" not in r["headers"] for r in requests), "no bearer without a credential")

        status, data = call(host, "read_reference_pdf", {"id": "official-f-idx"}, raw=True)
        check(status == 200 and sha(data) == sha(PDFS["f-idx"]), "read_reference_pdf answers the catalogue's bytes")
        stored = os.path.join(objects, sha(PDFS["f-idx"]) + ".pdf")
        qpdf = subprocess.run([QPDF, "--check", stored], capture_output=True, text=True, timeout=60)
        check(qpdf.returncode == 0, "qpdf --check accepts the stored object")
        check(progress(host)["label"] == "PDF vérifié et disponible hors ligne", "the download's last label")

        check(sql(database, "SELECT sha256||'|'||length(payload) FROM reference_search_blobs") ==
              f"{sha(BLOB)}|{len(BLOB)}", "sqlite3: the one blob under its digest")
        check(sql(database, "SELECT file_id FROM reference_search_active") == "official-f-idx",
              "sqlite3: the index is active for its file")
        check(sql(database, "SELECT count(*) FROM reference_search_fts WHERE reference_search_fts MATCH 'relais'") ==
              "1", "sqlite3: the page text is searchable")
        check(sql(database, "SELECT state||'|'||digest||'|'||(signed_envelope IS NOT NULL) FROM "
                            "reference_sync_journal_packed WHERE version=7") == f"installed|{sha(payload)}|1",
              "sqlite3: the journal row is installed, under the payload's digest, with its envelope")
        check(sql(database, "SELECT installed_version FROM reference_remote_state") == "7",
              "sqlite3: version 7 installed")
        check(sql(database, "SELECT count(*) FROM reference_files WHERE id LIKE 'official-%' AND created_by IS NULL") ==
              "3", "sqlite3: three official file rows")

        # A throttled download cancelled, then resumed from what staging kept.
        doubles.control({"op": "rule", "path": "/objects/", "times": 1, "object": {"pace_ms": 60}})
        outcome = {}
        reader = threading.Thread(target=lambda: outcome.update(
            first=call(host, "read_reference_pdf", {"id": "official-f-big"}, timeout=120)))
        reader.start()
        for _ in range(1000):
            now = progress(host)
            if now["label"] == "Téléchargement du PDF" and now["done"] > 0:
                break
            time.sleep(0.02)
        for _ in range(50):
            call(host, "reference_remote_cancel")
            if not reader.is_alive():
                break
            reader.join(0.2)
        reader.join(60)
        first = outcome.get("first", (0, None))
        check(first[0] != 200 and isinstance(first[1], dict) and first[1].get("message") == CANCELLED,
              "the cancelled download answers the cancel message")
        check(answer(host, "reference_cache_pdf", {"id": "official-f-big"}) is None, "the next call keeps the PDF")
        big = doubles.objects_requested(sha(PDFS["f-big"]) + ".pdf")
        ranges = [r["headers"].get("range", "") for r in big]
        check(len(big) == 2 and ranges[0] == "" and ranges[1].startswith("bytes=") and ranges[1].endswith("-") and
              int(ranges[1][len("bytes="):-1]) > 0, "the double's log shows the resumption: %s" % ranges)
        with open(os.path.join(objects, sha(PDFS["f-big"]) + ".pdf"), "rb") as stream:
            check(sha(stream.read()) == sha(PDFS["f-big"]), "hashlib: the resumed object is the catalogue's")

        # A technician without library rights.
        answer(host, "create_user", {"input": TECHNICIAN})
        answer(host, "lock_session")
        answer(host, "login", {"username": TECHNICIAN["username"], "password": TECHNICIAN["password"]})
        check(answer(host, "reference_remote_sync") == {"referencesIncluded": False},
              "the technician's sync leaves the references out")
        check(progress(host)["label"] == "Catalogue NS1 à jour — référentiels réservés", "the restricted label")
        check(official_objects(objects) == [], "no official object is kept for the technician")
        check(sql(database, "SELECT count(*) FROM reference_search_blobs") == "0", "sqlite3: no blob kept")
        status, refused = call(host, "read_reference_pdf", {"id": "official-f-idx"})
        check(status != 200 and refused.get("code") == "Forbidden", "the technician may not read an official PDF")
        check(signed.get("sha256") is not None, "the double served the signed catalogue")
    finally:
        finish(host, doubles, daemon)


if __name__ == "__main__":
    main()
