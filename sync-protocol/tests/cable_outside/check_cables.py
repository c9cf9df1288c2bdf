#!/usr/bin/env python3
"""Outside check of the cable records, against python's own models.

  check_cables.py matrix TOOL     insulation matrices inside a cable life sheet:
      the full matrix of the largest cable (224 elements: n(n+1)/2 = 25200
      cells), the entry bound around 25424, keys repeated in the text (the
      last reading stays, on every road), keys and readings out of range, and
      random keys and readings. Python decides with its own model of cell keys
      and readings whether the sheet passes its check, which matrix is written
      back (entries in byte order of their keys) and which matrix warnings the
      sheet gives.
  check_cables.py pk-entity TOOL  kilometre-point texts of a table of doubles
      (whole metres by exact decimal rounding, halves away from zero,
      saturating) and cable type entities (hashlib's SHA-256 of the seed
      text, first 16 bytes as a UUID).
"""
import hashlib
import json
import math
import random
import re
import subprocess
import sys
import uuid
from decimal import ROUND_HALF_UP, Decimal, localcontext

random.seed(20261217)

MATRIX_MESSAGE = "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)"
# Unicode White_Space, the characters the reading trims.
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
               "\u2009\u200a\u2028\u2029\u202f\u205f\u3000")


def run(tool, requests):
    text = "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in requests)
    done = subprocess.run([tool], input=text.encode(), capture_output=True, check=True)
    answers = [json.loads(line) for line in done.stdout.decode().splitlines()]
    assert len(answers) == len(requests), (len(answers), len(requests))
    return answers


# ------------------------------------------------------------ matrix model

def reading(text):
    text = text.strip(WHITE_SPACE).replace(",", ".").replace(" ", "")
    if not text:
        return None
    above = text.startswith(">")
    if above:
        text = text[1:]
    if not text or not re.fullmatch(r"[0-9.]+", text):
        return None
    if text.count(".") > 1 or not re.search(r"[0-9]", text):
        return None
    value = float(text)
    if not math.isfinite(value) or value > 1e9:
        return None
    return above, value


def element(text):
    if text.startswith("+"):
        text = text[1:]
    if not re.fullmatch(r"[0-9]+", text):
        return None
    value = int(text)
    return value if 1 <= value <= 65535 else None


def cell(key):
    if "-" not in key:
        return None
    before, after = key.split("-", 1)
    second = element(after)
    if second is None:
        return None
    if before == "T":
        return 0, second
    first = element(before)
    if first is None or first <= second:
        return None
    return first, second


def label(key):
    c = cell(key)
    if c is None:
        return key
    return f"{c[1]}/terre" if c[0] == 0 else f"{c[0]}/{c[1]}"


def matrix_passes(matrix):
    if len(matrix) > 25424:
        return False
    for key, value in matrix.items():
        c = cell(key)
        if c is None or c[0] > 224 or c[1] > 224 or reading(value) is None:
            return False
    return True


def expected_warnings(count, matrix):
    """The sheet: a new cable of 1000 m (admissible 100 MΩ) of `count` single
    conductors whose one check holds `matrix`."""
    out = []
    if count > 56:
        out.append("La fiche d'isolement compte 56 lignes : ce câble en demande davantage.")
    admissible = 100 / (1000 / 1000)
    keys = sorted(matrix, key=lambda k: k.encode())
    below = []
    for key in keys:
        r = reading(matrix[key])
        if r is not None and not r[0] and r[1] < admissible:
            # The sentence writes the value as typed, a point read as a decimal comma.
            below.append(f"{label(key)} ({matrix[key].replace('.', ',')} MΩ)")
    if below:
        rest = f" et {len(below) - 6} autre(s)" if len(below) > 6 else ""
        out.append(f"Matrice : {len(below)} case(s) sous l'admissible : {', '.join(below[:6])}{rest}.")
    for key in keys:
        c = cell(key)
        if c is not None and (c[0] > count or c[1] > count):
            out.append(f"La matrice contient des mesures au-delà des {count} éléments du câble.")
            break
    return out


