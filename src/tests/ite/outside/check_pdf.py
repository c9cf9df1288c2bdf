#!/usr/bin/python3
"""The ITE maintenance PDFs written by the program, read by the consumer tools.

Usage: check_pdf.py CORE_TESTS [IMAGES_DIR]

Has ItePdfOutside.* of CORE_TESTS write a one-zone sheet (20 further readings,
a JPEG logo made here by python3-PIL), a two-zone collection and their merge,
then checks them with qpdf --check, pdfinfo (title and creator, pages, A4,
version), pdffonts (CorvSans alone, embedded, Identity-H, with ToUnicode),
pdftotext (each heading of a first page once; -layout: the zone, the line,
the readings, the annex) and pdftoppm (both pages drawn;
kept in IMAGES_DIR when given, to be looked at).
"""
import json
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
    for name, fields, title in ((zone, zone_info, "Fiche de maintenance ITE · zone Z12"),
                                (collection, collection_info, "Fiches de maintenance ITE · 2 zones"),
                                (merged, merged_info, "Fiche de maintenance ITE · zone Z12")):
        check(fields.get("Title") == title and fields.get("Creator") == "Corvantile Studio",
              f"{name}: title {fields.get('Title')!r}, creator {fields.get('Creator')!r}")
    check(collection_info["Pages"] == "5", f"collection: {collection_info['Pages']} pages")
    check(merged_info["Pages"] == "8", f"merged: {merged_info['Pages']} pages")
    check(merged_info["PDF version"] == "1.5", f"merged: version {merged_info['PDF version']}")

    first = run("pdftotext", "-f", "1", "-l", "1", zone, "-")
    for words in ("Z12", "830000", "Poste 12", "ZONE", "POSTE – CENTRE", "SHUNT D'ESSAI:", "10A", "6,3A"):
        check(words in first, f"zone page 1: no {words!r}")
    # Each text of a first page once in the text layer, whatever the header band draws again; the small
    # logo of the template's own, with its department lines, only where no logo is given.
    for name, page, department in ((zone, 1, 0), (collection, 1, 1), (collection, 3, 1)):
        text = run("pdftotext", "-f", str(page), "-l", str(page), name, "-")
        for words, times in (("FICHE DE MAINTENANCE DE CIRCUIT DE VOIE ITE", 1),
                             ("ÉQUIPÉ D'UN RÉCEPTEUR UNIVERSEL N.S1-RUTA", 1), ("SIGNALISATION", department),
                             ("LONGUEUR", 1), ("TYPE D’ÉLECTRIFICATION", 1)):
            check(text.count(words) == times, f"{name} page {page}: {words!r} {text.count(words)} times, not {times}")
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

    # Each focus frame holds blue, red or black ink: it falls on the printed value.
    with open(os.path.join(out, "frames.json")) as f:
        frames = json.load(f)
    pages = {}
    for target, boxes in frames.items():
        check(len(boxes) > 0, f"focus {target}: no box")
        for page, x, y, w, h in boxes:
            if page not in pages:
                run("pdftoppm", "-r", "100", "-png", "-f", str(int(page) + 1), "-l", str(int(page) + 1), "-singlefile",
                    zone, os.path.join(out, f"frame-{int(page)}"))
                pages[page] = Image.open(os.path.join(out, f"frame-{int(page)}.png")).convert("RGB")
            picture = pages[page]
            area = picture.crop((int(x * picture.width), int(y * picture.height), int((x + w) * picture.width),
                                 int((y + h) * picture.height)))
            inked = sum(1 for r, g, b in area.getdata() if (b > 120 and r < 120) or (r > 150 and g < 90) or r + g + b < 200)
            check(inked > 4, f"focus {target}: box {[page, x, y, w, h]} holds no printed value")
            ImageDraw.Draw(picture).rectangle((x * picture.width, y * picture.height, (x + w) * picture.width,
                                               (y + h) * picture.height), outline=(230, 120, 0), width=2)
    for page, picture in pages.items():
        picture.save(os.path.join(pictures, f"frames-{int(page) + 1}.png"))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ITE maintenance PDFs: qpdf, pdfinfo, pdffonts, pdftotext and pdftoppm agree")
