#!/usr/bin/python3
"""The « Suivi FA » workbook, read from outside.

Usage: check_suivi_fa.py CORE_TESTS ZIPINFO XMLLINT SOFFICE

Runs CORE_TESTS (SuiviFaOutside.Export), which exports a project's sheets
to export.xlsx; zipinfo lists its six entries in order, deflated and dated
1980-01-01 00:00:00; xmllint --noout reads every part; openpyxl loads it
(headers, widths, the pane at A2, the filter, the number cells) and saves it
again (inline strings with character references, "/xl/..." targets);
LibreOffice headless converts it to CSV and saves a copy (shared strings). SuiviFaOutside.Import then reads each file: the
copies give the rows of the export, and each imports every sheet into an
empty project.
"""
import csv
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import warnings

import openpyxl

# Our styles part has no named cell style, which openpyxl mentions.
warnings.filterwarnings("ignore", message="Workbook contains no default style")

CORE_TESTS, ZIPINFO, XMLLINT, SOFFICE = sys.argv[1:5]
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def core_tests(folder, test, **environment):
    env = dict(os.environ, CORVANTILE_SUIVI_FA_OUTSIDE_DIR=folder, **environment)
    run = subprocess.run([CORE_TESTS, f"--gtest_filter=SuiviFaOutside.{test}"], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"core_tests {test} failed:\n{run.stdout[-4000:]}\n{run.stderr[-2000:]}")


PARTS = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
         "xl/worksheets/sheet1.xml"]
WIDTHS = {"A": 8, "B": 12, "E": 24, "K": 60, "L": 40, "W": 50, "AA": 14}


def check_package(path):
    listing = subprocess.run([ZIPINFO, "-T", "-s", path], capture_output=True, text=True, check=True).stdout
    entries = [line.split() for line in listing.splitlines() if line[:1] in "-d" and len(line.split()) >= 8]
    expect([entry[-1] for entry in entries] == PARTS, f"zipinfo entries {[entry[-1] for entry in entries]}")
    expect([int(entry[3]) for entry in entries][:5] == [679, 295, 505, 423, 1095], "sizes of the fixed parts")
    expect(all(entry[5] == "defN" for entry in entries), "every entry deflated")
    expect(all(entry[6] == "19800101.000000" for entry in entries), f"dates {[entry[6] for entry in entries]}")
    expect(all(not entry[-1].endswith("/") for entry in entries), "no directory entries")
    with zipfile.ZipFile(path) as package:
        expect(package.comment == b"", "no archive comment")
        with tempfile.TemporaryDirectory() as parts:
            for name in PARTS:
                target = package.extract(name, parts)
                lint = subprocess.run([XMLLINT, "--noout", target], capture_output=True, text=True)
                expect(lint.returncode == 0, f"xmllint {name}: {lint.stderr}")


def check_openpyxl(path, resaved, header, rows):
    book = openpyxl.load_workbook(path)
    expect(book.sheetnames == ["Suivi FA"], f"sheets {book.sheetnames}")
    sheet = book["Suivi FA"]
    expect([cell.value for cell in sheet[1]] == header, f"headers {[cell.value for cell in sheet[1]]}")
    expect(sheet[1][2].value == "Poste\nCentre" and sheet[1][18].value.startswith("\n"), "line feeds of the headers")
    for letter, width in WIDTHS.items():
        expect(sheet.column_dimensions[letter].width == width, f"width of {letter}: {sheet.column_dimensions[letter].width}")
    expect(sheet.freeze_panes == "A2", f"pane {sheet.freeze_panes}")
    expect(sheet.auto_filter.ref == f"A1:AA{rows}", f"filter {sheet.auto_filter.ref}")
    expect(sheet.max_row == rows, f"{sheet.max_row} rows")
    expect(sheet["A2"].data_type == "n" and sheet["A2"].value == 1, f"A2 {sheet['A2'].value!r}")
    expect(sheet["A4"].value == 40, f"A4 {sheet['A4'].value!r}")
    expect(sheet["O3"].data_type == "s" and sheet["O3"].value == "05/03/2024", f"O3 {sheet['O3'].value!r}")
    expect(sheet["J1"].value == "Reprise Alpha & Fils", f"J1 {sheet['J1'].value!r}")
    expect(sheet["A1"].font.b and sheet["A1"].fill.fgColor.rgb == "FF0B7A75", "header style")
    # openpyxl writes every text inline, non-ASCII letters as character
    # references, and its targets from the root.
    book.save(resaved)
    with zipfile.ZipFile(resaved) as package:
        relationships = package.read("xl/_rels/workbook.xml.rels").decode()
        expect('Target="/xl/' in relationships, f"openpyxl's targets {relationships}")
        expect("&#233;" in package.read("xl/worksheets/sheet1.xml").decode(), "openpyxl's character references")


def check_libreoffice(folder, path, header):
    with tempfile.TemporaryDirectory() as profile:
        for target, out in (("csv:Text - txt - csv (StarCalc):44,34,76", "csv"),
                            ('xlsx:Calc MS Excel 2007 XML', "lo")):
            os.makedirs(os.path.join(folder, out), exist_ok=True)
            run = subprocess.run([SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                                  target, "--outdir", os.path.join(folder, out), path],
                                 capture_output=True, text=True, timeout=300)
            expect(run.returncode == 0, f"soffice {out}: {run.stderr}")
    with zipfile.ZipFile(os.path.join(folder, "lo", "export.xlsx")) as package:
        expect("xl/sharedStrings.xml" in package.namelist(), f"LibreOffice's parts {package.namelist()}")
    with open(os.path.join(folder, "csv", "export.csv"), newline="", encoding="utf-8") as text:
        table = list(csv.reader(text))
    expect(table[:1] == [header], f"CSV header {table[:1]}")
    expect(len(table) == 4 and table[1][0] == "1" and table[1][11] == "Signal éteint <carré 12>", f"CSV rows {table}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        core_tests(folder, "Export")
        export = os.path.join(folder, "export.xlsx")
        check_package(export)
        with zipfile.ZipFile(export) as package:
            sheet = package.read("xl/worksheets/sheet1.xml").decode()
        expect('<autoFilter ref="A1:AA4"/>' in sheet, "the filter of three sheets")
        core_tests(folder, "Import", CORVANTILE_SUIVI_FA_FILES="export.xlsx")
        with open(export + ".json") as report:
            exported = json.load(report)
        header = exported["rows"][0]
        check_openpyxl(export, os.path.join(folder, "resaved.xlsx"), header, 4)
        check_libreoffice(folder, export, header)
        copies = ["resaved.xlsx", os.path.join("lo", "export.xlsx")]
        core_tests(folder, "Import", CORVANTILE_SUIVI_FA_FILES=",".join(copies))
        counts = {"imported": 3, "skipped": 0, "invalid": 0}
        expect(exported["summary"] == counts, f"export imported: {exported['summary']}")
        for copy in copies:
            with open(os.path.join(folder, copy) + ".json") as report:
                read = json.load(report)
            # Cells left empty may not be written again: compare padded rows.
            width = max(len(row) for row in exported["rows"])
            padded = [row + [""] * (width - len(row)) for row in read["rows"]]
            expect(padded == exported["rows"], f"{copy}: rows {read['rows']}")
            expect(read["summary"] == counts, f"{copy} imported: {read['summary']}")
    if failures:
        sys.exit("\n".join(failures))
    print("Suivi FA workbook read by zipinfo, xmllint, openpyxl and LibreOffice")


main()
