#!/usr/bin/python3
"""The NS1 request PDFs written by the program, read by the consumer tools.

Usage: check_pdf.py CORE_TESTS GLYPHS_JSON

Has Ns1PdfOutside.* of CORE_TESTS write portrait and landscape, draft and
final requests of 1, 20, 40 and 1000 lines, then checks each with qpdf --check,
pdfinfo (title and creator, version 1.3, page size, pages), pdffonts (CorvSans alone: CID TrueType, Identity-H, embedded, with
ToUnicode) and pdftotext (title, kind, section, traceability, the footer of
every page, é € — ’); then reads the embedded font with python3-fonttools
and compares its cmap and advances with every entry of GLYPHS_JSON.
"""
import io
import json
import os
import re
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

CORE_TESTS, GLYPHS = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command, binary=False):
    done = subprocess.run(command, capture_output=True, text=not binary)
    check(done.returncode == 0, f"{' '.join(command)}: {done.stderr[:300]}")
    return done.stdout


with tempfile.TemporaryDirectory() as out:
    subprocess.run([CORE_TESTS, "--gtest_filter=Ns1PdfOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, "CORVANTILE_NS1_PDF_OUT": out})
    names = sorted(os.listdir(out))
    check(len(names) == 16, f"files: {names}")
    page_counts = {}
    for name in names:
        path = os.path.join(out, name)
        orientation, kind, lines = name[:-4].split("-")
        check("No syntax or stream encoding errors" in run("qpdf", "--check", path), f"{name}: qpdf --check")
        info = dict(re.findall(r"^([^:]+):\s*(.*)$", run("pdfinfo", path), re.M))
        check(re.fullmatch(r"Demande de matériel NS1 · indice \d+", info.get("Title", "")), f"{name}: title {info.get('Title')}")
        check(info.get("Creator") == "Corvantile Studio", f"{name}: creator {info.get('Creator')}")
        check(info.get("PDF version") == "1.3", f"{name}: version {info.get('PDF version')}")
        size = "595 x 842 pts" if orientation == "portrait" else "842 x 595 pts"
        check(info.get("Page size", "").startswith(size), f"{name}: size {info.get('Page size')}")
        pages = int(info.get("Pages", "0"))
        page_counts[name] = pages
        fonts = run("pdffonts", path).splitlines()[2:]
        check(len(fonts) == 1, f"{name}: fonts {fonts}")
        for font in fonts:
            fields = font.split()
            check(fields[0] == "CorvSans" and fields[1:3] == ["CID", "TrueType"] and fields[3] == "Identity-H"
                  and fields[4] == "yes" and fields[6] == "yes", f"{name}: font {font}")
        text = run("pdftotext", "-layout", path, "-")
        check("Demande de matériel NS1" in text, f"{name}: title")
        check(("BROUILLON" if kind == "draft" else "DEMANDE INTERNE") in text, f"{name}: kind")
        check(("DEMANDE INTERNE" if kind == "draft" else "BROUILLON") not in text, f"{name}: other kind")
        # pdftotext writes the title's double spaces as one
        check(re.search(rf"MATÉRIELS DEMANDÉS +/ +{lines} ligne\(s\)", text), f"{name}: section title")
        check("Traçabilité et restrictions documentaires" in text, f"{name}: traceability")
        check(all(c in text for c in "é€—’"), f"{name}: é € — ’")
        for page in range(1, pages + 1):
            page_text = run("pdftotext", "-f", str(page), "-l", str(page), path, "-")
            check(f"Corvantile Studio | Révision 2 | {page}/{pages}" in page_text, f"{name}: footer of page {page}")
    check(3 in page_counts.values(), f"a three-page request among {page_counts}")
    check(all(page_counts[f"{o}-{k}-1000.pdf"] > page_counts[f"{o}-{k}-40.pdf"] > page_counts[f"{o}-{k}-1.pdf"] == 2
              for o in ("portrait", "landscape") for k in ("draft", "final")), f"pages {page_counts}")

    # The embedded font against the glyph table the PDF is written with.
    path = os.path.join(out, "portrait-final-1.pdf")
    objects = json.loads(run("qpdf", "--json", "--json-key=qpdf", path))["qpdf"][1]
    font_file = next(value["value"]["/FontFile2"] for value in objects.values()
                     if isinstance(value.get("value"), dict) and "/FontFile2" in value["value"])
    number = font_file.split()[0]
    data = run("qpdf", f"--show-object={number}", "--filtered-stream-data", path, binary=True)
    font = TTFont(io.BytesIO(data))
    cmap = font.getBestCmap()
    units = font["head"].unitsPerEm
    order = font.getGlyphOrder()
    metrics = font["hmtx"].metrics
    glyphs = json.load(open(GLYPHS, encoding="utf-8"))
    check(len(glyphs) == 668, f"{len(glyphs)} glyphs")
    for char, (gid, advance) in glyphs.items():
        name = cmap.get(ord(char))
        check(name is not None and order.index(name) == gid, f"U+{ord(char):04X}: glyph {name} for id {gid}")
        if name is not None:
            check(metrics[name][0] / units == advance, f"U+{ord(char):04X}: advance {metrics[name][0]} for {advance}")

for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
