#!/usr/bin/python3
"""The NS1 update check (ns1_remote_check) walked through the real browser
host in local mode, against the documentary double.

Usage: check_ns1_remote.py PROGRAM SQLITE3 GNOME_KEYRING_DAEMON DBUS_RUN_SESSION

python3 writes the NS1 source PDF and catalogues holding an NS1 library,
which the double serves signed with its procedure key (the program's
documentary key). As the administrator: a bootstrap answers nothing to
install; a signed active version not installed here is an update, and the
check changes nothing stored (sqlite3 .dump of the reference and NS1 tables
before and after), its one request a GET of "/library.json" without a
bearer; once reference_remote_sync has installed it (sqlite3: the official
version published and active), the same library is no update, a later one
naming another active version is. An older catalogue, one signed by another
key (python3 cryptography) and an absent library are refused, nothing
stored changed. A technician gets the same answer; a locked session is
refused before any request.
"""
import base64
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cloud", "outside"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "app", "tests", "attacks"))
import keychain_session  # noqa: E402
from replay_attacks import Host  # noqa: E402
from documentary_walk import AUTHOR, Doubles, answer, call, check, finish, pdf, rfc3339, sha  # noqa: E402
import documentary_walk  # noqa: E402

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey  # noqa: E402

PROGRAM, SQLITE3, DAEMON, DBUS_RUN_SESSION = sys.argv[1:5]
work, daemon = keychain_session.start(DAEMON, DBUS_RUN_SESSION)

