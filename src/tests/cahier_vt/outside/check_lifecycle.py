#!/usr/bin/python3
"""Trash, restore, history, next edition, reserve photos and shared-pointing
acts walked through the real browser host; photos decoded with PIL and
matched with sha256sum, the database read back with Debian's sqlite3.

Usage: check_lifecycle.py PROGRAM SQLITE3
"""
import base64
import io
import os
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_notebooks import ACCOUNT, answer, call, check, failures, notebook, reserve, sql  # noqa: E402
from check_notebooks import Host  # noqa: E402

PROGRAM, SQLITE3 = sys.argv[1], sys.argv[2]
START_ACT = "0aaaaaaa-0000-4000-8000-0000000000aa"


def jpeg_bytes():
    picture = Image.new("RGB", (64, 48), (200, 30, 30))
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=85)
    return out.getvalue()


def walk(host, database):
    answer(host, "create_admin", {"input": {"firstName": "Jeanne", "lastName": "Martin", "username": "jmartin",
                                            "password": "une phrase de passe solide"}})
    answer(host, "login", {"username": "jmartin", "password": "une phrase de passe solide"})
    project = answer(host, "save_project", {"input": {"name": "Gonesse", "number": "CH-01", "status": "active",
                                                      "details": {}}})
    record = notebook("VT-7")
    record["header"]["indice"] = "B"
    created = answer(host, "cahier_vt_create", {"projectId": project, "cahier": record})
    cahier_id = created["id"]

    status, refused = call(host, "cahier_vt_trash", {"id": cahier_id, "expectedRevision": 1, "confirmation": "VT-7"})
    check(status != 200 and refused["message"] == "Le numéro saisi ne correspond pas au numéro du cahier : rien n’a "
          "été supprimé.", "a confirmation without the index is refused in French")
    trashed = answer(host, "cahier_vt_trash", {"id": cahier_id, "expectedRevision": 1, "confirmation": " VT-7-B "})
    check(trashed["revision"] == 2 and trashed["cahier"]["trashedAt"], "trashed at revision 2")
    restored = answer(host, "cahier_vt_restore", {"id": cahier_id, "expectedRevision": 2})
    check(restored["revision"] == 3 and restored["cahier"].get("trashedAt") is None, "restored at revision 3")
    history = answer(host, "cahier_vt_history", {"id": cahier_id})
    check([entry["trashed"] for entry in history] == [False, True, False] and
          [entry["revision"] for entry in history] == [1, 2, 3], "the history shows the trash flip")

    edition = answer(host, "cahier_vt_new_edition", {"id": cahier_id})
    check(edition["revision"] == 1 and edition["cahier"]["header"]["indice"] == "B-1" and
          edition["cahier"]["previousEdition"] == cahier_id, "the next edition is B-1 and names its source")

    with_reserve = dict(restored["cahier"], reserves=[reserve("r1", 1)])
    answer(host, "cahier_vt_save", {"id": cahier_id, "expectedRevision": 3, "cahier": with_reserve,
                                    "seenActs": None})
    picture = jpeg_bytes()
    photo = answer(host, "cahier_vt_photo_add", {"cahierId": cahier_id, "reserveId": "r1", "name": "câble.jpg",
                                                 "mime": "image/jpeg", "bytes": list(picture)})
    check(photo["name"] == "câble.jpg", "the photo is stored under its name")
    status, refused = call(host, "cahier_vt_photo_add", {"cahierId": cahier_id, "reserveId": "r9", "name": "a.jpg",
                                                         "mime": "image/jpeg", "bytes": list(picture)})
    check(status != 200 and refused["message"] == "Réserve introuvable : enregistrez-la avant d’ajouter une photo.",
          "a photo of an unknown reserve is refused")
    url = answer(host, "cahier_vt_photo", {"id": photo["id"]})
    prefix = "data:image/jpeg;base64,"
    decoded = base64.b64decode(url[len(prefix):]) if url.startswith(prefix) else b""
    check(Image.open(io.BytesIO(decoded)).size == (64, 48), "PIL decodes the photo's data URL")
    digest = subprocess.run(["sha256sum"], input=decoded, capture_output=True, timeout=30).stdout.split()[0].decode()
    check(sql(database, f"SELECT sha256 FROM cahier_vt_photos WHERE id='{photo['id']}'") == digest,
          "sha256sum matches the row's digest")
    check(answer(host, "cahier_vt_photo", {"id": "unknown"}) is None, "an unknown photo is null")
    summary = answer(host, "cahier_vt_purge_summary", {"id": cahier_id})
    check(summary == {"fiches": 0, "photos": 1, "reserves": 1}, "the purge summary counts the photo and reserve")

    # Shared pointing: an activation received from the server, as a pulled page writes it.
    view = answer(host, "cahier_vt_collaboration", {"id": cahier_id})
    check(list(view) == sorted(view) and len(view) == 12 and not view["activated"], "the view has its twelve keys")
    sql(database, "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,"
                  f"device_id) VALUES(1,'production','https://auth.example','s','{ACCOUNT}',"
                  "'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','device')")
    sql(database, "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,"
                  f"role) VALUES('{project}',1,1,0,9999999999,'responsable')")
    snapshot = sql(database, f"SELECT payload FROM cahiers_vt WHERE id='{cahier_id}'")
    sql(database, "INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES("
                  f"'{START_ACT}','{project}','{cahier_id}',json_object('event',json_object('id','{START_ACT}',"
                  f"'cahierId','{cahier_id}','actor','{ACCOUNT}','actorName','Jeanne Martin','at',"
                  "'2025-06-02T10:00:00+00:00','action',json_object('type','start','data',json_object('snapshot',"
                  f"json('{snapshot.replace(chr(39), chr(39) * 2)}')))),'receivedAt','2025-06-02T10:00:01+00:00',"
                  "'late',json('false')),1)")
    status, refused = call(host, "cahier_vt_act", {"id": cahier_id, "action": {"type": "start", "data": {
        "snapshot": restored["cahier"]}}})
    check(status != 200 and refused["message"] == "Le mode travail partagé a été retiré. Pointez directement dans "
          "les fiches de VT.", "a new activation is refused")
    view = answer(host, "cahier_vt_collaboration", {"id": cahier_id})
    target = view["targets"][0]
    statement = {"target": target["target"], "definition": target["definition"],
                 "record": {"value": "C", "name": "Jeanne Martin", "date": "2025-06-03", "visa": "JM",
                            "signedBy": "quelqu’un d’autre"},
                 "signature": None, "reserveId": None, "supersedes": []}
    acted = answer(host, "cahier_vt_act", {"id": cahier_id, "action": {"type": "statement", "data": statement}})
    check(acted["activated"] and acted["pending"] == 1 and len(acted["points"]) == 1, "the act is recorded and viewed")
    check(sql(database, "SELECT json_extract(payload,'$.event.action.data.record.signedBy') FROM cahier_vt_acts "
                        "WHERE received=0") == ACCOUNT, "sqlite3: the act is signed by the workstation's account")
    check(sql(database, "SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_act'") == "1",
          "sqlite3: the act is journalled")
    check(sql(database, "SELECT group_concat(action) FROM (SELECT action FROM audit_events WHERE entity_type="
                        "'cahier_vt' ORDER BY rowid)") ==
          "cahier_vt.created,cahier_vt.trashed,cahier_vt.restored,cahier_vt.edition", "sqlite3: the audit events")


def main():
    host = Host(PROGRAM)
    try:
        walk(host, os.path.join(host.data, "corvantile.sqlite"))
    finally:
        host.stop()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
