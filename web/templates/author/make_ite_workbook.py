#!/usr/bin/python3
"""Writes src/ite/maintenance_template.xlsx, the template of the ITE maintenance
workbook, which the program embeds and fills.

The parts are written here as text (openpyxl would turn the texts into shared
strings, and the writer wants inline strings and fixed fragments it can find):
one sheet "Fiche ITE" of two A4 portrait pages, 93 placeholder cells
"@@CV_{cell}@@", the label cells the writer rewrites, and the drawing of the
wiring diagram with the product logo. Run with Debian's python3 (python3-pil)
when the layout changes:
    /usr/bin/python3 web/templates/author/make_ite_workbook.py
"""

import io
import json
import os
import re
import zipfile

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
OUT = os.path.join(ROOT, "src", "ite", "maintenance_template.xlsx")
BINDINGS = os.path.join(ROOT, "src", "ite", "cell_bindings.json")

COL_PX = 26                 # every column A..AO: 26 px wide
COL_EMU = COL_PX * 9525
ROW_PT = 15                 # every row: 15 pt high
ROW_EMU = ROW_PT * 12700
LAST_COL = 41               # AO

# Where the identification block's cells stand on this layout.
MOVED = {"I4": "A8", "R4": "J8", "AE4": "P8", "I5": "Z8", "I9": "A10", "X9": "I10", "AF9": "P10",
         "N10": "X10", "AH10": "AG10", "R11": "A12", "AA11": "M12", "AB11": "T12", "O12": "AC12"}

BET = {"C+": (30, 118440, 38, 0), "1": (33, 175500, 39, 100800), "2": (33, 175500, 40, 100800),
       "3": (33, 175500, 41, 100800), "4": (33, 175500, 42, 100800), "5": (33, 175500, 43, 100800),
       "6": (33, 175500, 44, 100800), "X": (28, 76140, 45, 185000), "P1": (30, 71280, 45, 185000),
       "P2": (32, 93060, 45, 185000)}
RUTA = {"F": (1, 172620, 50, 78660), "F1": (1, 172620, 51, 78660), "F2": (1, 172620, 52, 78660),
        "F3": (1, 172620, 53, 78660), "F4": (1, 172620, 54, 78660), "V": (4, 173520, 57, 181450),
        "1": (6, 75780, 57, 181450), "2": (7, 165960, 57, 181450), "3": (9, 94500, 57, 181450),
        "4": (10, 175680, 57, 181450), "5": (12, 74700, 57, 181450), "6": (13, 169380, 57, 181450)}


def letters(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def number(col):
    n = 0
    for c in col:
        n = n * 26 + ord(c) - 64
    return n


def split(cell):
    m = re.fullmatch(r"([A-Z]+)(\d+)", cell)
    return m.group(1), int(m.group(2))


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ------------------------------------------------------------------ styles
FONTS = [
    '<font><sz val="10"/><name val="Arial"/><family val="2"/></font>',                                 # 0
    '<font><sz val="6.5"/><color rgb="FF6B7882"/><name val="Arial"/><family val="2"/></font>',         # 1 label
    '<font><b/><sz val="9"/><color rgb="FF1F2D37"/><name val="Arial"/><family val="2"/></font>',       # 2 value
    '<font><b/><sz val="13"/><color rgb="FFFFFFFF"/><name val="Arial"/><family val="2"/></font>',      # 3 title
    '<font><b/><sz val="8"/><color rgb="FFFFFFFF"/><name val="Arial"/><family val="2"/></font>',       # 4 section
    '<font><sz val="8"/><color theme="1"/><name val="Arial"/><family val="2"/></font>',                # 5 label 8
    '<font><sz val="9"/><color rgb="FF000000"/><name val="Arial"/><family val="2"/></font>',           # 6 reading
    '<font><sz val="10"/><color theme="1"/><name val="Arial"/><family val="2"/></font>',               # 7 label 10
    '<font><i/><sz val="7"/><color rgb="FF404040"/><name val="Arial"/><family val="2"/></font>',       # 8 note
]
FILLS = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>',
         '<fill><patternFill patternType="solid"><fgColor rgb="FF1F4E5F"/><bgColor indexed="64"/></patternFill></fill>',
         '<fill><patternFill patternType="solid"><fgColor rgb="FFE8EFF2"/><bgColor indexed="64"/></patternFill></fill>',
         '<fill><patternFill patternType="solid"><fgColor rgb="FF3E6E7E"/><bgColor indexed="64"/></patternFill></fill>']
