#!/usr/bin/env python3
"""Writes the ITE maintenance PDF template, its field layout table and the
glyph table of its font, all three from the same measurements:

  src/ite/maintenance_template.pdf     two A4 pages, PDF 1.3, one page tree
  src/ite/maintenance_pdf_fields.json  cell name -> where its value prints
  src/ite/maintenance_glyphs.json      character -> [glyph id, advance / 2048]

The form's labels and cells come from the workbook template
(src/ite/maintenance_template.xlsx), placed on the workbook's grid: page 1
columns 13.5 pt and rows 11.7 pt wide, page 2 the reading table turned
sideways (sheet columns across, sheet rows down the page). Every text of the
template is drawn with CorvSans, Liberation Sans Regular embedded whole as a
Type0 Identity-H font with a ToUnicode map.

  /usr/bin/python3 src/ite/tools/maintenance_pdf_template.py [path/to/LiberationSans-Regular.ttf]
"""
import json
import pathlib
import re
import sys
import unicodedata
import zipfile

HERE = pathlib.Path(__file__).resolve().parent.parent
FONT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")

# --- the font -----------------------------------------------------------------

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pdf_font import Objects, TrueType, embed, stream, write_pdf  # noqa: E402

font = TrueType(FONT)
units = font.units
advance = font.advance
cmap = font.cmap

REPERTOIRE = [(0x20, 0x7E), (0xA0, 0x17F), (0x370, 0x3FF), (0x400, 0x4FF), (0x2000, 0x206F),
              (0x20A0, 0x20CF), (0x2100, 0x214F), (0x2190, 0x21FF), (0x2200, 0x22FF), (0x2500, 0x257F),
              (0x25A0, 0x25FF), (0x2600, 0x26FF), (0x2700, 0x27BF)]
glyphs = {}
for first, last in REPERTOIRE:
    for code in range(first, last + 1):
        gid = cmap.get(code)
        if gid and unicodedata.category(chr(code)) not in ("Cf", "Cc"):
            glyphs[chr(code)] = (gid, advance(gid))
assert "\u2126" in glyphs and "\u03a9" in glyphs and "\u2212" in glyphs and "\u2019" in glyphs


def em(text):
    return sum(glyphs[c][1] for c in text) / units


def hexed(text):
    return "".join(f"{glyphs[c][0]:04X}" for c in text)


def num(value):
    text = f"{value:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# --- drawing ------------------------------------------------------------------

BLACK, GREY, LINE, FILL = "0 0 0", "0.42 0.47 0.52", "0.55 0.6 0.65", "0.93 0.945 0.96"


def text(x, y, size, words, colour=BLACK, bold=False, rotate=False):
    """One line at baseline (x, y) in page coordinates (y from the bottom)."""
    matrix = "0 1 -1 0" if rotate else "1 0 0 1"
    stroke = f"{colour} RG 2 Tr {num(0.03 * size)} w " if bold else ""
    return (f"q {colour} rg {stroke}BT /CorvSans {num(size)} Tf {matrix} {num(x)} {num(y)} Tm "
            f"<{hexed(words)}> Tj ET Q\n")


def rect(x0, y0, x1, y1, fill=None, stroke=LINE, width=0.4):
    out = "q "
    if fill:
        out += f"{fill} rg "
    if stroke:
        out += f"{stroke} RG {num(width)} w "
    op = "B" if fill and stroke else ("f" if fill else "S")
    return out + f"{num(x0)} {num(y0)} {num(x1 - x0)} {num(y1 - y0)} re {op} Q\n"


def line(x0, y0, x1, y1, colour=LINE, width=0.4):
    return f"q {colour} RG {num(width)} w {num(x0)} {num(y0)} m {num(x1)} {num(y1)} l S Q\n"


def fitted(words, width, size):
    return min(size, width / max(em(words), 1e-6))


# --- the workbook's form ---------------------------------------------------------

book = zipfile.ZipFile(HERE / "maintenance_template.xlsx")
sheet = book.read("xl/worksheets/sheet1.xml").decode()
cells = {}
for ref, body in re.findall(r'<c r="([A-Z]+\d+)"[^>]*?t="inlineStr"[^>]*>(.*?)</c>', sheet, re.S):
    cells[ref] = re.sub(r"<[^>]+>", "", body).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
merges = {}
for ref in re.findall(r'<mergeCell ref="([^"]+)"', sheet):
    first, last = ref.split(":")
    merges[first] = last


