#!/usr/bin/env python3
"""Outside check of the geo, document and map records, against python's own
models.

  check_geo_records.py TOOL

- Kilometre points: python's own reading of the native rule (White_Space
  trimmed at the ends, every leading "PK" and trailing "km", one separator,
  exact arithmetic bounded to 64 bits) over fixed and generated texts.
- Chunk identifiers: hashlib's SHA-256 of "geo:<uuid>:<index>".
- Cutting: generated files (empty, one byte, each chunk boundary and its
  neighbours) and files of 262,144, 262,145 and 104,857,600 bytes are cut by
  the tool; python checks each chunk against its own model of the cut
  (ranges, base64.b64encode, members in order) and hashlib, has the tool
  reassemble the chunks it read back, and compares `sha256sum` of the file
  and of the reassembled copy with the digests the tool reports. Chunks out
  of order or missing give nothing.
- Strict base64: encodings of random bytes and their damaged forms; a text
  decodes exactly when base64.b64decode(validate=True) reads it and
  re-encoding gives the same text, to the same bytes.
- Documents and features: generated in python's model of their written
  form (members in declared order, the omissions, the writer's escapes and
  doubles), given with members shuffled at every level and with the members
  that may be left out or null, and written back byte for byte on the three
  roads.
- Sizes: extracts of 65,536 and 65,537 bytes and titles of 300 and 301 bytes,
  measured with python's json and UTF-8, on either side of the bound.
"""
import base64
import binascii
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import uuid

random.seed(20261217)

CHUNK = 262144
MAX_SOURCE = 104857600
U64 = 2 ** 64 - 1
WHITE_SPACE = "".join(map(chr, [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000]))


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=False)


class Tool:
    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask_all(self, requests):
        text = "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in requests)
        out, _ = self.process.communicate(text.encode())
        if self.process.returncode != 0:
            sys.exit("the tool failed with %d" % self.process.returncode)
        answers = [json.loads(line) for line in out.decode().split("\n") if line]
        assert len(answers) == len(requests), (len(answers), len(requests))
        return answers


def run(tool, requests):
    return Tool(tool).ask_all(requests)


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        if len(failures) < 30:
            print("FAIL:", what)


# ------------------------------------------------------------ kilometre points

def model_pk(text):
    text = text.strip(WHITE_SPACE)
    while text.startswith("PK"):
        text = text[2:]
    text = text.strip(WHITE_SPACE)
    while text.endswith("km"):
        text = text[:-2]
    text = text.strip(WHITE_SPACE)
    pieces = text.replace(",", "+").replace(".", "+").split("+")
    if len(pieces) > 2:
        return None
    ascii_digits = lambda s: s != "" and all("0" <= c <= "9" for c in s)
    if not ascii_digits(pieces[0]):
        return None
    kilometres = int(pieces[0])
    metres = 0
    if len(pieces) == 2:
        fraction = pieces[1]
        if not ascii_digits(fraction) or len(fraction) > 3:
            return None
        if "+" in text and len(fraction) != 3:
            return None
        metres = int(fraction) * 10 ** (3 - len(fraction))
    value = kilometres * 1000 + metres
    if kilometres * 1000 > U64 or value > U64:
        return None
    return value


PK_PIECES = ["PK", "km", "pk", "KM", "Km", " ", "\u00a0", "\u3000", "\t", "\x1c", "+", ",", ".", "-", "0", "1", "5",
             "9", "007", "\u0661", "\uff11", "e", "O"]


