#!/usr/bin/env python3
"""The plan reading's native helpers from outside, through the real browser
host on a scratch data directory (local mode, a plain database):

- python3 writes a PDF by hand with known words in 12-point Helvetica: a
  wide page cut in several tiles (a word on a tile border), a page turned
  with /Rotate 90 and a page whose crop box is moved inside its media box;
- the PDF is imported with geo_import and each page read with
  geo_local_ocr; each word pdftotext -bbox -cropbox finds is recognised with
  the same text within 3 points on each side of its box;
- sqlite3 reads the cache row under its exact key ["geo-vision-1",hash,page]
  and it holds the answer's compact text; a second call answers it;
- sqlite3 writes an input document, its documentary page readings (two
  engines on one page, an unreadable payload) and a search blob and
  descriptor made by python3; geo_document_ocr and geo_index are compared
  with what python3 expects of them.

Usage: check_analysis.py PROGRAM SQLITE3 PDFTOTEXT
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import check, failures  # noqa: E402
from geo_outside import Studio, pdf_of, sqlite_rows  # noqa: E402

FONT_SIZE = 12
TOLERANCE = 3


# Each page: its media box, its crop box or None, its rotation and its words
# (text, x, y of the baseline in unrotated PDF space). The turned page draws
# its words a quarter turn back, so that they read upright once displayed.
PAGES = [
    ((0, 0, 700, 400), None, 0, [("SIGNAL", 40, 330), ("CARRE", 215, 200), ("VOIE", 560, 60)]),
    ((0, 0, 400, 300), None, 90, [("AIGUILLE", 60, 40), ("POSTE", 250, 200)]),
    ((0, 0, 600, 400), (100, 50, 500, 350), 0, [("CANTON", 150, 280), ("JOINT", 380, 100)]),
]


def pdf_bytes():
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for media, crop, rotation, words in PAGES:
        matrix = "0 1 -1 0" if rotation == 90 else "1 0 0 1"
        stream = "".join(f"BT /F1 {FONT_SIZE} Tf {matrix} {x} {y} Tm ({text}) Tj ET\n"
                         for text, x, y in words).encode()
        objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream")
        contents = len(objects)
        box = " ".join(map(str, media))
        extra = f" /CropBox [{' '.join(map(str, crop))}]" if crop else ""
        extra += f" /Rotate {rotation}" if rotation else ""
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [{box}]{extra} /Resources << /Font << /F1 3 0 R >> >> "
                       f"/Contents {contents} 0 R >>".encode())
        kids.append(len(objects))
    objects[1] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>").encode()
    return pdf_of(objects)


def pdftotext_words(pdftotext, path):
    """Per page, the words pdftotext -bbox finds: (text, x0, y0, x1, y1)."""
    html = subprocess.run([pdftotext, "-bbox", "-cropbox", path, "-"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout
    pages = []
    for page in re.findall(r"<page [^>]*>(.*?)</page>", html, re.S):
        pages.append([(m.group(5), *map(float, m.group(1, 2, 3, 4))) for m in re.finditer(
            r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', page)])
    return pages


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def local_readings(studio, project, scratch, sqlite3, pdftotext, database):
    pdf = pdf_bytes()
    path = os.path.join(scratch, "plan-dessine.pdf")
    with open(path, "wb") as out:
        out.write(pdf)
    source = studio.value("geo_import", {"projectId": project, "path": path})
    digest = hashlib.sha256(pdf).hexdigest()
    expected = pdftotext_words(pdftotext, path)
    check(len(expected) == len(PAGES), f"pdftotext reads {len(expected)} pages")
    for number, words in enumerate(expected, 1):
        arguments = {"projectId": project, "id": source["id"], "expectedSha": digest, "page": number}
        answer = studio.value("geo_local_ocr", arguments)
        check(answer["engine"] == "vision" and set(answer) == {"engine", "words"}, f"page {number}: {set(answer)}")
        read = [(word["text"], *word["box"]) for word in answer["words"]]
        check(len(words) == len(PAGES[number - 1][3]), f"page {number}: pdftotext finds {words}")
        for text, *box in words:
            near = [got for got in read if got[0] == text and
                    all(abs(a - b) <= TOLERANCE for a, b in zip(got[1:], box))]
            check(len(near) == 1, f"page {number}: « {text} » at {box} is recognised once there: {read}")
        key = json.dumps(["geo-vision-1", digest, number], separators=(",", ":"))
        rows = sqlite_rows(sqlite3, database, f"SELECT result_json FROM geo_analysis_cache WHERE "
                                              f"project_id={quoted(project)} AND cache_key={quoted(key)}")
        check(len(rows) == 1 and json.loads(rows[0]["result_json"]) == answer and
              rows[0]["result_json"] == json.dumps(answer, separators=(",", ":"), ensure_ascii=False),
              f"page {number}: the cache row under {key} holds the answer's compact text")
        check(studio.value("geo_local_ocr", arguments) == answer, f"page {number}: the second call answers the same")
    check(studio.refusal("geo_local_ocr", {"projectId": project, "id": source["id"], "expectedSha": digest,
                                           "page": len(PAGES) + 1}) == "Page hors du document.",
          "a page beyond the document is refused")
    return source, digest


def documentary_readings(studio, project, sqlite3, database, digest):
    version = {"id": "v1", "sourceId": str(uuid.uuid4()), "hash": digest, "name": "plan.pdf", "kind": "pdf",
               "size": 1, "indice": "A", "date": "2025-03-04", "uploadedBy": "amartin",
               "uploadedByName": "Anne Martin", "uploadedAt": "2025-03-04T08:00:00+00:00"}
    document = {"section": "200.PT", "title": "Plan de voies", "createdBy": "amartin",
                "createdAt": "2025-03-04T08:00:00+00:00", "versions": [version]}
    readings = [
        (1, "mistral-ocr-4-1", {"width": 595, "height": 842, "blocks": [{"bounds": [1, 2, 3, 4], "text": "Poste"}]}),
        (3, "mistral-ocr-4-1", {"width": 1, "height": 1, "blocks": []}),
        (3, "mistral-ocr-4-1/tuiles-1", {"width": 2, "height": 2, "engine": "ancien",
                                         "tiles": [{"bounds": [0, 0, 1, 1], "text": "Voie 1"}]}),
        (4, "mistral-ocr-4-1", "{pas du json"),
    ]
    statements = [f"INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('d-pt',"
                  f"{quoted(project)},1,{quoted(json.dumps(document))},'2025-03-04T08:00:00+00:00');"]
    for page, engine, payload in readings:
        text = payload if isinstance(payload, str) else json.dumps(payload)
        statements.append(f"INSERT INTO document_ocr_pages VALUES({quoted(project)},'d-pt',{quoted(digest)},{page},"
                          f"'page',{quoted(engine)},{quoted(text)},'t');")
    subprocess.run([sqlite3, database, "".join(statements)], check=True)

    def ask(pages):
        return studio.value("geo_document_ocr", {"projectId": project, "documentId": "d-pt", "versionId": "v1",
                                                 "pages": pages})
    check(ask(None) == {"pages": {}, "read": [1, 3, 4]}, f"pages null: {ask(None)}")
    chosen = dict(readings[2][2], engine="mistral-ocr-4-1/tuiles-1")
    first = dict(readings[0][2], engine="mistral-ocr-4-1")
    check(ask([3, 1, 9]) == {"pages": {"1": first, "3": chosen}, "read": [1, 3, 4]},
          f"pages [3, 1, 9]: {ask([3, 1, 9])}")
    check(studio.refusal("geo_document_ocr", {"projectId": project, "documentId": "d-pt", "versionId": "v1",
                                              "pages": [4]}) == "Lecture OCR illisible.",
          "the unreadable payload fails when asked")
    check(studio.refusal("geo_document_ocr", {"projectId": project, "documentId": "d-pt", "versionId": "v1",
                                              "pages": [1] * 31}) == "30 pages maximum par analyse.",
          "31 pages are refused")


def library_index(studio, project, sqlite3, database, source, digest):
    check(studio.value("geo_index", {"projectId": project, "id": source["id"]}) is None, "no index yet: null")
    index = {"schema": 1, "fileId": "f-plan", "sourceSha": digest, "pipeline": "search-1", "pages": [1, 2],
             "totalPages": 3,
             "blocks": [{"page": 1, "text": "SIGNAL", "bounds": [40, 58, 84, 70], "width": 700, "height": 400,
                         "method": "native", "confidence": None},
                        {"page": 2, "text": "POSTE", "bounds": [1, 2, 3, 4], "width": 300, "height": 400,
                         "method": "ocr", "confidence": 91.5}]}
    blob = json.dumps(index).encode()
    blob_sha = hashlib.sha256(blob).hexdigest()
    descriptor = {"fileId": "f-plan", "sourceSha": digest, "sha256": blob_sha, "size": len(blob),
                  "pipeline": "search-1", "pages": [1, 2], "totalPages": 3}
    subprocess.run([sqlite3, database,
                    f"INSERT INTO reference_search_blobs VALUES({quoted(blob_sha)},X'{blob.hex()}');"
                    f"INSERT INTO reference_search_active VALUES('official-f-plan',{quoted(blob_sha)},"
                    f"{quoted(json.dumps(descriptor))});"], check=True)
    answer = studio.value("geo_index", {"projectId": project, "id": source["id"]})
    check(answer == index, f"geo_index answers python's index: {answer}")
    subprocess.run([sqlite3, database, f"UPDATE reference_search_blobs SET payload=X'{blob.hex()}20' "
                                       f"WHERE sha256={quoted(blob_sha)}"], check=True)
    check(studio.refusal("geo_index", {"projectId": project, "id": source["id"]}) == "Index documentaire invalide",
          "a blob changed since its descriptor is refused")
    check(studio.refusal("geo_index", {"projectId": project, "id": "inconnue"}) ==
          "Impossible d’effectuer cette opération. Réessayez.", "an unknown source is the storage refusal")


def main():
    program, sqlite3, pdftotext = sys.argv[1:4]
    studio = Studio(program, timeout=300)
    try:
        project = studio.signed_in_project()
        database = os.path.join(studio.host.data, "corvantile.sqlite")
        with tempfile.TemporaryDirectory() as scratch:
            source, digest = local_readings(studio, project, scratch, sqlite3, pdftotext, database)
        documentary_readings(studio, project, sqlite3, database, digest)
        library_index(studio, project, sqlite3, database, source, digest)
    finally:
        studio.host.stop()
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