def split(ref):
    letters, digits = re.match(r"([A-Z]+)(\d+)", ref).groups()
    column = 0
    for letter in letters:
        column = column * 26 + ord(letter) - 64
    return column - 1, int(digits)


def span(ref):
    c0, r0 = split(ref)
    c1, r1 = split(merges.get(ref, ref))
    return c0, c1, r0, r1


bindings = json.loads((HERE / "cell_bindings.json").read_text())
HEADER = {"I4": (0, 18.5, 135.5), "R4": (0, 135.5, 213), "AE4": (0, 213, 351), "I5": (0, 351, 569),
          "I9": (1, 18.5, 119), "X9": (1, 119, 218.5), "AF9": (1, 218.5, 318), "N10": (1, 318, 451),
          "AH10": (1, 451, 569), "R11": (2, 18.5, 174.5), "AA11": (2, 174.5, 263), "AB11": (2, 263, 395.5),
          "O12": (2, 395.5, 569)}
PLAIN = {"X9", "AF9", "N10", "AH10", "AA11", "AB11", "AD42", "AE44", "A48", "G53", "R59", "S60", "H61"}
MIDDLE = {"J19", "V19", "J20", "V20", "J21", "V21", "D23", "AK23"}
CENTRED_ONLY_NOT = PLAIN | {"AK23"}

# Page 1: template coordinates of the workbook grid (the page draws them
# scaled by 1.035 and moved by (-3.1, -44.75), then 24 points down).
COLUMN, ROW, LEFT, TOP = 13.5, 11.7, 20.7, 41.4
RIGHT = (569 + 3.1) / 1.035  # the header's right edge once scaled


def column_x(c):
    return min(LEFT + COLUMN * c, RIGHT)


def row_top(r):
    return TOP + ROW * (r - 3)


def from_page(x, y):
    """A point of the page's diagram coordinates back in template coordinates."""
    return (x + 3.1) / 1.035, (y + 44.75) / 1.035


fields = {}
page1 = [[] for _ in range(9)]
LABEL = 5.4
FIXED_LABELS = {"AB44", "AB45", "F55", "F56", "H36"}

# 0: the frame and the template's own header band (covered on the sheet).
page1[0].append(rect(LEFT, 842 - row_top(64), RIGHT, 842 - row_top(13), stroke="0.35 0.4 0.45", width=0.8))
page1[0].append(rect(LEFT, 842 - row_top(12), RIGHT, 842 - row_top(3), stroke="0.35 0.4 0.45", width=0.8))
# 1: the title and the small logo with the department lines.
page1[1].append(text(154, 764, fitted("FICHE DE MAINTENANCE DE CIRCUIT DE VOIE ITE", 250, 10),
                     "FICHE DE MAINTENANCE DE CIRCUIT DE VOIE ITE", bold=True))
page1[1].append(text(154, 751, fitted("ÉQUIPÉ D'UN RÉCEPTEUR UNIVERSEL N.S1-RUTA", 250, 8.5),
                     "ÉQUIPÉ D'UN RÉCEPTEUR UNIVERSEL N.S1-RUTA", bold=True))
page1[1].append("q 1 0 0 1 36 750 cm /CVMark Do Q\n")
page1[1].append(text(63, 765, 3.9, "SIGNALISATION", GREY, bold=True))
page1[1].append(text(63, 759, 3.9, "MAINTENANCE ITE", GREY))
page1[1].append(text(63, 753, 3.9, "CORVANTILE", GREY))

# The template's own header cells, in rows 8 to 11 (hidden on the sheet).
for cell, (row, x0, x1) in HEADER.items():
    tall = row == 0
    tx0, _ = from_page(x0, 0)
    tx1, _ = from_page(x1, 0)
    top = row_top(8 + row)
    page1[2].append(rect(tx0, 842 - top - ROW, tx1, 842 - top))
    label = {"I4": "ZONE", "R4": "VOIE", "AE4": "POSTE – CENTRE", "I5": "LIGNE", "I9": "LONGUEUR", "X9": "DU KM",
             "AF9": "AU KM", "N10": "TYPE D’ÉLECTRIFICATION", "AH10": "FRÉQUENCE",
             "R11": "ÉTALONNAGE IN 3630 – ANNEXE", "AA11": "PARAGRAPHE", "AB11": "TECHNOLOGIE / MONTAGE",
             "O12": "CENTRE OU POSTE ÉMISSION"}[cell]
    page1[2].append(text(tx0 + 1.5, 842 - top - 4.2, fitted(label, tx1 - tx0 - 3, 3.6), label, GREY))
    size = 10.5 if tall else 8.6
    fields[cell] = {"page": 0, "x": round(tx0 + 1.5, 3), "y": round(842 - top - 10, 3), "oldSize": 5,
                    "size": size, "width": round(tx1 - tx0 - 3, 3), "maxWidth": round(x1 - x0 - 16, 3),
                    "rotate": False, "center": cell not in PLAIN, "middle": False, "red": False}