ADMIN = {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin", "password": "une phrase de passe solide"}
TECHNICIAN = {"firstName": "Paul", "lastName": "Roy", "username": "proy", "password": "une autre phrase solide",
              "role": "technician", "email": "", "phone": ""}
SOURCE = pdf(2, 20_000)


def ns1_version(version_id, extraction):
    def row(number, material):
        key = "K%d" % number
        cells = ["C01" if i == 1 else "cellule %d" % i for i in range(13)]
        return {"id": "%s-r%d" % (version_id, number), "materialId": material, "sourceKey": key,
                "designation": "Relais", "ns1": "NS1-001", "marker": "R", "code": "C01", "family": "Relais",
                "searchText": "relais ns1",
                "payload": {"key": key, "page": 1, "board": 2, "box": None, "cells": cells,
                            "states": ["value"] * 13, "raw": cells, "marks": [], "anomalies": [],
                            "kind": "material", "qualified": True, "review_note": "", "family": "Relais",
                            "identity": None}}
    return {"id": version_id, "editionId": "e-ns1", "fileId": "f-ns1", "sourceSha": sha(SOURCE),
            "sourceSnapshot": {"pages": 2}, "extractionRevision": extraction, "revision": 1, "payload": {},
            "policy": {"rule": "strict"}, "author": AUTHOR, "createdAt": "2024-02-01T12:00:00Z",
            "rows": [row(1, "m-1"), row(2, "m-1"), row(3, None)]}


def catalogue(version, versions, active):
    """Version `version` of a library of one document whose edition is the
    NS1 source, with the NS1 versions `versions`, `active` the active one."""
    edition = {"id": "e-ns1", "label": "A", "revision": 1, "metadata": {}, "author": AUTHOR,
               "updatedAt": "2024-02-01T09:00:00Z",
               "files": [{"id": "f-ns1", "sha256": sha(SOURCE), "size": len(SOURCE), "pages": 2,
                          "originalName": "NS1.pdf", "kind": "document"}], "validations": []}
    now = time.time()
    return {"schemaVersion": 5, "libraryId": "com.corvantile.studio.references", "libraryVersion": version,
            "publishedAt": rfc3339(now - 3600), "expiresAt": rfc3339(now + 30 * 86400),
            "documents": [{"id": "d-ns1", "number": "NS1", "title": "Catalogue NS1", "aliases": [], "revision": 1,
                           "author": AUTHOR, "updatedAt": "2024-02-01T09:00:00Z", "categoryIds": [],
                           "editions": [edition]}],
            "categories": [], "relations": [], "withdrawals": [], "restoresVersion": None,
            "ns1": {"activeVersion": active, "versions": versions}}


def payload_of(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def main():
    scratch = tempfile.mkdtemp(prefix="ns1-remote-", dir=work)
    served = os.path.join(scratch, "served")
    os.makedirs(served)
    with open(os.path.join(served, sha(SOURCE) + ".pdf"), "wb") as stream:
        stream.write(SOURCE)
    doubles = Doubles(os.path.join(scratch, "doubles"))
    keys = doubles.key_files(scratch)
    doubles.control({"op": "set", "objects": served})
    host = Host(PROGRAM, environment=doubles.host_environment(keys))
    database = os.path.join(host.data, "corvantile.sqlite")

    def stored():
        dump = documentary_walk.sql(SQLITE3, database, ".dump ns1_%")
        return dump + documentary_walk.sql(SQLITE3, database, ".dump reference_%")

    def serve(value):
        doubles.control({"op": "library", "payload_text": payload_of(value)})

    def checked():
        """"available update" of an answer, else the refusal's message."""
        status, value = call(host, "ns1_remote_check")
        if status != 200:
            return value.get("message") if isinstance(value, dict) else value
        return ("true " if value["available"] else "false ") + ("true" if value["update"] else "false")

    try:
        answer(host, "create_admin", {"input": ADMIN})
        answer(host, "login", {"username": ADMIN["username"], "password": ADMIN["password"]})
        before = stored()
        doubles.control({"op": "library", "bootstrap": True})
        check(checked() == "false false", "a bootstrap library: nothing available")
        first = catalogue(7, [ns1_version("n-1", 1)], "n-1")
        serve(first)
        doubles.control({"op": "clear"})
        check(checked() == "true true", "a signed active version not installed here is an update")
        requests = doubles.requests()
        check([(r["method"], r["path"]) for r in requests] == [("GET", "/library.json")],
              "the check's one request: GET /library.json (%s)" % [r["path"] for r in requests])
        check(all("authorization" not in r["headers"] for r in requests), "no bearer without a credential")
        check(stored() == before, "sqlite3 .dump: the check changes no reference or NS1 row")

        check(answer(host, "reference_remote_sync") == {"referencesIncluded": True}, "the sync installs version 7")
        check(documentary_walk.sql(SQLITE3, database, "SELECT active_version FROM ns1_catalogs") == "official-n-1",
              "sqlite3: the signed active version is active here")
        check(documentary_walk.sql(SQLITE3, database, "SELECT id||'|'||status FROM ns1_versions") ==
              "official-n-1|published", "sqlite3: the official version is published")
        installed = stored()
        check(checked() == "true false", "the installed active version is no update")
        serve(catalogue(8, [ns1_version("n-1", 1), ns1_version("n-2", 2)], "n-2"))
        check(checked() == "true true", "a later catalogue naming another active version is an update")

        serve(catalogue(6, [ns1_version("n-1", 1)], "n-1"))
        check(checked() == "Retour arrière refusé", "an older catalogue is refused")
        forged = payload_of(catalogue(9, [ns1_version("n-1", 1)], "n-1")).encode()
        envelope = {"payloadBase64": base64.b64encode(forged).decode(),
                    "signatureBase64": base64.b64encode(Ed25519PrivateKey.generate().sign(forged)).decode()}
        doubles.control({"op": "library", "envelope": json.dumps(envelope)})
        check(checked() == "Échec de vérification de la signature", "a catalogue signed by another key is refused")
        doubles.control({"op": "library"})
        check(checked() == "Le serveur documentaire a répondu HTTP 404. Aucune activation partielle.",
              "an absent library is refused with the service's status")
        check(stored() == installed, "sqlite3 .dump: nothing stored changed after the refusals")

        serve(first)
        answer(host, "create_user", {"input": TECHNICIAN})
        answer(host, "lock_session")
        doubles.control({"op": "clear"})
        check(checked() == "Session verrouillée. Connectez-vous pour continuer.", "a locked session is refused")
        check(doubles.requests() == [], "the locked session's check sent nothing")
        answer(host, "login", {"username": TECHNICIAN["username"], "password": TECHNICIAN["password"]})
        check(checked() == "true false", "the technician's check answers alike")
    finally:
        finish(host, doubles, daemon)


if __name__ == "__main__":
    main()