def sheet_text(count, pairs):
    """A sheet whose one check's matrix is written from `pairs` as given,
    repeated keys included."""
    matrix = "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + json.dumps(v, ensure_ascii=False)
                            for k, v in pairs) + "}"
    return ('{"name":"C","state":"neuf","lengthM":1000,'
            '"cableType":{"name":"T","kind":"conducteur","count":%d},'
            '"checks":[{"id":"k","kind":"pose","matrix":%s}]}' % (count, matrix))


def random_key():
    roll = random.random()
    if roll < 0.45:
        i = random.randint(1, 240)
        return f"{i}-{random.randint(1, 240)}"
    if roll < 0.65:
        return f"T-{random.randint(0, 240)}"
    alphabet = "0123456789-+Tt >"
    return "".join(random.choice(alphabet) for _ in range(random.randint(0, 6)))


def random_reading():
    roll = random.random()
    if roll < 0.5:
        return random.choice(["", ">"]) + str(random.choice([random.randint(0, 3000), round(random.uniform(0, 500), 2)]))
    alphabet = "0123456789.,> e-+\t\u00a0"
    return "".join(random.choice(alphabet) for _ in range(random.randint(0, 8)))


def matrix_cases():
    full = [(f"{i}-{j}", random.choice(["12", "1,5", ">2000", " 3 000 ", ".5", "7."]))
            for i in range(2, 225) for j in range(1, i)]
    full += [(f"T-{i}", random.choice(["150", "99.9", "> 1"])) for i in range(1, 225)]
    assert len(full) == 224 * 225 // 2
    cases = [("full matrix of 224 conductors", 224, full),
             ("full matrix on a cable of 56", 56, full)]
    # Entry bound: 25424 passes the count and fails on the keys above 224;
    # the count alone is tested with keys that all pass but the number.
    padded = full + [(f"T-{i}", "1") for i in range(225, 225 + 224)]
    cases.append(("25424 entries, 224 beyond", 224, padded))
    cases.append(("25425 entries", 224, padded + [("T-999", "1")]))
    cases.append(("repeated keys keep the last", 10,
                  [("2-1", "5"), ("3-1", "700"), ("2-1", ">2000"), ("T-1", "bad"), ("T-1", "1")]))
    cases.append(("a repeated key whose first reading is bad", 10, [("2-1", "x"), ("2-1", "50")]))
    cases.append(("a repeated key whose last reading is bad", 10, [("2-1", "50"), ("2-1", "x")]))
    for key in ["225-1", "225-224", "224-223", "T-224", "T-225", "1-2", "2-2", "T-0", "0-0", "65536-1",
                "+3-1", "03-1", "3-+1", "3-1-2", " 2-1", "t-1", "2-0", "-1", "3-", "3"]:
        cases.append((f"key {key!r}", 224, [(key, "1")]))
    for value in ["", ">", "-1", "1e3", "1000000000", "1000000001", "1000000000.5", "> 2 000", "1,5", " .5 ",
                  "5.", ".", "1.2.3", ">>1", "1\t2", "\u00a012\u00a0", "0", "٣"]:
        cases.append((f"reading {value!r}", 224, [("2-1", value)]))
    for n in range(400):
        pairs = [(random_key(), random_reading()) for _ in range(random.randint(0, 12))]
        if pairs and random.random() < 0.3:
            pairs.append((pairs[0][0], random_reading()))
        cases.append((f"random {n}", random.randint(1, 224), pairs))
    return cases


def check_matrix(tool):
    cases = matrix_cases()
    answers = run(tool, [["sheet", sheet_text(count, pairs)] for _, count, pairs in cases])
    failures = 0
    for (what, count, pairs), answer in zip(cases, answers):
        matrix = dict(pairs)  # the last of a repeated key, as json.loads keeps it
        problems = []
        written = {road: answer[road] for road in ("text", "value", "content")}
        for road, text in written.items():
            if text.startswith("error: "):
                problems.append(f"{road} refused: {text}")
                continue
            check = json.loads(text, object_pairs_hook=lambda p: p)
            checks = dict(check)["checks"]
            got = dict(dict(checks[0])).get("matrix", [])
            want = sorted(matrix.items(), key=lambda kv: kv[0].encode())
            if got != want:
                problems.append(f"{road} wrote another matrix")
        issue = None if matrix_passes(matrix) else MATRIX_MESSAGE
        if answer["issue"] != issue:
            problems.append(f"issue {answer['issue']!r}, python {issue!r}")
        warnings = expected_warnings(count, matrix)
        if answer["warnings"] != warnings:
            problems.append(f"warnings {answer['warnings']!r}, python {warnings!r}")
        if problems:
            failures += 1
            print(f"{what}: " + "; ".join(problems))
    print(f"{len(cases) - failures} passed, {failures} failed")
    return failures == 0


