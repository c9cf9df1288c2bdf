#!/usr/bin/env python3
"""Writes the template of the NS1 request PDF ("ns1-a4-6") and the glyph
table that the request PDF measures and writes its texts with:

  src/ns1/pdf/request_template.pdf  one A4 page, PDF 1.3, whose resources hold
                                    the font CorvSans: Liberation Sans Regular
                                    embedded whole, Type0 Identity-H, with a
                                    ToUnicode map over the table's characters
  src/ns1/pdf/request_glyphs.json   character -> [glyph id, advance in em]

The table holds the 668 characters below, each with its glyph id and advance
in the font (Debian's fonts-liberation 1.07.4).

  /usr/bin/python3 src/ns1/tools/request_pdf_template.py [path/to/LiberationSans-Regular.ttf]
"""
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(HERE.parent / "ite" / "tools"))
from pdf_font import Objects, TrueType, embed, stream, write_pdf  # noqa: E402

FONT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")

CHARACTERS = """0020-007E 00A0-017F 0192 01FA-01FF 0218-021B 02C6-02C7 02C9 02D8-02DD 037E 0384-038A 038C 038E-03A1
03A3-03CE 0400-045F 0472-0473 0490-0491 1E80-1E85 1EF2-1EF3 2010-2011 2013-2015 2017-201E 2020-2022 2026 2030
2032-2033 2039-203A 203C 203E 2044 207F 20A3-20A4 20A7 20AC 2105 2113 2116 2122 2126 212E 215B-215E 2190-2195 21A8
2202 2206 220F 2211-2212 2215 2219-221A 221E-221F 2229 222B 2248 2260-2261 2264-2265 2302 2310 2320-2321 2500 2502
250C 2510 2514 2518 251C 2524 252C 2534 253C 2550-256C 2580 2584 2588 258C 2590-2593 25A0-25A1 25AA-25AC 25B2 25BA
25BC 25C4 25CA-25CB 25CF 25D8-25D9 25E6 263A-263C 2640 2642 2660 2663 2665-2666 266A-266C F001-F002 F005 FB01-FB02"""

font = TrueType(FONT)
glyphs = {}
for span in CHARACTERS.split():
    first, _, last = span.partition("-")
    for code in range(int(first, 16), int(last or first, 16) + 1):
        gid = font.cmap.get(code)
        assert gid, f"U+{code:04X} is not in {FONT}"
        glyphs[chr(code)] = (gid, font.advance(gid))
assert len(glyphs) == 668, len(glyphs)

objects = Objects()
add = objects.add


catalog = add(None)
pages = add(None)
font_object = embed(add, font, glyphs, "CorvSans")
contents = add(stream(""))
page = add((f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 595 842] /Resources << /Font << /CorvSans"
            f" {font_object} 0 R >> /ProcSet [/PDF /Text] >> /Contents {contents} 0 R >>").encode())
objects[catalog - 1] = f"<< /Type /Catalog /Pages {pages} 0 R >>".encode()
objects[pages - 1] = f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>".encode()
(HERE / "pdf").mkdir(exist_ok=True)
(HERE / "pdf" / "request_template.pdf").write_bytes(write_pdf(objects, catalog))
(HERE / "pdf" / "request_glyphs.json").write_text(
    "{" + ",".join(f"{json.dumps(c, ensure_ascii=False)}:[{gid},{adv / font.units!r}]"
                   for c, (gid, adv) in sorted(glyphs.items(), key=lambda item: ord(item[0]))) + "}\n")
print(f"{len(objects)} objects, {len(glyphs)} glyphs")