# 2..4: the form's labels and value cells, rows 13 to 63.
for ref, words in cells.items():
    c0, c1, r0, r1 = span(ref)
    if r0 < 13 or r0 > 63:
        continue
    x0, x1 = column_x(c0), column_x(c1 + 1)
    top, bottom = row_top(r0), row_top(r1 + 1)
    if words.startswith("@@CV_"):
        cell = words[5:-2]
        if cell in HEADER:
            continue
        page1[3].append(rect(x0 + 0.6, 842 - bottom + 0.6, x1 - 0.6, 842 - top - 0.6, stroke="0.75 0.79 0.83"))
        size, old = (9 if cell in MIDDLE else 8), 7
        fields[cell] = {"page": 0, "x": round(x0 + 1.5, 3), "y": round(842 - top - 8.6, 3), "oldSize": old,
                        "size": size, "width": round(x1 - x0 - 3, 3), "maxWidth": round(x1 - x0 - 3, 3),
                        "rotate": False, "center": cell not in CENTRED_ONLY_NOT, "middle": cell in MIDDLE,
                        "red": False}
        continue
    if ref in FIXED_LABELS:
        continue
    heading = c1 - c0 >= 30 and r0 not in (63,)
    if heading:
        # the RUTA strip's first terminal sits at the start of its heading row
        indent = COLUMN * 2.5 if r0 == 50 else 0
        page1[2].append(rect(LEFT, 842 - bottom, RIGHT, 842 - top, fill=FILL, stroke=None))
        page1[2].append(text(x0 + 2 + indent, 842 - top - 8.2, 6.3, words, "0.2 0.24 0.28", bold=True))
    elif r0 == 63:
        page1[4].append(text(x0 + 2, 842 - top - 8.2, 5, words, GREY))
    else:
        page1[4].append(text(x0 + 1.5, 842 - top - 8.2, fitted(words, max(x1 - x0, 100) - 3, LABEL), words))

# 5: the BET strip, the fuse boxes and the support labels.
# The terminal anchors, as the workbook's author script draws them.
sys.path.insert(0, str(HERE.parent.parent / "web" / "templates" / "author"))
from make_ite_workbook import BET, RUTA  # noqa: E402


def anchor_point(a):
    col, col_off, row, row_off = a
    return LEFT + COLUMN * col + col_off / 12700 * 0.9, 842 - (row_top(row) + row_off / 12700 * 0.9)


def terminals(table, into, label_side):
    for name, a in table.items():
        x, y = anchor_point(a)
        into.append(rect(x - 3.2, y - 3.2, x + 3.2, y + 3.2, fill="1 1 1", stroke="0.2 0.24 0.28", width=0.5))
        into.append(f"q 0.2 0.24 0.28 rg {num(x - 0.9)} {num(y - 0.9)} 1.8 1.8 re f Q\n")
        dx, dy = label_side(name)
        into.append(text(x + dx, y + dy, 4.6, name, "0.2 0.24 0.28", bold=True))


terminals(BET, page1[5], lambda n: (-4.5 - 4.6 * em(n), -1.6) if n[0] in "C123456" else (-2.4 * len(n), -9))
page1[5].append(rect(anchor_point(BET["1"])[0] - 7, anchor_point(BET["6"])[1] - 7,
                     anchor_point(BET["1"])[0] + 7, anchor_point(BET["1"])[1] + 7, stroke="0.2 0.24 0.28"))
fx0, fy0 = from_page(305.0, 842 - 540.8)
fx1, fy1 = from_page(346.1, 842 - 527.9)
page1[5].append(rect(fx0, fy0, fx1, fy1, stroke="0.2 0.24 0.28"))
page1[5].append(text((fx0 + fx1) / 2 - em("10A") * 3.6, (fy0 + fy1) / 2 - 2.5, 7.2, "10A"))
for top in (554.6, 538.6):
    bx0, by0 = from_page(255.9, 842 - top - 12.9)
    bx1, by1 = from_page(281.6, 842 - top)
    page1[5].append(rect(bx0, by0, bx1, by1, stroke="0.2 0.24 0.28"))