THIN = '<left style="thin"><color rgb="FF7F8C93"/></left><right style="thin"><color rgb="FF7F8C93"/></right>' \
       '<top style="thin"><color rgb="FF7F8C93"/></top><bottom style="thin"><color rgb="FF7F8C93"/></bottom>'
BORDERS = ['<border><left/><right/><top/><bottom/><diagonal/></border>', f'<border>{THIN}<diagonal/></border>']


def xf(font, fill=0, border=0, h=None, v="center", wrap=False, shrink=False):
    al = f' horizontal="{h}"' if h else ""
    al += f' vertical="{v}"' if v else ""
    al += ' wrapText="1"' if wrap else ""
    al += ' shrinkToFit="1"' if shrink else ""
    applied = (' applyFill="1"' if fill else "") + (' applyBorder="1"' if border else "")
    return (f'<xf numFmtId="0" fontId="{font}" fillId="{fill}" borderId="{border}" xfId="0" applyFont="1"'
            f'{applied} applyAlignment="1"><alignment{al}/></xf>')


S_LABEL, S_VALUE, S_TITLE, S_SECTION, S_VALUEC, S_READING, S_ROWLABEL, S_LIMIT, S_NOTE, S_LABEL10, S_FRAME = range(1, 12)
XFS = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>',
       xf(1, h="left"),                                   # 1 label
       xf(2, border=1, h="left", shrink=True),            # 2 value
       xf(3, fill=2, h="center"),                         # 3 title
       xf(4, fill=4, h="left"),                           # 4 section
       xf(2, border=1, h="center", shrink=True),          # 5 value centred
       xf(6, border=1, h="center", shrink=True),          # 6 reading
       xf(5, fill=3, border=1, h="left", wrap=True),      # 7 row label
       xf(2, border=1, h="center", shrink=True),          # 8 limit
       xf(8, h="left"),                                   # 9 note
       xf(7, h="left"),                                   # 10 label 10
       xf(0, border=1)]                                   # 11 frame
while len(XFS) < 84:
    XFS.append(xf(1, h="left"))
S_LABEL8 = len(XFS)
XFS.append(xf(5, h="left"))                               # 84 label 8
assert S_LABEL8 == 84

STYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          f'<fonts count="{len(FONTS)}">{"".join(FONTS)}</fonts>'
          f'<fills count="{len(FILLS)}">{"".join(FILLS)}</fills>'
          f'<borders count="{len(BORDERS)}">{"".join(BORDERS)}</borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          f'<cellXfs count="{len(XFS)}">{"".join(XFS)}</cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
          '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" '
          'defaultPivotStyle="PivotStyleLight16"/></styleSheet>')

THEME = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Corvantile">'
         '<a:themeElements><a:clrScheme name="Corvantile">'
         '<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>'
         '<a:dk2><a:srgbClr val="1F2D37"/></a:dk2><a:lt2><a:srgbClr val="E8EFF2"/></a:lt2>'
         '<a:accent1><a:srgbClr val="2E75B6"/></a:accent1><a:accent2><a:srgbClr val="3E6E7E"/></a:accent2>'
         '<a:accent3><a:srgbClr val="087F83"/></a:accent3><a:accent4><a:srgbClr val="65CABC"/></a:accent4>'
         '<a:accent5><a:srgbClr val="6B7882"/></a:accent5><a:accent6><a:srgbClr val="C0504D"/></a:accent6>'
         '<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink>'
         '</a:clrScheme><a:fontScheme name="Corvantile"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/>'
         '<a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/>'
         '<a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Corvantile"><a:fillStyleLst>'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>'
         '<a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
         '<a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
         '<a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>'
         '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>'
         '</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>'
         '</a:theme>')


