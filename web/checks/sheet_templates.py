#!/usr/bin/python3
"""Outside checks of the report templates and of the PDFs drawn from their models.

    sheet_templates.py workbooks TEMPLATE_DIR
    sheet_templates.py qpdf|pdffonts|pdfinfo|pdftotext PDF_DIR
    sheet_templates.py calc TEMPLATE_DIR PDF_DIR
"""

import io
import os
import re
import zipfile
import subprocess
import sys

from openpyxl import load_workbook
from openpyxl.utils import column_index_from_string, get_column_letter

A4, A3 = (595, 842), (842, 1191)
# model: paper, orientation, [(worksheet, rows, columns, breaks)], fixed texts found in the PDF
CATALOGUE = {
    "alimentations": (A4, "landscape", [("Alimentation_LGV+", 25, 16, [])],
                      # the limits printed are the program's limits of these measures
                      ["ALIMENTATIONS DU POSTE", "Nature de l’intervention", "4,92 à 5,25", "11,4 à 12,6",
                       "−12,6 à −11,4", "21,5 à 28,8", "22,8 à 25,2", "45,6 à 50,4"]),
    "alizet-mca": (A4, "landscape", [("ALIZET_MCA_LGV+", 23, 17, [])], ["ARMOIRE ALIZET ET CHARGEUR MCA", "Fiche à conserver"]),
    "annonce": (A4, "landscape", [("Recto", 139, 18, [38, 72, 106])], ["ANNONCES AUTOMATIQUES DES TRAINS", "Point d’annonce"]),
    "bsp": (A3, "portrait", [("MODELE", 117, 105, [66])], ["BOUCLES DE SAUT DE PHASE (BSP)", "Valeurs limites"]),
    "cdv-um71": (A3, "portrait", [("Fiche de réglages", 115, 81, []), ("Fiche de mesures", 115, 82, [])],
                 ["UM71 C SEI 430 – FICHE DE RÉGLAGES", "UM71 C SEI 430 – FICHE DE MESURES"]),
    "cdv-um71-cb": (A3, "portrait", [("Recto", 46, 50, []), ("Verso", 50, 76, [])],
                    ["FICHE DE RÉGLAGE ET DE MAINTENANCE", "UM 71 CB – RÉGLAGES ET MESURES", "Éléments constitutifs du CdV"]),
    "cmpt": (A4, "landscape", [("Recto", 54, 23, [27]), ("Verso", 25, 23, [])], ["CIRCUITS CmPt", "RELEVÉS SUIVANTS"]),
    "dbc": (A4, "landscape", [("Table 1", 22, 16, [])], ["DBC LFRP LGV", "Nature – observations"]),
    "dvl-pm": (A4, "landscape", [("Page 1", 20, 33, []), ("Page 2", 20, 21, []), ("Page 3", 15, 19, [])],
               ["POSTE DE MESURE DVL", "page 3 / 3"]),
    "isolement": (A4, "portrait", [("Feuil1", 165, 21, [62])], ["ISOLEMENT DES CIRCUITS DU POSTE", "MODE OPÉRATOIRE"]),
    "lampes": (A3, "landscape", [("Recto", 66, 15, [37])], ["FICHES DE REMPLACEMENT DE LAMPES (Type Feu M)", "BOÎTES À LAMPES"]),
    "lampes-datzd": (A3, "landscape", [("Recto", 66, 15, [38])], ["FICHES DE REMPLACEMENT DE LAMPES (Type DATZD)"]),
    "terre": (A4, "landscape", [("CAI 26", 54, 14, [26])], ["FICHE DE VÉRIFICATION ET DE MAINTENANCE (CAI 26)", "MÉTHODES DE MESURE"]),
    "terre-identification": (A4, "portrait", [("Feuil1", 67, 28, [])], ["FICHE D’IDENTIFICATION", "Croquis de la prise de terre"]),
    "vcm": (A4, "portrait", [("VCM", 46, 13, [])], ["COMMUTATEURS CM ET VCM", "Interventions"]),
}


def cells(cols, rows):
    cols = cols.split() if isinstance(cols, str) else cols
    return [f"{c}{r}" for r in rows for c in cols]


