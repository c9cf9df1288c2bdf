#!/usr/bin/python3
"""Checks the knowledge text functions from outside.

  check_text.py TOOL

Python models the word tokens, label tokens and literal identifiers from the
rules alone: character properties (Alphabetic, general category Number,
White_Space) from PyICU, lower-casing by python's own str.lower (the full
mapping with the final-sigma rule). It flattens records with json and the
JSON writer of the byte rules, recomputes proof ids, geo match ids and
extraction hashes with hashlib, and matches geo plan objects by the same
token model. TOOL answers the library's results for the same requests: a
fixed corpus (French, Greek final sigma, "nº3", "m²", MINUS SIGN, mixed
scripts, the bounds) and texts drawn from a seeded pool of such characters.
"""

import json
import os
import random
import subprocess
import sys

import icu

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'python_fingerprints'))
from check_fingerprints import FAILURES, expect, sha, write  # noqa: E402

BUDGET = {'error': 'Budget dépassé'}
NUMBERS = {icu.UCharCategory.DECIMAL_DIGIT_NUMBER, icu.UCharCategory.LETTER_NUMBER, icu.UCharCategory.OTHER_NUMBER}


def refused(message):
    return {'error': message}


def utf8(text):
    return text.encode('utf-8')


def size(text):
    return len(utf8(text))


# The token model.

def alphabetic(ch):
    return icu.Char.hasBinaryProperty(ch, icu.UProperty.ALPHABETIC)


def alphanumeric(ch):
    return alphabetic(ch) or icu.Char.charType(ch) in NUMBERS


def white(ch):
    return icu.Char.hasBinaryProperty(ch, icu.UProperty.WHITE_SPACE)


def strip(text):
    start, end = 0, len(text)
    while start < end and white(text[start]):
        start += 1
    while end > start and white(text[end - 1]):
        end -= 1
    return text[start:end]


def pieces(text, inside):
    found, current = [], ''
    for ch in text + '\0':
        if ch != '\0' and inside(ch):
            current += ch
        else:
            if current:
                found.append(current)
            current = ''
    return found


def ordered(texts):
    return sorted(set(texts), key=utf8)


def tokens(text):
    return ordered(piece.lower() for piece in pieces(text, alphanumeric))


def labels(text):
    cut = pieces(text.replace('\u2212', '-'), lambda ch: alphanumeric(ch) or ch in '+-')
    return ordered(piece.lower() for piece in cut if any(map(alphanumeric, piece)))


def ascii_digit(text):
    return any('0' <= ch <= '9' for ch in text)


def identifiers(text):
    coded = [t for t in tokens(text) if ascii_digit(t) and any(map(alphabetic, t))]
    signed = [t for t in labels(text) if t[-1] in '+-' and any(map(alphabetic, t))]
    return ordered(coded + signed)


def contains(text, wanted):
    if not wanted:
        return True
    known = set(tokens(text)) | set(labels(text))
    return all(w in known for w in wanted)


def query(text):
    if size(text) > 200 or not strip(text):
        return refused('recherche invalide')
    terms = tokens(text)
    if not terms or len(terms) > 12:
        return BUDGET
    return {'terms': terms, 'identifiers': [t for t in labels(text) if ascii_digit(t) or t[-1] in '+-']}


# Records.

def canonical(value):
    """The value with every object's members in ascending byte order."""
    if isinstance(value, dict):
        return {k: canonical(value[k]) for k in sorted(value, key=utf8)}
    if isinstance(value, list):
        return [canonical(v) for v in value]
    return value


def segment(name):
    return name.replace('~', '~0').replace('/', '~1')


def fields(title, inputs, result):
    if len(inputs) > 2048 or size(title) > 4000:
        return BUDGET
    entries = [('title', title)]
    for name in sorted(inputs, key=utf8):
        value = inputs[name]
        if not 1 <= size(name) <= 128 or size(value) > 16000:
            return refused('champ archivé invalide')
        if strip(value):
            entries.append(('inputs/' + segment(name), name + ' : ' + value))
    if isinstance(result, dict):
        for name, value in canonical(result).items():
            entries.append(('result/' + segment(name), name + ' : ' + write(value)))
    if len(entries) > 4096:
        return BUDGET
    if any(size(locator) > 300 or size(text) > 100000 for locator, text in entries):
        return BUDGET
    if sum(size(text) for _, text in entries) > 1048576:
        return BUDGET
    passages = []
    for locator, text in entries:
        for part, start in enumerate(range(0, len(text), 1000)):
            passages.append(['/' + locator + '#part=' + str(part), text[start:start + 1000]])
    return BUDGET if len(passages) > 4096 else passages


