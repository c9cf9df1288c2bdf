"""Outside checks of the geo plan exports written by src/geo/exports.check.ts.

pdf: qpdf --check, pdfinfo (title and creator, pages, A3 or A4 landscape), pdftotext (title,
project with "œ" and "€", "Page 2/9"), pdffonts (Helvetica and
Helvetica-Bold, WinAnsi); the plan named with "→" refused in French.
svg: xmllint --noout, rsvg-convert to PNG, and a Chromium screenshot of each
family (PNG files beside the SVG, to look at).

Usage: geo_exports.py pdf|svg <folder>
"""

import glob
import os
import re
import subprocess
import sys


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def check_pdf(folder):
    problems = []
    expected = {"families.pdf": (1, "A3", "Toutes les familles"), "wide.pdf": (9, "A4", "Situation œuvre € Nord")}
    for name, (pages, paper, title) in expected.items():
        path = os.path.join(folder, name)
        code, out, err = run("qpdf", "--check", path)
        if code != 0:
            problems.append(f"{name}: qpdf {out[-300:]} {err[-300:]}")
        code, info, err = run("pdfinfo", path)
        if err.strip():
            problems.append(f"{name}: pdfinfo complains: {err.strip()[:300]}")
        fields = dict(re.findall(r"^(Title|Creator):\s*(.*)$", info, re.M))
        if fields != {"Title": title, "Creator": "Corvantile Studio"}:
            problems.append(f"{name}: information {fields}, not its title and the program as creator")
        count = re.search(r"Pages:\s+(\d+)", info)
        if not count or int(count.group(1)) != pages:
            problems.append(f"{name}: {count and count.group(1)} pages, not {pages}")
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts \((A\d)\)", info)
        if not size or size.group(3) != paper or float(size.group(1)) <= float(size.group(2)):
            problems.append(f"{name}: page size {size and size.group(0)}, not {paper} landscape")
        code, text, err = run("pdftotext", "-layout", path, "-")
        if err.strip():
            problems.append(f"{name}: pdftotext complains: {err.strip()[:300]}")
        for wanted in [title, "Chantier : Chantier de la Cœur-Défense", "© Corvantile Studio"]:
            if wanted not in text:
                problems.append(f"{name}: {wanted!r} not in its text")
        if pages > 1:
            for page in range(1, pages + 1):
                code, text, _ = run("pdftotext", "-f", str(page), "-l", str(page), path, "-")
                if f"Page {page}/{pages}" not in text:
                    problems.append(f"{name}: page {page} lacks 'Page {page}/{pages}'")
        code, fonts, err = run("pdffonts", path)
        rows = [line.split() for line in fonts.splitlines()[2:]]
        if sorted(row[0] for row in rows) != ["Helvetica", "Helvetica-Bold"] or any(row[3] != "WinAnsi" for row in rows):
            problems.append(f"{name}: fonts {fonts}")
    if os.path.exists(os.path.join(folder, "arrow.pdf")):
        problems.append("arrow.pdf: a plan named with → was exported as PDF")
    with open(os.path.join(folder, "arrow.refused.txt"), encoding="utf-8") as refused:
        message = refused.read()
    if message != "Caractère non pris en charge dans le PDF : →. Utilisez l’export SVG.":
        problems.append(f"arrow: refused with {message!r}")
    return problems


def check_svg(folder):
    problems = []
    svgs = sorted(glob.glob(os.path.join(folder, "*.svg")))
    if len(svgs) != 20:
        problems.append(f"{len(svgs)} SVG files, not 20")
    for path in svgs:
        name = os.path.basename(path)
        code, out, err = run("xmllint", "--noout", path)
        if code != 0 or err.strip():
            problems.append(f"{name}: xmllint {err.strip()[:300]}")
        png = path[:-4] + ".png"
        code, out, err = run("rsvg-convert", "-o", png, path)
        if code != 0 or err.strip() or os.path.getsize(png) < 2000:
            problems.append(f"{name}: rsvg-convert {err.strip()[:300]}")
        if name.startswith("family-"):
            shot = path[:-4] + ".chromium.png"
            with open(path, encoding="utf-8") as svg:
                size = re.search(r'<svg [^>]*width="([\d.]+)" height="([\d.]+)"', svg.read())
            window = f"{int(float(size.group(1))) + 1},{int(float(size.group(2))) + 1}" if size else "1800,700"
            code, out, err = run(
                "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                f"--screenshot={shot}", f"--window-size={window}", "file://" + os.path.abspath(path))
            if not os.path.exists(shot) or os.path.getsize(shot) < 2000:
                problems.append(f"{name}: no Chromium screenshot ({err.strip()[-300:]})")
    with open(os.path.join(folder, "arrow.svg"), encoding="utf-8") as arrow:
        if "Voie 1 → Voie 2" not in arrow.read():
            problems.append("arrow.svg: the title with → is missing")
    return problems


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pdf", "svg"):
        print(__doc__)
        sys.exit(2)
    problems = (check_pdf if sys.argv[1] == "pdf" else check_svg)(sys.argv[2])
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


main()