def bsp_cells():
    out = "H2 AB2 AU2 BN2 U2 AN2 H68 AB68 AU68 BN68 U68 AN68 J4 C7 X6 AE6 X8 AE8 X10 AE10 X12 AE12 AB6 AI6 AB8 AI8 " \
          "AB10 AI10 AB12 AI12 AB14 AZ8 BJ8 AZ12 BJ12 BX8 BX10 BX12 CH8 CH10 CH12 CR8 CR10 CR12 G9 J9 G11 J11 G13 " \
          "J13 G15 J15 BU20 BU22 BU24 BU26 BU28 BU30 CN29 CW29 CQ20 CQ34 CK39 CP49 CP77".split()
    for o in (0, 28):
        out += [f"AB{42 + o + k}" for k in range(4)]
        out += cells("AU BV CI CL CY", range(43 + o, 46 + o))
        out += cells("I K M O", [48 + o])
    line = "A I K M O Q T W Z AC AF AI AL AO AR AU AX BA BD BG CH CJ CL CN CP"
    return out + cells(line, range(49, 64)) + cells(line, range(77, 114))


def annonce_cells():
    out = "B2 E2 B4 F4 I4 M4 C6 E6 K6 B41 B75 B109".split()
    for b in (9, 24, 43, 58, 77, 92, 111, 126):
        out += [f"E{b}", f"M{b}", f"E{b + 3}", f"M{b + 3}"] + cells("C G L P", [b + 11])
        out += cells("A B C D G H I J K L O P Q", range(b + 3, b + 11))
    return out


def um71_cells():
    settings = ("BJ1 BU3 E6 M6 S6 AR8 H8 Y8 BU8 F15 V15 D21 K21 T21 AA21 AA24 H26 AT29 AY29 BJ29 BT29 A49 F49 K49 "
                "S51 Y47 BJ47 BT51 BY49 AF63 BF63 BR63 I69 O69 BS69 R91 R92 BD91 BD92 U100 BK104 BJ105 BK106").split()
    settings += cells("AI AS BE BS", [14, 16, 18])
    settings += cells("I O V AA AG AN AS AY BE BK BP BU", [36, 38, 40])
    settings += cells("A D F I K N W Z AB AE BH BK BM BP BY CB", [51, 53, 55, 57])
    measures = ("A4 D8 T4 T6 T8 T10 AI4 AI6 AI8 AI10 AX4 AX6 AX8 AX10 BM4 BM6 BM8 BW7 BO17 BT17 BO19 BT19").split()
    measures += cells("A E H K N Q T V Y AB AD AF AI AL AO AR AU AW AZ BC BE BG BJ BM BP BS BU BW BY", range(43, 90, 2))
    return {"Fiche de réglages": settings, "Fiche de mesures": measures}


def cmpt_cells():
    items = "C D E F G H I J K L M N O P Q R S T U V"
    recto = "E3 L3 U3 E4".split() + cells("E I M Q U", [5, 6, 30, 31]) + cells("F J N R V", [7, 32])
    recto += cells("A B " + items, list(range(10, 24)) + list(range(35, 49)))
    verso = cells("E I M Q U", [2, 3]) + cells("F J N R V", [4]) + cells("A B " + items, range(7, 21))
    return {"Recto": recto, "Verso": verso}


def isolement_cells():
    readings = [get_column_letter(c) for c in range(10, 22)]
    items = list(range(11, 39, 3))
    out = ["H4", "O4", "F26"] + cells("A E F H", items)
    out += cells(readings, [6, 8, 9] + items + [41, 42, 43, 44, 45])
    return out + cells("A C L N", range(48, 54))


def lampes_cells(datzd):
    if datzd:
        out = "B2 C6 G6 J6 K6 C9 E9 H9 N9 A17 B17 C17 D17 E17 G17 A24 B24 A25 A27 B25 B26 B27 B28 L43 N43".split()
        out += cells("C F I L", [23, 29]) + cells([get_column_letter(c) for c in range(3, 15)], range(25, 29))
        return out + cells("A C E H K", range(49, 65))
    out = "B2 C6 G6 J6 K6 C9 E9 G9 I9 M9 A17 B17 C17 D17 E17 G17 J17 L42 N42".split()
    out += cells("C E G I K M", range(23, 29))
    return out + cells("A C E H K", range(48, 64))


def dvl_cells():
    out = {}
    for name, per_visit in (("Page 1", 3), ("Page 2", 3), ("Page 3", 2)):
        out[name] = [f"A{6 + n * per_visit}" for n in range(5)]
    return out


