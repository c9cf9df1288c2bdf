"""Small helpers to author the report template workbooks with openpyxl."""

import datetime
import io
import re
import zipfile

from openpyxl import Workbook
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter, range_boundaries
from openpyxl.worksheet.pagebreak import Break, RowBreak
from openpyxl.worksheet.page import PageMargins
from openpyxl.worksheet.properties import PageSetupProperties
from PIL import Image as PilImage, ImageDraw

INK = "1F2D37"
LABEL_FILL = "E8EFF2"
HEAD_FILL = "D6E2E7"
TITLE_FILL = "1F4E5F"

THIN = Side(style="thin", color="000000")
MEDIUM = Side(style="medium", color="000000")


def side(style, color="000000"):
    return Side(style=style, color=color) if style else Side()


STYLES = {
    # name: font, fill, alignment, border sides, number format
    "title": dict(font=dict(sz=14, b=True, c="FFFFFF"), fill=TITLE_FILL, al=dict(h="center", v="center", wrap=True),
                  border="medium"),
    "subtitle": dict(font=dict(sz=10, i=True, c=INK), al=dict(h="center", v="center", wrap=True)),
    "label": dict(font=dict(sz=9, b=True, c=INK), fill=LABEL_FILL, al=dict(h="left", v="center", wrap=True, ind=0),
                  border="thin"),
    "labelc": dict(font=dict(sz=9, b=True, c=INK), fill=LABEL_FILL, al=dict(h="center", v="center", wrap=True),
                   border="thin"),
    "head": dict(font=dict(sz=8, b=True, c=INK), fill=HEAD_FILL, al=dict(h="center", v="center", wrap=True),
                 border="thin"),
    "headv": dict(font=dict(sz=8, b=True, c=INK), fill=HEAD_FILL, al=dict(h="center", v="center", wrap=True, rot=90),
                  border="thin"),
    "field": dict(font=dict(sz=10), al=dict(h="left", v="center", wrap=False, shrink=True), border="thin"),
    "fieldc": dict(font=dict(sz=10), al=dict(h="center", v="center", shrink=True), border="thin"),
    "value": dict(font=dict(sz=9), al=dict(h="center", v="center", shrink=True), border="thin", fmt="0.00"),
    "value1": dict(font=dict(sz=9), al=dict(h="center", v="center", shrink=True), border="thin", fmt="0.0"),
    "check": dict(font=dict(sz=10, b=True), al=dict(h="center", v="center"), border="thin"),
    "date": dict(font=dict(sz=9), al=dict(h="center", v="center", shrink=True), border="thin", fmt="dd/mm/yyyy"),
    "text": dict(font=dict(sz=9), al=dict(h="left", v="center", wrap=True), border="thin"),
    "name": dict(font=dict(sz=9), al=dict(h="left", v="center", wrap=False, shrink=True), border="thin"),
    "textc": dict(font=dict(sz=9), al=dict(h="center", v="center", wrap=True), border="thin"),
    "note": dict(font=dict(sz=8, i=True, c="404040"), al=dict(h="left", v="top", wrap=True)),
    "plain": dict(font=dict(sz=9, c=INK), al=dict(h="left", v="center", wrap=True)),
    "para": dict(font=dict(sz=9, c=INK), al=dict(h="left", v="top", wrap=True)),
    "box": dict(border="thin"),
    "frame": dict(border="medium"),
    "section": dict(font=dict(sz=10, b=True, c="FFFFFF"), fill="3E6E7E", al=dict(h="left", v="center", ind=1),
                    border="thin"),
}


def make_font(style):
    style = style or {}
    return Font(name=style.get("n", "Calibri"), size=style.get("sz", 11), bold=style.get("b", False),
                italic=style.get("i", False), color="FF" + style.get("c", "000000"),
                underline="single" if style.get("u") else None, strike=style.get("s", False))


def border_of(kind):
    if not kind:
        return Border()
    if isinstance(kind, dict):
        return Border(left=side(kind.get("l")), right=side(kind.get("r")), top=side(kind.get("t")),
                      bottom=side(kind.get("b")))
    s = side(kind)
    return Border(left=s, right=s, top=s, bottom=s)


