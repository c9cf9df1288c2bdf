#!/usr/bin/python3
"""The ITE maintenance PDFs written by the program, read by the consumer tools.

Usage: check_pdf.py CORE_TESTS [IMAGES_DIR]

Has ItePdfOutside.* of CORE_TESTS write a one-zone sheet (20 further readings,
a JPEG logo made here by python3-PIL), a two-zone collection and their merge,
then checks them with qpdf --check, pdfinfo (pages, A4, version), pdffonts
(CorvSans alone, embedded, Identity-H, with ToUnicode), pdftotext -layout
(the zone, the line, the readings, the annex) and pdftoppm (both pages drawn;
kept in IMAGES_DIR when given, to be looked at).
"""
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

CORE_TESTS = sys.argv[1]
IMAGES = sys.argv[2] if len(sys.argv) > 2 else None
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    check(done.returncode == 0, f"{' '.join(command)}: {done.stderr[:300]}")
    return done.stdout


def info(path):
    return dict(re.findall(r"^([^:]+):\s*(.*)$", run("pdfinfo", path), re.M))


with tempfile.TemporaryDirectory() as out:
    logo = os.path.join(out, "logo.jpg")
    picture = Image.new("RGB", (240, 80), (30, 90, 160))
    ImageDraw.Draw(picture).rectangle((20, 20, 220, 60), fill=(250, 200, 40))
    picture.save(logo, "JPEG", quality=92)
    subprocess.run([CORE_TESTS, "--gtest_filter=ItePdfOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, "CORVANTILE_ITE_PDF_OUT": out, "CORVANTILE_ITE_PDF_LOGO": logo})
    zone, collection, merged = (os.path.join(out, n) for n in ("zone.pdf", "collection.pdf", "merged.pdf"))
    for path in (zone, collection, merged):
        check("No syntax or stream encoding errors" in run("qpdf", "--check", path), f"{path}: qpdf --check")
        fonts = run("pdffonts", path).splitlines()[2:]
        check(len(fonts) >= 1 and all(f.split()[0] == "CorvSans" for f in fonts), f"{path}: fonts {fonts}")
        for font in fonts:
            fields = font.split()
            check(fields[1:3] == ["CID", "TrueType"] and fields[3] == "Identity-H" and fields[4:7] == ["yes", "no", "yes"],
                  f"{path}: font {font}")
    zone_info, collection_info, merged_info = info(zone), info(collection), info(merged)
    check(zone_info["Pages"] == "3", f"zone: {zone_info['Pages']} pages, wanted 2 and one annex")
    check(zone_info["PDF version"] == "1.3", f"zone: version {zone_info['PDF version']}")
    check("(A4)" in zone_info["Page size"], f"zone: {zone_info['Page size']}")
    check(zone_info["Title"] == "maintenance-pdf-markers", "zone: title")
    check(collection_info["Pages"] == "5", f"collection: {collection_info['Pages']} pages")
    check(merged_info["Pages"] == "8", f"merged: {merged_info['Pages']} pages")
    check(merged_info["PDF version"] == "1.5", f"merged: version {merged_info['PDF version']}")

    first = run("pdftotext", "-f", "1", "-l", "1", zone, "-")
    for words in ("Z12", "830000", "Poste 12", "ZONE", "POSTE – CENTRE", "SHUNT D'ESSAI:", "10A", "6,3A"):
        check(words in first, f"zone page 1: no {words!r}")
    readings = run("pdftotext", "-f", "2", "-l", "2", zone, "-")
    for words in ("AM", "BN", "05/03/2026", "12", "30"):
        check(words in readings, f"zone page 2: no {words!r}")
    annex = run("pdftotext", "-layout", "-f", "3", "-l", "3", zone, "-")
    check("Annexe · zone 1 · 1" in annex and "Cellule L69 : Joint isolant remplacé" in annex, f"annex: {annex[:300]}")

    pictures = IMAGES or out
    os.makedirs(pictures, exist_ok=True)
    run("pdftoppm", "-r", "60", "-png", zone, os.path.join(pictures, "zone"))
    for name in sorted(os.listdir(pictures)):
        if name.startswith("zone") and name.endswith(".png"):
            with Image.open(os.path.join(pictures, name)) as page:
                colours = page.convert("RGB").getcolors(1 << 20)
                check(colours is not None and len(colours) > 20, f"{name}: almost blank")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ITE maintenance PDFs: qpdf, pdfinfo, pdffonts, pdftotext and pdftoppm agree")
