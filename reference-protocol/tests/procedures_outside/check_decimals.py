#!/usr/bin/python3
"""Python's decimal module is the oracle for the exact decimals of measurement
criteria: a generated table of decimal texts and of criteria with measured
values is answered by the tool and by the rules written again here, over
Decimal arithmetic, and the answers must agree one for one.

The table holds the largest and smallest working copies (30 bytes, white
space counted; 31 bytes), the edges of the signed 128-bit range, every
spelling of the separators, and values that a binary float would misjudge
(at least a few hundred of them, counted below).

usage: check_decimals.py <procedure_tool>
"""
import json
import random
import re
import subprocess
import sys
from decimal import Decimal, localcontext

# The characters of Unicode's White_Space property.
WHITE_SPACE = "".join(map(chr, [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))
INT128_MAX = 2**127 - 1
DIGITS = re.compile(r"[0-9]+")


def oracle_decimal(text, precision):
    """The exact integer, or the refusal's message."""
    if precision >= 10 or len(text.encode()) > 30:
        return "Précision ou taille excessive"
    text = text.strip(WHITE_SPACE).replace(",", ".")
    negative = text.startswith("-")
    if negative:
        text = text[1:]
    pieces = text.split(".")
    if len(pieces) > 2 or not DIGITS.fullmatch(pieces[0]):
        return "Nombre décimal invalide"
    if len(pieces) == 2:
        if not DIGITS.fullmatch(pieces[1]):
            return "Nombre décimal invalide"
        if len(pieces[1]) > precision:
            return "Précision excessive : aucun arrondi automatique"
    with localcontext() as context:
        context.prec = 100
        scaled = Decimal(text) * (Decimal(10) ** precision)
    assert scaled == scaled.to_integral_value()
    value = int(scaled)
    if value > INT128_MAX:
        return "Nombre trop grand"
    return -value if negative else value


def blank(text):
    return text.strip(WHITE_SPACE) == ""


def oracle_check(criterion, publication):
    if blank(criterion["unit"]) or criterion["precision"] > 9:
        return "Unité ou précision invalide"
    bounds = {}
    for name in ("lower", "upper"):
        if criterion[name] is not None:
            value = oracle_decimal(criterion[name], criterion["precision"])
            if isinstance(value, str):
                return value
            bounds[name] = value
    if len(bounds) == 2:
        if bounds["upper"] < bounds["lower"]:
            return "Bornes contradictoires"
        if bounds["upper"] == bounds["lower"] and not (criterion["lowerInclusive"] and criterion["upperInclusive"]):
            return "Bornes contradictoires"
    if not publication:
        return None
    if (not criterion["approved"] or blank(criterion["provenance"]) or not bounds
            or blank(criterion["ruleVersion"])):
        return "Critère technique non approuvé"
    return None


def oracle_evaluate(criterion, value, unit):
    problem = oracle_check(criterion, True)
    if problem:
        return problem
    if unit != criterion["unit"]:
        return "Unité incompatible"
    measured = oracle_decimal(value, criterion["precision"])
    if isinstance(measured, str):
        return measured
    return "conforme" if exact_conforms(criterion, measured) else "non conforme"


def exact_conforms(criterion, measured):
    precision = criterion["precision"]
    if criterion["lower"] is not None:
        lower = oracle_decimal(criterion["lower"], precision)
        if measured < lower or (measured == lower and not criterion["lowerInclusive"]):
            return False
    if criterion["upper"] is not None:
        upper = oracle_decimal(criterion["upper"], precision)
        if measured > upper or (measured == upper and not criterion["upperInclusive"]):
            return False
    return True


def float_conforms(criterion, value):
    """What a binary float comparison would answer."""
    def number(text):
        return float(text.strip(WHITE_SPACE).replace(",", "."))
    measured = number(value)
    if criterion["lower"] is not None:
        lower = number(criterion["lower"])
        if measured < lower or (measured == lower and not criterion["lowerInclusive"]):
            return False
    if criterion["upper"] is not None:
        upper = number(criterion["upper"])
        if measured > upper or (measured == upper and not criterion["upperInclusive"]):
            return False
    return True


def spell(units, precision, rng, fraction_digits=None):
    """A decimal text meaning units × 10^-precision, spelled in one of the accepted ways."""
    sign = "-" if units < 0 else ""
    digits = str(abs(units)).rjust(precision + 1, "0")
    integer, fraction = digits[:len(digits) - precision], digits[len(digits) - precision:]
    if fraction_digits is None:
        fraction_digits = rng.choice([len(fraction.rstrip("0")), precision])
    fraction = fraction[:max(fraction_digits, len(fraction.rstrip("0")))]
    if rng.random() < 0.2:
        integer = "0" * rng.randint(1, 3) + integer
    text = sign + integer + ((rng.choice(".,") + fraction) if fraction else "")
    if rng.random() < 0.15:
        text = rng.choice(WHITE_SPACE) + text + rng.choice(WHITE_SPACE)
    return text


def malformed(rng):
    return rng.choice(["", "-", "+5", ".5", "5.", "1.2.3", "1,2.3", "1e3", "--5", "1 000", "٣", "5-", "0x10",
                       "inf", "NaN", "1_000", "1.", ",", "- 5", "1.2,", "１", " ", "\u00a0-\u00a0"])


def decimal_table(rng):
    table = []
    for precision in range(0, 12):
        table.append(["9" * 30, precision])
        table.append(["-" + "9" * 29, precision])
        table.append([" " * 29 + "7", precision])
        table.append([" " * 30 + "7", precision])
        table.append(["0" * 30, precision])
        table.append(["1" + "0" * 29, precision])
    # Around the edge of the 128-bit range: 2^127 - 1 = 170141183460469231731687303715884105727.
    edge = str(INT128_MAX)
    for precision in range(0, 10):
        integer = edge[:len(edge) - precision]
        fraction = edge[len(edge) - precision:]
        for text in (integer + ("." + fraction if fraction else ""), ):
            if len(text) <= 30:
                table.append([text, precision])
                table.append(["-" + text, precision])
    for precision, text in [(8, "1701411834604692317316873037.15"[:30]), (9, "170141183460469231731.687303715"),
                            (9, "170141183460469231731.687303716"), (9, "-170141183460469231731.687303716")]:
        table.append([text, precision])
    for _ in range(3000):
        precision = rng.randint(0, 10)
        roll = rng.random()
        if roll < 0.6:
            units = rng.randint(-10**rng.randint(1, 38), 10**rng.randint(1, 38))
            table.append([spell(units, min(precision, 9), rng), precision])
        elif roll < 0.8:
            table.append([malformed(rng), precision])
        else:
            digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 12)))
            table.append(["1." + digits, precision])
    return table