# ------------------------------------------------------------------ sheet
class Layout:
    def __init__(self):
        self.cells = {}      # "A8" -> (style, xml content or None)
        self.merges = []

    def put(self, ref, text, style, raw=False):
        first = ref.split(":")[0]
        if ":" in ref:
            self.merges.append(ref)
            (c1, r1), (c2, r2) = split(first), split(ref.split(":")[1])
            for r in range(r1, r2 + 1):
                for c in range(number(c1), number(c2) + 1):
                    self.cells.setdefault(f"{letters(c)}{r}", (style, None))
        body = text if raw else (None if text is None else esc(text))
        self.cells[first] = (style, body)

    def placeholder(self, ref, key, style):
        self.put(ref, f"@@CV_{key}@@", style)

    def xml(self):
        rows = {}
        for ref, (style, text) in self.cells.items():
            c, r = split(ref)
            rows.setdefault(r, []).append((number(c), ref, style, text))
        out = []
        for r in sorted(rows):
            cells = []
            for _, ref, style, text in sorted(rows[r]):
                if text is None:
                    cells.append(f'<c r="{ref}" s="{style}"/>')
                else:
                    cells.append(f'<c r="{ref}" s="{style}" t="inlineStr"><is><t xml:space="preserve">{text}</t>'
                                 '</is></c>')
            out.append(f'<row r="{r}" spans="1:{LAST_COL}" ht="{ROW_PT}" customHeight="1">{"".join(cells)}</row>')
        return "".join(out)


