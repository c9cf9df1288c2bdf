#!/usr/bin/python3
"""The ITE exports read back by the consumer tools.

Usage: check_exports.py CORE_TESTS SQLITE3

CORE_TESTS (IteExportsOutside.*) exports a project of three zones as a
workbook and as a PDF and writes one workbook copy of a zone. Debian's
python3-openpyxl opens the workbook: one worksheet per zone, in title order,
each holding its zone's name; qpdf --check passes on the PDF and pdfinfo
counts two pages a zone; sqlite3 finds the audit rows; the copy under
exports/ite is 0600 and opens in openpyxl.
"""
import glob
import os
import re
import stat
import subprocess
import sys
import tempfile

import openpyxl

CORE_TESTS, SQLITE3 = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    check(done.returncode == 0, f"{' '.join(command)}: {done.returncode} {done.stderr[:300]}")
    return done.stdout


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([CORE_TESTS, "--gtest_filter=IteExportsOutside.*"], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, CORVANTILE_ITE_EXPORTS_DIR=folder))
    book = openpyxl.load_workbook(os.path.join(folder, "project.xlsx"))
    check(len(book.worksheets) == 3, f"worksheets: {book.sheetnames}")
    for sheet, zone in zip(book.worksheets, ("Z1", "Z2", "Z3")):
        texts = {str(cell.value) for row in sheet.iter_rows() for cell in row if cell.value is not None}
        check(zone in texts, f"worksheet {sheet.title} lacks its zone {zone}")
    pdf = os.path.join(folder, "project.pdf")
    run("qpdf", "--check", pdf)
    pages = re.search(r"^Pages:\s*(\d+)$", run("pdfinfo", pdf), re.M)
    check(pages is not None and pages.group(1) == "6", f"pages: {pages and pages.group(1)}")
    copies = glob.glob(os.path.join(folder, "exports", "ite", "Fiche-ITE-*.xlsx"))
    check(len(copies) == 1, f"copies: {copies}")
    for path in copies:
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, f"mode of {path}: {oct(os.stat(path).st_mode)}")
        check(len(openpyxl.load_workbook(path).worksheets) == 1, "the copy's worksheets")
    done = subprocess.run([SQLITE3, os.path.join(folder, "exports.sqlite"),
                           "SELECT action||' '||entity_type FROM audit_events WHERE action LIKE 'ite_%_exported' "
                           "ORDER BY rowid"], capture_output=True, text=True)
    check(done.stdout.split("\n")[:-1] == ["ite_file_exported project"] * 2 + ["ite_maintenance_exported project"],
          f"audit rows: {done.stdout!r}")

for failure in failures:
    print("FAIL", failure)
if failures:
    sys.exit(1)
print("ITE exports read back by openpyxl, qpdf, pdfinfo, sqlite3 and stat as expected")
