#!/usr/bin/python3
"""Procedure downloads checked from outside.

Usage: check_downloads.py CORE_TESTS SOFFICE QPDF PDFINFO

LibreOffice Calc headless makes a source PDF from a small table; CORE_TESTS
(ProcedureDownloads.OutsideCheck*) serves it from the documentary double with
a signed revision and its image, synchronises, opens the revision twice and
reads its source twice. Then: python3's hashlib finds the stored envelope's
SHA-256 and length those of its catalogue item; qpdf --check accepts the
cached source and pdfinfo gives the page count the document declares, its
bytes LibreOffice's; the double's log shows every procedure request with the
central bearer, Accept-Encoding identity, the reference fields header, the
user agent and the device proof, the capability query on the manifest and
the package, and each of the package, the image and the source asked once.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

CORE_TESTS, SOFFICE, QPDF, PDFINFO = sys.argv[1:5]
CAPABILITIES = "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory(prefix="procedure-downloads-") as folder:
    table = os.path.join(folder, "source.csv")
    with open(table, "w", encoding="utf-8") as out:
        out.write("Étape,Contrôle\n1,Serrer la borne du relais\n2,Mesurer l’isolement\n")
    profile = os.path.join(folder, "profile")
    subprocess.run([SOFFICE, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                    "--outdir", folder, table], check=True, capture_output=True, timeout=180)
    source = os.path.join(folder, "source.pdf")
    with open(source, "rb") as stream:
        made = stream.read()

    run = subprocess.run([CORE_TESTS, "--gtest_filter=ProcedureDownloads.OutsideCheck*"], capture_output=True,
                         text=True, env=dict(os.environ, CORVANTILE_PROCEDURE_OUTSIDE_DIR=folder), timeout=240)
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])

    with open(os.path.join(folder, "item.json"), encoding="utf-8") as stream:
        item = json.load(stream)
    with open(os.path.join(folder, "envelope.bin"), "rb") as stream:
        envelope = stream.read()
    check(hashlib.sha256(envelope).hexdigest() == item["sha256"], "stored envelope digest")
    check(len(envelope) == item["size"], "stored envelope size")

    cached = os.path.join(folder, "cached.pdf")
    with open(cached, "rb") as stream:
        check(stream.read() == made, "cached source is LibreOffice's PDF")
    qpdf = subprocess.run([QPDF, "--check", cached], capture_output=True, text=True, timeout=60)
    check(qpdf.returncode == 0, "qpdf --check: " + qpdf.stdout[-500:])
    info = subprocess.run([PDFINFO, cached], capture_output=True, text=True, timeout=60, check=True).stdout
    pages = re.search(r"^Pages:\s+(\d+)$", info, re.M)
    qpdf_pages = subprocess.run([QPDF, "--show-npages", source], capture_output=True, text=True, timeout=60).stdout
    check(pages is not None and pages.group(1) == qpdf_pages.strip(), "pdfinfo pages " + info)

    with open(os.path.join(folder, "requests.json"), encoding="utf-8") as stream:
        requests = [r for r in json.load(stream) if r["path"].startswith("/procedures/")]
    for request in requests:
        headers = request["headers"]
        where = request["path"]
        check(headers.get("authorization", "").startswith("Bearer ey"), where + ": central bearer")
        check(headers.get("accept-encoding") == "identity", where + ": identity encoding")
        check(headers.get("x-corvantile-reference-fields") == "previousReference", where + ": reference fields")
        check(headers.get("user-agent") == "Corvantile-Studio-References/2", where + ": user agent")
        check(len(headers.get("x-corvantile-device-proof", "")) > 0, where + ": device proof")
    paths = [r["path"] for r in requests]
    check(paths[0] == "/procedures/manifest" and requests[0]["query"] == CAPABILITIES, "manifest first " + str(paths))
    check(paths.count("/procedures/document/rev-1") == 1, "package asked once " + str(paths))
    check(all(r["query"] == CAPABILITIES for r in requests if r["path"].startswith("/procedures/document/")),
          "package query")
    check(sum(p.startswith("/procedures/images/") for p in paths) == 1, "image asked once " + str(paths))
    check(sum(p.startswith("/procedures/source/") for p in paths) == 1, "source asked once " + str(paths))
    check(hashlib.sha256(made).hexdigest() in "".join(paths), "source asked by its digest")

if failures:
    sys.exit("\n".join(failures))
print("procedure downloads checked from outside")