ADDRESSED = {
    "alimentations": "D2 N2 N3 D3 H3".split() + cells("B C D E F G H I J K L M P", range(8, 25)),
    "alizet-mca": "E2 L2 E3 G3 L3 M3 F4 L4 O4".split() + cells("B D E F G H I J L O", range(9, 18)),
    "annonce": annonce_cells(),
    "bsp": bsp_cells(),
    "cdv-um71": um71_cells(),
    "cmpt": cmpt_cells(),
    "dbc": ["A1"] + cells("A B C D E F G H I J K L M N O", range(3, 18)),
    "dvl-pm": dvl_cells(),
    "isolement": isolement_cells(),
    "lampes": lampes_cells(False),
    "lampes-datzd": lampes_cells(True),
    "terre": ["B4", "G4"] + cells([get_column_letter(c) for c in range(4, 15)], [6, 7, 8, 9, 11, 19, 20, 21, 22, 23]),
    "terre-identification": "G13 O13 J15 U15 X15 N17 K20 O22 H24 G26 D28 Q29 N31 H33 P35 J64".split()
                            + cells("A D G J O R U X", range(41, 51)),
    "vcm": "B4 F11 H11 J11 L11".split() + cells("E F I K", [7, 8, 9]) + cells("A B C D", range(14, 42, 4))
           + cells("F G H I J K L M", range(14, 42)),
}


# Filled sheets (the test sample): texts each filled PDF must show.
FILLED = {
    "bsp": ["Saint-Rambert", "123+456", "05/03/2024", "pas de message"],
    "dbc": ["Lyon", "05/03/2024", "MP – Observation"], "alimentations": ["Saint-Rambert Lyon à Marseille", "05/03/2024"],
    "alizet-mca": ["LYON À MARSEILLE", "PK 123+456", "54,1"], "vcm": ["Saint-Rambert", "2024", "02/01/2024"],
    "cmpt": ["Marseille", "05/05/2021", "48,2"], "isolement": ["Lyon à Marseille", "05/03/24", "CPT 1"],
    "annonce": ["Saint-Rambert", "12/06/2024", "229"], "cdv-um71": ["Ligne de Lyon à Marseille", "1700", "12/06/2024"],
    "dvl-pm": ["R 12", "05/03/2024", "27,2", "14/09/2023", "Mâts (examen visuel)"], "terre": ["MARSEILLE", "10 Ohms Ω", "4,2 Ω", "05/03/2024"],
    "lampes": ["(Type Feu M)", "Chauvin Arnoux", "05/03/2024"], "lampes-datzd": ["(Type DATZD)", "Chauvin Arnoux", "05/03/2024"],
    # the reference circuit of the UM 71 CB settings: emitter output, BRB terminals of KRV 17, UVE 3,7 to 5,3
    "cdv-um71-cb": ["Lyon", "Marseille", "1700", "LT 12,345", "05/05/21", "Lefèvre-Dumas", "V2 à E1", "V8 à E2", "7 à F1",
                    "1 à F2", "3 à 5", "5,3", "3,7"],
    "dcv": ["Saint-Rambert", "Marseille", "Ansaldo", "1 - 2 / 3 - 6 / 7 - 8 / 9 - 10", "10/01/2022", "Lefèvre-Dumas"],
}


