#!/usr/bin/python3
"""A corpus of procedure documents generated here is round-tripped byte for
byte: each document is written in a random way (members shuffled, white space
between tokens, any character escaped, absent members left out or null,
records in object or array form), read by the tool on the three roads (text,
parsed value, buffered content), and must come back as the compact form that
this script writes on its own from the rules: members in declared order,
the declared omissions, minimal escapes, doubles with a point. The compact
form read again must give the same bytes.

A member repeated inside a nested record refuses the document from text and
from buffered content; a parsed value keeps the last occurrence.

usage: check_documents.py <procedure_tool>
"""
import math
import random
import subprocess
import sys

# Each record: its fields in order as (key, type, presence). Presence:
#   "req"          required, always written
#   "opt-null"     optional, written as null when absent, its array place kept
#   "opt"          optional, left out when absent, may be left off an array's end
#   "def"          defaulted to empty, left out when empty
# Types: "str", "u8", "u32", "u64", "f64", "bool", "kind", "review", a record
# name, ("list", type), ("array", type, n).
RECORDS = {
    "Document": [("publicationMode", "str", "opt-omit-kept"), ("schemaVersion", "u32", "req"),
                 ("procedureId", "str", "req"), ("revisionId", "str", "req"), ("reference", "str", "req"),
                 ("title", "str", "req"), ("version", "str", "req"), ("owner", "str", "req"),
                 ("rightsVerified", "bool", "req"), ("distribution", "str", "req"), ("family", "str", "req"),
                 ("effectiveAt", "str", "opt-null"), ("source", "Source", "opt-null"),
                 ("sections", ("list", "Section"), "req")],
    "Source": [("sha256", "str", "req"), ("pages", "u32", "req"), ("name", "str", "req")],
    "Section": [("id", "str", "req"), ("title", "str", "req"), ("blocks", ("list", "Block"), "req")],
    "Block": [("layout", "BlockLayout", "opt"), ("rowHeights", ("list", "f64"), "def"),
              ("columnWidths", ("list", "f64"), "def"), ("tableRich", ("list", "TableRich"), "def"),
              ("format", "TextFormat", "opt"), ("condition", "Condition", "opt"), ("image", "ImageAsset", "opt"),
              ("id", "str", "req"), ("kind", "kind", "req"), ("text", "str", "req"), ("review", "review", "req"),
              ("source", "Provenance", "opt-null"), ("issue", "str", "opt-null"),
              ("rows", ("list", ("list", "str")), "req"), ("spans", ("list", "CellSpan"), "def"),
              ("measurement", "Criterion", "opt-null"), ("choices", ("list", "str"), "def"),
              ("annotations", ("list", "Annotation"), "def"), ("rich", ("list", ("list", "Run")), "opt")],
    "Provenance": [("page", "u32", "req"), ("text", "str", "req"), ("bounds", ("array", "f64", 4), "opt"),
                   ("method", "str", "opt")],
    "Condition": [("blockId", "str", "req"), ("choice", "str", "req")],
    "Criterion": [("unit", "str", "req"), ("precision", "u32", "req"), ("lower", "str", "opt-null"),
                  ("upper", "str", "opt-null"), ("lowerInclusive", "bool", "req"), ("upperInclusive", "bool", "req"),
                  ("approved", "bool", "req"), ("provenance", "str", "req"), ("ruleVersion", "str", "req")],
    "BlockLayout": [("topPt", "f64", "opt"), ("leftPt", "f64", "req"), ("widthPt", "f64", "req"),
                    ("spaceBeforePt", "f64", "req"), ("lineHeightPt", "f64", "opt")],
    "TextFormat": [("level", "u8", "req"), ("align", "str", "req"), ("list", "str", "req"), ("start", "u32", "opt")],
    "CellSpan": [("row", "u64", "req"), ("column", "u64", "req"), ("rows", "u64", "req"), ("columns", "u64", "req")],
    "Annotation": [("id", "str", "req"), ("x", "f64", "req"), ("y", "f64", "req"), ("text", "str", "req")],
    "Run": [("href", "str", "opt"), ("fontFamily", "str", "opt"), ("fontSize", "f64", "opt"), ("color", "str", "opt"),
            ("highlight", "str", "opt"), ("text", "str", "req"), ("bold", "bool", "req"), ("italic", "bool", "req"),
            ("underline", "bool", "req")],
    "TableRich": [("header", "bool", "opt"), ("align", "str", "opt"), ("background", "str", "opt"),
                  ("row", "u64", "req"), ("column", "u64", "req"), ("rich", ("list", ("list", "Run")), "req"),
                  ("image", "ImageAsset", "opt")],
    "ImageAsset": [("behindText", "bool", "opt"), ("pagePosition", ("array", "f64", 2), "opt"),
                   ("widthPt", "f64", "opt"), ("heightPt", "f64", "opt"), ("sha256", "str", "req"),
                   ("mime", "str", "req"), ("data", "str", "def"), ("name", "str", "req"),
                   ("provenance", "str", "req")],
}
KINDS = ["rich_text", "technical_step", "safety_notice", "prerequisite", "image", "annotated_figure", "diagram",
         "structured_table", "measurement", "check", "branch", "calculation", "document_reference", "observation",
         "evidence_requirement", "final_review"]