class Sheet:
    def __init__(self, wb, name, rows, cols, width=3.0, height=15.0, paper=9, orientation="landscape", fit=False,
                 margins=(0.3, 0.35, 0.3, 0.35), breaks=(), first=False):
        self.ws = wb.active if first else wb.create_sheet()
        self.ws.title = name
        self.paper, self.fit, self.margins, self.breaks = paper, fit, margins, tuple(breaks)
        self.rows, self.cols = rows, cols
        ws = self.ws
        for c in range(1, cols + 1):
            ws.column_dimensions[get_column_letter(c)].width = width
        for r in range(1, rows + 1):
            ws.row_dimensions[r].height = height
        ws.print_area = f"A1:{get_column_letter(cols)}{rows}"
        ws.page_setup.orientation = orientation
        ws.page_setup.paperSize = paper
        ws.page_setup.scale = 100
        if fit:
            ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
            ws.page_setup.fitToWidth = 1
            ws.page_setup.fitToHeight = 1
        left, top, right, bottom = margins
        ws.page_margins = PageMargins(left=left, right=right, top=top, bottom=bottom, header=0.2, footer=0.2)
        ws.print_options.horizontalCentered = True
        for row in breaks:
            ws.row_breaks.append(Break(id=row))
        ws.sheet_view.showGridLines = False
        self.shapes = []
        self.rich = {}

    def widths(self, style):
        """style: {"A": 12, "B:D": 4}"""
        for key, w in style.items():
            first, last = (key.split(":") + [key])[:2]
            lo, hi = range_boundaries(f"{first}1:{last}1")[0], range_boundaries(f"{first}1:{last}1")[2]
            for c in range(lo, hi + 1):
                self.ws.column_dimensions[get_column_letter(c)].width = w

    def heights(self, style):
        for key, h in style.items():
            if isinstance(key, int):
                self.ws.row_dimensions[key].height = h
            else:
                lo, hi = (int(x) for x in key.split(":"))
                for r in range(lo, hi + 1):
                    self.ws.row_dimensions[r].height = h

    def style(self, rng, name, **extra):
        style = dict(STYLES[name])
        for key, value in extra.items():
            if key in ("font", "al") and isinstance(value, dict):
                style[key] = {**style.get(key, {}), **value}
            else:
                style[key] = value
        lo_c, lo_r, hi_c, hi_r = range_boundaries(rng if ":" in rng else f"{rng}:{rng}")
        font = make_font(style.get("font")) if "font" in style else None
        fill = PatternFill("solid", fgColor="FF" + style["fill"]) if style.get("fill") else None
        al = style.get("al")
        align = Alignment(horizontal=al.get("h"), vertical=al.get("v"), wrap_text=al.get("wrap"),
                          text_rotation=al.get("rot", 0), indent=al.get("ind", 0),
                          shrink_to_fit=al.get("shrink")) if al else None
        border = border_of(style.get("border"))
        for r in range(lo_r, hi_r + 1):
            for c in range(lo_c, hi_c + 1):
                cell = self.ws.cell(row=r, column=c)
                if font:
                    cell.font = font
                if fill:
                    cell.fill = fill
                if align:
                    cell.alignment = align
                if style.get("border"):
                    cell.border = border
                if style.get("fmt"):
                    cell.number_format = style["fmt"]
        return lo_r, lo_c, hi_r, hi_c

    def put(self, rng, value=None, style="label", **extra):
        """Styles a cell or range, merges a range and writes the value in its first cell."""
        lo_r, lo_c, hi_r, hi_c = self.style(rng, style, **extra)
        for merged in self.ws.merged_cells.ranges:
            if not (hi_r < merged.min_row or lo_r > merged.max_row or hi_c < merged.min_col or lo_c > merged.max_col):
                raise ValueError(f"{self.ws.title}: {rng} overlaps {merged}")
        if (lo_r, lo_c) != (hi_r, hi_c):
            self.ws.merge_cells(start_row=lo_r, start_column=lo_c, end_row=hi_r, end_column=hi_c)
        if value is not None:
            self.ws.cell(row=lo_r, column=lo_c).value = value

    def field(self, rng, style="field", **extra):
        self.put(rng, None, style, **extra)

    def each_row(self, first, last, step, spans, style="field", **extra):
        """Per row (first..last by step) merges each span "C:E" or "C:E+1" (the +n spans n further rows)."""
        for r in range(first, last + 1, step):
            for span in spans:
                name = style
                if isinstance(span, tuple):
                    span, name = span
                down = 0
                if "+" in span:
                    span, more = span.split("+")
                    down = int(more)
                a, b = (span.split(":") + [span])[:2]
                self.put(f"{a}{r}:{b}{r + down}", None, name, **extra)

    def logo(self, path_png, anchor, w_px, h_px):
        img = Image(path_png)
        img.width, img.height = w_px, h_px
        self.ws.add_image(img, anchor)

    def shape(self, xml):
        self.shapes.append(xml)

    def runs(self, ref, runs):
        """A rich text cell: runs of (font style, text); written as runs when the workbook is saved."""
        marker = f"@@RICH{len(RICH)}@@"
        RICH[marker] = runs
        self.ws[ref].value = marker


RICH = {}