# Filled workbooks: (file suffix, worksheet, cell, value or date) each must hold.
FILLED_BOOKS = {
    "bsp": [("", "MODELE", "BN2", "Saint-Rambert"), ("", "MODELE (2)", "BN68", "Saint-Rambert"),
            ("", "MODELE (3)", "BN68", "Saint-Rambert"), ("", "MODELE", "A49", "2021-05-05"),
            # the loop layout of the default pose, the message codes and the labels beside them
            ("", "MODELE", "BU20", "BD-"), ("", "MODELE", "BU30", "BG+"), ("", "MODELE", "CN29", "Boucle Gauche"),
            ("", "MODELE", "CQ20", "SENS PAIR"), ("", "MODELE", "CI43", "X"), ("", "MODELE", "BV43", "pas de message"),
            ("", "MODELE", "BG43", "Messages 1 et 2 :"), ("", "MODELE (2)", "BG71", "Messages 1 et 2 :")],
    "dbc": [("", "Table 1", "A3", "2021-05-05"), ("", "Table 1", "O3", "Jean-Philippe Lefèvre-Dumas")],
    "alimentations": [("", "Alimentation_LGV+", "D2", "Saint-Rambert   Lyon à Marseille"), ("", "Alimentation_LGV+", "C8", 5.02)],
    "alizet-mca": [("", "ALIZET_MCA_LGV+", "E2", "LYON À MARSEILLE"), ("", "ALIZET_MCA_LGV+", "G9", 54.1)],
    "vcm": [("", "VCM", "B4", "Saint-Rambert"), ("", "VCM", "F11", "2021")],
    "cmpt": [("", "Recto", "E3", "Lyon"), ("", "Recto", "B10", 48.2)],
    # computed cells of the reference circuit; the first of the fifteen reading rows
    "cdv-um71-cb": [("", "Recto", "AO27", "5,5"), ("", "Recto", "AO29", "17"), ("", "Verso", "G10", "V2 à E1"),
                    ("", "Verso", "Z22", "5,3"), ("", "Verso", "Z23", "3,7"), ("", "Verso", "D30", "05/05/21")],
    "isolement": [("", "Feuil1", "H4", "Lyon à Marseille"), ("", "Feuil1", "A11", "CPT 1")],
    "annonce": [("", "Recto", "B4", "Saint-Rambert")],
    "cdv-um71": [("", "Fiche de réglages", "BJ1", "R 12"), ("", "Fiche de mesures", "A43", "2021-05-05")],
    "dvl-pm": [("", "Page 1", "A6", "2021-05-05"), ("", "Page 1", "C7", "X"), ("", "Page 2", "I6", 27.2),
               ("", "Page 3", "F7", "X")],
    "terre": [(" - terre-identification", "Feuil1", "G13", "LYON"), ("", "CAI 26", "D6", "2021-05-05")],
    "lampes": [("", "Recto", "K6", "Saint-Rambert")],
    "lampes-datzd": [("", "Recto", "B2", "FICHES DE REMPLACEMENT DE LAMPES (Type DATZD)")],
}