def sheet_xml(bindings):
    s = Layout()
    ph = {}  # binding key -> template cell
    for key in bindings:
        if key != "O14":
            ph[key] = MOVED.get(key, key)

    def value(key, span_to=None, style=S_VALUE):
        cell = ph.pop(key)
        ref = cell if span_to is None else f"{cell}:{span_to}{split(cell)[1]}"
        s.placeholder(ref, key, style)

    # Page 1 ------------------------------------------------------------
    # from column G: the logo at its largest (96 points wide from column A) stays left of the title
    s.put("G3:AO4", "FICHE DE MAINTENANCE – CIRCUIT DE VOIE ITE", S_TITLE)
    s.put("A6:AO6", "IDENTIFICATION", S_SECTION)
    for ref, text in (("A7", "ZONE"), ("J7", "VOIE"), ("Z7", "LIGNE")):
        s.put(ref, text, S_LABEL)
    s.put("P7", "POSTE – CENTRE", S_LABEL)
    value("I4", "I"); value("R4", "O"); value("AE4", "Y"); value("I5", "AO")
    for ref, text in (("A9", "LONGUEUR"), ("I9", "DU KM"), ("P9", "AU KM"), ("X9", "TYPE D’ÉLECTRIFICATION"),
                      ("AG9", "FRÉQUENCE")):
        s.put(ref, text, S_LABEL)
    value("I9", "H"); value("X9", "O"); value("AF9", "W"); value("N10", "AF"); value("AH10", "AO")
    for ref, text in (("A11", "ÉTALONNAGE IN 3630 – ANNEXE"), ("M11", "PARAGRAPHE"), ("T11", "TECHNOLOGIE / MONTAGE"),
                      ("AC11", "CENTRE OU POSTE ÉMISSION")):
        s.put(ref, text, S_LABEL)
    value("R11", "L", S_VALUEC); value("AA11", "S", S_VALUEC); value("AB11", "AB"); value("O12", "AO")

    s.put("A14:L14", "Shunt d’essai (cadre ci-contre)", S_NOTE)
    s.put("A18:T18", "RÉCEPTEUR", S_SECTION)
    s.put("U18:AO18", "ÉMETTEUR", S_SECTION)
    for r, text in ((19, "TYPE"), (20, "SÉRIE"), (21, "NUMÉRO")):
        s.put(f"A{r}", text, S_LABEL)
        s.put(f"P{r}", text, S_LABEL)
    value("J19", "O"); value("J20", "O"); value("J21", "O")
    value("V19", "AB"); value("V20", "AB"); value("V21", "AB")
    for key in ("B21", "B22", "B23", "D23", "AF21", "AF22", "AF23", "AH23", "AK23"):
        value(key, None, S_LABEL)
    s.put("A22", "CIT réception", S_NOTE)
    s.put("AC22", "CIT émission", S_NOTE)

    s.put("A25:AO25", "ÉQUIPEMENTS INTERMÉDIAIRES", S_SECTION)
    for k, (key, text) in enumerate((("Q26", "Émetteur L1"), ("Q27", "Émetteur L2"), ("Q28", "Émetteur L3"),
                                     ("Q29", "Récepteur L1"), ("Q30", "Récepteur L2"), ("Q31", "Récepteur L3"))):
        s.put(f"A{26 + k}:P{26 + k}", text, S_ROWLABEL)
        value(key, "AB")

    s.put("A33:AO33", "CÂBLAGE ET STABILISATION", S_SECTION)
    s.put("A34:M34", "Résistance du câblage réception (Ω)", S_ROWLABEL)
    value("N34", "V")
    s.put("A35:V35", "Résistance du câblage émission (Ω)", S_ROWLABEL)
    value("W35", "AD")
    s.put("A36:G36", "Réception", S_ROWLABEL)
    s.cells["H36"] = (S_LABEL8, "Stabilisée à :")
    value("M36", "R")
    s.put("S36:X36", "Stabilisation (Ω)", S_ROWLABEL)
    value("Y36", "AD")

    # a row above the terminal C+, whose mark stands at the top of row 39
    s.put("A37:AO37", "BET – BORNIER ET PONTS", S_SECTION)
    s.put("AK39", "PONTS", S_LABEL)
    for key in ("AK40", "AK41", "AK42", "AK43"):
        value(key, "AO")
    s.put("Z42", "N° BET", S_LABEL)
    value("AD42", None)
    s.cells["AB44"] = (S_LABEL8, "Châssis")
    s.cells["AB45"] = (S_LABEL8, "Platine(1)")
    value("AE44", "AF"); value("AE45", "AF")
    s.put("M40:T40", "Fusible BET", S_LABEL)
    s.put("A46:K46", "(1) entourer le support monté", S_NOTE)
    s.put("A47", "FRÉQUENCE RUTA", S_LABEL)
    value("A48", "E")
    s.put("AC48", "PONT DE FRÉQUENCE BET", S_LABEL)
    value("AC49", "AL")

    s.put("A50:AO50", "RUTA – BORNIER ET PONTS", S_SECTION)
    s.put("G52", "N° RUTA", S_LABEL)
    value("G53", "M")
    s.put("U53", "RELAIS", S_LABEL)
    value("U54", "AA")
    s.cells["F55"] = (S_LABEL10, "CHASSIS")
    s.cells["F56"] = (S_LABEL10, "PLATINE (1)")
    value("K55", "O"); value("K56", "O")
    s.put("L59:Q59", "Relais de voie type", S_LABEL)
    value("R59", "X")
    s.put("L60:R60", "N° relais", S_LABEL)
    value("S60", "X")
    s.put("A61:G61", "Pont récepteur RUTA", S_LABEL)
    value("H61", "J")
    s.put("A63:AO63", "Corvantile – fiche de maintenance ITE, page 1 / 2", S_NOTE)

    # Page 2 ------------------------------------------------------------
    rows = [(65, "Visa de l’agent"), (69, "Observations"), (74, "Joint brûlé"), (76, "Rail cassé"),
            (78, "Surface du rail"), (80, "Connexions"), (82, "Shunt"), (84, "Visite de sécurité"),
            (86, "Contrôle"), (88, "Maintenance"), (90, "Cadence mesurée"), (94, "U2 mesurée (V)"),
            (96, "U1 mesurée (V)"), (98, "Uvr− mesurée (V)"), (100, "Uvr+ mesurée (V)"),
            (102, "Uve− mesurée (V)"), (104, "Uve+ mesurée (V)"), (106, "Uem (V)"), (108, "Ual (V)"),
            (110, "Humidité (code)"), (113, "Température (code)"), (116, "Date du relevé")]
    for r, text in rows:
        s.put(f"D{r}:K{r}", text, S_ROWLABEL)
        value(f"L{r}", None, S_READING)
        for c in range(number("M"), number("AF") + 1):
            s.cells[f"{letters(c)}{r}"] = (S_READING, None)
    s.put("AG65:AO65", "Relevé du jour en colonne L,", S_NOTE)
    s.put("AG66:AO66", "relevés suivants en bleu (M à AF).", S_NOTE)
    for r, text in ((65, "U0−"), (68, "U0+"), (71, "UAL")):
        s.put(f"A{r}", text, S_LABEL)
    value("B65", "C", S_LIMIT); value("B68", "C", S_LIMIT); value("B71", "C", S_LIMIT)
    for r, text in ((79, "Cadence"), (87, "U2"), (92, "U1"), (96, "Uvr−"), (100, "Uvr+"), (104, "Uve−"),
                    (108, "Uve+")):
        s.put(f"A{r}:C{r}", text, S_LABEL)
        value(f"A{r + 1}", None, S_LIMIT)
        value(f"C{r + 1}", None, S_LIMIT)
    s.put("A73:C73", "LIMITES min / max", S_LABEL)
    s.put("A119:AO119", "Corvantile – fiche de maintenance ITE, page 2 / 2", S_NOTE)
    assert not ph, ph

    cols = f'<cols><col min="1" max="{LAST_COL}" width="{(COL_PX - 5) / 7:.7f}" customWidth="1"/></cols>'
    merges = f'<mergeCells count="{len(s.merges)}">' + "".join(f'<mergeCell ref="{m}"/>' for m in s.merges) + \
        '</mergeCells>'
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>'
            f'<dimension ref="A3:AO119"/><sheetViews><sheetView tabSelected="1" showGridLines="0" '
            'view="pageBreakPreview" zoomScaleNormal="100" workbookViewId="0"/></sheetViews>'
            f'<sheetFormatPr defaultRowHeight="{ROW_PT}" customHeight="1"/>{cols}'
            f'<sheetData>{s.xml()}</sheetData>{merges}'
            '<printOptions horizontalCentered="1"/>'
            '<pageMargins left="0.3" right="0.3" top="0.4" bottom="0.4" header="0.2" footer="0.2"/>'
            '<pageSetup paperSize="9" orientation="portrait" fitToWidth="1" fitToHeight="2"/>'
            '<rowBreaks count="1" manualBreakCount="1"><brk id="64" max="16383" man="1"/></rowBreaks>'
            '<drawing r:id="rId1"/></worksheet>'), s