def _esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _runs_xml(runs):
    out = ""
    for font, text in runs:
        props = f'<rFont val="{font.get("n", "Calibri")}"/>'
        if font.get("b"):
            props += "<b/>"
        if font.get("i"):
            props += "<i/>"
        if font.get("s"):
            props += "<strike/>"
        props += f'<color rgb="FF{font.get("c", "000000")}"/><sz val="{font.get("sz", 11)}"/>'
        if font.get("va"):
            props += f'<vertAlign val="{font["va"]}"/>'
        out += f'<r><rPr>{props}</rPr><t xml:space="preserve">{_esc(text)}</t></r>'
    return out


def placeholder_png(w, h, text=None, frame=True):
    """A blank picture: transparent with a light frame (the logo slot) or a drawing."""
    img = PilImage.new("RGBA", (w, h), (255, 255, 255, 0))
    d = ImageDraw.Draw(img)
    if frame:
        d.rectangle([0, 0, w - 1, h - 1], outline=(190, 200, 205, 255), width=2)
    if text:
        d.text((8, h // 2 - 6), text, fill=(150, 160, 165, 255))
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    buf.seek(0)
    return buf


# DrawingML shapes, added to the sheet's drawing part after openpyxl has written it.

def _anchor(frm, to, body):
    (c1, r1, dx1, dy1), (c2, r2, dx2, dy2) = frm, to
    return (f'<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>{c1}</xdr:col><xdr:colOff>{dx1}</xdr:colOff>'
            f'<xdr:row>{r1}</xdr:row><xdr:rowOff>{dy1}</xdr:rowOff></xdr:from><xdr:to><xdr:col>{c2}</xdr:col>'
            f'<xdr:colOff>{dx2}</xdr:colOff><xdr:row>{r2}</xdr:row><xdr:rowOff>{dy2}</xdr:rowOff></xdr:to>'
            f'{body}<xdr:clientData/></xdr:twoCellAnchor>')


def _cell(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    col = range_boundaries(f"{m.group(1)}1:{m.group(1)}1")[0]
    return col - 1, int(m.group(2)) - 1


_ids = [100]


def _next_id():
    _ids[0] += 1
    return _ids[0]


def _ln(color="000000", w=0.75, dash=False, head=None, tail=None, none=False):
    if none:
        return "<a:ln><a:noFill/></a:ln>"
    parts = f'<a:ln w="{int(w * 12700)}"><a:solidFill><a:srgbClr val="{color}"/></a:solidFill>'
    if dash:
        parts += '<a:prstDash val="dash"/>'
    if head:
        parts += f'<a:headEnd type="{head}"/>'
    if tail:
        parts += f'<a:tailEnd type="{tail}"/>'
    return parts + "</a:ln>"


def _text(paragraphs, anchor="ctr", vert=None, size=9):
    if not paragraphs:
        return ""
    vert_attr = f' vert="{vert}"' if vert else ""
    body = f'<xdr:txBody><a:bodyPr{vert_attr} lIns="45720" tIns="22860" rIns="45720" bIns="22860" anchor="{anchor}"/>'
    body += "<a:lstStyle/>"
    for align, text, bold in paragraphs:
        b = ' b="1"' if bold else ""
        body += (f'<a:p><a:pPr algn="{align}"/><a:r><a:rPr lang="fr-FR" sz="{size * 100}"{b}><a:solidFill>'
                 f'<a:srgbClr val="1F2D37"/></a:solidFill><a:latin typeface="Calibri"/></a:rPr><a:t>{text}</a:t>'
                 f'</a:r></a:p>')
    return body + "</xdr:txBody>"


def shape(frm, to, prst="rect", fill=None, ln=None, text=None, flip_h=False, flip_v=False, rot=0, anchor="ctr",
          vert=None, size=9, cust=None, off=((0, 0), (0, 0))):
    """A preset or custom shape between two cells (top-left of frm, top-left of to), offsets in points."""
    c1, r1 = _cell(frm)
    c2, r2 = _cell(to)
    (dx1, dy1), (dx2, dy2) = off
    sid = _next_id()
    attrs = (' flipH="1"' if flip_h else "") + (' flipV="1"' if flip_v else "") + (
        f' rot="{int(rot * 60000)}"' if rot else "")
    geom = cust if cust else f'<a:prstGeom prst="{prst}"><a:avLst/></a:prstGeom>'
    fill_xml = f'<a:solidFill><a:srgbClr val="{fill}"/></a:solidFill>' if fill else "<a:noFill/>"
    connector = prst.startswith(("line", "straightConnector", "bentConnector", "curvedConnector"))
    ln_xml = _ln(**(ln or {}))
    if connector:
        body = (f'<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="{sid}" name="Connecteur {sid}"/><xdr:cNvCxnSpPr/>'
                f'</xdr:nvCxnSpPr><xdr:spPr><a:xfrm{attrs}><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>{geom}'
                f'{ln_xml}</xdr:spPr></xdr:cxnSp>')
    else:
        body = (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{sid}" name="Forme {sid}"/><xdr:cNvSpPr/>'
                f'</xdr:nvSpPr><xdr:spPr><a:xfrm{attrs}><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>{geom}'
                f'{fill_xml}{ln_xml}</xdr:spPr>{_text(text, anchor, vert, size)}</xdr:sp>')
    return _anchor((c1, r1, int(dx1 * 12700), int(dy1 * 12700)), (c2, r2, int(dx2 * 12700), int(dy2 * 12700)), body)


def cust_geom(paths):
    """paths: list of (points [(x, y) fractions of 1000], closed, filled)."""
    out = '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/><a:pathLst>'
    for points, closed, filled in paths:
        fill_attr = "" if filled else ' fill="none"'
        out += f'<a:path w="1000" h="1000"{fill_attr}>'
        x, y = points[0]
        out += f'<a:moveTo><a:pt x="{x}" y="{y}"/></a:moveTo>'
        rest = points[1:]
        while rest:
            if isinstance(rest[0], list):
                pts = "".join(f'<a:pt x="{px}" y="{py}"/>' for px, py in rest[0])
                out += f"<a:cubicBezTo>{pts}</a:cubicBezTo>"
            else:
                out += f'<a:lnTo><a:pt x="{rest[0][0]}" y="{rest[0][1]}"/></a:lnTo>'
            rest = rest[1:]
        if closed:
            out += "<a:close/>"
        out += "</a:path>"
    return out + "</a:pathLst></a:custGeom>"


PAPER_POINTS = {9: (595.28, 841.89), 8: (841.89, 1190.55), 1: (612, 792)}


def column_points(width):
    """Column width in characters to points: the wider of the sheet models' reading and LibreOffice's."""
    return max(int((256 * width + int(128 / 7)) / 256 * 7) * 0.75, width * 5.55)


def print_scale(sheet):
    """The print scale (percent) at which every page of the sheet, cut at its manual breaks, fits its paper
    in width and height; a spreadsheet program then prints exactly those pages."""
    ws = sheet.ws
    w, h = PAPER_POINTS[sheet.paper]
    if ws.page_setup.orientation == "landscape":
        w, h = h, w
    left, top, right, bottom = (m * 72 for m in sheet.margins)
    width = sum(column_points(ws.column_dimensions[get_column_letter(c)].width) for c in range(1, sheet.cols + 1))
    cuts = [0, *sheet.breaks, sheet.rows]
    tallest = max(sum(ws.row_dimensions[r].height for r in range(a + 1, b + 1)) for a, b in zip(cuts, cuts[1:]))
    # a little room for the program's own rounding of widths and heights
    fits = 0.97 * min((w - left - right) / width, (h - top - bottom) / tallest)
    return max(10, min(100, int(fits * 100)))


def save(wb, sheets, path):
    """Saves the workbook, then adds the shapes of each sheet to its drawing part."""
    for sheet in sheets:
        if not sheet.fit:
            sheet.ws.page_setup.scale = print_scale(sheet)
    stamp = datetime.datetime(2024, 1, 1)
    wb.properties.created = wb.properties.modified = stamp
    wb.properties.creator = "Corvantile Studio"
    buf = io.BytesIO()
    wb.save(buf)
    src = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
    parts = {name: src.read(name) for name in src.namelist()}
    workbook = parts["xl/workbook.xml"].decode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    for index, sheet in enumerate(sheets):
        if not sheet.shapes:
            continue
        rid = re.findall(r'<sheet [^>]*r:id="(rId\d+)"', workbook)[index]
        target = re.search(rf'Id="{rid}"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="{rid}"', rels)
        sheet_path = "xl/" + (target.group(1) or target.group(2)).lstrip("/").removeprefix("xl/")
        sheet_rels = sheet_path.replace("worksheets/", "worksheets/_rels/") + ".rels"
        drawing = re.search(r'Target="([^"]*drawing\d+\.xml)"', parts[sheet_rels].decode()).group(1)
        drawing_path = "xl/drawings/" + drawing.split("/")[-1]
        xml = parts[drawing_path].decode()
        root = xml[:xml.index(">", xml.index("<wsDr")) + 1]
        declared = root.replace(
            "<wsDr ", '<wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
                      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ', 1)
        xml = xml.replace(root, declared, 1).replace("</wsDr>", "".join(sheet.shapes) + "</wsDr>")
        parts[drawing_path] = xml.encode()
    for name in list(parts):
        if not (name.startswith("xl/worksheets/sheet") or name == "xl/sharedStrings.xml"):
            continue
        text = parts[name].decode()
        for marker, runs in RICH.items():
            text = text.replace(f"<is><t>{marker}</t></is>", f"<is>{_runs_xml(runs)}</is>")
            text = text.replace(f"<si><t>{marker}</t></si>", f"<si>{_runs_xml(runs)}</si>")
        parts[name] = text.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data)


def new_book():
    return Workbook()
