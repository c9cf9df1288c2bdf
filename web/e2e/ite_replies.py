#!/usr/bin/python3
"""The ITE calculation's edge cases, and python3's reading of the replies.

Usage:
  ite_replies.py cases            prints the cases: [{"name", "inputs", "beforeSignIn"}]
  ite_replies.py check REPLIES    reads REPLIES ([{"name", "ok", "type", "text"}], the
                                  replies of calculate_ite through the browser host)
                                  and checks each reply text, parsed by json.loads

The expected values are the worked examples of the calculation: the reference
zone in full, the issues and their order, the statuses, and the refusals of
the inputs this edition of the rule set does not cover.
"""
import json
import sys

REFERENCE = {
    "line": "Ligne 830000", "post": "Poste 12", "zone": "Z12", "electrification": "1,5KV", "mounting": "Ligne",
    "technology": "Birail", "termination": "CIT 1400CT1", "betType": "N.S1-BET-24-CC-4F", "frequency": "F2",
    "kmStart": "12,000", "kmEnd": "12,800", "resistanceEmission": "4", "resistanceReception": "5",
    "shunt": "0,15 Ω", "measured_uvePlus": "70",
}
MONORAIL = {
    "line": "L", "post": "P", "zone": "Z", "electrification": "1,5KV", "mounting": "Poste", "technology": "Monorail",
    "termination": "TV-TH1", "monoEmitter": "Individuel", "betType": "N.S1-BET-24-CC-4F", "frequency": "F4",
    "length": "100", "resistanceEmission": "3", "resistanceReception": "0", "shunt": "oui",
}
INSIDE = {
    "measured_uvePlus": "108", "measured_uveMinus": "13", "measured_uvrPlus": "20,0", "measured_uvrMinus": "12",
    "measured_u1": "8", "measured_u2": "41", "measured_cadence": "189",
    "technicalVisa": "Validé par agent qualifié", "visaAgent": "J. Martin", "visaDate": "2026-12-17",
}
HASH = "ccce5100be3a7cc1e061cedf40f0d70e222e6296cd33b9d6a68658de455eb411"
SOURCE = ("IN03630 · version 02 du 07/08/2009 · annexe 19 · page 54 ; stabilisation : annexe 17 §1 ; "
          "CIT : annexe 17 §2–3 ; fréquences : §6.3 et §10.1 ; classeur : Birail RE=10")
MISSING = "Champ nécessaire au calcul."
INVALID = "Nombre invalide : utilisez une virgule ou un point, sans unité."
SESSION = {"code": "Session", "message": "Session verrouillée. Connectez-vous pour continuer."}
TOO_LARGE = {"code": "Validation", "message": "Fiche trop volumineuse."}


def zone(base, changes=None, removed=()):
    inputs = {**base, **(changes or {})}
    for key in removed:
        inputs.pop(key)
    return inputs


def out_of_table(bound):
    return ["length", f"Longueur retenue hors table : 23 m exclus à {bound} m inclus."]


def band(interval, table):
    return ["length", f"Tables ITE incomplètes dans cette version : la ligne {interval} de « {table} » "
                      "n’est pas fournie ; calcul impossible."]


def turns(count, table):
    return ["termination", f"Tables ITE incomplètes dans cette version : {count} spires absentes de la table "
                           f"« {table} » ; liaisons non calculées."]


REFERENCE_VALUES = {
    "calculatedLength": 800, "retainedLength": 800, "maxLength": 2000,
    "tableLength": 800, "interval": "750 < L ≤ 800", "emissionTurns": 32, "receptionTurns": 40, "receiverBridge": 3,
    "uvePlusMin": 65, "uvePlusMax": 108, "uveMinusMin": 13, "uveMinusMax": 24, "uvrPlusMin": 20, "uvrPlusMax": 46,
    "uvrMinusMin": 5, "uvrMinusMax": 12, "u1Min": 8, "u1Max": 18, "u2Min": 19, "u2Max": 41,
    "stabilisationOhm": 10, "stabilisationBridges": ["C+ à 5", "2 à 6", "3 à 5", "/"],
    "emissionConnections": ["I", "K", "Néant"], "receptionConnections": ["L", "M", "Néant"],
    "rutaFrequencyBridge": "F à F2", "betFrequencyBridge": "X à P1", "cadence": 189, "cadenceMin": 188,
    "cadenceMax": 190,
    "measurements": {"uvePlus": {"max": 108, "min": 65, "status": "CONFORME", "value": 70}},
}

