#!/usr/bin/python3
"""The full-text search of the official references, checked from outside.

Usage: check_search.py CORE_TESTS SQLITE3

python3 writes three index blobs and a signed-catalogue payload naming them
by their hashlib SHA-256 (the third document withdrawn); CORE_TESTS
(SearchOutside*) creates a local-mode database, into which sqlite3 puts the
blobs, `installed_payload` and `installed_version`; CORE_TESTS then runs the
queries through reference_search_text, whose first call rebuilds the local
index. Then: the generation is the catalogue's version, sqlite3's own FTS5
MATCH on the same query finds the same pages (those without the query's codes
left out), each hit's block is the one the needles rule chooses from the blob,
and the coverage is exactly the two descriptors in force.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []

PAGES = {
    "f-1": {1: ["Signal C12 fermé", "Signal carré", "C12 signal"], 2: ["Aiguille n°3 du poste"], 3: []},
    "f-2": {4: ["Signal C12+ voie 2", "Câble signal"]},
    "f-3": {1: ["Signal C12 retiré"]},  # its document is withdrawn
}
QUERIES = ["signal c12", "CABLE", "aiguille n°3", 'signal" OR "aiguille', "C12+", "signal – carré", "retiré"]


def blob_of(file_id, source_sha):
    blocks = []
    for page, texts in PAGES[file_id].items():
        for i, text in enumerate(texts):
            blocks.append({"page": page, "text": text, "bounds": [10, 10 + 20 * i, 200, 22 + 20 * i],
                           "width": 595, "height": 842, "method": "ocr", "confidence": 90})
    return json.dumps({"schema": 1, "fileId": file_id, "sourceSha": source_sha, "pipeline": "search-1",
                       "pages": list(PAGES[file_id]), "totalPages": 12, "blocks": blocks},
                      ensure_ascii=False).encode()


author = {"id": "a-1", "displayName": "Anne Roy"}
blobs, descriptors, documents = {}, {}, []
for number, file_id in enumerate(PAGES, start=1):
    source_sha = hashlib.sha256(b"pdf " + file_id.encode()).hexdigest()
    blob = blob_of(file_id, source_sha)
    digest = hashlib.sha256(blob).hexdigest()
    blobs[digest] = blob
    descriptor = {"fileId": file_id, "sourceSha": source_sha, "sha256": digest, "size": len(blob),
                  "pipeline": "search-1", "pages": list(PAGES[file_id]), "totalPages": 12}
    descriptors[file_id] = descriptor
    edition = {"id": "e-%d" % number, "label": "A", "revision": 1,
               "metadata": {"searchIndexes": json.dumps([descriptor])}, "author": author,
               "updatedAt": "2024-02-01T09:00:00Z",
               "files": [{"id": file_id, "sha256": source_sha, "size": 1000, "pages": 12, "originalName": "n.pdf",
                          "kind": "document"}], "validations": []}
    documents.append({"id": "d-%d" % number, "number": "N %d" % number, "title": "Titre", "aliases": [],
                      "revision": 1, "author": author, "updatedAt": "2024-02-01T09:00:00Z", "categoryIds": [],
                      "editions": [edition]})
catalog = {"schemaVersion": 5, "libraryId": "com.corvantile.studio.references", "libraryVersion": 4,
           "publishedAt": "2024-03-01T08:00:00Z", "expiresAt": "2024-04-01T08:00:00Z", "documents": documents,
           "categories": [], "relations": [],
           "withdrawals": [{"documentId": "d-3", "reason": "Remplacé", "withdrawnAt": "2024-02-03T00:00:00Z"}],
           "restoresVersion": None}


def words(text):
    return [piece for piece in re.split(r"[\W_]+", text.lower()) if piece]


def identifiers(text):
    found = {w for w in words(text) if re.search(r"[0-9]", w) and re.search(r"[^\W\d_]", w)}
    labels = [p for p in re.split(r"[^\w+-]|_", text.replace("\u2212", "-").lower()) if re.search(r"[^\W_]", p)]
    found |= {p for p in labels if p[-1] in "+-" and re.search(r"[^\W\d_]", p)}
    return found


def holds(text, codes):
    known = set(words(text)) | {p for p in re.split(r"[^\w+-]|_", text.replace("\u2212", "-").lower())
                                if re.search(r"[^\W_]", p)}
    return codes <= known


def fts_query(text):
    pieces = [p for p in text.split()[:10] if re.search(r"[^\W_]", p)]
    return " AND ".join('"' + p.replace('"', '""') + '"' for p in pieces)


with tempfile.TemporaryDirectory() as folder:
    environment = dict(os.environ, CORVANTILE_SEARCH_OUTSIDE_DIR=folder)

    def core_tests():
        run = subprocess.run([CORE_TESTS, "--gtest_filter=SearchOutside*"], capture_output=True, text=True,
                             env=environment)
        if run.returncode != 0:
            sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])

    database = os.path.join(folder, "corvantile.sqlite")

    def sql(statement):
        out = subprocess.run([SQLITE3, "-json", database, statement], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("%s: %s" % (statement, out.stderr))
        return json.loads(out.stdout or "[]")

    core_tests()
    payload = json.dumps(catalog, ensure_ascii=False).encode()
    statements = ["INSERT INTO reference_search_blobs VALUES('%s',X'%s');" % (d, b.hex()) for d, b in blobs.items()]
    statements.append("UPDATE reference_remote_state SET installed_version=4, installed_payload=X'%s' WHERE id=1;"
                      % payload.hex())
    subprocess.run([SQLITE3, database], input="\n".join(statements), text=True, check=True)
    with open(os.path.join(folder, "queries.json"), "w", encoding="utf-8") as stream:
        json.dump(QUERIES, stream, ensure_ascii=False)
    core_tests()
    with open(os.path.join(folder, "answers.json"), encoding="utf-8") as stream:
        answers = json.load(stream)

    generation = sql("SELECT library_version FROM reference_search_generation")
    if generation != [{"library_version": 4}]:
        failures.append("generation %s" % generation)
    for query, answer in zip(QUERIES, answers):
        if "results" not in answer:
            failures.append("%s: %s" % (query, answer))
            continue
        codes = identifiers(query)
        literal = fts_query(query).replace("'", "''")
        rows = sql("SELECT file_id,page,text FROM reference_search_fts WHERE reference_search_fts MATCH '%s'"
                   % literal) if literal else []
        expected = sorted((r["file_id"], r["page"]) for r in rows if holds(r["text"], codes))
        got = sorted((hit["fileId"], hit["page"]) for hit in answer["results"])
        if got != expected:
            failures.append("%s: pages %s, sqlite3 %s" % (query, got, expected))
        needles = words(query)
        for hit in answer["results"]:
            file_id = hit["fileId"][len("official-"):]
            best, best_score = None, -1
            for text in PAGES[file_id][hit["page"]]:
                if not holds(text, codes):
                    continue
                score = sum(1 for needle in needles if needle in set(words(text)))
                if score >= best_score:
                    best, best_score = text, score
            if hit["text"] != best or (best is not None and hit["block"]["text"] != best):
                failures.append("%s: %s page %d gives %r, the needles rule %r" % (
                    query, file_id, hit["page"], hit["text"], best))
            if hit["coverage"] != descriptors[file_id]:
                failures.append("%s: coverage %s" % (query, hit["coverage"]))
        coverage = sorted(answer["coverage"], key=lambda d: d["fileId"])
        if coverage != [descriptors["f-1"], descriptors["f-2"]]:
            failures.append("%s: coverage %s" % (query, coverage))
    if not any(answer.get("results") for answer in answers):
        failures.append("no query found anything")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
