#!/usr/bin/python3
"""Image hydration from the image cache table, checked from outside.

The program migrates a fresh database; Debian's sqlite3 command then seeds
procedure_image_cache (the images named by one pinned cached revision, so
that the opening's collection keeps them) with PNG and JPEG files written
here (zlib and a hand-made baseline JPEG), an empty blob, bytes altered after their digest
was taken, and values that are not blobs (a text, an integer). Documents with
detached images are hydrated by the program, and python3 checks each image's
`data` against base64.b64encode of the seeded bytes (the standard alphabet,
"=" padding, nothing else) and its digest with hashlib; the refusals are
"Image absente" and "Empreinte image invalide". The hydrated documents are
then validated, as the download does, together with non-canonical spellings
of the same Base64 that a lenient decoder would take, and images at the size
cap and one quantum above it.

usage: check_image_cache.py <procedure_cache_tool> <procedure_tool> <sqlite3>
"""
import base64
import binascii
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CACHE_TOOL, PROCEDURE_TOOL, SQLITE3 = sys.argv[1:4]


def png(width, height, seed):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes((seed + x * 7 + y * 13) % 256 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def jpeg():
    """An 8 × 8 mid-grey baseline JPEG: every coefficient zero, one-symbol Huffman tables."""
    def segment(marker, data):
        return b"\xFF" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
    app0 = b"JFIF\0" + bytes([1, 1, 0]) + struct.pack(">HH", 1, 1) + b"\0\0"
    dqt = bytes([0]) + bytes([1] * 64)
    sof = bytes([8]) + struct.pack(">HH", 8, 8) + bytes([1, 1, 0x11, 0])
    dc = bytes([0x00]) + bytes([1] + [0] * 15) + bytes([0])  # one code of one bit: category 0
    ac = bytes([0x10]) + bytes([1] + [0] * 15) + bytes([0])  # one code of one bit: end of block
    sos = bytes([1, 1, 0x00, 0, 63, 0])
    scan = bytes([0b00111111])  # DC "0", AC end of block "0", padded with ones
    return (b"\xFF\xD8" + segment(0xE0, app0) + segment(0xDB, dqt) + segment(0xC0, sof) + segment(0xC4, dc)
            + segment(0xC4, ac) + segment(0xDA, sos) + scan + b"\xFF\xD9")


def sha(data):
    return hashlib.sha256(data).hexdigest()


def image(data_bytes, mime, name, sha256=None, data=""):
    return {"sha256": sha256 if sha256 is not None else sha(data_bytes), "mime": mime, "data": data, "name": name,
            "provenance": "Planche 2 de la notice"}


def document(images, extra_text="Relever la tension"):
    blocks = []
    for i, img in enumerate(images):
        blocks.append({"id": "b%d" % i, "kind": "image", "text": "Figure %d" % i, "review": "verifie", "rows": [],
                       "image": img})
    blocks.append({"id": "cells", "kind": "structured_table", "text": extra_text, "review": "verifie",
                   "rows": [["", "x"]], "tableRich": []})
    return {"schemaVersion": 1, "procedureId": "proc-1", "revisionId": "rev-1", "reference": "MO 1",
            "title": "Titre", "version": "A", "owner": "Maintenance", "rightsVerified": True,
            "distribution": "global", "family": "Relais", "effectiveAt": "2024-01-01T00:00:00Z",
            "sections": [{"id": "s1", "title": "S", "blocks": blocks}]}


def run(command, database, texts):
    result = subprocess.run([CACHE_TOOL, command, database], input="\0".join(texts).encode(), capture_output=True)
    if result.returncode != 0:
        raise SystemExit(result.stderr.decode())
    return result.stdout.decode().split("\0")


def validate(texts):
    result = subprocess.run([PROCEDURE_TOOL, "validate"], input="\0".join(texts).encode(), capture_output=True,
                            check=True)
    return result.stdout.decode().split("\0")


def images_of(hydrated):
    doc = json.loads(hydrated)
    return [b["image"] for s in doc["sections"] for b in s["blocks"] if "image" in b]


def main():
    failures = []
    pictures = {"png": png(5, 3, 1), "png-large": png(64, 48, 9), "jpeg": jpeg(), "empty": b"",
                "two": b"\x89P", "one": b"\xff"}
    altered = bytearray(pictures["png"])
    altered[-20] ^= 1
    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "corvantile.sqlite")
        run("migrate", database, [])
        rows = ["INSERT INTO procedure_image_cache VALUES('%s', X'%s');" % (sha(b), b.hex()) for b in pictures.values()]
        rows.append("INSERT INTO procedure_image_cache VALUES('%s', X'%s');" % (sha(b"original"), bytes(altered).hex()))
        rows.append("INSERT INTO procedure_image_cache VALUES('%s', 'texte');" % sha(b"texte"))
        rows.append("INSERT INTO procedure_image_cache VALUES('%s', 42);" % sha(b"42"))
        rows.append("INSERT INTO procedure_image_cache VALUES('%s', X'%s');"
                    % (sha(pictures["png"]).upper(), pictures["png"].hex()))
        # Each opening collects the images no cached revision names: one pinned
        # revision names them all.
        rows.append("INSERT INTO procedure_preferences VALUES('proc-pinned', 1, 0);")
        rows.append("INSERT INTO procedure_document_cache VALUES('rev-pinned', 'proc-pinned', X'00', '{}');")
        rows.append("INSERT INTO procedure_image_refs SELECT 'rev-pinned', sha256 FROM procedure_image_cache;")
        subprocess.run([SQLITE3, database], input="\n".join(rows).encode(), check=True)
        typeof = subprocess.run([SQLITE3, database, "SELECT typeof(bytes) FROM procedure_image_cache ORDER BY 1"],
                                capture_output=True, check=True).stdout.decode().split()
        assert typeof.count("blob") == len(pictures) + 2 and "text" in typeof and "integer" in typeof, typeof

        carried = image(b"", "image/png", "carried", data="bm90IGFuIGltYWdl")
        cases = [
            ([image(pictures["png"], "image/png", "a"), image(pictures["jpeg"], "image/jpeg", "b"),
              image(pictures["png-large"], "image/png", "c"), carried, image(pictures["png"], "image/png", "d"),
              image(b"", "image/png", "e"), image(pictures["two"], "x", "f"), image(pictures["one"], "x", "g")],
             None),
            ([image(pictures["png"], "image/png", "a"), image(b"absente", "image/png", "b"),
              image(pictures["jpeg"], "image/jpeg", "c")], "Image absente"),
            ([image(b"texte", "image/png", "a")], "Image absente"),
            ([image(b"42", "image/png", "a")], "Image absente"),
            ([image(b"original", "image/png", "a")], "Empreinte image invalide"),
            ([image(pictures["png"], "image/png", "a", sha256=sha(pictures["png"]).upper())],
             "Empreinte image invalide"),
        ]
        answers = run("hydrate", database, [json.dumps(document(imgs)) for imgs, _ in cases])
        for (imgs, refusal), answer in zip(cases, answers):
            if refusal is not None:
                if answer != "refused: " + refusal:
                    failures.append("expected %r, got %r" % (refusal, answer[:200]))
                continue
            filled = images_of(answer)
            for given, got in zip(imgs, filled):
                got["data"] = got.get("data", "")  # an empty text is not written
                if given["data"]:
                    expected = given["data"]  # left as it was, even though it matches nothing
                else:
                    raw = [b for b in pictures.values() if sha(b) == given["sha256"]][0]
                    expected = base64.b64encode(raw).decode("ascii")
                    if hashlib.sha256(base64.b64decode(got["data"], validate=True)).hexdigest() != got["sha256"]:
                        failures.append("digest of %s" % given["name"])
                if got["data"] != expected:
                    failures.append("%s: data %r, expected %r" % (given["name"], got["data"][:80], expected[:80]))
                if got["data"] and base64.b64encode(base64.b64decode(got["data"])).decode() != got["data"]:
                    failures.append("%s: not canonical" % given["name"])
                if "-" in got["data"] or "_" in got["data"]:
                    failures.append("%s: URL-safe alphabet" % given["name"])
            if len(filled) != len(imgs) or not any(g["data"].endswith("=") for g in filled):
                failures.append("no padded image among the filled ones")

        # The hydrated PNG and JPEG pass validation; spellings of the same bytes
        # that are not canonical Base64 do not, though a lenient decoder takes them.
        hydrated_ok = run("hydrate", database, [json.dumps(document([image(pictures[k], m, k)]))
                                                 for k, m in (("png", "image/png"), ("jpeg", "image/jpeg"),
                                                              ("png-large", "image/png"))])
        verdicts = validate(hydrated_ok)
        if verdicts != ["accepted"] * 3:
            failures.append("hydrated images: %r" % verdicts)
        canonical = base64.b64encode(pictures["png"]).decode()
        assert canonical.endswith("=")
        last = canonical.rstrip("=")[-1]
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        stray_bits = canonical.rstrip("=")[:-1] + alphabet[alphabet.index(last) | 1] + canonical[len(canonical.rstrip("=")):]
        safe_key = next(k for k in ("png-large", "jpeg") if set(base64.b64encode(pictures[k]).decode()) & set("+/"))
        variants = [
            ("png", "without padding", canonical.rstrip("=")),
            ("png", "with a line break", canonical[:8] + "\n" + canonical[8:]),
            ("png", "with a space", canonical[:8] + " " + canonical[8:]),
            ("png", "unused bits set", stray_bits),
            (safe_key, "URL-safe", base64.urlsafe_b64encode(pictures[safe_key]).decode()),
        ]
        texts = []
        for key, name, text in variants:
            assert text != base64.b64encode(pictures[key]).decode(), name
            lenient = binascii.a2b_base64(text.replace("-", "+").replace("_", "/") + "==")
            assert lenient == pictures[key] or name == "unused bits set", name
            mime = "image/jpeg" if key == "jpeg" else "image/png"
            texts.append((name, json.dumps(document([image(pictures[key], mime, "v", data=text)]))))
        for (name, _), verdict in zip(texts, validate([t for _, t in texts])):
            if verdict != "Image base64 invalide":
                failures.append("%s: %r" % (name, verdict))

        # 2,000,000 Base64 characters (1,500,000 bytes) pass; one quantum more does not.
        largest = b"\x89PNG\r\n\x1a\n" + os.urandom(1_500_000 - 8)
        above = largest + b"\0"
        sized = [json.dumps(document([image(b, "image/png", "big", data=base64.b64encode(b).decode())]))
                 for b in (largest, above)]
        assert len(base64.b64encode(largest)) == 2_000_000 and len(base64.b64encode(above)) == 2_000_004
        if validate(sized) != ["accepted", "Image trop volumineuse"]:
            failures.append("size cap: %r" % validate(sized))
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