# name: (inputs, expected). An expected dict holds "error" (the refusal), or
# any of "status", "issues", "table", "source", "values" (the whole map) and
# "has" (some values).
CASES = {
    "locked session": (REFERENCE, {"error": SESSION}),
    "reference zone": (REFERENCE, {"status": "À VÉRIFIER", "issues": [], "table": "Birail RE=10",
                                   "source": SOURCE, "values": REFERENCE_VALUES}),
    "empty map": ({}, {
        "status": "INCOMPLET", "table": None, "source": None, "values": {},
        "issues": [[key, MISSING] for key in ("line", "post", "zone", "electrification", "mounting", "technology",
                                              "frequency", "termination", "betType")]
        + [["length", "Renseignez la longueur CDV ou les deux points kilométriques."],
           ["termination", "Combinaison de montage, électrification et matériel non couverte."]]}),
    "91 entries": ({f"note{i}": "x" for i in range(91)}, {"error": TOO_LARGE}),
    "90 entries": ({f"note{i}": "x" for i in range(90)}, {"status": "INCOMPLET"}),
    "65-byte key": ({"k" * 65: "x"}, {"error": TOO_LARGE}),
    "4,001-byte ignored value": ({"notes": "x" * 4001}, {"error": TOO_LARGE}),
    "4,000-byte values": (zone(REFERENCE, {"notes": "x" * 4000, "zone": "Z12" + " " * 3997}),
                          {"status": "À VÉRIFIER", "values": REFERENCE_VALUES}),
    "short kilometre point": (zone(REFERENCE, {"kmEnd": "12,8"}), {"has": {"calculatedLength": 800}}),
    "reversed kilometre points": (zone(REFERENCE, {"kmStart": "12.8", "kmEnd": "12.0"}),
                                  {"status": "À VÉRIFIER", "has": {"calculatedLength": 800, "retainedLength": 800}}),
    "the entered length wins": (zone(REFERENCE, {"length": "750", "antennas": "10"}),
                                {"status": "À VÉRIFIER", "has": {"calculatedLength": 800, "retainedLength": 760}}),
    "zero length": (zone(REFERENCE, {"length": "0"}), {
        "status": "INCOMPLET", "has": {"retainedLength": 0},
        "issues": [["length", "La longueur CDV doit être strictement positive."], out_of_table(2000)]}),
    "equal kilometre points": (zone(REFERENCE, {"kmEnd": "12"}), {
        "issues": [out_of_table(2000)], "has": {"calculatedLength": 0, "retainedLength": 0}}),
    "a unit": (zone(REFERENCE, {"length": "12 m"}), {"issues": [["length", INVALID]]}),
    "an exponent": (zone(REFERENCE, {"length": "1e3"}), {
        "issues": [band("950 < L ≤ 1000", "Birail RE=10")], "has": {"retainedLength": 1000}}),
    "two thousand million": (zone(REFERENCE, {"length": "2000000000"}), {"issues": [["length", INVALID]]}),
    "23 m": (zone(MONORAIL, {"length": "23"}), {"issues": [out_of_table(400)]}),
    "just above 23 m": (zone(MONORAIL, {"length": "23,000001"}), {"status": "À VÉRIFIER", "has": {"tableLength": 50}}),
    "50.001 m": (zone(MONORAIL, {"length": "50,001"}), {"status": "À VÉRIFIER", "has": {"tableLength": 100}}),
    "the last bound": (zone(REFERENCE, {"length": "2000"}), {
        "status": "INCOMPLET", "issues": [turns(131, "CIT 1400CT1")],
        "has": {"tableLength": 2000, "receptionTurns": 131, "u2Max": 42}}),
    "beyond the last bound": (zone(REFERENCE, {"length": "2000,5"}), {"issues": [out_of_table(2000)]}),
    "a band not carried": (zone(REFERENCE, {"length": "1400"}), {
        "status": "INCOMPLET", "issues": [band("1350 < L ≤ 1400", "Birail RE=10")]}),
    "turns not carried": (zone(REFERENCE, {"electrification": "25KV", "termination": "CIT 180AT", "length": "40"}), {
        "status": "INCOMPLET", "table": "25kV Birail ligne", "issues": [turns(71, "CIT 180-430")]}),
    "message a": (zone(REFERENCE, {"electrification": "25KV"}), {"table": None, "issues": [[
        "termination", "Le CIT 1400CT1 ne s’utilise qu’en 1,5 kV : en 25 kV birail, choisissez un CIT 180AT ou "
                       "un CIT 430AT (IN 3630 § 7.6)."]]}),
    "message c": (zone(REFERENCE, {"electrification": "Sans", "termination": "TV-TH1"}), {"issues": [[
        "termination", "En birail, la terminaison est un CIT (TV-TH1 et TV-THD2 : monorail)."]]}),
    "message f": (zone(MONORAIL, {"monoEmitter": "Commun"}), {"issues": [[
        "termination", "En 1,5 kV, le CdV monorail utilise un TV-TH1 à émetteur individuel."]]}),
    "message h": (zone(MONORAIL, {"electrification": "25KV", "monoEmitter": "Commun"}), {"issues": [[
        "termination", "Le TV-TH1 s’utilise avec un émetteur individuel."]]}),
    "message i": (zone(REFERENCE, {"electrification": "Sans"}), {"issues": [[
        "termination", "Combinaison de montage, électrification et matériel non couverte."]]}),
    "a trimmed termination": (zone(REFERENCE, {"electrification": "25KV", "termination": " CIT 180AT "}),
                              {"table": "25kV Birail ligne"}),
    "a termination in lower case": (zone(REFERENCE, {"electrification": "25KV", "termination": "cit 180at"}),
                                    {"table": "25kV Birail ligne"}),
    "choices typed with blanks and case": (zone(REFERENCE, {"electrification": "1,5 kV", "mounting": "ligne",
                                                            "termination": "CIT 1400 CT1"}),
                                           {"status": "À VÉRIFIER", "table": "Birail RE=10", "values": REFERENCE_VALUES}),
    "kilometre points as the sheet prints them": (zone(REFERENCE, {"kmStart": "192+350", "kmEnd": "PK 193+150"}),
                                                  {"status": "À VÉRIFIER", "has": {"calculatedLength": 800}}),
    "a kilometre point with blanks around its plus": (zone(REFERENCE, {"kmEnd": "193 + 150"}), {"issues": [
        ["kmEnd", "Point kilométrique invalide : écrivez-le 192+350 ou 192,350."],
        ["length", "Renseignez la longueur CDV ou les deux points kilométriques."]]}),
    "common emitter": (zone(MONORAIL, {"electrification": "25KV", "termination": "TV-THD2", "monoEmitter": "Commun"},
                            removed=["resistanceEmission"]), {
        "status": "À VÉRIFIER", "table": "Mono poste commun",
        "has": {"stabilisationOhm": 80, "stabilisationBridges": ["C+ à 1", "/", "/", "/"]}}),
    "emission at 10.5 on the line": (zone(REFERENCE, {"resistanceEmission": "10,5"}), {
        "status": "À VÉRIFIER", "has": {"stabilisationBridges": ["C+ à 1", " /", " /", " /"]}}),
    "emission at 10.51 on the line": (zone(REFERENCE, {"resistanceEmission": "10.51"}), {
        "issues": [["resistanceEmission", "Résistance requise : 0 Ω exclus à 10,5 Ω inclus."]]}),
    "emission at 0": (zone(REFERENCE, {"resistanceEmission": "0"}), {
        "issues": [["resistanceEmission", "Résistance requise : 0 Ω exclus à 10,5 Ω inclus."]]}),
    "reception at 0": (zone(REFERENCE, {"resistanceReception": "0"}), {"status": "À VÉRIFIER"}),
    "reception at 60": (zone(REFERENCE, {"resistanceReception": "60"}), {"status": "À VÉRIFIER"}),
    "F5": (zone(REFERENCE, {"frequency": "F5"}), {"issues": [["frequency", "Sélectionnez F1, F2, F3 ou F4."]]}),
    "no frequency": (zone(REFERENCE, removed=["frequency"]), {
        "issues": [["frequency", MISSING], ["frequency", "Sélectionnez F1, F2, F3 ou F4."]]}),
    "F4": (MONORAIL, {"has": {"betFrequencyBridge": "X à P1 et X à P2", "cadenceMin": 217, "cadenceMax": 219}}),
    "verified": (zone(REFERENCE, INSIDE), {"status": "VÉRIFIÉ", "issues": []}),
    "verified without a date": (zone(REFERENCE, INSIDE, removed=["visaDate"]), {"status": "À VÉRIFIER"}),
    "u1 out, then cadence unreadable": (zone(REFERENCE, {**INSIDE, "measured_u1": "18,5", "measured_cadence": "abc"}), {
        "status": "INCOMPLET", "issues": [["measured_cadence", INVALID]],
        "has": {"measurements": {
            "uvePlus": {"max": 108, "min": 65, "status": "CONFORME", "value": 108},
            "uveMinus": {"max": 24, "min": 13, "status": "CONFORME", "value": 13},
            "uvrPlus": {"max": 46, "min": 20, "status": "CONFORME", "value": 20},
            "uvrMinus": {"max": 12, "min": 5, "status": "CONFORME", "value": 12},
            "u1": {"max": 18, "min": 8, "status": "NON CONFORME", "value": 18.5},
            "u2": {"max": 41, "min": 19, "status": "CONFORME", "value": 41}}}}),
    "u1 unreadable, then cadence out": (zone(REFERENCE, {**INSIDE, "measured_u1": "abc", "measured_cadence": "191"}),
                                        {"status": "NON CONFORME", "issues": [["measured_u1", INVALID]]}),
    "a blank shunt": (zone(REFERENCE, {**INSIDE, "shunt": "  "}), {
        "status": "À VÉRIFIER", "issues": [["shunt", "Shunt à renseigner pour compléter la fiche."]]}),
}


