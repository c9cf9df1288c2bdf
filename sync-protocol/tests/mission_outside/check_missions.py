#!/usr/bin/env python3
"""Outside check of the mission entries, against python's own model.

  check_missions.py TOOL

For a table of entries (fixed ones and random ones: every optional member
present or not, texts with quotes, backslashes, control characters, accents
and characters beyond the BMP, pointings and rows keyed in any order), python
writes the entry's compact form itself (members in declared order, omissions,
the writer's escapes, maps in byte order of their keys), takes hashlib's
SHA-256 of it with `late` left out as the digest, and derives the entity
identifier with hashlib from the mission, the notebook, the fiche and the
installation. The tool reads each entry given with its members shuffled at
every level, twice, and must write the same bytes and answer the same digest
and identifier on every road. A table of identifiers given in every UUID text
form is checked the same way.
"""
import hashlib
import json
import random
import subprocess
import sys
import uuid

random.seed(20261217)

NAMESPACE = b"corvantile-mission-saisie-v1"


def run(tool, requests):
    text = "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in requests)
    done = subprocess.run([tool], input=text.encode(), capture_output=True, check=True)
    answers = [json.loads(line) for line in done.stdout.decode().split("\n") if line]
    assert len(answers) == len(requests), (len(answers), len(requests))
    return answers


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def entity(mission, notebook, fiche, installation):
    seed = NAMESPACE + mission.bytes + notebook.bytes + fiche.encode() + b"\0" + (installation or "").encode()
    return str(uuid.UUID(bytes=hashlib.sha256(seed).digest()[:16]))


# ------------------------------------------------------------ random texts

PIECES = ["a", "Z", "0", " ", "é", "ç", "œ", "€", "日本", "🚦", "\U0001f600", '"', "\\", "/", "\n", "\t", "\r",
          "\b", "\f", "\x00", "\x01", "\x1f", "\x7f", "\u00a0", "\u2028", "R9001", "C", "NC", "NA"]


def text(max_pieces=6):
    return "".join(random.choice(PIECES) for _ in range(random.randint(0, max_pieces)))


def by_key(pairs):
    """A JSON object keyed by text as the writer keeps it: the last value of a
    repeated key, keys in byte order (UTF-8 keeps code point order)."""
    kept = {}
    for key, value in pairs:
        kept[key] = value
    return dict(sorted(kept.items(), key=lambda item: item[0]))


def maybe(make, chance=0.5):
    return make() if random.random() < chance else None


# ------------------------------------------------------------ the model
# Each builder returns the record as an ordered dict in its written form.

def pointing():
    out = {"value": random.choice(["C", "NC", "NA", "R9001", "r 12", "", text()]), "name": text(), "date": text(3),
           "visa": text(2)}
    for key in ("measure", "signedBy", "signedName", "signedAt"):
        value = maybe(text, 0.6)
        if value:
            out[key] = value
    if random.random() < 0.3:
        out["liftedReserve"] = random.randint(0, 2**32 - 1)
    return out


def row():
    out = {"id": text(3) or "A", "label": text(), "cells": by_key((text(3), text(2)) for _ in range(random.randint(0, 4))),
           "name": text(), "date": text(2), "visa": text(2)}
    for key in ("signedBy", "signedName", "signedAt"):
        value = maybe(text, 0.6)
        if value:
            out[key] = value
    lifted = by_key((text(3), random.randint(0, 2**32 - 1)) for _ in range(random.randint(0, 2)))
    if lifted:
        out["lifted"] = lifted
    return out


def material():
    out = {key: text(3) for key in ("id", "designation", "symbol", "maker", "seriesLetter", "seriesNumber",
                                     "manufactured", "functionDate", "function", "line", "pk", "repere")}
    for key in ("ns1Marker", "origin", "scan", "scanSource"):
        value = maybe(text, 0.4)
        if value:
            out[key] = value
    return out


def fiche():
    out = {"id": text(4) or "F1", "kind": random.choice(["unit", "group", "generic", "releve"]),
           "template": random.randint(0, 2**32 - 1), "templateTitle": text(), "identification": text(),
           "genericId": maybe(text),
           "sections": [{"title": text(), "operations": [
               {"id": text(3), "label": text(), "value": random.random() < 0.5, "applicable": random.random() < 0.5,
                "tolerance": text(2), "added": random.random() < 0.5} for _ in range(random.randint(0, 3))]}
               for _ in range(random.randint(0, 2))],
           "records": by_key((text(3), pointing()) for _ in range(random.randint(0, 5))),
           "installations": [row() for _ in range(random.randint(0, 3))],
           "material": [material() for _ in range(random.randint(0, 2))],
           "materialKind": text(2), "observations": text(10), "controlsCompany": random.random() < 0.5,
           "controlsMoe": random.random() < 0.5, "plannedDate": text(2), "doneDate": text(2)}
    for key in ("createdBy", "centre"):
        value = maybe(text, 0.4)
        if value:
            out[key] = value
    if random.random() < 0.4:
        out["approval"] = {"name": text(), "function": text(), "date": text(2), "visa": text(2)}
    return out