def struck_label(words, x0, x1, y):
    """A label lying under a strike from (x0, y) to (x1, y) of the diagram coordinates."""
    tx0, ty = from_page(x0, y)
    tx1, _ = from_page(x1, y)
    size = (tx1 - tx0) / em(words)
    return text(tx0, ty - 0.3 * size, size, words)


page1[5].append(struck_label("Châssis", 397.4, 423.5, 291.4))
page1[5].append(struck_label("Platine(1)", 397.4, 419.2, 279.3))
page1[5].append(struck_label("Stabilisée à :", 118, 160.5, 388.4))
# 6: the RUTA strip and its support labels.
terminals(RUTA, page1[6], lambda n: (-4.5 - 4.6 * em(n), -1.6) if n.startswith("F") else (-1.2 * len(n), -9.5))
page1[6].append(struck_label("CHASSIS", 91, 132.6, 158.6))
page1[6].append(struck_label("PLATINE (1)", 91, 130.7, 146.5))
# 7: the test shunt frame (the sheet draws its own over it).
sx0, sy0 = from_page(209.7, 641.2)
sx1, sy1 = from_page(313.7, 672.0)
page1[7].append(rect(sx0, sy0, sx1, sy1, stroke="0.2627 0.447 0.6157", width=0.6))
fields["O14"] = {"page": 0, "x": round(sx0 + 1.5, 3), "y": round(sy0 + 4, 3), "oldSize": 10.5, "size": 10.5,
                 "width": round(sx1 - sx0 - 3, 3), "maxWidth": round(sx1 - sx0 - 3, 3), "rotate": False,
                 "center": True, "middle": False, "red": False}
# 8: the connection blocks' frames.
for (c0, o0, r0, q0), (c1, o1, r1, q1) in (((6, 40000, 20, 20000), (9, 0, 24, 40000)),
                                           ((36, 30000, 19, 60000), (40, 0, 23, 120000))):
    ax, ay = anchor_point((c0, o0 - 30000, r0, q0 - 15000))
    bx, by = anchor_point((c1, o1, r1, q1))
    page1[8].append(rect(ax, by, min(bx, RIGHT - 1), ay, stroke="0.8 0.83 0.86"))

# Page 2: the reading table, turned sideways.
P2_RIGHT_OF_L = 174.0
P2_ROW = 13.92


def p2_x(c):
    return P2_RIGHT_OF_L - COLUMN * (11 - c)


def p2_top(r):
    return 751.68 - (116 - r) * P2_ROW


page2 = []
page2_cells = [(ref, words) + span(ref) for ref, words in cells.items() if span(ref)[2] >= 65]
value_marks = sorted({r0 for _, _, c0, _, r0, _ in page2_cells if 3 <= c0 <= 11 and r0 < 119} | {120})
limit_marks = sorted({r0 for _, _, c0, _, r0, _ in page2_cells if c0 < 3} | {120})
END = p2_x(32) - 1.32
page2.append(rect(p2_x(0), 842 - p2_top(120), END, 842 - p2_top(65), stroke="0.35 0.4 0.45", width=0.8))
page2.append(rect(p2_x(11) - 0.66, 842 - p2_top(120), p2_x(12) - 0.66, 842 - p2_top(65), fill="1 0.96 0.96",
                  stroke=None))
for r in value_marks:
    page2.append(line(p2_x(3) - 0.66, 842 - p2_top(r), END, 842 - p2_top(r)))
for r in limit_marks:
    page2.append(line(p2_x(0), 842 - p2_top(r), p2_x(3) - 0.66, 842 - p2_top(r)))
for c in list(range(11, 33)) + [3]:
    page2.append(line(p2_x(c) - 0.66, 842 - p2_top(65), p2_x(c) - 0.66, 842 - p2_top(120)))


def next_mark(r, marks):
    return [m for m in marks if m > r][0]


def rotated_lines(words, x0, x1, top, bottom, size):
    """A label along the band [top, bottom], its lines wrapped across x."""
    length = bottom - top - 3
    lines, current = [], ""
    for word in words.split():
        candidate = (current + " " + word).strip()
        if em(candidate) * size > length and current:
            lines.append(current)
            current = word
        else:
            current = candidate
    lines.append(current)
    out = []
    for k, one in enumerate(lines):
        x = x0 + 1.5 + size * (1 + 1.15 * k)
        if x > x1:
            break
        out.append(text(x, 842 - bottom + 1.5, fitted(one, length, size), one, rotate=True))
    return out


