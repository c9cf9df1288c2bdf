"""Writes a three-page PDF of track plans with known lines and texts:
  python3 e2e/geo_pdf.py OUTPUT
Page n draws two tracks, a joint (two ticks) and a branch between them, with
the texts "V1", "V2", "z1303A" and "Page n"."""
import sys


def page_content(number):
    lines = [(60, 400, 780, 400), (60, 250, 780, 250), (300, 390, 300, 410), (306, 390, 306, 410), (420, 400, 520, 250)]
    texts = [(30, 396, "V1"), (30, 246, "V2"), (360, 410, "z1303A"), (60, 540, f"Page {number}")]
    parts = ["1.5 w"]
    parts += [f"{x1} {y1} m {x2} {y2} l S" for x1, y1, x2, y2 in lines]
    parts += [f"BT /F1 14 Tf {x} {y} Td ({text}) Tj ET" for x, y, text in texts]
    return "\n".join(parts).encode("ascii")


def write(path):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for number in range(1, 4):
        content = page_content(number)
        page_id, content_id = 2 + 2 * number, 3 + 2 * number
        objects[content_id] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
        objects[page_id] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content_id
        kids.append(page_id)
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count 3 >>" % b" ".join(b"%d 0 R" % kid for kid in kids)
    write_objects(path, objects)


def write_objects(path, objects):
    """Writes numbered PDF objects (1 the catalogue) with their cross-reference table."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for key in sorted(objects):
        offsets[key] = len(out)
        out += b"%d 0 obj\n" % key + objects[key] + b"\nendobj\n"
    xref = len(out)
    count = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for key in range(1, count):
        out += b"%010d 00000 n \n" % offsets[key]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    with open(path, "wb") as handle:
        handle.write(out)


if __name__ == "__main__":
    write(sys.argv[1])