# --------------------------------------------------- pk texts and entities

I64_MAX = 2 ** 63 - 1
I64_MIN = -(2 ** 63)


def pk_text(km):
    metres = km * 1000  # the same IEEE product
    if math.isnan(metres):
        whole = 0
    elif math.isinf(metres):
        whole = I64_MAX if metres > 0 else I64_MIN
    else:
        with localcontext() as exact:
            exact.prec = 1000  # every double's integer part fits
            whole = int(Decimal(metres).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        whole = max(I64_MIN, min(I64_MAX, whole))
    kilometres = abs(whole) // 1000
    rest = abs(whole) - kilometres * 1000
    return f"{kilometres if whole >= 0 else -kilometres}+{rest:03d}"


def pk_values():
    values = [12.345, 12.5, 0.05, 7.0, 12.9996, 1.9996, 0.0, -0.0, -12.345, -0.5, 0.0005, 0.0015, 2.0005,
              123.666, 2000.0, 1e-9, -1e-9, 0.4995, 0.9995, 1e15, 9.2e15, 9.3e15, 1e300, -1e300,
              float("nan"), float("inf"), float("-inf"), 5e-324]
    for _ in range(5000):
        km = random.randint(-2000, 2000) + random.randint(0, 999) / 1000
        values.append(km)
        values.append(km + random.choice([-1, 1]) * 0.0005)  # near a half metre
        values.append(random.uniform(-3000, 3000))
    return values


def check_pk_entity(tool):
    values = pk_values()
    projects = [uuid.UUID("0f8fad5b-d9cb-469f-a165-70867728950e")] + [uuid.uuid4() for _ in range(50)]
    ids = ["", "t1", "T1", " t1", "t1 ", "é", "a:b", "\u00a0", "12345678-1234-1234-1234-123456789abc", "x" * 64]
    ids += ["".join(chr(random.choice([random.randint(32, 126), random.randint(0xa0, 0x2fff)]))
                    for _ in range(random.randint(1, 20))) for _ in range(200)]
    entity_cases = []
    for project in projects:
        for form in (str(project), str(project).upper(), "{" + str(project) + "}", "urn:uuid:" + str(project),
                     project.hex):
            entity_cases.append((form, str(project), random.choice(ids)))
        for type_id in ids[:10]:
            entity_cases.append((str(project), str(project), type_id))

    requests = [["pk", repr(v)] for v in values] + [["entity", form, type_id] for form, _, type_id in entity_cases]
    answers = run(tool, requests)
    failures = 0
    for value, answer in zip(values, answers):
        want = pk_text(value)
        if answer["pk"] != want:
            failures += 1
            print(f"pk {value!r}: {answer['pk']!r}, python {want!r}")
    for (form, canonical, type_id), answer in zip(entity_cases, answers[len(values):]):
        digest = hashlib.sha256(f"corvantile-cable-type:{canonical}:{type_id}".encode()).digest()
        want = str(uuid.UUID(bytes=digest[:16]))
        if answer["entity"] != want:
            failures += 1
            print(f"entity {form!r} {type_id!r}: {answer['entity']!r}, python {want!r}")
    total = len(values) + len(entity_cases)
    print(f"{total - failures} passed, {failures} failed")
    return failures == 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("matrix", "pk-entity"):
        print(__doc__)
        return 2
    ok = check_matrix(sys.argv[2]) if sys.argv[1] == "matrix" else check_pk_entity(sys.argv[2])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