for ref, words, c0, c1, r0, r1 in page2_cells:
    if r0 == 119:
        page2.append(text(568, 842 - p2_top(120), 6, words, GREY, rotate=True))
        continue
    if ref in ("AG65", "AG66"):
        page2.append(text(p2_x(33) + (ref == "AG66") * 8 + 6, 842 - p2_top(78), 6, words, GREY, rotate=True))
        continue
    marks = value_marks if c0 >= 3 else limit_marks
    bottom = p2_top(next_mark(r0, marks))
    if words.startswith("@@CV_"):
        cell = words[5:-2]
        x0, x1 = p2_x(c0), p2_x(c1) + 12.18
        y0, y1 = p2_top(r0), min(bottom, p2_top(r0 + 4)) - 0.87
        red = cell.startswith("L")
        size = 12.6 if red else 10.8
        fields[cell] = {"page": 1, "x": round(0.35 * size + (x0 + x1) / 2, 3), "y": round(842 - y1, 3),
                        "oldSize": size, "size": size, "width": round(y1 - y0 - 4, 3),
                        "maxWidth": round(y1 - y0 - 4, 3), "rotate": True, "center": True, "middle": True,
                        "red": red, "cell": [round(x0, 3), round(x1, 3), round(y0, 3), round(y1, 3)]}
        if not red:
            page2.append(rect(x0, 842 - y1, x1, 842 - y0, stroke="0.75 0.79 0.83"))
        continue
    if c0 == 3:
        page2.extend(rotated_lines(words, p2_x(3), p2_x(11) - 1, p2_top(r0), bottom, 6))
    elif ref in ("A65", "A68", "A71"):
        page2.extend(rotated_lines(words, p2_x(0), p2_x(1) - 1, p2_top(r0), bottom, 6))
    else:
        # a quantity's name, along its band in the middle column, between its minimum and maximum
        page2.extend(rotated_lines(words, p2_x(1), p2_x(2) - 1, p2_top(r0), p2_top(next_mark(r0 + 1, marks)), 6))

assert len(fields) == len(bindings) == 94, set(bindings) - set(fields)

# --- the file ---------------------------------------------------------------------

objects = Objects()
add = objects.add


catalog = add(None)
pages = add(None)
info = add(b"<< /Title (maintenance-pdf-markers) /Producer (Corvantile Studio) >>")
font_object = embed(add, font, glyphs, "CorvSans")
mark = add(stream("q 0.1804 0.4588 0.7137 rg 0 0 m 24 0 l 24 20 l 12 24 l 0 20 l h f Q\n"
                  "q 1 1 1 RG 1.6 w 4 6 m 20 6 l S 4 12 m 20 12 l S 8 3 m 8 15 l S 16 3 m 16 15 l S Q\n",
                  " /Type /XObject /Subtype /Form /BBox [0 0 24 24]"))
resources = f"<< /Font << /CorvSans {font_object} 0 R >> /XObject << /CVMark {mark} 0 R >> /ProcSet [/PDF /Text] >>"
first_contents = [add(stream("".join(part))) for part in page1]
first = add((f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 595 842] /Resources {resources}"
             f" /Contents [{' '.join(f'{c} 0 R' for c in first_contents)}] >>").encode())
second_contents = add(stream("".join(page2)))
second = add((f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 595 842] /Resources << /Font << /CorvSans {font_object} 0 R >>"
              f" /ProcSet [/PDF /Text] >> /Contents {second_contents} 0 R >>").encode())
objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages} 0 R >>".encode()
objects[pages - 1] = f"<< /Type /Pages /Kids [{first} 0 R {second} 0 R] /Count 2 >>".encode()

out = write_pdf(objects, catalog, info)
(HERE / "maintenance_template.pdf").write_bytes(out)

ordered = {cell: fields[cell] for cell in sorted(fields)}
(HERE / "maintenance_pdf_fields.json").write_text(
    "{\n" + ",\n".join(f"  {json.dumps(k)}: {json.dumps(v, ensure_ascii=False)}" for k, v in ordered.items()) + "\n}\n")
(HERE / "maintenance_glyphs.json").write_text(
    "{\n" + ",\n".join(f"  {json.dumps(c, ensure_ascii=False)}: [{gid}, {round(adv / units, 6)}]"
                        for c, (gid, adv) in sorted(glyphs.items(), key=lambda item: ord(item[0]))) + "\n}\n")
print(f"{len(objects)} objects, {len(out)} bytes, {len(glyphs)} glyphs, {len(fields)} fields")