def check_filled_books(folder):
    problems = []
    books = {}
    for model, expected in FILLED_BOOKS.items():
        for suffix, sheet, ref, want in expected:
            path = os.path.join(folder, f"filled-{model}{suffix}.xlsx")
            if not os.path.exists(path):
                problems.append(f"{path}: missing")
                continue
            if path not in books:
                code, out, _ = run("unzip", "-tq", path)
                if code != 0:
                    problems.append(f"{path}: unzip -t {out}")
                books[path] = load_workbook(path)
            wb = books[path]
            if sheet not in wb.sheetnames:
                problems.append(f"{model}{suffix}: no worksheet {sheet} in {wb.sheetnames}")
                continue
            ws = wb[sheet]
            value = ws[ref].value
            if hasattr(value, "strftime"):
                value = value.strftime("%Y-%m-%d")
            if hasattr(value, "__iter__") and not isinstance(value, str):
                value = "".join(str(part) for part in value)
            if value != want:
                problems.append(f"{model}{suffix}/{sheet}!{ref}: {value!r}, want {want!r}")
            # "&" is written doubled so that it prints once
            left = ws.oddFooter.left
            if (left.text, left.font, left.size, left.color) != ("Projet A && B", "Calibri,Regular", 11, "38761D"):
                problems.append(f"{model}{suffix}/{sheet}: footer {(left.text, left.font, left.size, left.color)!r}")
            areas = ws.print_area if isinstance(ws.print_area, list) else [ws.print_area]
            if not areas or not areas[0]:
                problems.append(f"{model}{suffix}/{sheet}: no print area")
    # the connection mark of the UM 71 CB sheet is drawn with its synoptic picture, as one group
    with zipfile.ZipFile(os.path.join(folder, "filled-cdv-um71-cb.xlsx")) as book:
        drawings = [book.read(n).decode() for n in book.namelist() if n.startswith("xl/drawings/drawing")]
    grouped = [d for d in drawings if re.search(r'<(\w+:)?grpSp[ >].*name="Synoptique \d+".*<(\w+:)?pic>.*LT 12,345', d, re.S)]
    if len(grouped) != 1:
        problems.append(f"cdv-um71-cb: {len(grouped)} drawings with the synoptic group and its mark")
    # the logo slot holds the red logo, fitted and centred on a transparent picture of the slot's size
    from PIL import Image
    with zipfile.ZipFile(os.path.join(folder, "logo-dbc.xlsx")) as book, \
            zipfile.ZipFile(os.path.join(os.path.dirname(__file__), "..", "templates", "xlsx", "dbc.xlsx")) as blank:
        slot = Image.open(io.BytesIO(book.read("xl/media/image1.png"))).convert("RGBA")
        size = Image.open(io.BytesIO(blank.read("xl/media/image1.png"))).size
    if slot.size != size:
        problems.append(f"logo: size {slot.size}, want {size}")
    elif slot.getpixel((size[0] // 2, size[1] // 2)) != (200, 10, 20, 255) or slot.getpixel((0, 0))[3] != 0:
        problems.append(f"logo: centre {slot.getpixel((size[0] // 2, size[1] // 2))}, corner {slot.getpixel((0, 0))}")
    fail(problems)


def fail(problems):
    for p in problems:
        print("FAIL", p)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    sys.exit(1 if problems else 0)


def check_workbooks(folder):
    problems = []
    names = sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".xlsx"))
    if names != sorted(CATALOGUE):
        problems.append(f"workbooks {names}")
    for model, (_, orientation, sheets, _) in CATALOGUE.items():
        wb = load_workbook(os.path.join(folder, f"{model}.xlsx"))
        if wb.sheetnames != [s[0] for s in sheets]:
            problems.append(f"{model}: worksheets {wb.sheetnames}")
            continue
        for name, rows, cols, breaks in sheets:
            ws = wb[name]
            want = f"$A$1:${get_column_letter(cols)}${rows}"
            area = ws.print_area if isinstance(ws.print_area, str) else ",".join(ws.print_area or [])
            if area.split("!")[-1] != want:
                problems.append(f"{model}/{name}: print area {area}, want {want}")
            if [b.id for b in ws.row_breaks.brk] != breaks:
                problems.append(f"{model}/{name}: breaks {[b.id for b in ws.row_breaks.brk]}")
            if ws.page_setup.orientation != orientation:
                problems.append(f"{model}/{name}: orientation {ws.page_setup.orientation}")
            for row in ws.iter_rows():
                for cell in row:
                    if cell.data_type == "f" or (isinstance(cell.value, str) and cell.value.startswith("=")):
                        problems.append(f"{model}/{name}!{cell.coordinate}: formula")
        addressed = ADDRESSED.get(model, [])
        by_sheet = addressed if isinstance(addressed, dict) else {sheets[0][0]: addressed}
        for name, refs in by_sheet.items():
            ws = wb[name]
            hidden = {}
            for merged in ws.merged_cells.ranges:
                for r in range(merged.min_row, merged.max_row + 1):
                    for c in range(merged.min_col, merged.max_col + 1):
                        if (r, c) != (merged.min_row, merged.min_col):
                            hidden[(r, c)] = str(merged)
            for ref in refs:
                m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
                key = (int(m.group(2)), column_index_from_string(m.group(1)))
                if key in hidden:
                    problems.append(f"{model}/{name}!{ref}: hidden under {hidden[key]}")
                elif ws[ref].style_id == 0 and ws[ref].value is None:
                    problems.append(f"{model}/{name}!{ref}: not on the form")
    fail(problems)


# Labels that LibreOffice must print whole (not cut into two lines or clipped): workbook, texts.
CALC_LABELS = {
    "alizet-mca": ["Capacité :"], "terre-identification": ["Constitution :", "Croquis de la prise de terre"],
    "bsp": ["TVM :", "Puissance", "Phase", "Nature", "Nom et visa", "Messages 1 et 2"],
}