SOURCE = {'versionId': 'version-7', 'sourceSha': 'c' * 64, 'extractionRevision': 'ite-record-fields-1',
          'organization': 'org', 'project': 'proj', 'documentRevision': 3, 'archivedAt': 1700000000}


def proofs(source, passages):
    built = {}
    for locator, text in passages:
        field, mark, part = locator.rpartition('#part=')
        if not mark:
            return refused('localisation de champ invalide')
        digits = part[1:] if part.startswith('+') else part
        if not digits.isascii() or not digits.isdigit() or int(digits) > 0xFFFFFFFF:
            return refused('fragment de champ invalide')
        if (not field.startswith('/') or size(field) > 300 or '#' in field or int(digits) > 4095
                or size(text) > 8000 or source['documentRevision'] < 1):
            return refused('preuve invalide')
        pid = sha(':'.join([source['extractionRevision'], source['organization'], source['project'],
                            source['versionId'], source['sourceSha'], locator, text]))
        if pid in built:
            return refused('localisation de preuve dupliquée')
        built[pid] = {
            'id': pid,
            'scope': {'kind': 'project', 'organization': source['organization'], 'project': source['project']},
            'fileId': source['versionId'], 'sourceSha': source['sourceSha'],
            'documentRevision': source['documentRevision'], 'editionId': source['versionId'],
            'editionRevision': 1, 'extractionRevision': source['extractionRevision'], 'page': 0,
            'bounds': [0.0, 0.0, 0.0, 0.0], 'text': text, 'method': 'record',
            'record': {'versionId': source['versionId'], 'field': field, 'part': int(digits),
                       'archivedAt': source['archivedAt']},
        }
    return built


# Geo plans.

def is_int(value, expected):
    return isinstance(value, int) and not isinstance(value, bool) and value == expected


def readable(plan, project, plan_id):
    return (isinstance(plan, dict) and is_int(plan.get('schema'), 1) and plan.get('projectId') == project
            and isinstance(plan.get('projectId'), str) and plan.get('id') == plan_id
            and isinstance(plan.get('id'), str) and plan.get('deleted') is not True
            and plan.get('archived') is not True)


def object_text(item):
    if not isinstance(item, dict):
        return ''
    return ' \u00b7 '.join(item[k] for k in ('label', 'axis', 'pk') if isinstance(item.get(k), str))


def matches(plan, project, plan_id, source_sha, search):
    if not readable(plan, project, plan_id):
        return refused('plan hors périmètre')
    parsed = query(search)
    if 'error' in parsed:
        return parsed
    objects = plan.get('objects')
    if not isinstance(objects, list) or len(objects) > 10000:
        return BUDGET
    found, truncated = [], False
    for index, item in enumerate(objects):
        text = object_text(item)
        if size(text) > 8000:
            return BUDGET
        words, marks = set(tokens(text)), set(labels(text))
        if not any(t in words for t in parsed['terms']) or not all(i in marks for i in parsed['identifiers']):
            continue
        if len(found) == 20:
            truncated = True
            break
        locator = '/objects/' + str(index)
        member = item.get if isinstance(item, dict) else (lambda _: None)
        found.append({
            'createdAt': plan.get('updatedAt'), 'decision': member('decision'), 'documentNumber': plan.get('name'),
            'extractionSha': sha('geo-documentary-fields-1:' + source_sha), 'geoObjectId': member('id'),
            'geoPlanId': plan_id, 'id': sha(':'.join([project, plan_id, source_sha, locator])),
            'locator': locator, 'revision': plan.get('revision'), 'sourceKind': 'geoPlan',
            'sourceSha': source_sha, 'text': text,
        })
    return {'matches': found, 'truncated': truncated}


# The corpus.

TEXTS = [
    'Signal C12 : aiguille n°3', "L'Été du poste-2", 'Signal C12+ sur voie 2, PN 14a', 'zone CV\u2212 nord',
    'voie 2 et signal', 'Notice du signal C12+ (voie 2)', 'C-12', 'C12-', 'ÉTÉ été', '2024', 'nº3 n°3 ª1',
    'm² m2 x³ ½ ٣٤ ⅻ Ⅻ4', 'ΟΔΟΣ ΣΤΑΘΜΟΣ Σ ΑΣ. ΣΑ', 'İstanbul Straße ẞ ǅ ǈ ﬁ', 'Линия2 信号C12 σήμα-Σ+',
    '\u212a12 \u212b \u0345 e\u0301 a\u00a0b\u2003c\u3000d', 'PK12+300 pk 12,3 12.300', '  ,;- +: \u2212 ', '',
    '_under_score_ 3_a', 'x\u200by\u00adz', 'ΑΣ\u0301 ΑΣ\u0301Β', 'Ǆ1 ǆ- Ǉ+',
]
POOL = list('aZÉéßİΣσςΟΔ19²½Ⅻ٣ºª°-+_’\'.·ǅﬁ中ЖжK#/~') + ['\u2212', ' ', ' ', '\u00a0', '\u0301', '\u0345',
                                                        '\u212a', '\u1e9e', '\u03a3\u0301', 'C12', 'PK', '12+300']