def criterion(rng):
    precision = rng.choice([0, 1, 2, 3, 6, 9, 9, 9, 10])
    scale = 10 ** rng.randint(1, 20)
    lower = rng.randint(-scale, scale)
    upper = lower + rng.choice([0, 0, 1, 2, rng.randint(0, scale), -1])
    used_precision = min(precision, 9)
    present = rng.choice(["both", "both", "lower", "upper", "none"])
    return {
        "unit": rng.choice(["V", "V", "V", "mA", "Ω", " "]),
        "precision": precision,
        "lower": spell(lower, used_precision, rng) if present in ("both", "lower") else None,
        "upper": spell(upper, used_precision, rng) if present in ("both", "upper") else None,
        "lowerInclusive": rng.random() < 0.6,
        "upperInclusive": rng.random() < 0.6,
        "approved": rng.random() < 0.9,
        "provenance": rng.choice(["IN 1234 §3", "IN 1234 §3", " "]),
        "ruleVersion": rng.choice(["v1", "v1", "v1", ""]),
    }, lower, upper


def evaluation_table(rng):
    table = []
    for _ in range(4000):
        c, lower, upper = criterion(rng)
        used_precision = min(c["precision"], 9)
        unit = c["unit"] if rng.random() < 0.92 else rng.choice(["mV", c["unit"] + " ", c["unit"].lower()])
        for _ in range(4):
            anchor = rng.choice([lower, upper])
            roll = rng.random()
            if roll < 0.7:
                value = spell(anchor + rng.choice([-1, 0, 0, 1]), used_precision, rng)
            elif roll < 0.8:
                value = spell(anchor, used_precision, rng, used_precision) + "0"  # one digit too many
            elif roll < 0.85:
                value = malformed(rng)
            elif roll < 0.9:
                value = rng.choice(["9" * 30, "-" + "9" * 29, "9" * 21 + "." + "9" * 8])  # scaled beyond 128 bits
            else:
                value = spell(rng.randint(-10**30, 10**30), used_precision, rng)
            table.append([c, value, unit])
    # Values next to bounds that a double cannot tell apart.
    for _ in range(600):
        precision = rng.choice([0, 3, 6, 9])
        bound = rng.randint(10**16, 10**20) * rng.choice([1, -1])
        c = {"unit": "V", "precision": precision, "lower": None, "upper": None, "lowerInclusive": rng.random() < 0.5,
             "upperInclusive": rng.random() < 0.5, "approved": True, "provenance": "p", "ruleVersion": "v1"}
        c[rng.choice(["lower", "upper"])] = spell(bound, precision, rng)
        table.append([c, spell(bound + rng.choice([-1, 1]), precision, rng), "V"])
    return table


def run(tool, command, inputs):
    stdin = "\0".join(json.dumps(item, ensure_ascii=False) for item in inputs).encode()
    result = subprocess.run([tool, command], input=stdin, capture_output=True, check=True)
    return result.stdout.decode().split("\0")


def main():
    tool = sys.argv[1]
    rng = random.Random(20240615)
    failures = 0

    decimals = decimal_table(rng)
    answers = run(tool, "decimal", decimals)
    assert len(answers) == len(decimals)
    outcomes = set()
    for (text, precision), answer in zip(decimals, answers):
        expected = oracle_decimal(text, precision)
        outcomes.add(expected if isinstance(expected, str) else "value")
        if str(expected) != answer:
            failures += 1
            print(f"decimal({text!r}, {precision}): tool {answer!r}, decimal module {expected!r}")
    assert len(outcomes) == 5, outcomes  # every refusal and values

    evaluations = evaluation_table(rng)
    answers = run(tool, "evaluate", evaluations)
    assert len(answers) == len(evaluations)
    misjudged = 0
    verdicts = set()
    for (c, value, unit), answer in zip(evaluations, answers):
        expected = oracle_evaluate(c, value, unit)
        verdicts.add(expected)
        if expected in ("conforme", "non conforme") and float_conforms(c, value) != (expected == "conforme"):
            misjudged += 1
        if expected != answer:
            failures += 1
            print(f"evaluate({json.dumps(c, ensure_ascii=False)}, {value!r}, {unit!r}): tool {answer!r}, "
                  f"decimal module {expected!r}")
    print(f"{len(decimals)} decimals, {len(evaluations)} evaluations, {misjudged} that floats misjudge, "
          f"{failures} disagreements")
    assert misjudged >= 200, misjudged
    assert len(verdicts) == 10, verdicts  # conforming, not conforming and the eight messages that reach them
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
