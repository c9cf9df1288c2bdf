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


def main():
    if sys.argv[1] == "golden":
        return golden(sys.argv[2], sys.argv[3], sys.argv[4])
    print("unknown check", sys.argv[1])
    return 2


if __name__ == "__main__":
    sys.exit(main())
