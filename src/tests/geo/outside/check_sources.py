#!/usr/bin/env python3
"""Geo sources from outside, through the real browser host on a scratch data
directory (local mode, a plain database):

- python3 makes the inputs: a workbook by openpyxl holding a PIL picture, a
  PDF and a PNG written by hand, a JPEG by PIL; archives by zipfile with
  5,000 and 5,001 entries, a sheet with a document type, a picture named
  "xl/media/image1.PNG" and two parts whose declared sizes are forged;
- each file is imported with geo_import, its hash compared with hashlib's,
  its bytes read back with geo_source (the raw binary answer) compared with
  the file by cmp; a second import of a file answers the same row;
- every part geo_xlsx answers is compared with what zipfile reads (text, or
  base64 of a picture), and the skipped parts are absent;
- sqlite3 counts the rows of geo_sources per (project, hash, kind);
- a PDF and an SVG are exported with geo_export and compared byte for byte
  with what was sent; qpdf checks the PDF and pdftotext reads its text.

Usage: check_sources.py PROGRAM SQLITE3 QPDF PDFTOTEXT
"""

import base64
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import check, failures  # noqa: E402
from geo_outside import Studio, pdf_of, sqlite_rows  # noqa: E402

import openpyxl  # noqa: E402
from openpyxl.drawing.image import Image as SheetImage  # noqa: E402
from PIL import Image  # noqa: E402

KEPT_SUFFIXES = (".xml", ".rels", ".png", ".jpeg", ".jpg")


def png_bytes(width=3, height=2):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([200, 30, 30] * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pdf_bytes(text):
    stream = f"BT /F1 18 Tf 72 720 Td ({text}) Tj ET".encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
               b"/Contents 5 0 R >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"]
    return pdf_of(objects)