def reserve():
    out = {"id": text(3), "number": random.randint(0, 2**32 - 1), "identification": text(), "observations": text()}
    if random.random() < 0.4:
        out["blocking"] = random.random() < 0.5
    lift = None
    if random.random() < 0.3:
        lift = {"date": text(2), "name": text(), "function": text(), "visa": text(2), "observations": text()}
        for key in ("signedBy", "signedName", "signedAt"):
            value = maybe(text, 0.5)
            if value:
                lift[key] = value
    out["lift"] = lift
    photos = [{"id": text(3), "name": text()} for _ in range(random.randint(0, 3))]
    if photos:
        out["photos"] = photos
    return out


def entry():
    mission, notebook = uuid.uuid4(), uuid.uuid4()
    out = {"missionId": str(mission), "cahierId": str(notebook)}
    installation = maybe(text, 0.5)
    if installation is not None:
        out["installation"] = installation
    out.update({"author": str(uuid.uuid4()) if random.random() < 0.8 else text(), "authorName": text(), "fiche": fiche()})
    reserves = [reserve() for _ in range(random.randint(0, 3))]
    if reserves:
        out["reserves"] = reserves
    out["updatedAt"] = "2026-05-0%dT10:00:00Z" % random.randint(1, 9)
    device = maybe(text, 0.5)
    if device is not None:
        out["device"] = device
    claim = random.choice([0, 0, 1, 7, 2**32 - 1])
    if claim:
        out["claim"] = claim
    if random.random() < 0.5:
        out["late"] = True
    return out


def fixed_entries():
    """Entries whose edges matter: the bare one, an empty installation, the
    same fiche with and without a row, and one with every member set."""
    mission, notebook = "0f8fad5b-d9cb-469f-a165-70867728950e", "9a4e2f6c-0000-4000-8000-000000000001"
    bare_fiche = {"id": "F1", "kind": "unit", "template": 1, "templateTitle": "T", "identification": "I",
                  "genericId": None, "sections": [], "records": {}, "installations": [], "material": [],
                  "materialKind": "", "observations": "", "controlsCompany": False, "controlsMoe": False,
                  "plannedDate": "", "doneDate": ""}
    bare = {"missionId": mission, "cahierId": notebook, "author": "22222222-2222-4222-8222-222222222222",
            "authorName": "Alice", "fiche": bare_fiche, "updatedAt": "2026-05-02T10:00:00Z"}
    with_row = {"missionId": mission, "cahierId": notebook, "installation": "I2", **{k: v for k, v in bare.items() if k not in ("missionId", "cahierId")}}
    empty_row = dict(with_row, installation="")
    late = dict(bare, late=True)
    return [bare, with_row, empty_row, late]


# ------------------------------------------------------------ shuffling

def shuffled(value):
    """The same JSON value with the members of every object in random order."""
    if isinstance(value, dict):
        items = [(k, shuffled(v)) for k, v in value.items()]
        random.shuffle(items)
        return dict(items)
    if isinstance(value, list):
        return [shuffled(v) for v in value]
    return value


def written(e):
    return compact(e)


def digest(e):
    return hashlib.sha256(compact({k: v for k, v in e.items() if k != "late"}).encode()).hexdigest()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    entries = fixed_entries() + [entry() for _ in range(400)]
    requests = []
    for e in entries:
        requests.append(["saisie", compact(shuffled(e))])
        requests.append(["saisie", compact(shuffled(e))])
    id_cases = []
    for _ in range(100):
        mission, notebook = uuid.uuid4(), uuid.uuid4()
        fiche_id, installation = text(4), maybe(text)
        for mission_form in (str(mission), str(mission).upper(), "{%s}" % mission, mission.urn, mission.hex):
            id_cases.append((mission_form, str(notebook), fiche_id, installation, entity(mission, notebook, fiche_id, installation)))
    requests += [["entity", m, n, f, i] for m, n, f, i, _ in id_cases]
    answers = run(tool, requests)

    failures = 0
    for index, e in enumerate(entries):
        want_text = written(e)
        want_digest = digest(e)
        want_entity = entity(uuid.UUID(e["missionId"]), uuid.UUID(e["cahierId"]), e["fiche"]["id"], e.get("installation"))
        for answer in answers[2 * index:2 * index + 2]:
            got = (answer["text"], answer["value"], answer["content"], answer["digest"], answer["entity"])
            want = (want_text, want_text, want_text, want_digest, want_entity)
            if got != want:
                failures += 1
                print(f"entry {index}: tool {got!r}\n  python {want!r}")
                break
    if entities_of_fixed(answers) is False:
        failures += 1
    for (m, n, f, i, want), answer in zip(id_cases, answers[2 * len(entries):]):
        if answer["entity"] != want:
            failures += 1
            print(f"entity {m!r} {n!r} {f!r} {i!r}: {answer['entity']!r}, python {want!r}")
    total = len(entries) + len(id_cases)
    print(f"{total - failures} passed, {failures} failed")
    return 0 if failures == 0 else 1


def entities_of_fixed(answers):
    """The fixed entries: no installation and an empty one share their
    identifier, a row has its own, and `late` leaves the digest alone."""
    bare, with_row, empty_row, late = (answers[2 * i] for i in range(4))
    ok = bare["entity"] == empty_row["entity"] != with_row["entity"] and bare["digest"] == late["digest"]
    ok = ok and bare["text"] != late["text"]
    if not ok:
        print("fixed entries:", bare, with_row, empty_row, late)
    return ok


if __name__ == "__main__":
    sys.exit(main())
