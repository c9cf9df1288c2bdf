#!/usr/bin/python3
"""The ITE maintenance workbooks written by the program, read by other tools.

Usage: check_workbook.py CORE_TESTS SOFFICE XMLLINT

Has IteWorkbookOutside.* of CORE_TESTS write a filled one-zone workbook (20
further readings, a logo), a blank one and a three-zone one, then checks them
with python3's zipfile (entry order, deflate, 1980 dates, no placeholder
left), xmllint --noout on every XML part, Debian's python3-openpyxl (the
identification block, the readings of L, M and AF and their blue font, print
areas and the page break), the drawing's anchors (no picture or shape over a
band) and LibreOffice headless (converts each to PDF).
"""
import os
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

from openpyxl import load_workbook

CORE_TESTS, SOFFICE, XMLLINT = sys.argv[1:4]
TEMPLATE_ORDER = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                  "xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels", "xl/styles.xml",
                  "xl/theme/theme1.xml", "xl/drawings/drawing4.xml", "xl/drawings/_rels/drawing4.xml.rels",
                  "xl/media/image1.jpeg", "xl/media/image4.png", "xl/media/image5.png", "xl/media/logo.png"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def package(path, order):
    with zipfile.ZipFile(path) as z:
        check(z.testzip() is None, f"{path}: CRC")
        infos = z.infolist()
        check([i.filename for i in infos] == order, f"{path}: entry order {[i.filename for i in infos]}")
        for info in infos:
            check(info.compress_type == zipfile.ZIP_DEFLATED, f"{info.filename}: not deflated")
            check(info.date_time == (1980, 1, 1, 0, 0, 0), f"{info.filename}: dated {info.date_time}")
            data = z.read(info)
            if info.filename.endswith((".xml", ".rels")):
                check(b"@@CV_" not in data, f"{info.filename}: placeholder left")
                lint = subprocess.run([XMLLINT, "--noout", "-"], input=data, capture_output=True)
                check(lint.returncode == 0, f"{path} {info.filename}: xmllint {lint.stderr[:300]!r}")


with tempfile.TemporaryDirectory() as out:
    subprocess.run([CORE_TESTS, "--gtest_filter=IteWorkbookOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env={**os.environ, "CORVANTILE_ITE_WORKBOOK_OUT": out})
    zone, blank, collection = (os.path.join(out, n) for n in ("zone.xlsx", "blank.xlsx", "collection.xlsx"))
    package(zone, TEMPLATE_ORDER + ["xl/media/logo.jpeg"])
    package(blank, TEMPLATE_ORDER)
    with zipfile.ZipFile(collection) as z:
        names = [i.filename for i in z.infolist()]
    check(names == sorted(names, key=lambda n: n.encode()), "collection: entries not in byte order")
    package(collection, names)

    wb = load_workbook(zone)
    ws = wb["Fiche ITE"]
    expected = {"A8": "Z12", "J8": "", "P8": "Poste 12", "Z8": "Ligne 830000", "I10": "12+000", "P10": "12+800",
                "X10": "1,5KV", "AG10": "F2", "A12": "19", "T12": "Birail / Ligne", "L65": "A. Martin",
                "L69": "R&D <ok>", "L82": "X", "L104": "70", "L110": "S", "L116": "05/03/2026",
                "M65": "Agent 1", "AF65": "Agent 20", "M104": "60", "AF104": "79", "M116": "01/04/2026",
                "AF116": "20/04/2026"}
    for ref, value in expected.items():
        check(ws[ref].value == value, f"{ref}: {ws[ref].value!r}, expected {value!r}")
    check(str(ws["A10"].value).endswith(" m"), f"A10: {ws['A10'].value!r}")
    for ref in ("M65", "AF65", "M116", "AF104"):
        colour = ws[ref].font.color.rgb if ws[ref].font.color is not None else None
        check(colour == "FF2E75B6", f"{ref}: font colour {colour!r}")
    check(ws["L65"].font.color is None or ws["L65"].font.color.rgb != "FF2E75B6", "L65 is blue")
    areas = ["$A$3:$AO$63", "$A$65:$AO$119"]
    check(wb.defined_names.get("_xlnm.Print_Area") is None and ws.print_area == areas, f"print area {ws.print_area}")
    check([b.id for b in ws.row_breaks.brk] == [64], "page break after row 64")
    check(ws.page_setup.paperSize in ("9", 9) and ws.page_setup.orientation == "portrait", "A4 portrait")

    # No picture and no drawn shape (filled or outlined; bare text boxes aside) covers a band (the section
    # titles), as LibreOffice lays them out: rows of the sheet's own heights, a one-cell anchor's extent from
    # its cell.
    bands = {"IDENTIFICATION", "RÉCEPTEUR", "ÉQUIPEMENTS INTERMÉDIAIRES", "CÂBLAGE ET STABILISATION",
             "BET – BORNIER ET PONTS", "RUTA – BORNIER ET PONTS"}
    band_rows = sorted({cell.row for row in ws.iter_rows(max_row=63) for cell in row if cell.value in bands})
    check(len(band_rows) == 6, f"band rows {band_rows}")
    row_emu = [12700 * (ws.row_dimensions[r].height or 15) for r in range(1, 120)]
    top = lambda row, offset: sum(row_emu[:row]) + offset  # noqa: E731 (row from 0, as anchors count)
    with zipfile.ZipFile(zone) as z:
        drawing = ElementTree.fromstring(z.read("xl/drawings/drawing4.xml"))
    spread = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
    main = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
    drawn = [anchor for anchor in drawing
             if anchor.find(f"{spread}pic") is not None or anchor.find(f".//{spread}spPr/{main}solidFill") is not None
             or anchor.find(f".//{spread}spPr/{main}ln/{main}solidFill") is not None]
    covered = []
    for anchor in drawn:
        start = anchor.find(f"{spread}from")
        y0 = top(int(start.find(f"{spread}row").text), int(start.find(f"{spread}rowOff").text))
        end = anchor.find(f"{spread}to")
        y1 = (top(int(end.find(f"{spread}row").text), int(end.find(f"{spread}rowOff").text)) if end is not None
              else y0 + int(anchor.find(f"{spread}ext").get("cy")))
        name = next(e.get("name") for e in anchor.iter() if e.get("name"))
        for band in band_rows:
            if y0 < top(band, 0) and y1 > top(band - 1, 0):
                covered.append(f"{name} over row {band}")
    check(not covered, f"the drawing covers bands: {covered}")
    check(len(drawn) > 30, f"{len(drawn)} pictures and shapes read")

    wb = load_workbook(collection)
    check(wb.sheetnames == ["001 - Z12", "002 - ABC", "003 - Zone"], f"sheets {wb.sheetnames}")
    check(wb["002 - ABC"]["A8"].value == "A/B:C", "second zone's A8")
    check(wb["003 - Zone"].print_area == areas, "third print area")

    profile = os.path.join(out, "lo-profile")
    for book in (zone, blank, collection):
        run = subprocess.run([SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                              "--outdir", out, book], capture_output=True, text=True, timeout=240)
        pdf = book[:-5] + ".pdf"
        check(run.returncode == 0 and os.path.exists(pdf) and os.path.getsize(pdf) > 1000,
              f"LibreOffice {os.path.basename(book)}: {run.returncode} {run.stderr[:300]}")
    if os.environ.get("CORVANTILE_ITE_WORKBOOK_KEEP"):
        import shutil
        shutil.copytree(out, os.environ["CORVANTILE_ITE_WORKBOOK_KEEP"], dirs_exist_ok=True)

for failure in failures:
    print("FAIL:", failure)
print("workbook checks:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
