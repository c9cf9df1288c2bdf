#!/usr/bin/python3
"""The ITE rule set compiled into the program, read by jq.

Usage: check_rule_set.py CORE_TESTS JQ SOURCE_JSON

Has IteRuleSetOutside.* of CORE_TESTS write the embedded document, checks
that it is the source file byte for byte, then asks jq about its shape: the
top-level keys in their order, the nine setting tables with their keys,
annexes, pages and last bounds, 17 cells a setting row with bands of 50 m
written out, 6 cells a stabilisation and frequency row, 4 cells a CIT row
with turns strictly rising, and the turns that the terminations cannot
produce.
"""
import os
import subprocess
import sys
import tempfile

CORE_TESTS, JQ, SOURCE = sys.argv[1:4]

CHECKS = {
    "top-level keys in order": """keys_unsorted == ["workbook", "sha256", "ruleVersion", "tables",
        "Stabilisation R Em", "CIT 1400CT1", "CIT 180-430", "Fréquence", "stabilisationPoste"]""",
    "edition": """.workbook == "CDV_ITE_2026_Mac.xlsm" and .ruleVersion == "ite-excel-2026.1"
        and .sha256 == "ccce5100be3a7cc1e061cedf40f0d70e222e6296cd33b9d6a68658de455eb411\"""",
    "nine tables, annexes, pages and last bounds": """.tables | to_entries
        | map([.key, .value.annex, .value.page, .value.rows[-1][0]])
        == [["Birail RE=10", 19, 54, 2000], ["Birail RE 20", 19, 56, 1500], ["1k5 CIT1000 ligne", 19, 53, 2000],
            ["1k5 CIT1000 poste", 19, 55, 1500], ["25kV Birail ligne", 18, 49, 2000],
            ["25kV Birail poste", 18, 50, 1500], ["Mono poste ind", 18, 51, 200], ["Mono poste commun", 18, 51, 100],
            ["1k5 Monorail", 19, 57, 400]]""",
    "table keys in order": """[.tables[] | keys_unsorted] | all(. == ["rows", "page", "annex"])""",
    "17 cells a setting row": """[.tables[].rows[] | length] | all(. == 17)""",
    "bands of 50 m, rising, written out": """[.tables[].rows
        | (map(.[0]) | . == (sort | unique)) and all(.[0] % 50 == 0
            and .[1] == "\\(if .[0] == 50 then 23 else .[0] - 50 end) < L ≤ \\(.[0])")] | all""",
    "monorail tables in full": """[.tables["Mono poste ind", "Mono poste commun", "1k5 Monorail"].rows
        | map(.[0]) == [range(50; length * 50 + 1; 50)]] | all""",
    "6 cells a stabilisation and frequency row": """[.["Stabilisation R Em", "stabilisationPoste", "Fréquence"][]
        | length] | all(. == 6)""",
    "stabilisation bounds rising to the limits": """[.["Stabilisation R Em", "stabilisationPoste"]
        | map(.[0]) | (. == (sort | unique)) and length > 0] == [true, true]
        and .["Stabilisation R Em"][-1][0] == 10.5 and .stabilisationPoste[-1][0] == 21""",
    "frequencies": """.["Fréquence"] | map(.[0]) == ["F1", "F2", "F3", "F4"]""",
    "4 cells a CIT row": """[.["CIT 1400CT1", "CIT 180-430"][] | length] | all(. == 4)""",
    "turns rising": """[.["CIT 1400CT1", "CIT 180-430"] | map(.[0])
        | all(type == "number" and . == floor and . >= 1) and . == (sort | unique)] == [true, true]
        and .["CIT 1400CT1"][-1][0] <= 180 and .["CIT 180-430"][-1][0] <= 149""",
    "turns the terminations cannot produce": """[.["CIT 1400CT1", "CIT 180-430"]
        | map(select(.[1:] | any(. == "NON RÉALISABLE"))) | map(.[0])]
        == [[144, 147, 151, 153, 154, 155, 158, 160, 161, 162, 165, 167, 168, 169, 172, 174, 175, 176, 179], [120]]
        and ([.["CIT 1400CT1", "CIT 180-430"][] | select(.[1] == "NON RÉALISABLE") | .[1:] | unique] | all(. == ["NON RÉALISABLE"]))""",
    "connections are letters or the same three texts": """[.["CIT 1400CT1", "CIT 180-430"][]
        | select(.[1] != "NON RÉALISABLE") | (.[1] | test("^[A-M]$")) and (.[2] | test("^[A-M]$"))
            and (.[3] | test("^(Néant|[A-M] à [A-M]( et [A-M] à [A-M])*)$"))] | all""",
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        embedded = os.path.join(folder, "rule_set.json")
        subprocess.run([CORE_TESTS, "--gtest_filter=IteRuleSetOutside.*"], check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "CORVANTILE_ITE_RULE_SET_OUT": embedded})
        with open(embedded, "rb") as handle:
            written = handle.read()
        with open(SOURCE, "rb") as handle:
            if handle.read() != written:
                sys.exit("the embedded document differs from " + SOURCE)
        failed = []
        for name, program in CHECKS.items():
            answer = subprocess.run([JQ, "-e", program, embedded], capture_output=True, text=True)
            verdict = "ok" if answer.returncode == 0 else "FAILED " + (answer.stderr or answer.stdout).strip()
            print(f"{name}: {verdict}")
            if answer.returncode != 0:
                failed.append(name)
        print(f"document: {len(written)} bytes")
        if failed:
            sys.exit("failed: " + ", ".join(failed))


main()