def random_text(rng, most=12):
    return ''.join(rng.choice(POOL) for _ in range(rng.randint(1, most)))


def random_json(rng, depth=0):
    kind = rng.randrange(8 if depth < 3 else 5)
    if kind == 0:
        return None
    if kind == 1:
        return rng.choice([True, False])
    if kind == 2:
        return rng.choice([0, -1, 12, 2**53, -2**63, 2**64 - 1])
    if kind == 3:
        return rng.choice([1.5, -0.0, 0.0, 1e16, 1e-5, 9.999e-6, 123456.789, 1.2345e20, 0.1 + 0.2, -2.5e-300])
    if kind == 4:
        return rng.choice(['OK', 'a"b\\c\n\t\x01\x7f/é', '', random_text(rng)])
    if kind == 5:
        return [random_json(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {random_text(rng, 4): random_json(rng, depth + 1) for _ in range(rng.randrange(4))}


class Tool:
    def __init__(self, path):
        self.path, self.requests = path, []

    def ask(self, *request):
        self.requests.append(json.dumps(list(request), ensure_ascii=True))
        return len(self.requests) - 1

    def run(self):
        done = subprocess.run([self.path], input='\n'.join(self.requests) + '\n', capture_output=True, text=True,
                              check=True)
        return [json.loads(line) for line in done.stdout.splitlines()]


def check_tokens(tool, rng):
    texts = TEXTS + [random_text(rng) for _ in range(600)]
    asked = []
    for text in texts:
        asked.append(('tokens of %r' % text, tool.ask('tokens', text), tokens(text)))
        asked.append(('labels of %r' % text, tool.ask('labels', text), labels(text)))
        asked.append(('identifiers of %r' % text, tool.ask('identifiers', text), identifiers(text)))
        wanted = identifiers(rng.choice(texts)) + rng.sample(['c12', 'C12', 'c12+', 'σ', '12', 'été'], 2)
        for ids in ([], identifiers(text), wanted[:rng.randint(0, len(wanted))]):
            asked.append(('contains %r in %r' % (ids, text), tool.ask('contains', text, ids), contains(text, ids)))
        asked.append(('query %r' % text, tool.ask('query', text), query(text)))
    for text in ['a b c d e f g h i j k l', 'a b c d e f g h i j k l m', '???', ' ' * 201, 'é' * 100, 'é' * 101]:
        asked.append(('query %r' % text, tool.ask('query', text), query(text)))
    return asked


def record_cases(rng):
    cases = [
        ('Version figée ITE', {'b': '2', 'a': '1'}, {'r': 1.5}),
        ('', {'a/b~c': 'x', 'blank': ' \u00a0\t', 'empty': '', '#': 'v'}, {'s': 'OK', 'o': {'z': 1, 'a': [True]}}),
        ('é' * 1999, {'t': 'é' * 2496}, None),
        ('T', {}, [1, 2]),
        ('', {'n' + str(i): 'v' for i in range(2049)}, None),
        ('t' * 4001, {}, None),
        ('', {'n' * 129: ' '}, None),
        ('', {'n': 'v' * 16001}, None),
        ('t', {}, {'m' + str(i): 'v' for i in range(4096)}),
        ('t', {}, {'m' + str(i): 'v' for i in range(4095)}),
        ('', {}, {'/' + 'x' * 291: 1}),
        ('', {}, {'/' + 'x' * 292: 1}),
        ('', {}, {'r': 'a' * (100000 - 6)}),
        ('', {}, {'r': 'a' * (100001 - 6)}),
        ('', {}, {'m' + str(i): 'a' * 99000 for i in range(11)}),
        ('', {}, dict({'m' + str(i): 'v' for i in range(4000)}, zz='a' * 99000)),
    ]
    for _ in range(150):
        inputs = {random_text(rng, 6): rng.choice([' ', random_text(rng, 40)]) for _ in range(rng.randrange(6))}
        cases.append((random_text(rng, 30), inputs, random_json(rng)))
    return cases


def check_records(tool, rng):
    asked = []
    for title, inputs, result in record_cases(rng):
        what = 'fields of %r' % (title[:40],)
        flattened = fields(title, inputs, result)
        asked.append((what, tool.ask('fields', title, inputs, result), flattened))
        if isinstance(flattened, list):
            asked.append(('proofs of ' + what, tool.ask('proofs', SOURCE, flattened), proofs(SOURCE, flattened)))
    hand = [
        [['/title#part=+3', 't']], [['/title', 't']], [['/title#part=', 't']], [['/title#part=-1', 't']],
        [['/title#part=4294967296', 't']], [['/title#part=4096', 't']], [['/inputs/x#part=1#part=2', 't']],
        [['/title#part=0', 't'], ['/title#part=0', 't']], [['/title#part=0', 'é' * 4001]],
    ]
    for passages in hand:
        asked.append(('proofs of %r' % passages[0][0], tool.ask('proofs', SOURCE, passages), proofs(SOURCE, passages)))
    unrevised = dict(SOURCE, documentRevision=0)
    asked.append(('proofs of revision 0', tool.ask('proofs', unrevised, [['/title#part=0', 't']]),
                  proofs(unrevised, [['/title#part=0', 't']])))
    return asked


def plan(items, **changes):
    """A live plan of p1 holding `items`; a change to ... leaves the member out."""
    document = {'schema': 1, 'id': 'plan-1', 'projectId': 'p1', 'name': 'Plan du poste', 'revision': 4,
                'updatedAt': '2026-12-20T01:00:00Z', 'objects': items}
    document.update(changes)
    return {k: v for k, v in document.items() if v is not ...}


def random_object(rng):
    if rng.randrange(10) == 0:
        return rng.choice([None, 'signal C12', 3, []])
    item = {}
    for name in ('label', 'axis', 'pk', 'id', 'decision'):
        if rng.randrange(3):
            item[name] = rng.choice([random_text(rng, 6), 'Signal C12', 'V1', '12+300', 42, None, ''])
    return item


def check_matches(tool, rng):
    asked = []
    fixed = [{'label': 'Signal C12', 'pk': '12+300', 'id': 'o1', 'decision': 'pending'}, {'label': 42, 'pk': '12+300'}]
    plans = [
        (plan(fixed), 'signal'), (plan(fixed), 'c12'), (plan(fixed), 'signal C14'), (plan(fixed), '12+300'),
        (plan(fixed, schema=1.0), 'signal'), (plan(fixed, schema='1'), 'signal'), (plan(fixed, deleted=True), 'x'),
        (plan(fixed, deleted='yes'), 'signal'), (plan(fixed, archived=True), 'x'), (plan(fixed, projectId='p2'), 'x'),
        (plan(fixed, id='plan-2'), 'x'), (plan(fixed, name=..., updatedAt=..., revision={'a': [1]}), 'signal'),
        (plan([{'label': 'signal', 'axis': str(i)} for i in range(25)]), 'signal'),
        (plan([{'label': 'signal', 'axis': str(i)} for i in range(20)]), 'signal'),
        (plan([{}] * 10001), 'rien'), (plan({}), 'signal'), (plan(fixed, objects=...), 'signal'),
        (plan([{'label': 'signal'}, {'label': 'a' * 7995, 'axis': 'b'}]), 'signal'),
        (plan([{'label': 'signal'}, {'label': 'a' * 7996, 'axis': 'b'}]), 'signal'),
        (plan(fixed), '???'), (plan(fixed), ' ' * 201),
    ]
    for _ in range(150):
        plans.append((plan([random_object(rng) for _ in range(rng.randrange(40))]), random_text(rng, 8)))
    for document, search in plans:
        for source_sha in ('a' * 64, 'B' * 64):
            expected = matches(document, 'p1', 'plan-1', source_sha, search)
            asked.append(('matches of %r in a plan of %r' % (search, str(document)[:60]),
                          tool.ask('matches', document, 'p1', 'plan-1', source_sha, search), expected))
    return asked


def main():
    tool = Tool(sys.argv[1])
    rng = random.Random(145)
    asked = check_tokens(tool, rng) + check_records(tool, rng) + check_matches(tool, rng)
    answers = tool.run()
    for what, index, expected in asked:
        expect(what, answers[index], expected)
    for failure in FAILURES[:40]:
        print(failure)
    print('%d checks, %d failures' % (len(asked), len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
