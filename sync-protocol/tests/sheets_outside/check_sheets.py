#!/usr/bin/env python3
"""Outside check of the sheet records.

  check_sheets.py golden TOOL JQ DIR   each DIR/<name>.in.json is an accepted
      anomaly sheet as some writer could give it (members in any order, the
      array form, step records as arrays, nulls for absent steps, escapes);
      DIR/<name>.out.json is how it must be written. On the three roads the
      tool's text equals the golden byte for byte; `jq -S` puts the tool's
      text, its value form and the golden into one key order and they agree;
      python's json module reads the same members; the golden lists the
      members in declaration order and reads back to itself; the check of
      the sheet finds nothing.
  check_sheets.py sizes TOOL          documents of a maintenance sheet (921,600
      bytes), a work sheet (921,600) and a battery test (16,777,216) whose
      json.dumps(separators=(',', ':'), ensure_ascii=False) text is exactly at
      the bound and one byte past it, padded with plain letters, accented
      letters, escapes and control characters, and holding floats, nested
      readings and bench samples; the tool's compact length must equal
      python's, and the document must pass at the bound and fail past it.
"""
import json
import pathlib
import subprocess
import sys

FA_MEMBERS = ["number", "status", "origin", "orderNumber", "poste", "centre", "installation", "installationName",
              "referenceDocs", "indice", "subject", "description", "proposals", "blocking", "reprise", "reserve",
              "photos", "createdBy", "createdAt", "sent", "acknowledged", "decision", "closure", "cancelReason"]
FA_ALWAYS = [m for m in FA_MEMBERS if m not in ("reserve", "photos", "sent", "acknowledged", "decision", "closure")]


def run(tool, requests):
    text = "".join(json.dumps(r, ensure_ascii=False) + "\n" for r in requests)
    done = subprocess.run([tool], input=text.encode(), capture_output=True, check=True)
    answers = [json.loads(line) for line in done.stdout.decode().split("\n")[:-1]]
    assert len(answers) == len(requests), (len(answers), len(requests))
    return answers


def jq_sorted(jq, text):
    done = subprocess.run([jq, "-S", "-c", "."], input=text.encode(), capture_output=True, check=True)
    return done.stdout.decode()


def read_golden(path):
    text = path.read_text(encoding="utf-8")
    assert text.endswith("\n"), path
    return text[:-1]


def golden(tool, jq, folder):
    cases = sorted(pathlib.Path(folder).glob("*.in.json"))
    assert cases, folder
    pairs = [(p.name[: -len(".in.json")], read_golden(p), read_golden(p.with_name(p.name.replace(".in.", ".out."))))
             for p in cases]
    answers = run(tool, [["fa", given] for _, given, _ in pairs] + [["fa", want] for _, _, want in pairs])
    failures = []
    for (name, given, want), answer, again in zip(pairs, answers, answers[len(pairs):]):
        problems = []
        for road in ("text", "value", "content"):
            if answer[road] != want:
                problems.append(f"{road} road wrote {answer[road]!r}")
        if answer["issue"] is not None:
            problems.append(f"check says {answer['issue']!r}")
        if not problems:
            sorted_want = jq_sorted(jq, want)
            if jq_sorted(jq, answer["text"]) != sorted_want:
                problems.append("jq -S differs from the text")
            if jq_sorted(jq, answer["json"]) != sorted_want:
                problems.append("jq -S differs from the value form")
            if json.loads(answer["text"]) != json.loads(want):
                problems.append("python reads other members")
            order = [k for k, _ in json.loads(want, object_pairs_hook=lambda pairs: pairs)]
            if order != [m for m in FA_MEMBERS if m in order] or any(m not in order for m in FA_ALWAYS):
                problems.append(f"golden members out of declaration order: {order}")
            if again["text"] != want:
                problems.append("the golden does not read back to itself")
        if problems:
            failures.append(f"{name}: " + "; ".join(problems))
    for failure in failures:
        print(failure)
    print(f"{len(pairs)} golden sheets, {len(failures)} failing")
    return 1 if failures else 0


def compact_length(document):
    return len(json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))


# Padding units with what each costs once written: a letter, an accented
# letter, a tab and a quotation mark (escaped in two bytes), U+0001 (six
# bytes), U+2028 (three raw bytes).
PADDINGS = {
    "letters": ("x", 1),
    "accents": ("é", 2),
    "escapes": ('\t"', 4),
    "controls": ("\u0001\u2028", 9),
}


def padded(base, target, unit, cost):
    """`base` with a member "pad" making its compact text `target` bytes long."""
    document = dict(base, pad="")
    room = target - compact_length(document)
    assert room >= 0, (target, room)
    document["pad"] = unit * (room // cost) + "x" * (room % cost)
    assert compact_length(document) == target
    return document


def sizes(tool):
    maintenance = {"typeId": "isolement", "posteId": "poste-1", "createdBy": "u-1", "createdAt": "2024-03-01T08:00:00Z",
                   "repere": "Tableau 2", "items": [{"valeur": 12.5, "seuil": 0.1, "ok": True}],
                   "releves": [[1.0, -3.25, 100000.0]], "identification": {"nom": "Poste Nord"}}
    work = {"docType": "fiche", "date": "2024-05-02", "createdBy": "u-1", "createdAt": "t", "updatedBy": "u-1",
            "updatedAt": "t", "releves": [{"valeur": 1.5, "min": 0.0, "max": 2.75}]}
    battery = {"date": "2024-06-10", "createdBy": "u-1", "createdAt": "t", "updatedBy": "u-1", "updatedAt": "t",
               "enregistrements": [{"points": [[i, 48.5 - i / 8, -0.25, 12.0] for i in range(2000)]}]}
    kinds = [("maintenance", maintenance, 921_600, lambda answer: answer["issue"] is None,
              lambda record: {"sheet": record}),
             ("travail", work, 921_600, lambda answer: answer["valid"], lambda record: {"doc": record}),
             ("battery", battery, 16_777_216, lambda answer: answer["valid"], lambda record: {"doc": record})]
    requests, expected = [], []
    for what, base, bound, passes, wrap in kinds:
        for padding, (unit, cost) in PADDINGS.items():
            for target, fits in ((bound, True), (bound + 1, False)):
                document = padded(base, target, unit, cost)
                requests.append([what, json.dumps(wrap(document), ensure_ascii=False)])
                expected.append((what, padding, target, fits, passes))
    answers = run(tool, requests)
    failures = []
    for (what, padding, target, fits, passes), answer in zip(expected, answers):
        if answer["length"] != target:
            failures.append(f"{what} padded with {padding}: our length {answer['length']}, python's {target}")
        elif passes(answer) != fits:
            failures.append(f"{what} padded with {padding} at {target} bytes: {answer}")
    for failure in failures:
        print(failure)
    print(f"{len(requests)} sized documents, {len(failures)} failing")
    return 1 if failures else 0


def main():
    if sys.argv[1] == "golden":
        return golden(sys.argv[2], sys.argv[3], sys.argv[4])
    if sys.argv[1] == "sizes":
        return sizes(sys.argv[2])
    print("unknown check", sys.argv[1])
    return 2


if __name__ == "__main__":
    sys.exit(main())