def pk_texts():
    fixed = ["PK 26+657", "26+657 km", "PKPK26+657kmkm", "  26  ", "0", "007+001", "12.5", "12,05", "12.005",
             "12+5", "12+0345", "12.5000", "", "PK", "km", "+345", "12+", "12.", "1+2+3", "12,3.4", "pk 12+345",
             "12+345 KM", "12 + 345", "PK PK 12", "12 km km", "-12", "\uff11\uff12", "18446744073709551+615",
             "18446744073709551+616", "18446744073709552", "18446744073709551.615", "18446744073709551,62",
             "\x1c12\x1c", "\u00851+000\u2029", "PK\u00a012+345\u00a0km"]
    generated = []
    for _ in range(3000):
        if random.random() < 0.5:
            generated.append("".join(random.choice(PK_PIECES) for _ in range(random.randint(0, 8))))
            continue
        km = str(random.choice([random.randint(0, 999), random.randint(0, 10 ** 6), random.randint(0, 10 ** 20),
                                U64 // 1000 + random.randint(-2, 2)]))
        if random.random() < 0.2:
            km = "0" * random.randint(1, 4) + km
        text = km
        if random.random() < 0.7:
            text += random.choice("+,.") + "".join(random.choice("0123456789") for _ in range(random.randint(0, 4)))
        text = random.choice(["", "PK", "PK ", "PKPK", " PK "]) + text + random.choice(["", "km", " km", "kmkm", " "])
        generated.append(text)
    return fixed + generated


# ------------------------------------------------------------ chunks

def entity(source, index):
    return str(uuid.UUID(bytes=hashlib.sha256(("geo:%s:%d" % (source, index)).encode()).digest()[:16]))


def chunk_model(source, name, kind, data, digest, index):
    piece = data[index * CHUNK:(index + 1) * CHUNK]
    return compact({"sourceId": source, "name": name, "hash": digest, "kind": kind, "size": len(data),
                    "index": index, "data": base64.b64encode(piece).decode()})


def sha256sum(path):
    done = subprocess.run(["sha256sum", path], capture_output=True, check=True, text=True)
    return done.stdout.split()[0]


def check_cutting(tool, folder):
    sizes = [0, 1, 2, 3, 4, 100, CHUNK - 1, CHUNK, CHUNK + 1, 2 * CHUNK - 1, 2 * CHUNK, 2 * CHUNK + 1, 3 * CHUNK + 7,
             MAX_SOURCE]
    sizes += [random.randint(1, 4 * CHUNK) for _ in range(6)]
    files = []
    for n, size in enumerate(sizes):
        path = os.path.join(folder, "file%d" % n)
        with open(path, "wb") as out:
            out.write(random.randbytes(size) if size < 8 * CHUNK else os.urandom(size))
        source = str(uuid.uuid4())
        name = random.choice(["plan.pdf", "Relevé é.png", "a\"b c.jpg", "..", "", "x" * 255])
        kind = random.choice(["md", "pdf", "png", "jpg", "jpeg", "xlsx"])
        files.append((path, source, name, kind, size))
    answers = run(tool, [["cut", p, p + ".chunks", s, name, kind] for p, s, name, kind, _ in files])
    completes = []
    for (path, source, name, kind, size), answer in zip(files, answers):
        with open(path, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        expect(answer["hash"] == digest == sha256sum(path), "hash of a file of %d bytes" % size)
        count = (size + CHUNK - 1) // CHUNK
        expect(answer["count"] == count, "chunk count of %d bytes" % size)
        with open(path + ".chunks", "rb") as f:
            lines = f.read().decode().split("\n")[:-1]
        expect(len(lines) == count, "chunk lines of %d bytes" % size)
        for index, line in enumerate(lines):
            expect(line == chunk_model(source, name, kind, data, digest, index),
                   "chunk %d of %d bytes written as python cuts it" % (index, size))
            decoded = json.loads(line)
            expect(len(base64.b64decode(decoded["data"], validate=True)) == min(CHUNK, size - index * CHUNK),
                   "chunk %d length" % index)
        if size == CHUNK:
            expect(len(json.loads(lines[0])["data"]) == 349528, "a full chunk is 349,528 characters")
        if size == CHUNK + 1:
            expect(json.loads(lines[1])["data"].endswith("==") and len(json.loads(lines[1])["data"]) == 4,
                   "the second chunk of 262,145 bytes")
        if size == MAX_SOURCE:
            expect(count == 400, "100 MiB is 400 chunks")
        completes.append(["complete", path + ".chunks", path + ".whole"])
        # The same chunks damaged: the last missing, two swapped.
        if count >= 2:
            with open(path + ".short", "w") as f:
                f.write("\n".join(lines[:-1]) + "\n")
            with open(path + ".swapped", "w") as f:
                f.write("\n".join([lines[1], lines[0]] + lines[2:]) + "\n")
            completes.append(["complete", path + ".short", path + ".short.whole"])
            completes.append(["complete", path + ".swapped", path + ".swapped.whole"])
    answers = run(tool, completes)
    for request, answer in zip(completes, answers):
        chunks_path, whole_path = request[1], request[2]
        original = chunks_path.rsplit(".", 1)[0]
        size = os.path.getsize(original)
        if chunks_path.endswith(".chunks"):
            expect(all(answer["valid"]), "every chunk cut from %d bytes is valid" % size)
            if size == 0:
                expect(answer["sha256"] is None, "an empty file has no chunk to reassemble")
                continue
            expect(answer["sha256"] == sha256sum(original) == sha256sum(whole_path),
                   "a file of %d bytes reassembled" % size)
        else:
            expect(answer["sha256"] is None, "%s chunks of %d bytes give nothing" % (chunks_path, size))
            expect(os.path.getsize(whole_path) == 0, "nothing written from damaged chunks")
        os.remove(whole_path)
    for path, *_ in files:
        for suffix in ("", ".chunks", ".short", ".swapped"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)


ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def strict_bytes(text):
    """The bytes of strict padded base64, or None."""
    if len(text) % 4 != 0:
        return None
    try:
        data = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return None
    return data if base64.b64encode(data).decode() == text else None


def base64_texts():
    texts = ["", "AA==", "AAE=", "AAEC", "AA=", "AAE", "A===", "====", "AB==", "AAF=", "-_-_", "+/+/", "AA==AAEC",
             "AAEC\n", " AAEC", "AA\u00e9C", "AAE=AAEC"]
    for _ in range(400):
        data = random.randbytes(random.randint(0, 40))
        text = base64.b64encode(data).decode()
        damage = random.randint(0, 6)
        if damage == 1 and text:
            text = text.rstrip("=")
        elif damage == 2 and text:
            at = random.randrange(len(text))
            text = text[:at] + random.choice(["\n", " ", "-", "_", "=", "\r\n", "*"]) + text[at + 1:]
        elif damage == 3 and text.endswith("="):
            last = text.rstrip("=")
            text = last[:-1] + random.choice(ALPHABET) + text[len(last):]
        elif damage == 4:
            text += random.choice(["", "=", "==", "A", "AAAA"])
        texts.append(text)
    return texts


# ------------------------------------------------------------ documents

def rtext(pieces=("a", "Z", "0", " ", "é", "日本", "🚦", '"', "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                  "\u2028", "\u00a0")):
    return "".join(random.choice(pieces) for _ in range(random.randint(0, 6)))


def rjson(depth=0):
    roll = random.random()
    if depth > 2 or roll < 0.3:
        return random.choice([None, True, False, random.randint(-10 ** 6, 10 ** 6), rtext(),
                              random.randint(0, U64), 0])
    if roll < 0.6:
        return [rjson(depth + 1) for _ in range(random.randint(0, 3))]
    return {rtext(): rjson(depth + 1) for _ in range(random.randint(0, 3))}


def sort_objects(value):
    """A free JSON value as the writer keeps it: object members in byte order."""
    if isinstance(value, dict):
        return {k: sort_objects(value[k]) for k in sorted(value)}
    if isinstance(value, list):
        return [sort_objects(v) for v in value]
    return value


def version_model():
    out = {"id": rtext(), "sourceId": str(uuid.uuid4()), "hash": random.choice([hashlib.sha256(os.urandom(4)).hexdigest(), rtext()]),
           "name": rtext(), "kind": random.choice(["pdf", "png", "jpg", "jpeg", "md"]),
           "size": random.choice([0, 1, 10, MAX_SOURCE, U64]), "indice": rtext(), "date": random.choice(["", "2024-02-29", rtext()]),
           "uploadedBy": rtext(), "uploadedByName": rtext(), "uploadedAt": rtext()}
    if random.random() < 0.5:
        out["textSourceId"] = str(uuid.uuid4())
    if random.random() < 0.5:
        out["textHash"] = hashlib.sha256(os.urandom(4)).hexdigest()
    if random.random() < 0.6:
        extract = rjson()
        if extract is not None:
            out["extract"] = sort_objects(extract)
    return out


def document_model():
    out = {"section": random.choice(["101", "105.00", "200.DEX", rtext()]), "title": rtext(),
           "person": random.choice([None, {"accountId": None, "name": rtext()}, {"accountId": rtext(), "name": rtext()}]),
           "archived": random.random() < 0.3}
    if random.random() < 0.5:
        out["group"] = rtext()
    if random.random() < 0.3:
        out["centre"] = rtext()
    out["createdBy"] = rtext()
    out["createdAt"] = rtext()
    out["versions"] = [version_model() for _ in range(random.randint(0, 3))]
    if random.random() < 0.2:
        out["deleted"] = True
    return out


def shuffled(value, optional_extras):
    """The object's members in random order, with the members of
    `optional_extras` (name -> value that reads as the written form) added
    when the model leaves them out."""
    items = list(value.items())
    for name, extra in optional_extras.items():
        if name not in value and random.random() < 0.5:
            items.append((name, extra))
    random.shuffle(items)
    return items


def object_text(items):
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + v for k, v in items) + "}"


def shuffled_free(value):
    if isinstance(value, dict):
        items = list(value.items())
        random.shuffle(items)
        return object_text([(k, shuffled_free(v)) for k, v in items])
    if isinstance(value, list):
        return "[" + ",".join(shuffled_free(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def document_input(model):
    def version_text(v):
        extras = {"textSourceId": None, "textHash": None, "extract": None}
        if v["indice"] == "":
            del v["indice"]  # may be left out, reads as empty
        if v["date"] == "":
            del v["date"]
        items = shuffled(v, extras)
        return object_text([(k, shuffled_free(x)) for k, x in items])

    document = dict(model)
    extras = {"group": None, "centre": None, "deleted": False}
    if not document["archived"] and random.random() < 0.5:
        del document["archived"]
    if document["person"] is None and random.random() < 0.5:
        del document["person"]
    items = []
    for name, value in shuffled(document, extras):
        if name == "versions":
            items.append((name, "[" + ",".join(version_text(dict(v)) for v in value) + "]"))
        elif name == "person" and value is not None:
            person = dict(value)
            if person["accountId"] is None and random.random() < 0.5:
                del person["accountId"]
            items.append((name, object_text([(k, json.dumps(x, ensure_ascii=False)) for k, x in shuffled(person, {})])))
        else:
            items.append((name, json.dumps(value, ensure_ascii=False)))
    return object_text(items)


# ------------------------------------------------------------ features

def double_text(value):
    """Our writer's spelling of a double: the shortest digits, plain from
    1e-5 to below 1e16 with at least one digit after the point, otherwise
    d[.ddd]e±X."""
    if value == 0:
        return "-0.0" if str(value).startswith("-") else "0.0"
    sign = "-" if value < 0 else ""
    digits, exponent = shortest(abs(value))
    if -5 <= exponent < 16:
        if exponent < 0:
            return sign + "0." + "0" * (-exponent - 1) + digits
        integer = (digits + "0" * (exponent + 1))[:exponent + 1]
        fraction = digits[exponent + 1:] or "0"
        return sign + integer + "." + fraction
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return sign + mantissa + "e" + ("-" if exponent < 0 else "+") + str(abs(exponent))


def shortest(value):
    """The shortest round-trip digits of a positive double and the decimal
    exponent of the first one, from repr."""
    text = "%r" % value
    mantissa, _, exponent = text.partition("e")
    exponent = int(exponent) if exponent else 0
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    leading = len(whole.lstrip("0")) - 1 if whole.lstrip("0") else -(len(fraction) - len(fraction.lstrip("0")) + 1)
    digits = digits.rstrip("0") or "0"
    return digits, exponent + leading


def rdouble():
    return random.choice([random.uniform(-180, 180), random.uniform(-85, 85), round(random.uniform(-5, 5), 2),
                          float(random.randint(-180, 180)), 1e-7, -1e-300, 1e16, 123456789012345680.0, 0.1, -0.0,
                          5e-5, 1.5e-6, 2.5e15])


def feature_model():
    kind = random.choice(["zone", "poste", "acces", "repere", "signal", rtext()])
    count = random.choice([1, 1, 3, 4, 0, 2])
    return {"kind": kind, "title": rtext(), "notes": random.choice(["", rtext(), "l1\nCalque My Maps : Travaux"]),
            "coordinates": [[rdouble(), rdouble()] for _ in range(count)], "deleted": random.random() < 0.3,
            "createdBy": rtext(), "createdAt": random.choice(["2024-05-01T12:00:00Z", rtext()]),
            "updatedBy": rtext(), "updatedAt": random.choice(["", "2024-05-01T12:00:00.5+02:00", rtext()])}


def feature_written(model):
    parts = []
    for name, value in model.items():
        if name == "coordinates":
            text = "[" + ",".join("[" + double_text(x) + "," + double_text(y) + "]" for x, y in value) + "]"
        else:
            text = json.dumps(value, ensure_ascii=False)
        parts.append(json.dumps(name) + ":" + text)
    return "{" + ",".join(parts) + "}"


def feature_input(model):
    feature = dict(model)
    for name, empty in (("notes", ""), ("deleted", False), ("updatedBy", ""), ("updatedAt", "")):
        if feature[name] == empty and random.random() < 0.5:
            del feature[name]
    items = []
    for name, value in shuffled(feature, {}):
        if name == "coordinates":
            # Whole values written as integers sometimes: they read as doubles.
            def spell(v):
                whole = v == int(v) and abs(v) < 1e15 and repr(v) != "-0.0"
                return str(int(v)) if whole and random.random() < 0.5 else repr(v)
            items.append((name, "[" + ",".join("[" + spell(x) + "," + spell(y) + "]" for x, y in value) + "]"))
        else:
            items.append((name, json.dumps(value, ensure_ascii=False)))
    return object_text(items)


# ------------------------------------------------------------ sizes

def extract_of(length):
    """An object whose compact JSON is exactly `length` bytes, with escapes
    and characters of two, three and four bytes."""
    base = {"appareils": [{"dateValidite": "2024-06-10", "note": "é\"\\\n\x01日🚦"}], "fill": ""}
    missing = length - len(compact(base).encode())
    base["fill"] = "日" * (missing // 3) + "a" * (missing % 3)
    assert len(compact(base).encode()) == length
    return base


def sized_cases():
    version = {"id": "v1", "sourceId": str(uuid.uuid4()), "hash": "a" * 64, "name": "plan.pdf", "kind": "pdf",
               "size": 10, "indice": "", "date": "", "uploadedBy": "u", "uploadedByName": "U", "uploadedAt": "t"}
    base = {"section": "101", "title": "Offre", "person": None, "archived": False, "createdBy": "u", "createdAt": "t"}
    cases = []
    for length in (65536, 65537):
        v = dict(version, extract=extract_of(length))
        cases.append((compact(dict(base, versions=[v])), length <= 65536))
    for title, ok in (("t" * 300, True), ("t" * 301, False), ("é" * 150, True), ("日" * 100, True),
                      ("日" * 100 + "a", False), ("🚦" * 75, True), ("🚦" * 75 + " ", False)):
        assert len(title.encode()) in (300, 301)
        cases.append((compact(dict(base, title=title, versions=[version])), ok))
    features = []
    for title, ok in (("t" * 300, True), ("t" * 301, False), ("é" * 150, True), ("é" * 150 + "e", False)):
        features.append((compact({"kind": "poste", "title": title, "notes": "", "coordinates": [[2.0, 46.0]],
                                  "deleted": False, "createdBy": "u", "createdAt": "2024-05-01T12:00:00Z",
                                  "updatedBy": "u", "updatedAt": "2024-05-01T12:00:00Z"}), ok))
    return cases, features


# ------------------------------------------------------------ the run

def main(tool):
    texts = pk_texts()
    for text, answer in zip(texts, run(tool, [["pk", t] for t in texts])):
        expect(answer["metres"] == model_pk(text), "pk %r: %r, python %r" % (text, answer["metres"], model_pk(text)))

    ids = [(str(uuid.UUID(int=0)), 0), (str(uuid.UUID(int=0)), 1)] + \
          [(str(uuid.uuid4()), random.choice([0, 1, 399, random.randint(0, U64), U64])) for _ in range(300)]
    answers = run(tool, [["entity", s.upper() if random.random() < 0.3 else s, i] for s, i in ids])
    for (source, index), answer in zip(ids, answers):
        expect(answer["entity"] == entity(source, index), "entity of %s:%d" % (source, index))
    expect(answers[0]["entity"] == "e57911e1-7bf3-97fb-7eae-b76b6b940928", "the worked entity of chunk 0")
    expect(answers[1]["entity"] == "3d9cb6e5-5521-d418-9fca-0e30ce990260", "the worked entity of chunk 1")

    with tempfile.TemporaryDirectory() as folder:
        check_cutting(tool, folder)

    texts = base64_texts()
    requests = []
    for text in texts:
        requests.append(["source", compact({"sourceId": str(uuid.uuid4()), "name": "a.pdf", "hash": "a" * 64,
                                            "kind": "pdf", "size": max(1, len(text) // 4 * 3), "index": 0,
                                            "data": text})])
    for text, answer in zip(texts, run(tool, requests)):
        data = strict_bytes(text)
        expect(answer["bytes"] == (data.hex() if data is not None else None), "base64 %r" % text)

    models = [document_model() for _ in range(400)]
    inputs = [document_input(json.loads(json.dumps(m))) for m in models]
    for model, text, answer in zip(models, inputs, run(tool, [["document", t] for t in inputs])):
        for road in ("text", "value", "content"):
            expect(answer[road] == compact(model), "document on the %s road: %s -> %s" % (road, text, answer[road]))

    models = [feature_model() for _ in range(400)]
    inputs = [feature_input(m) for m in models]
    for model, text, answer in zip(models, inputs, run(tool, [["feature", t] for t in inputs])):
        for road in ("text", "value", "content"):
            expect(answer[road] == feature_written(model),
                   "feature on the %s road: %s -> %s, python %s" % (road, text, answer[road], feature_written(model)))

    documents, features = sized_cases()
    for (text, ok), answer in zip(documents, run(tool, [["document", t] for t, _ in documents])):
        expect(answer["text"] == text and answer["valid"] == ok, "sized document %d bytes: %r" % (len(text), answer["valid"]))
    for (text, ok), answer in zip(features, run(tool, [["feature", t] for t, _ in features])):
        expect(answer["text"] == text and (answer["issue"] is None) == ok, "sized feature: %r" % answer["issue"])

    if failures:
        sys.exit("%d failures" % len(failures))
    print("geo records: kilometre points, entities, cutting, base64, documents, features and sizes agree")


if __name__ == "__main__":
    main(sys.argv[1])