def openpyxl_workbook(picture_path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Voies"
    sheet.append(["Voie", "PK début", "PK fin"])
    sheet.append(["V1", "12+300", "14+020"])
    sheet.append(["V2", "12+310", "13+990"])
    sheet.add_image(SheetImage(picture_path), "E2")
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def archive(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in entries:
            package.writestr(name, data)
    return out.getvalue()


def forged(package, declared):
    """The package with each central record's declared size set to `declared`."""
    data = bytearray(package)
    at = data.find(b"PK\x01\x02")
    while at != -1:
        data[at + 24:at + 28] = struct.pack("<I", declared)
        at = data.find(b"PK\x01\x02", at + 46)
    return bytes(data)


def kept_by_zipfile(package):
    expected = {}
    with zipfile.ZipFile(io.BytesIO(package)) as book:
        for name in book.namelist():
            if len(name.encode()) > 3 and name.startswith("xl/") and name.endswith(KEPT_SUFFIXES):
                data = book.read(name)
                picture = name.endswith((".png", ".jpeg", ".jpg"))
                expected[name] = base64.b64encode(data).decode() if picture else data.decode("utf-8")
    return expected


def imports(studio, project, scratch):
    picture = os.path.join(scratch, "repere.png")
    Image.new("RGB", (16, 8), (10, 120, 200)).save(picture)
    photo = io.BytesIO()
    Image.new("RGB", (8, 8), (200, 200, 40)).save(photo, "JPEG")
    files = {"PLAN.PDF": pdf_bytes("Plan de voies"), "vue.png": png_bytes(), "photo.jpeg": photo.getvalue(),
             "voies.xlsx": openpyxl_workbook(picture)}
    sources = {}
    for name, data in files.items():
        path = os.path.join(scratch, name)
        with open(path, "wb") as out:
            out.write(data)
        source = studio.value("geo_import", {"projectId": project, "path": path})
        kind = name.rsplit(".", 1)[1].lower()
        check(source == {"id": source["id"], "name": name, "hash": hashlib.sha256(data).hexdigest(), "kind": kind,
                         "size": len(data)}, f"{name} is imported as {kind} with hashlib's digest: {source}")
        returned = os.path.join(scratch, name + ".lu")
        with open(returned, "wb") as out:
            out.write(studio.raw("geo_source", {"projectId": project, "id": source["id"],
                                                "expectedSha": source["hash"]}))
        check(subprocess.run(["cmp", path, returned]).returncode == 0, f"geo_source answers the bytes of {name}")
        sources[name] = source
    again = studio.value("geo_import", {"projectId": project, "path": os.path.join(scratch, "PLAN.PDF")})
    check(again["id"] == sources["PLAN.PDF"]["id"], "a second import of the PDF answers the same row")
    check(studio.refusal("geo_source", {"projectId": project, "id": sources["PLAN.PDF"]["id"],
                                        "expectedSha": sources["PLAN.PDF"]["hash"].upper()})
          == "L’intégrité de la source ne peut pas être confirmée.", "a digest in upper case is refused")
    parts = studio.value("geo_xlsx", {"projectId": project, "id": sources["voies.xlsx"]["id"],
                                      "expectedSha": sources["voies.xlsx"]["hash"]})
    expected = kept_by_zipfile(files["voies.xlsx"])
    check(any(name.startswith("xl/media/") for name in expected), "openpyxl's workbook holds its picture")
    check(parts == expected, f"geo_xlsx answers the parts zipfile reads: {sorted(parts)} / {sorted(expected)}")
    return files, sources


def hostile_workbooks(studio, project, scratch):
    sheet = b"<worksheet><sheetData/></worksheet>"
    cases = [
        ("cinq-mille.xlsx", archive([(f"xl/m{i}.bin", b"") for i in range(4_999)] + [("xl/workbook.xml", sheet)]),
         None),
        ("cinq-mille-un.xlsx", archive([(f"xl/m{i}.bin", b"") for i in range(5_001)]),
         "Trop d’entrées dans ce classeur."),
        ("doctype.xlsx", archive([("xl/workbook.xml", sheet),
                                  ("xl/worksheets/sheet1.xml", b"<!DOCTYPE w><worksheet/>")]),
         "Entités XML non autorisées."),
        ("majuscules.xlsx", archive([("xl/workbook.xml", sheet), ("xl/media/image1.PNG", png_bytes())]), None),
        ("forge.xlsx", forged(archive([("xl/a.xml", sheet), ("xl/b.xml", sheet)]), 45_000_000),
         "Classeur décompressé trop volumineux."),
        ("menteur.xlsx", forged(archive([("xl/a.xml", sheet)]), 5), "Classeur incomplet."),
    ]
    for name, data, refusal in cases:
        path = os.path.join(scratch, name)
        with open(path, "wb") as out:
            out.write(data)
        source = studio.value("geo_import", {"projectId": project, "path": path})
        arguments = {"projectId": project, "id": source["id"], "expectedSha": hashlib.sha256(data).hexdigest()}
        if refusal:
            check(studio.refusal("geo_xlsx", arguments) == refusal, f"{name} is refused with « {refusal} »")
            continue
        parts = studio.value("geo_xlsx", arguments)
        check(parts == kept_by_zipfile(data) and "xl/media/image1.PNG" not in parts,
              f"{name} answers its kept parts only: {sorted(parts)[:5]}")


def exports(studio, project, scratch, qpdf, pdftotext):
    pdf = pdf_bytes("Situation geographique")
    svg = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>Voie 1 — PK 12+300</text></svg>'
    for name, data in (("situation-geographique.pdf", pdf), ("situation-geographique.svg", svg.encode())):
        path = os.path.join(scratch, name)
        check(studio.value("geo_export", {"projectId": project, "path": path, "bytes": list(data)}) is None,
              f"{name} is exported")
        with open(path, "rb") as written:
            check(written.read() == data, f"{name} holds the bytes sent")
    check(subprocess.run([qpdf, "--check", os.path.join(scratch, "situation-geographique.pdf")],
                         stdout=subprocess.DEVNULL).returncode == 0, "qpdf checks the exported PDF")
    check(studio.refusal("geo_export", {"projectId": project, "path": os.path.join(scratch, "x.PDF"),
                                        "bytes": list(pdf)}) == "Export PDF ou SVG invalide.",
          "an upper-case extension is refused")
    text = subprocess.run([pdftotext, os.path.join(scratch, "situation-geographique.pdf"), "-"],
                          stdout=subprocess.PIPE, text=True, check=True).stdout
    check("Situation geographique" in text, f"pdftotext reads the exported PDF: {text.strip()!r}")


def main():
    program, sqlite3, qpdf, pdftotext = sys.argv[1:5]
    studio = Studio(program)
    try:
        project = studio.signed_in_project()
        with tempfile.TemporaryDirectory() as scratch:
            files, sources = imports(studio, project, scratch)
            hostile_workbooks(studio, project, scratch)
            exports(studio, project, scratch, qpdf, pdftotext)
        database = os.path.join(studio.host.data, "corvantile.sqlite")
        groups = sqlite_rows(sqlite3, database, "SELECT project_id,sha256,kind,count(*) AS n FROM geo_sources "
                                                "GROUP BY project_id,sha256,kind")
        check(all(group["n"] == 1 and group["project_id"] == project for group in groups) and len(groups) == 10,
              f"one row per (project, hash, kind): {len(groups)} groups")
        stored = sqlite_rows(sqlite3, database, f"SELECT hex(bytes) AS bytes FROM geo_sources WHERE "
                                                f"id='{sources['vue.png']['id']}'")
        check(bytes.fromhex(stored[0]["bytes"]) == files["vue.png"], "the row holds the PNG's bytes")
    finally:
        studio.host.stop()
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
