"""Outside checks of the battery sheet PDFs and workbooks written by
src/sheets/outputs.check.ts: page sizes and texts (pdfinfo, pdftotext),
structure (qpdf --check), sheet names, colours and formulas (openpyxl), and
the cached values of every formula against LibreOffice's own recalculation.

Usage: battery_sheets.py pdf|workbooks|calc <folder>
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile

from openpyxl import load_workbook

LANDSCAPE = {"batterie-scp", "batterie-accu-in0476"}
NOTA = "la valeur de capacité est à mettre en conformité avec le schéma d’exécution."
SHEETS = {
    "batterie-scp": ["Recto", "Verso"],
    "batterie-accu-in0476": ["Recto", "Verso"],
    "batterie-scp-scpe-scpeg": ["Recto", "Verso"],
    "batterie-scpeg-24v": ["Recto", "Verso"],
    "decharges": ["Graphiques 02-03-2021", "Relevés 02-03-2021", "Graphiques 08-03-2022", "Relevés 08-03-2022"],
}


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def fail(problems):
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


def books(folder, ext):
    out = {}
    for name in sorted(os.listdir(folder)):
        m = re.match(r"battery-(.+)\." + ext + "$", name)
        if m:
            out[m.group(1)] = os.path.join(folder, name)
    if set(out) != set(SHEETS):
        fail([f"battery {ext} files: {sorted(out)}"])
    return out


def check_pdf(folder):
    problems = []
    for kind, path in books(folder, "pdf").items():
        code, out, err = run("qpdf", "--check", path)
        if code != 0:
            problems.append(f"{kind}: qpdf {out[-200:]} {err[-200:]}")
        code, info, err = run("pdfinfo", path)
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info)
        landscape = size and float(size.group(1)) > float(size.group(2))
        if not size or bool(landscape) != (kind in LANDSCAPE):
            problems.append(f"{kind}: page size {size and size.group(0)}")
        text = run("pdftotext", path, "-")[1]
        flat = re.sub(r"\s+", " ", text)
        wanted = ["FICHE DE MAINTENANCE"]
        wanted += ["GRAPHIQUES DE DÉCHARGES", "GRAPHIQUE DE LA TENSION BATTERIE EN DÉCHARGE"] if kind == "decharges" else [NOTA]
        if kind == "batterie-scp-scpe-scpeg":
            wanted += ["MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4", "N° Elément"]
        if kind == "batterie-scpeg-24v":
            wanted += ["Moyenne", "MT00476 – I&P SF 51710-4 – Sy : 0.018.9751"]
        if kind in LANDSCAPE:
            wanted += ["Nota important", "MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6"]
        for piece in wanted:
            if piece not in flat:
                problems.append(f"{kind}: « {piece} » not in the PDF text")
    fail(problems)


def formula_cells(path):
    wb = load_workbook(path)
    return wb, [(ws.title, c.coordinate) for ws in wb for row in ws.iter_rows() for c in row if isinstance(c.value, str) and c.value.startswith("=")]


def check_workbooks(folder):
    problems = []
    for kind, path in books(folder, "xlsx").items():
        with zipfile.ZipFile(path) as z:
            if 'fullCalcOnLoad="1"' not in z.read("xl/workbook.xml").decode():
                problems.append(f"{kind}: no fullCalcOnLoad")
        wb, formulas = formula_cells(path)
        if wb.sheetnames != SHEETS[kind]:
            problems.append(f"{kind}: sheets {wb.sheetnames}")
        colours = {c.font.color.rgb for ws in wb for row in ws.iter_rows() for c in row if c.value is not None and c.font and c.font.color and isinstance(c.font.color.rgb, str)}
        for colour in ("FF1848A8", "FFC81E28") if kind != "decharges" else ("FF1848A8",):
            if colour not in colours:
                problems.append(f"{kind}: no value in {colour}")
        texts = [str(c.value) for ws in wb for row in ws.iter_rows() for c in row if c.value is not None]
        if kind == "batterie-scpeg-24v" and not any(t.startswith("=IF(COUNT(") and "AVERAGE(" in t for t in texts):
            problems.append(f"{kind}: no branch mean formula")
        if kind == "decharges":
            if not any(re.match(r"^=E\d+\+\(D\d+\+D\d+\)/2\*\(B\d+-B\d+\)$", t) for t in texts):
                problems.append(f"{kind}: no running ampere-hour formula")
            if "=$F$2/16" not in texts:
                problems.append(f"{kind}: no C/16 mark")
    fail(problems)


# LibreOffice keeps the cached values of an OOXML workbook unless told to
# recalculate on load ("Always" in Tools > Options > Calc > Formula).
ALWAYS_RECALCULATE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def recalculated(paths, tmp):
    os.makedirs(os.path.join(tmp, "profile", "user"))
    with open(os.path.join(tmp, "profile", "user", "registrymodifications.xcu"), "w") as f:
        f.write(ALWAYS_RECALCULATE)
    out = os.path.join(tmp, "out")
    code, _, err = run("soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless", "--convert-to", "xlsx", "--outdir", out, *paths)
    if code != 0:
        fail([f"soffice: {code} {err[-300:]}"])
    return out


def same(a, b):
    if a in (None, "") and b in (None, ""):
        return True
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-9 * max(1, abs(a))
    return a == b


def check_calc(folder):
    problems = []
    paths = books(folder, "xlsx")
    with tempfile.TemporaryDirectory() as tmp:
        # a copy whose cached values are wrong proves that LibreOffice computes them again
        spoiled = os.path.join(tmp, "spoiled.xlsx")
        with zipfile.ZipFile(paths["batterie-scpeg-24v"]) as src, zipfile.ZipFile(spoiled, "w") as dst:
            for item in src.infolist():
                data = src.read(item)
                if item.filename.startswith("xl/worksheets/"):
                    data = re.sub(rb"(</f>)<v>[^<]*</v>", rb"\1<v>999</v>", data)
                dst.writestr(item, data)
        out = recalculated(list(paths.values()) + [spoiled], tmp)
        for kind, path in list(paths.items()) + [("spoiled", spoiled)]:
            ours, formulas = formula_cells(path)
            cached = load_workbook(path, data_only=True)
            theirs = load_workbook(os.path.join(out, os.path.basename(path)), data_only=True)
            if not formulas:
                if kind in ("batterie-scpeg-24v", "decharges"):
                    problems.append(f"{kind}: no formula")
                continue
            for sheet, at in formulas:
                mine, calc = cached[sheet][at].value, theirs[sheet][at].value
                if kind == "spoiled":
                    if calc == 999:
                        problems.append(f"spoiled {sheet}!{at}: LibreOffice kept the cached value")
                elif not same(mine, calc):
                    problems.append(f"{kind} {sheet}!{at}: cached {mine!r}, LibreOffice {calc!r}")
    fail(problems)


if __name__ == "__main__":
    mode, where = sys.argv[1], sys.argv[2]
    {"pdf": check_pdf, "workbooks": check_workbooks, "calc": check_calc}[mode](where)