def check(name, reply, expected):
    problems = []
    if reply["type"] is None or not reply["type"].startswith("application/json"):
        return [f"answered {reply['type']}: {reply['text'][:200]}"]
    answer = json.loads(reply["text"])
    if "error" in expected:
        if reply["ok"] or answer != expected["error"]:
            problems.append(f"expected the refusal {expected['error']}, got {answer}")
        return problems
    if not reply["ok"]:
        return [f"refused: {answer}"]
    if list(answer) != ["ruleVersion", "workbookHash", "status", "issues", "table", "source", "values"]:
        problems.append(f"keys {list(answer)}")
    if answer["ruleVersion"] != "ite-excel-2026.1" or answer["workbookHash"] != HASH:
        problems.append("edition")
    if list(answer["values"]) != sorted(answer["values"], key=lambda key: key.encode()):
        problems.append("values not in byte order of their keys")
    issues = [[issue["field"], issue["message"]] for issue in answer["issues"]]
    for key in ("status", "table", "source"):
        if key in expected and answer[key] != expected[key]:
            problems.append(f"{key}: {answer[key]!r}, expected {expected[key]!r}")
    if "issues" in expected and issues != expected["issues"]:
        problems.append(f"issues: {issues}, expected {expected['issues']}")
    if "values" in expected and answer["values"] != expected["values"]:
        problems.append(f"values: {answer['values']}, expected {expected['values']}")
    for key, value in expected.get("has", {}).items():
        if answer["values"].get(key) != value:
            problems.append(f"values[{key}]: {answer['values'].get(key)!r}, expected {value!r}")
    return problems


def main():
    if sys.argv[1:] == ["cases"]:
        print(json.dumps([{"name": name, "inputs": inputs, "beforeSignIn": name == "locked session"}
                          for name, (inputs, _) in CASES.items()], ensure_ascii=False))
        return
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        sys.exit(__doc__)
    with open(sys.argv[2], encoding="utf-8") as handle:
        replies = {reply["name"]: reply for reply in json.load(handle)}
    failed = 0
    for name, (_, expected) in CASES.items():
        if name not in replies:
            print(f"{name}: no reply")
            failed += 1
            continue
        problems = check(name, replies[name], expected)
        print(f"{name}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print(f"  {problem}")
        failed += bool(problems)
    if failed:
        sys.exit(f"{failed} of {len(CASES)} cases failed")


main()