def check_calc(templates, folder):
    """Every workbook, blank and filled, printed by LibreOffice Calc: the pages its worksheets declare."""
    import tempfile
    books = [os.path.join(templates, f) for f in sorted(os.listdir(templates)) if f.endswith(".xlsx")]
    books += [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.startswith("filled-") and f.endswith(".xlsx")]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "pdf")
        code, _, err = run("soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless",
                           "--convert-to", "pdf", "--outdir", out, *books)
        if code != 0:
            fail([f"soffice: {code} {err[-300:]}"])
        for book in books:
            name = os.path.basename(book)[:-5]
            pdf = os.path.join(out, name + ".pdf")
            if not os.path.exists(pdf):
                problems.append(f"{name}: not converted")
                continue
            wb = load_workbook(book)
            want = sum(len(wb[sheet].row_breaks.brk) + 1 for sheet in wb.sheetnames)
            model = re.sub(r"^filled-", "", name).split(" - ")[-1]
            if model in CATALOGUE and not name.startswith("filled-"):
                want = sum(len(s[3]) + 1 for s in CATALOGUE[model][2])
            # the lamp sheets print on the pages of the program's PDF of the same sheet (a row break where it breaks)
            if name in ("filled-lampes", "filled-lampes-datzd"):
                drawn = re.search(r"^Pages:\s+(\d+)", run("pdfinfo", os.path.join(folder, name + ".pdf"))[1], re.M)
                if not drawn or int(drawn.group(1)) != want:
                    problems.append(f"{name}: the program's PDF has {drawn and drawn.group(1)} pages, the workbook {want}")
            code, info, err = run("pdfinfo", pdf)
            pages = re.search(r"^Pages:\s+(\d+)", info, re.M)
            if not pages or int(pages.group(1)) != want:
                problems.append(f"{name}: {pages and pages.group(1)} pages printed, want {want}")
            if err.strip():
                problems.append(f"{name}: pdfinfo {err.strip()[:200]}")
            lines = [re.sub(r"\s+", " ", line) for line in run("pdftotext", "-layout", pdf, "-")[1].splitlines()]
            for text in CALC_LABELS.get(model, []):
                if not any(text in line for line in lines):
                    problems.append(f"{name}: « {text} » not printed whole")
    fail(problems)


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def check_pdfs(mode, folder):
    problems = []
    for model, (paper, orientation, sheets, texts) in CATALOGUE.items():
        pdf = os.path.join(folder, f"{model}.pdf")
        if not os.path.exists(pdf):
            problems.append(f"{model}: no PDF")
            continue
        if mode == "qpdf":
            code, out, err = run("qpdf", "--check", pdf)
            if code != 0:
                problems.append(f"{model}: qpdf --check {code}: {out[-300:]} {err[-300:]}")
        elif mode == "pdffonts":
            code, out, _ = run("pdffonts", pdf)
            embedded = {line.split()[0] for line in out.splitlines()[2:] if re.search(r"\byes\s+(yes|no)\s+(yes|no)\s+\d", line)}
            # the templates' Calibri is drawn in Carlito (the UM 71 CB form's Arial in Liberation Sans); the other
            # faces only where a text asks for them
            for family in ("Liberation",) if model == "cdv-um71-cb" else ("Carlito",):
                if not any(name.endswith(family) or family in name for name in embedded):
                    problems.append(f"{model}: {family} not embedded ({sorted(embedded)})")
        elif mode == "pdfinfo":
            code, out, _ = run("pdfinfo", pdf)
            pages = int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))
            want_pages = sum(len(s[3]) + 1 for s in sheets)
            if pages != want_pages:
                problems.append(f"{model}: {pages} pages, want {want_pages}")
            w, h = paper if orientation == "portrait" else paper[::-1]
            for n in range(1, pages + 1):
                _, out, _ = run("pdfinfo", "-f", str(n), "-l", str(n), pdf)
                size = re.search(rf"^Page\s+{n} size:\s+([\d.]+) x ([\d.]+)", out, re.M)
                if not size or round(float(size.group(1))) != w or round(float(size.group(2))) != h:
                    problems.append(f"{model}: page {n} size {size and size.groups()}, want {w} x {h}")
        elif mode == "pdftotext":
            code, out, _ = run("pdftotext", "-layout", pdf, "-")
            flat = re.sub(r"\s+", " ", out)
            for text in texts:
                if text not in flat:
                    problems.append(f"{model}: text « {text} » not found")
    if mode == "pdffonts":
        # every font of every PDF written is embedded as a subset; poppler reads them without a complaint
        for pdf in sorted(f for f in os.listdir(folder) if f.endswith(".pdf")):
            code, out, err = run("pdffonts", os.path.join(folder, pdf))
            if code != 0 or err.strip():
                problems.append(f"{pdf}: pdffonts {code} {err.strip()[:200]}")
            for line in out.splitlines()[2:]:
                if not re.search(r"\byes\s+yes\s+(yes|no)\s+\d+\s+\d+\s*$", line) or not re.match(r"[A-Z]{6}\+", line):
                    problems.append(f"{pdf}: font not embedded as a subset: {line.strip()}")
            for tool in (("pdfinfo",), ("pdftotext", "-layout")):
                _, _, err = run(*tool, os.path.join(folder, pdf), *(["-"] if tool[0] == "pdftotext" else []))
                if err.strip():
                    problems.append(f"{pdf}: {tool[0]} {err.strip()[:200]}")
    if mode in ("qpdf", "pdftotext"):
        for model, texts in FILLED.items():
            pdf = os.path.join(folder, f"filled-{model}.pdf")
            if not os.path.exists(pdf):
                problems.append(f"filled {model}: no PDF")
                continue
            if mode == "qpdf":
                code, out, err = run("qpdf", "--check", pdf)
                if code != 0:
                    problems.append(f"filled {model}: qpdf --check {code}: {out[-300:]}")
            else:
                flat = re.sub(r"\s+", " ", run("pdftotext", "-layout", pdf, "-")[1])
                for text in texts:
                    if text not in flat:
                        problems.append(f"filled {model}: text « {text} » not found")
    if mode in ("qpdf", "pdftotext", "pdfinfo"):
        # earth connection (3 pages, no footer) then BSP (2 pages, footer)
        pdf = os.path.join(folder, "dispatch-terre-bsp.pdf")
        if mode == "qpdf" and run("qpdf", "--check", pdf)[0] != 0:
            problems.append("dispatch: qpdf --check")
        if mode == "pdfinfo":
            pages = re.search(r"^Pages:\s+(\d+)", run("pdfinfo", pdf)[1], re.M)
            if not pages or pages.group(1) != "5":
                problems.append(f"dispatch: pages {pages and pages.group(1)}")
        if mode == "pdftotext":
            for n in range(1, 6):
                text = run("pdftotext", "-layout", "-f", str(n), "-l", str(n), pdf, "-")[1]
                has = "Projet Lyon–Marseille & cie" in text
                if has != (n >= 4):
                    problems.append(f"dispatch: page {n} footer {has}")
    if mode == "pdfinfo":
        # the documents the program prints name their own title and the program as creator
        titles = {
            "dispatch-terre-bsp.pdf": "Fiches de maintenance (2)",
            "filled-dcv.pdf": "Fiche de réglage et maintenance détecteur de chute de véhicule · DCV R 12 · Saint-Rambert",
            "generic-layout.pdf": "Fiche d’essai générique · Appareil R 12 · Saint-Rambert",
            "battery-batterie-scp.pdf": "Fiche de maintenance batterie d’accumulateurs au plomb type SCP ou SCPE PP · "
                                        "Batterie SCP ou SCPE PP · Poste 12 Saint-Rambert",
        }
        for name, title in titles.items():
            fields = dict(re.findall(r"^(Title|Creator):\s*(.*)$", run("pdfinfo", os.path.join(folder, name))[1], re.M))
            if fields != {"Title": title, "Creator": "Corvantile Studio"}:
                problems.append(f"{name}: information {fields}")
    if mode in ("qpdf", "pdftotext"):
        # the generic layout: a reading table per reading, its items, limits and the footer line
        pdf = os.path.join(folder, "generic-layout.pdf")
        if mode == "qpdf" and run("qpdf", "--check", pdf)[0] != 0:
            problems.append("generic layout: qpdf --check")
        if mode == "pdftotext":
            flat = re.sub(r"\s+", " ", run("pdftotext", "-layout", pdf, "-")[1])
            for text in ("FICHE D’ESSAI GÉNÉRIQUE", "Appareil R 12", "XK-9", "Date : 05/03/2024", "U batterie (V) : 48,2",
                         "Nom : Jean-Philippe Lefèvre-Dumas", "Limites", "10 à 14", "CPT 1", "Observations : Observation r1 : serrage des bornes",
                         "Corvantile Studio · C-12 Ligne nouvelle", "Page 1 / 1"):
                if text not in flat:
                    problems.append(f"generic layout: text « {text} » not found")
    fail(problems)


if __name__ == "__main__":
    what, folder = sys.argv[1], sys.argv[2]
    if what == "calc":
        check_calc(folder, sys.argv[3])
    elif what == "workbooks":
        check_workbooks(folder)
    elif what == "filled-workbooks":
        check_filled_books(folder)
    else:
        check_pdfs(what, folder)
