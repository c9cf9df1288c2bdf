"""Writes the five-page plan PDF of the plan reading walk:
  /usr/bin/python3 e2e/plan_reading_pdf.py OUTPUT [WORDS]
Page 1, written: tracks V1 and V2 and the zone z1303A in the PDF's text.
Page 2, a canton diagram whose words are "AutoCAD SHX Text" annotations:
kilometre posts 401 to 403 between two tracks and a canton limit "Cm Pt" at
"Km 401,512". Pages 3 and 4, drawn: one track stroked, its zone names only in
a picture (python3-pil, Liberation Sans): z1204 and z1206, then z1301 and z1302.
Page 5, a tick diagram (1100 x 400): two tracks 30 points apart stroked, the
posts "•401" and "•402" with their hectometres between them, joints drawn as
tick pairs (V1 at x 300 labelled 38 and at x 700, V2 at x 520 labelled 47),
the zone z1203, the crossover 1205a / 1206a, "Poste 3 - type PRS" over
"Km : 402,800" and "Acs 12 Km : 402,950", its words only in a picture. One
point is 2.5 m along the posts: x 100 is 401+000. WORDS, when given, receives
that page's words with their boxes as JSON, as a recognition that has the
bullet reads them. Pages are 842 x 595 points except the diagrams; y grows
downwards in the coordinates below, as in the page readings."""
import json
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont

from geo_pdf import write_objects

FONT = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
PIXELS_PER_POINT = 3


def stroke(x, y, x2, y2, height):
    return f"{x} {height - y} m {x2} {height - y2} l S"


def text(x, y, words, height, size=14):
    return f"BT /F1 {size} Tf {x} {height - y} Td ({words}) Tj ET"


def written_page():
    height = 595
    parts = ["1.5 w", stroke(60, 195, 780, 195, height), stroke(60, 345, 780, 345, height)]
    parts += [text(30, 199, "V1", height), text(30, 349, "V2", height), text(360, 185, "z1303A", height)]
    return {"width": 842, "height": height, "content": "\n".join(parts)}


def autocad(words, x0, y0, x1, y1, height=400):
    return (words, [x0, height - y1, x1, height - y0])


def canton_page():
    height = 400
    notes = [autocad("401", 100, 200, 115, 208)]
    notes += [autocad(str(at + 1), 150 + 50 * at, 200, 155 + 50 * at, 208) for at in range(9)]
    notes += [autocad("402", 600, 200, 615, 208), autocad("403", 850, 201, 865, 209)]
    notes += [autocad("Cm Pt", 300, 150, 320, 158), autocad("V1T", 302, 159, 318, 165), autocad("401,5", 300, 140, 320, 148)]
    notes += [autocad("Km 401,512", 295, 133, 325, 139)]
    notes += [autocad("Cartouche", 20 * at, 380, 20 * at + 15, 388) for at in range(40)]
    parts = ["1 w", stroke(50, 180, 950, 180, height), stroke(50, 260, 950, 260, height)]
    return {"width": 1000, "height": height, "content": "\n".join(parts), "notes": notes}


def drawn_page(labels):
    width, height = 842, 595
    picture = Image.new("L", (width * PIXELS_PER_POINT, height * PIXELS_PER_POINT), 255)
    draw = ImageDraw.Draw(picture)
    font = ImageFont.truetype(FONT, 18 * PIXELS_PER_POINT)
    for x, words in labels:
        draw.text((x * PIXELS_PER_POINT, 165 * PIXELS_PER_POINT), words, fill=0, font=font)
    parts = [f"q {width} 0 0 {height} 0 0 cm /Im1 Do Q", "1.5 w", stroke(60, 195, 780, 195, height)]
    return {"width": width, "height": height, "content": "\n".join(parts), "picture": picture}


def tick_words():
    words = []
    for post, kilometre in ((100, "•401"), (500, "•402")):
        words.append((kilometre, [post - 12, 191, post + 12, 199]))
        words += [(str(hecto), [post + 40 * hecto - 3, 191, post + 40 * hecto + 3, 199]) for hecto in range(1, 10)]
    words += [("38", [304, 166, 316, 174]), ("47", [524, 216, 536, 224]), ("z1203", [480, 160, 520, 170])]
    words += [("1205a", [785, 166, 815, 174]), ("1206a", [845, 216, 875, 224])]
    words += [("Poste 3 - type PRS", [600, 262, 700, 272]), ("Km : 402,800", [610, 276, 690, 286])]
    words += [("Acs 12 Km : 402,950", [900, 246, 1020, 254])]
    return [{"text": text, "box": box} for text, box in words]


def tick_page():
    width, height = 1100, 400
    picture = Image.new("L", (width * PIXELS_PER_POINT, height * PIXELS_PER_POINT), 255)
    draw = ImageDraw.Draw(picture)
    for word in tick_words():
        x0, y0, _, y1 = word["box"]
        font = ImageFont.truetype(FONT, round((y1 - y0) * PIXELS_PER_POINT * 1.2))
        draw.text((x0 * PIXELS_PER_POINT, y0 * PIXELS_PER_POINT), word["text"], fill=0, font=font)
    ticks = [(298.5, 175, 185), (301.5, 175, 185), (698.5, 175, 185), (701.5, 175, 185), (518.5, 205, 215), (521.5, 205, 215)]
    parts = [f"q {width} 0 0 {height} 0 0 cm /Im1 Do Q", "1 w", stroke(40, 180, 1060, 180, height), stroke(40, 210, 1060, 210, height)]
    parts += ["0.5 w"] + [stroke(x, top, x, bottom, height) for x, top, bottom in ticks]
    return {"width": width, "height": height, "content": "\n".join(parts), "picture": picture}


def write(path):
    pages = [written_page(), canton_page(), drawn_page([(300, "z1204"), (720, "z1206")]), drawn_page([(300, "z1301"), (720, "z1302")]), tick_page()]
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    next_id = 4
    kids = []

    def add(body):
        nonlocal next_id
        objects[next_id] = body
        next_id += 1
        return next_id - 1

    for page in pages:
        content = page["content"].encode("ascii")
        content_id = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        resources = b"/Font << /F1 3 0 R >>"
        if "picture" in page:
            picture = page["picture"]
            data = zlib.compress(picture.tobytes())
            image_id = add(
                b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n"
                % (picture.width, picture.height, len(data))
                + data
                + b"\nendstream"
            )
            resources += b" /XObject << /Im1 %d 0 R >>" % image_id
        notes = [
            add(b"<< /Type /Annot /Subtype /FreeText /DA (/F1 8 Tf) /T (AutoCAD SHX Text) /Contents (%s) /Rect [%s] >>" % (words.encode("ascii"), " ".join(str(v) for v in rect).encode("ascii")))
            for words, rect in page.get("notes", [])
        ]
        annots = b" /Annots [%s]" % b" ".join(b"%d 0 R" % note for note in notes) if notes else b""
        kids.append(add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << %s >> /Contents %d 0 R%s >>" % (page["width"], page["height"], resources, content_id, annots)))
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % kid for kid in kids), len(kids))
    write_objects(path, objects)


if __name__ == "__main__":
    write(sys.argv[1])
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w", encoding="utf-8") as words:
            json.dump(tick_words(), words, ensure_ascii=False)
