"""A TrueType font read for the PDF templates and embedded whole in them as a
Type0 Identity-H font (character code = glyph id) with a ToUnicode map.

  font = TrueType(path)
  glyphs = {c: (gid, advance) for c in ... if (gid := font.cmap.get(ord(c)))}
  objects = Objects()
  number = embed(objects.add, font, glyphs, "CorvSans")
"""
import struct
import zlib


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode()] = data[offset:offset + length]
    return out


def read_cmap(cmap):
    count = struct.unpack(">H", cmap[2:4])[0]
    subtables = {}
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        subtables[(platform, encoding)] = offset
    mapping = {}
    offset = subtables.get((3, 10))
    if offset is not None and struct.unpack(">H", cmap[offset:offset + 2])[0] == 12:
        groups = struct.unpack(">I", cmap[offset + 12:offset + 16])[0]
        for g in range(groups):
            start, end, gid = struct.unpack(">III", cmap[offset + 16 + 12 * g:offset + 28 + 12 * g])
            for code in range(start, end + 1):
                mapping[code] = gid + code - start
        return mapping
    offset = subtables[(3, 1)]
    seg2 = struct.unpack(">H", cmap[offset + 6:offset + 8])[0]
    ends = struct.unpack(f">{seg2 // 2}H", cmap[offset + 14:offset + 14 + seg2])
    starts = struct.unpack(f">{seg2 // 2}H", cmap[offset + 16 + seg2:offset + 16 + 2 * seg2])
    deltas = struct.unpack(f">{seg2 // 2}h", cmap[offset + 16 + 2 * seg2:offset + 16 + 3 * seg2])
    range_base = offset + 16 + 3 * seg2
    ranges = struct.unpack(f">{seg2 // 2}H", cmap[range_base:range_base + seg2])
    for i in range(seg2 // 2):
        for code in range(starts[i], ends[i] + 1):
            if code == 0xFFFF:
                continue
            if ranges[i] == 0:
                gid = (code + deltas[i]) & 0xFFFF
            else:
                at = range_base + 2 * i + ranges[i] + 2 * (code - starts[i])
                gid = struct.unpack(">H", cmap[at:at + 2])[0]
                if gid:
                    gid = (gid + deltas[i]) & 0xFFFF
            if gid:
                mapping[code] = gid
    return mapping


class TrueType:
    def __init__(self, path):
        self.data = path.read_bytes()
        t = tables(self.data)
        self.units = struct.unpack(">H", t["head"][18:20])[0]
        self.bbox = struct.unpack(">hhhh", t["head"][36:44])
        self.ascent, self.descent = struct.unpack(">hh", t["hhea"][4:8])
        self.metrics_count = struct.unpack(">H", t["hhea"][34:36])[0]
        self.advances = [struct.unpack(">H", t["hmtx"][4 * i:4 * i + 2])[0] for i in range(self.metrics_count)]
        self.cap_height = struct.unpack(">h", t["OS/2"][88:90])[0] if len(t["OS/2"]) >= 90 else self.ascent
        self.cmap = read_cmap(t["cmap"])

    def advance(self, gid):
        return self.advances[min(gid, self.metrics_count - 1)]


class Objects(list):
    """The objects of a file being written; object number i is self[i - 1]."""

    def add(self, body):
        self.append(body)
        return len(self)


def stream(data, extra="", compress=True):
    raw = data.encode("latin-1") if isinstance(data, str) else data
    if compress:
        raw = zlib.compress(raw, 9)
        extra += " /Filter /FlateDecode"
    return (f"<< /Length {len(raw)}{extra} >>\nstream\n").encode() + raw + b"\nendstream"


def embed(add, font, glyphs, name):
    """Adds the font's objects (file, descriptor, CID font, ToUnicode over
    `glyphs`, Type0 font) through add(body) -> number; answers the Type0's number."""
    used = sorted({gid for gid, _ in glyphs.values()})
    widths = " ".join(f"{gid} [{round(font.advance(gid) * 1000 / font.units)}]" for gid in used)
    by_glyph = {}
    for char, (gid, _) in sorted(glyphs.items(), key=lambda item: ord(item[0])):
        by_glyph.setdefault(gid, char)
    entries = sorted(by_glyph.items())
    chunks = []
    for i in range(0, len(entries), 100):
        part = entries[i:i + 100]
        body = "\n".join(f"<{gid:04X}> <{ord(c):04X}>" if ord(c) < 0x10000 else "" for gid, c in part)
        chunks.append(f"{len(part)} beginbfchar\n{body}\nendbfchar")
    to_unicode = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                  "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
                  "endcodespacerange\n" + "\n".join(chunks) + "\nendcmap\nCMapName currentdict /CMap defineresource pop\n"
                  "end\nend\n")
    font_file = add(stream(font.data, f" /Length1 {len(font.data)}"))
    scale = 1000 / font.units
    descriptor = add((f"<< /Type /FontDescriptor /FontName /{name} /Flags 32 /FontBBox [{' '.join(str(round(v * scale)) for v in font.bbox)}]"
                      f" /ItalicAngle 0 /Ascent {round(font.ascent * scale)} /Descent {round(font.descent * scale)}"
                      f" /CapHeight {round(font.cap_height * scale)} /StemV 80 /FontFile2 {font_file} 0 R >>").encode())
    cid_font = add((f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{name} /CIDSystemInfo << /Registry (Adobe)"
                    f" /Ordering (Identity) /Supplement 0 >> /FontDescriptor {descriptor} 0 R /CIDToGIDMap /Identity"
                    f" /DW 1000 /W [{widths}] >>").encode())
    unicode_map = add(stream(to_unicode))
    return add((f"<< /Type /Font /Subtype /Type0 /BaseFont /{name} /Encoding /Identity-H"
                f" /DescendantFonts [{cid_font} 0 R] /ToUnicode {unicode_map} 0 R >>").encode())


def write_pdf(objects, root, info=None):
    """The file of PDF 1.3 holding `objects` (object i + 1 is objects[i])."""
    out = bytearray(b"%PDF-1.3\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    trailer_info = f" /Info {info} 0 R" if info else ""
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root {root} 0 R{trailer_info} >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)