# ------------------------------------------------------------------ drawing
def anchor(col, col_off, row, row_off):
    return (f"<xdr:col>{col}</xdr:col><xdr:colOff>{col_off}</xdr:colOff>"
            f"<xdr:row>{row}</xdr:row><xdr:rowOff>{row_off}</xdr:rowOff>")


def at(x, y):
    """An absolute point in EMU as a grid anchor."""
    return anchor(x // COL_EMU, x % COL_EMU, y // ROW_EMU, y % ROW_EMU)


def point(a):
    col, col_off, row, row_off = a
    return col * COL_EMU + col_off, row * ROW_EMU + row_off


class Drawing:
    def __init__(self):
        self.parts = []
        self.next_id = 2

    def shape(self, name, x, y, w, h, geometry="rect", fill=None, line="3E6E7E", body="", line_w=9525):
        sid = self.next_id
        self.next_id += 1
        fill_xml = f'<a:solidFill><a:srgbClr val="{fill}"/></a:solidFill>' if fill else "<a:noFill/>"
        line_xml = (f'<a:ln w="{line_w}"><a:solidFill><a:srgbClr val="{line}"/></a:solidFill></a:ln>' if line
                    else "<a:ln><a:noFill/></a:ln>")
        self.parts.append(
            f'<xdr:twoCellAnchor editAs="oneCell"><xdr:from>{at(x, y)}</xdr:from><xdr:to>{at(x + w, y + h)}</xdr:to>'
            f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{sid}" name="{name}"/><xdr:cNvSpPr/>'
            f'</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{w}" cy="{h}"/></a:xfrm>'
            f'<a:prstGeom prst="{geometry}"><a:avLst/></a:prstGeom>{fill_xml}{line_xml}</xdr:spPr>{body}'
            '</xdr:sp><xdr:clientData/></xdr:twoCellAnchor>')

    def label(self, name, text, x, y, w, h, size=700, bold=False, colour="1F2D37", align="ctr"):
        body = ('<xdr:txBody><a:bodyPr vertOverflow="overflow" horzOverflow="overflow" wrap="none" lIns="0" '
                'tIns="0" rIns="0" bIns="0" anchor="ctr"><a:noAutofit/></a:bodyPr><a:lstStyle/>'
                f'<a:p><a:pPr algn="{align}"/><a:r><a:rPr lang="fr-FR" sz="{size}" b="{1 if bold else 0}">'
                f'<a:solidFill><a:srgbClr val="{colour}"/></a:solidFill><a:latin typeface="Arial"/></a:rPr>'
                f'<a:t>{esc(text)}</a:t></a:r></a:p></xdr:txBody>')
        self.shape(name, x, y, w, h, line=None, body=body)

    def picture(self, name, rid, col, col_off, row, row_off, cx, cy):
        sid = self.next_id
        self.next_id += 1
        self.parts.append(
            f'<xdr:oneCellAnchor><xdr:from>{anchor(col, col_off, row, row_off)}</xdr:from>'
            f'<xdr:ext cx="{cx}" cy="{cy}"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="{sid}" name="{name}"/>'
            '<xdr:cNvPicPr><a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill>'
            f'<a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm>'
            f'<a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
            '</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>')

    def xml(self):
        return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
                'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                + "".join(self.parts) + "</xdr:wsDr>")


def terminals(d, strip, prefix, label_side):
    r = 30000
    for name, a in strip.items():
        x, y = point(a)
        d.shape(f"{prefix} borne {name}", x - r, y - r, 2 * r, 2 * r, geometry="ellipse", fill="FFFFFF",
                line="1F2D37")
        dx, dy = label_side(name)
        d.label(f"{prefix} repère {name}", name, x + dx, y + dy, 150000, 110000, size=650, bold=True)


def drawing_xml():
    d = Drawing()
    # The product logo (rIdLogo) and the track-circuit sign (rId3); the logo, at its largest 96 × 36 points,
    # stays in rows 2 to 5, above the IDENTIFICATION band.
    d.picture("Corvantile logo", "rIdLogo", 0, 60000, 1, 150000, 878453, 457200)
    d.picture("Signe ITE", "rId3", 37, 60000, 2, 60000, 3 * COL_EMU, 2 * ROW_EMU - 60000)
    # Test shunt box (text written by the program).
    d.shape("Rectangle 11", 14 * COL_EMU, 12 * ROW_EMU + 40000, 8 * COL_EMU, 2 * ROW_EMU + 100000, fill="FFFFFF",
            line="43729D", line_w=7620)
    # BET strip frame, terminals and fuse boxes.
    d.shape("Cadre BET", 27 * COL_EMU + 100000, 38 * ROW_EMU + 60000 - ROW_EMU, 8 * COL_EMU,
            8 * ROW_EMU + 100000, fill=None, line="6B7882")
    terminals(d, BET, "BET", lambda n: (-170000, -55000) if n in ("1", "2", "3", "4", "5", "6")
              else ((-75000, -150000) if n == "C+" else (-75000, 25000)))
    body = ('<xdr:txBody><a:bodyPr vertOverflow="clip" horzOverflow="clip" wrap="square" lIns="90000" '
            'tIns="45000" rIns="90000" bIns="45000" anchor="t"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr>'
            '</a:pPr><a:r><a:rPr lang="fr-FR" sz="750" b="0"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
            '<a:latin typeface="Arial"/></a:rPr><a:t>10A</a:t></a:r></a:p></xdr:txBody>')
    d.shape("Rectangle 164", 21 * COL_EMU, 40 * ROW_EMU + 30000, 3 * COL_EMU, ROW_EMU, fill="FFFFFF", body=body)
    d.shape("Rectangle 166", 21 * COL_EMU, 42 * ROW_EMU, 3 * COL_EMU, ROW_EMU, fill="FFFFFF")
    d.shape("Rectangle 167", 21 * COL_EMU, 43 * ROW_EMU + 60000, 3 * COL_EMU, ROW_EMU, fill="FFFFFF")
    d.label("Repère fusible châssis", "châssis", 24 * COL_EMU + 20000, 42 * ROW_EMU, 2 * COL_EMU, ROW_EMU, size=600,
            colour="6B7882", align="l")
    d.label("Repère fusible platine", "platine", 24 * COL_EMU + 20000, 43 * ROW_EMU + 60000, 2 * COL_EMU, ROW_EMU,
            size=600, colour="6B7882", align="l")
    # RUTA strip frame and terminals.
    d.shape("Cadre RUTA", COL_EMU - 40000, 50 * ROW_EMU + 10000, 14 * COL_EMU, 9 * ROW_EMU - 50000, fill=None,
            line="6B7882")
    terminals(d, RUTA, "RUTA", lambda n: (40000, -55000) if n.startswith("F") else (-75000, -150000))
    return d.xml()


# ------------------------------------------------------------------ pictures
def product_logo():
    """The product's mark (the application icon) beside its name, 782 × 407 px."""
    img = Image.new("RGB", (782, 407), "white")
    g = ImageDraw.Draw(img)
    s = 407 / 64
    g.rounded_rectangle([0, 0, 407, 407], radius=int(15 * s), fill="#102b3a")
    g.line([(44 * s, 10 * s), (44 * s, 32 * s)], fill="#65cabc", width=int(2.6 * s))
    g.ellipse([40.6 * s, 8.6 * s, 47.4 * s, 15.4 * s], fill="#65cabc")
    g.rounded_rectangle([12 * s, 26 * s, 38 * s, 48 * s], radius=int(5 * s), fill="#e3edf1")
    g.rounded_rectangle([16 * s, 30 * s, 34 * s, 37 * s], radius=int(2 * s), fill="#102b3a")
    for cx in (18.5, 31.5):
        g.ellipse([(cx - 2) * s, 40.5 * s, (cx + 2) * s, 44.5 * s], fill="#087f83")
    g.line([(10 * s, 54 * s), (54 * s, 54 * s)], fill="#e3edf1", width=int(2.4 * s))
    for k in range(5):  # the name as bars: no font is needed to draw it
        g.rounded_rectangle([440, 120 + k * 36, 760 - k * 40, 140 + k * 36], radius=8, fill="#102b3a")
    return png(img)


def png(img):
    out = io.BytesIO()
    img.save(out, "PNG", optimize=True)
    return out.getvalue()


def sign_picture():
    img = Image.new("RGB", (120, 60), "white")
    g = ImageDraw.Draw(img)
    g.rectangle([2, 2, 117, 57], outline="#3e6e7e", width=3)
    g.line([(10, 40), (110, 40)], fill="#1f2d37", width=4)
    g.line([(10, 48), (110, 48)], fill="#1f2d37", width=4)
    g.line([(60, 12), (60, 36)], fill="#2e75b6", width=4)
    return png(img)


def blank_picture(kind):
    img = Image.new("RGB", (8, 8), "white")
    out = io.BytesIO()
    img.save(out, kind)
    return out.getvalue()


def main():
    with open(BINDINGS, encoding="utf-8") as f:
        bindings = json.load(f)
    sheet, _ = sheet_xml(bindings)
    workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<bookViews><workbookView activeTab="0"/></bookViews>'
                '<sheets><sheet name="Fiche ITE" sheetId="1" r:id="rId1"/></sheets>'
                '<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'
                "'Fiche ITE'!$A$3:$AO$63,'Fiche ITE'!$A$65:$AO$119</definedName></definedNames></workbook>")
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    ct = "application/vnd.openxmlformats-officedocument"
    entries = [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>'
         f'<Override PartName="/xl/workbook.xml" ContentType="{ct}.spreadsheetml.sheet.main+xml"/>'
         f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.spreadsheetml.worksheet+xml"/>'
         f'<Override PartName="/xl/styles.xml" ContentType="{ct}.spreadsheetml.styles+xml"/>'
         f'<Override PartName="/xl/theme/theme1.xml" ContentType="{ct}.theme+xml"/>'
         f'<Override PartName="/xl/drawings/drawing4.xml" ContentType="{ct}.drawing+xml"/></Types>'),
        ("_rels/.rels",
         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{pkg}">'
         f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels",
         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{pkg}">'
         f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
         f'<Relationship Id="rId2" Type="{rel}/styles" Target="styles.xml"/>'
         f'<Relationship Id="rId3" Type="{rel}/theme" Target="theme/theme1.xml"/></Relationships>'),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/worksheets/_rels/sheet1.xml.rels",
         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{pkg}">'
         f'<Relationship Id="rId1" Type="{rel}/drawing" Target="../drawings/drawing4.xml"/></Relationships>'),
        ("xl/styles.xml", STYLES),
        ("xl/theme/theme1.xml", THEME),
        ("xl/drawings/drawing4.xml", drawing_xml()),
        ("xl/drawings/_rels/drawing4.xml.rels",
         f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="{pkg}">'
         f'<Relationship Id="rId1" Type="{rel}/image" Target="../media/image4.png"/>'
         f'<Relationship Id="rId3" Type="{rel}/image" Target="../media/image5.png"/>'
         f'<Relationship Id="rIdLogo" Type="{rel}/image" Target="../media/logo.png"/></Relationships>'),
        ("xl/media/image1.jpeg", blank_picture("JPEG")),
        ("xl/media/image4.png", blank_picture("PNG")),
        ("xl/media/image5.png", sign_picture()),
        ("xl/media/logo.png", product_logo()),
    ]
    with zipfile.ZipFile(OUT, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    print(OUT, os.path.getsize(OUT), "bytes")


if __name__ == "__main__":
    main()