REVIEWS = ["non_verifie", "verifie", "ambigu"]


def empty(kind, value):
    return value is None or (kind[0] == "def" and value in ("", []))


# The compact form, written from the rules.

def quote(text):
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch in "\b\t\n\f\r":
            out.append({"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}[ch])
        elif code < 0x20:
            out.append("\\u%04x" % code)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def double(value):
    text = repr(float(value))
    assert "e" not in text and "n" not in text, text  # the corpus keeps to plain notation
    return text


def compact(kind, value):
    if isinstance(kind, tuple):
        if kind[0] in ("list", "array"):
            return "[" + ",".join(compact(kind[1], item) for item in value) + "]"
    if kind == "str":
        return quote(value)
    if kind in ("kind", "review"):
        return quote(value)
    if kind == "bool":
        return "true" if value else "false"
    if kind in ("u8", "u32", "u64"):
        return str(value)
    if kind == "f64":
        return double(value)
    members = []
    for key, field, presence in RECORDS[kind]:
        item = value.get(key)
        if item is None:
            if presence == "opt-null":
                members.append(quote(key) + ":null")
            continue
        if presence == "def" and item in ("", []):
            continue
        members.append(quote(key) + ":" + compact(field, item))
    return "{" + ",".join(members) + "}"


# A random writing of the same value.

class Writer:
    def __init__(self, rng):
        self.rng = rng

    def space(self):
        return self.rng.choice(["", "", "", " ", "\n", "\t ", "\r\n  "])

    def string(self, text):
        out = ['"']
        for ch in text:
            code = ord(ch)
            escape = self.rng.random() < 0.15
            if ch in '"\\' or code < 0x20 or escape:
                if ch == "/" and self.rng.random() < 0.5:
                    out.append("\\/")
                elif code > 0xFFFF:
                    high, low = divmod(code - 0x10000, 0x400)
                    out.append("\\u%04X\\u%04x" % (0xD800 + high, 0xDC00 + low))
                elif ch in "\b\t\n\f\r\"\\" and self.rng.random() < 0.5:
                    out.append({"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r", '"': '\\"',
                                "\\": "\\\\"}[ch])
                else:
                    out.append(("\\u%04x" if self.rng.random() < 0.5 else "\\u%04X") % code)
            else:
                out.append(ch)
        out.append('"')
        return "".join(out)

    def number(self, kind, value):
        if kind == "f64":
            if float(value).is_integer() and self.rng.random() < 0.5 and abs(value) < 1e15:
                return str(int(value)) if not (value == 0 and math.copysign(1, value) < 0) else "-0"
            return self.rng.choice([repr(float(value)), "%.17g" % value if "e" not in "%.17g" % value else repr(value)])
        return str(value)

    def value(self, kind, value):
        s = self.space
        if isinstance(kind, tuple):
            return "[" + s() + ("," + s()).join(self.value(kind[1], item) + s() for item in value) + "]"
        if kind in ("str",):
            return self.string(value)
        if kind in ("kind", "review"):
            if self.rng.random() < 0.1:
                return "{" + s() + self.string(value) + s() + ":" + s() + "null" + s() + "}"
            return self.string(value)
        if kind == "bool":
            return "true" if value else "false"
        if kind in ("u8", "u32", "u64", "f64"):
            return self.number(kind, value)
        return self.record(kind, value)

    def record(self, kind, value, duplicate=None):
        fields = RECORDS[kind]
        s = self.space
        if duplicate is None and self.rng.random() < 0.25:
            # The array form: every place up to the last value that must be given.
            last = max(i for i, (key, field, presence) in enumerate(fields)
                       if presence in ("req", "opt-null", "opt-omit-kept") or not empty((presence,), value.get(key)))
            items = []
            for i, (key, field, presence) in enumerate(fields[:last + 1]):
                item = value.get(key)
                if item is None:
                    items.append("null")
                elif presence == "def" and item in ("", []) and self.rng.random() < 0.3 and field != "str":
                    items.append("[]")
                else:
                    items.append(self.value(field, item))
            return "[" + s() + ("," + s()).join(item + s() for item in items) + "]"
        members = []
        for key, field, presence in fields:
            item = value.get(key)
            if item is None:
                if presence == "req":
                    raise AssertionError(key)
                if presence != "def" and (presence == "opt-null" or self.rng.random() < 0.5):
                    if self.rng.random() < 0.5:
                        members.append((key, "null"))
                continue
            if presence == "def" and item in ("", []) and self.rng.random() < 0.5:
                continue
            members.append((key, self.value(field, item)))
        self.rng.shuffle(members)
        if duplicate is not None:
            members.insert(0, duplicate)
        return "{" + s() + ("," + s()).join(self.string(key) + s() + ":" + s() + text + s()
                                            for key, text in members) + "}"


# Random documents.

TEXTS = ["", " ", "Vérifier la tension", "Relais \"Q\" \\ ligne", "tab\tet\nretour", "\u0001\u001f\u007f",
         "€ 𝄞 ✓", "/chemin/ici", "\u2028\u00a0", "x" * 40]


class Maker:
    def __init__(self, rng):
        self.rng = rng

    def text(self):
        return self.rng.choice(TEXTS)

    def maybe(self, make, p=0.5):
        return make() if self.rng.random() < p else None

    def double(self):
        return self.rng.choice([0.0, -0.0, 1.0, 12.5, 400.25, 0.1, 1 / 3, 2400.0, -3.75, 123456.789, 0.0001])

    def run(self):
        r = self.rng
        return {"href": self.maybe(lambda: "https://exemple.fr/?q=1&r=é", 0.3),
                "fontFamily": self.maybe(lambda: r.choice(["Arial", "Times New Roman"]), 0.3),
                "fontSize": self.maybe(self.double, 0.3), "color": self.maybe(lambda: "#A0b0C0", 0.3),
                "highlight": self.maybe(lambda: "#ffffff", 0.2), "text": self.text(),
                "bold": r.random() < 0.5, "italic": r.random() < 0.5, "underline": r.random() < 0.5}

    def rich(self):
        return [[self.run() for _ in range(self.rng.randint(0, 3))] for _ in range(self.rng.randint(0, 3))]

    def image(self):
        r = self.rng
        return {"behindText": self.maybe(lambda: r.random() < 0.5, 0.3),
                "pagePosition": self.maybe(lambda: [self.double(), self.double()], 0.3),
                "widthPt": self.maybe(self.double, 0.5), "heightPt": self.maybe(self.double, 0.5),
                "sha256": r.choice(["ab" * 32, "AB" * 32, ""]), "mime": r.choice(["image/png", "image/jpeg", "x"]),
                "data": r.choice(["", "", "iVBORw0KGgo=", "not base64 !"]), "name": self.text(),
                "provenance": self.text()}

    def block(self, index):
        r = self.rng
        rows = [[self.text() for _ in range(r.randint(0, 3))] for _ in range(r.randint(0, 3))]
        return {
            "layout": self.maybe(lambda: {"topPt": self.maybe(self.double), "leftPt": self.double(),
                                          "widthPt": self.double(), "spaceBeforePt": self.double(),
                                          "lineHeightPt": self.maybe(self.double)}, 0.3),
            "rowHeights": [self.double() for _ in range(r.choice([0, 0, 2]))],
            "columnWidths": [self.double() for _ in range(r.choice([0, 0, 3]))],
            "tableRich": [{"header": self.maybe(lambda: r.random() < 0.5), "align": self.maybe(lambda: "center"),
                           "background": self.maybe(lambda: "#000000"), "row": r.randint(0, 2**64 - 1),
                           "column": r.randint(0, 3), "rich": self.rich(), "image": self.maybe(self.image, 0.3)}
                          for _ in range(r.choice([0, 0, 1, 2]))],
            "format": self.maybe(lambda: {"level": r.randint(0, 255), "align": r.choice(["left", ""]),
                                          "list": r.choice(["none", "ordered"]),
                                          "start": self.maybe(lambda: r.randint(0, 2**32 - 1))}, 0.3),
            "condition": self.maybe(lambda: {"blockId": "b%d" % r.randint(0, 9), "choice": self.text()}, 0.2),
            "image": self.maybe(self.image, 0.3),
            "id": "b%d" % index, "kind": r.choice(KINDS), "text": self.text(), "review": r.choice(REVIEWS),
            "source": self.maybe(lambda: {"page": r.randint(0, 2**32 - 1), "text": self.text(),
                                          "bounds": self.maybe(lambda: [self.double() for _ in range(4)]),
                                          "method": self.maybe(self.text)}, 0.4),
            "issue": self.maybe(self.text, 0.3),
            "rows": rows,
            "spans": [{"row": r.randint(0, 5), "column": r.randint(0, 5), "rows": r.randint(0, 2**64 - 1),
                       "columns": 1} for _ in range(r.choice([0, 0, 1]))],
            "measurement": self.maybe(lambda: {"unit": "V", "precision": r.randint(0, 2**32 - 1),
                                               "lower": self.maybe(lambda: "10,5"), "upper": self.maybe(lambda: "20"),
                                               "lowerInclusive": r.random() < 0.5, "upperInclusive": True,
                                               "approved": r.random() < 0.5, "provenance": self.text(),
                                               "ruleVersion": "v1"}, 0.3),
            "choices": [self.text() for _ in range(r.choice([0, 0, 2]))],
            "annotations": [{"id": "a%d" % i, "x": self.double(), "y": self.double(), "text": self.text()}
                            for i in range(r.choice([0, 0, 2]))],
            "rich": self.maybe(self.rich, 0.4),
        }

    def document(self):
        r = self.rng
        count = iter(range(10**6))
        return {
            "publicationMode": self.maybe(lambda: r.choice(["editorial", "", "Editorial"]), 0.4),
            "schemaVersion": r.choice([1, 1, 2, 4294967295]), "procedureId": "proc-%d" % r.randint(0, 99),
            "revisionId": "rev-1", "reference": self.text(), "title": self.text(), "version": "A",
            "owner": self.text(), "rightsVerified": r.random() < 0.5, "distribution": r.choice(["global", "x"]),
            "family": self.text(), "effectiveAt": self.maybe(lambda: "2024-01-01T00:00:00+01:00"),
            "source": self.maybe(lambda: {"sha256": "cd" * 32, "pages": r.randint(0, 2**32 - 1),
                                          "name": "Notice é.pdf"}),
            "sections": [{"id": "s%d" % i, "title": self.text(),
                          "blocks": [self.block(next(count)) for _ in range(r.randint(0, 4))]}
                         for i in range(r.randint(0, 4))],
        }


def run(tool, road, texts):
    stdin = "\0".join(texts).encode()
    result = subprocess.run([tool, "documents", road], input=stdin, capture_output=True, check=True)
    return result.stdout.decode().split("\0")


def main():
    tool = sys.argv[1]
    rng = random.Random(7)
    maker, writer = Maker(rng), Writer(rng)
    documents = [maker.document() for _ in range(400)]
    inputs = [writer.record("Document", document) for document in documents]
    expected = [compact("Document", document) for document in documents]

    # A member given twice inside the first block of the first section that has one.
    refused = []
    for document in documents:
        blocks = [block for section in document["sections"] for block in section["blocks"]]
        if not blocks or len(refused) == 20:
            continue
        first = blocks[0]
        written_block = writer.record("Block", first, duplicate=("text", writer.string("premier")))
        text = compact("Document", document).replace(compact("Block", first), written_block, 1)
        refused.append((text, expected[documents.index(document)]))

    failures = 0
    for road in ("text", "value", "content"):
        answers = run(tool, road, inputs + [text for text, _ in refused])
        for i, (input_text, want, got) in enumerate(zip(inputs, expected, answers)):
            if got != want:
                failures += 1
                print(f"{road} road, document {i}:\n  input    {input_text[:3000]}\n  expected {want[:3000]}\n"
                      f"  got      {got[:3000]}")
        for (text, last), got in zip(refused, answers[len(inputs):]):
            want = last if road == "value" else "refused: duplicate field `text`"
            if not got.startswith(want) or (road == "value" and got != want):
                failures += 1
                print(f"{road} road, repeated member:\n  input    {text[:2000]}\n  expected {want[:2000]}\n"
                      f"  got      {got[:2000]}")
    # Byte-stable: the compact form reads back to itself.
    again = run(tool, "text", expected)
    failures += sum(1 for want, got in zip(expected, again) if want != got)
    print(f"{len(inputs)} documents on three roads, {len(refused)} with a repeated member, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
