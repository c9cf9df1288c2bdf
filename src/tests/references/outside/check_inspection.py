#!/usr/bin/python3
"""PDFs made by qpdf, inspected by the program's inspect_reference_pdf.

Usage: check_inspection.py CORE_TESTS QPDF PDFINFO

qpdf writes, from one hand-made page: 1 and 10,000 pages, 40-bit RC4 with an
empty open password (the "/Length 40" dictionary), 128-bit RC4 with an empty
open password, a file that needs an open password, and 10,001 pages.
CORE_TESTS (InspectionOutside.*) inspects every .pdf of the folder as an
administrator and writes "name|answer" lines to results.txt. The accepted
files must give pdfinfo's page count and their byte size, the others the
acceptance check's refusal.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "testing"))
from pdf_fixtures import one_page_pdf  # noqa: E402

CORE_TESTS, QPDF, PDFINFO = sys.argv[1:4]
PASSWORD = "PDF protégé par un mot de passe de lecture : fournissez une copie accessible autorisée."
PAGES = "Nombre de pages PDF invalide."
failures = []


def seed(path):
    with open(path, "wb") as stream:
        stream.write(one_page_pdf())


def qpdf(*args):
    result = subprocess.run([QPDF, *args], capture_output=True)
    if result.returncode not in (0, 3):
        sys.exit("qpdf %s: %s" % (" ".join(args), result.stderr.decode()))


with tempfile.TemporaryDirectory() as folder:
    page = os.path.join(folder, "page.src")
    seed(page)

    def made(name, *args):
        qpdf(*args, os.path.join(folder, name + ".pdf"))

    made("one", page)
    made("ten-thousand", "--empty", "--pages", page, ",".join(["1"] * 10000), "--")
    made("too-many", "--empty", "--pages", page, ",".join(["1"] * 10001), "--")
    made("rc4-40", "--allow-weak-crypto", "--encrypt", "", "owner", "40", "--", page)
    made("rc4-128", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--", page)
    made("open-password", "--allow-weak-crypto", "--encrypt", "secret", "owner", "128", "--", page)
    with open(os.path.join(folder, "rc4-40.pdf"), "rb") as stream:
        if not re.search(rb"/Length\s*40(?!\d)", stream.read()):
            failures.append("the 40-bit fixture has no /Length 40")

    run = subprocess.run([CORE_TESTS, "--gtest_filter=InspectionOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_INSPECTION_DIR=folder))
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "results.txt"), encoding="utf-8") as stream:
        answers = dict(line.rstrip("\n").split("|", 1) for line in stream)

    def pdfinfo_pages(name):
        out = subprocess.run([PDFINFO, os.path.join(folder, name)], capture_output=True, text=True).stdout
        found = re.search(r"^Pages:\s+(\d+)", out, re.M)
        return int(found.group(1)) if found else None

    for name in ["one.pdf", "ten-thousand.pdf", "rc4-40.pdf", "rc4-128.pdf"]:
        answer = json.loads(answers.get(name, "null") or "null")
        expected = {"pages": pdfinfo_pages(name), "size": os.path.getsize(os.path.join(folder, name))}
        if answer != expected:
            failures.append("%s: %s, expected %s" % (name, answer, expected))
    for name, message in [("too-many.pdf", PAGES), ("open-password.pdf", PASSWORD)]:
        if answers.get(name) != message:
            failures.append("%s: %s, expected %s" % (name, answers.get(name), message))
    if pdfinfo_pages("too-many.pdf") != 10001:
        failures.append("pdfinfo does not count 10,001 pages in too-many.pdf")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("inspection outside check: %d files" % len(answers))
