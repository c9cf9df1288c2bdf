#!/usr/bin/python3
"""Checks the knowledge fingerprints and the release check from outside.

  check_fingerprints.py TOOL

Python writes proofs, assertions, models, rules and mentions with a JSON
writer of its own, built from the byte rules alone (not json.dumps: its
numbers and escapes differ), and hashes them with hashlib; TOOL answers the
library's fingerprints for the same records, sent in json.dumps' spelling
(members shuffled, non-ASCII escaped) so that only the canonical bytes can
agree. Then python builds a valid release and one release per refusal of
the check, and compares the verdicts.
"""

import copy
import decimal
import hashlib
import json
import math
import random
import subprocess
import sys

# The writer of the byte rules.

SHORT_ESCAPES = {'"': '\\"', '\\': '\\\\', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r'}


def write_string(text):
    out = ['"']
    for ch in text:
        if ch in SHORT_ESCAPES:
            out.append(SHORT_ESCAPES[ch])
        elif ord(ch) < 0x20:
            out.append('\\u00%02x' % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return ''.join(out)


def write_double(value):
    if value == 0:
        return '-0.0' if math.copysign(1.0, value) < 0 else '0.0'
    sign = '-' if value < 0 else ''
    shortest = decimal.Decimal(repr(abs(value)))  # repr: the shortest digits that read back
    digits_tuple = shortest.as_tuple()
    exponent = len(digits_tuple.digits) + digits_tuple.exponent - 1
    digits = ''.join(map(str, digits_tuple.digits)).rstrip('0')
    if -5 <= exponent <= 15:
        if exponent >= len(digits) - 1:
            return sign + digits + '0' * (exponent - len(digits) + 1) + '.0'
        if exponent >= 0:
            return sign + digits[:exponent + 1] + '.' + digits[exponent + 1:]
        return sign + '0.' + '0' * (-exponent - 1) + digits
    mantissa = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
    return sign + mantissa + 'e' + ('+' if exponent >= 0 else '-') + str(abs(exponent))


def write(value):
    """Compact JSON, objects in the order of their members (python dicts keep it)."""
    if value is None:
        return 'null'
    if value is True:
        return 'true'
    if value is False:
        return 'false'
    if isinstance(value, float):
        return write_double(value)
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return write_string(value)
    if isinstance(value, list):
        return '[' + ','.join(write(v) for v in value) + ']'
    return '{' + ','.join(write_string(k) + ':' + write(v) for k, v in value.items()) + '}'


def sha(text):
    return hashlib.sha256(text.encode('utf-8')).hexdigest()


# Records in their declared member order (python dicts keep insertion order).

LIBRARY = {'kind': 'library'}


def project(organization, name):
    return {'kind': 'project', 'organization': organization, 'project': name}


def proof(pid, text='Le signal C123 protège l’aiguille 4.', bounds=(0.0, 0.0, 0.0, 0.0), **changes):
    record = {'id': pid, 'scope': LIBRARY, 'fileId': 'file-1', 'sourceSha': 'ab' * 32, 'documentRevision': 1,
              'editionId': 'edition-1', 'editionRevision': 1, 'extractionRevision': 'ocr-3', 'page': 1,
              'bounds': [float(b) for b in bounds], 'text': text, 'method': 'native'}
    record.update(changes)
    return record


def proof_fingerprint(record):
    if record.get('record') is None:
        record = {k: v for k, v in record.items() if k != 'record'}
    return sha(write(record))


def assertion(aid, source, target, proof_sets, proofs, technical_rule_sha=None, **changes):
    record = {'id': aid, 'revision': 3, 'source': source, 'target': target, 'relation': 'commande',
              'scope': LIBRARY, 'status': 'validated', 'proofSets': proof_sets, 'reviewedProofs': {},
              'reviewedContent': None, 'technicalRuleSha': technical_rule_sha, 'conditions': ['voie 1']}
    record.update(changes)
    review(record, proofs)
    return record


def content_fingerprint(record):
    values = [record['id'], record['revision'], record['source'], record['target'], record['relation'],
              record['scope'], record['proofSets'], record['conditions'], record['technicalRuleSha']]
    return sha(write(values))


def review(record, proofs):
    ids = sorted({i for s in record['proofSets'] for i in s})
    record['reviewedProofs'] = {i: proof_fingerprint(proofs[i]) for i in ids}
    record['reviewedContent'] = content_fingerprint(record)


def condition_fact(name):
    return {'op': 'fact', 'args': name}


def rule(rid, assertion_id, when, target, value=True):
    return {'id': rid, 'assertionId': assertion_id, 'when': when, 'target': target, 'value': value}


def model(mid, rules, facts=('a', 'b')):
    return {'id': mid, 'revision': 1, 'configuration': 'configuration é', 'scope': LIBRARY,
            'facts': list(facts), 'rules': rules}


def model_fingerprint(record):
    canonical = dict(record)
    canonical['facts'] = sorted(set(record['facts']), key=lambda f: f.encode('utf-8'))
    return sha(write(canonical))


def rule_fingerprint(record, model_print):
    return sha('[' + write_string(model_print) + ',' + write(record) + ']')


# Mentions, from the extraction rules.

def is_word(ch):
    return ch.isalnum() or ch in '+-\u2212'


def candidates(record):
    text = record['text']
    found = []
    i = 0
    while i < len(text):
        if not is_word(text[i]):
            i += 1
            continue
        j = i
        while j < len(text) and is_word(text[j]):
            j += 1
        literal = text[i:j]
        start = len(text[:i].encode('utf-8'))
        end = start + len(literal.encode('utf-8'))
        letters = [c for c in literal if c.isalpha()]
        digit = any('0' <= c <= '9' for c in literal)
        capitals = 2 <= len(letters) <= 12 and all(c.isupper() for c in letters)
        if end - start <= 64 and letters and (digit or literal[-1] in '+-\u2212' or capitals):
            mention_id = sha('mentions-1:%s:%d:%d:%s' % (record['id'], start, end, literal))
            found.append({'id': mention_id, 'proofId': record['id'], 'start': start, 'end': end, 'literal': literal})
        i = j
    return found


def resolution(mention, proof_record, entity_id):
    return {'mention': mention, 'revision': 1, 'entityId': entity_id, 'proofFingerprint': proof_fingerprint(proof_record),
            'actor': 'relecteur', 'decidedAt': -5}


# The tool.

class Tool:
    def __init__(self, path):
        self.path = path
        self.requests = []

    def ask(self, kind, record, argument=''):
        spelled = shuffled(record)
        self.requests.append('%s\t%s\t%s' % (kind, argument, json.dumps(spelled, ensure_ascii=True)))
        return len(self.requests) - 1

    def ask_text(self, kind, text):
        self.requests.append('%s\t\t%s' % (kind, text))
        return len(self.requests) - 1

    def run(self):
        done = subprocess.run([self.path], input='\n'.join(self.requests) + '\n', capture_output=True,
                              text=True, check=True)
        return done.stdout.split('\n')


def shuffled(value, rng=random.Random(134)):
    if isinstance(value, dict):
        items = list(value.items())
        rng.shuffle(items)
        return {k: shuffled(v) for k, v in items}
    if isinstance(value, list):
        return [shuffled(v) for v in value]
    return value


FAILURES = []


def expect(what, got, expected):
    if got != expected:
        FAILURES.append('%s: library %r, python %r' % (what, got, expected))


TRICKY_TEXTS = ['a"b\\c/d\x7f\x1f\x00\b\t\n\f\r é ü 中 \U0001F600', 'PK12+300 V\u22121 ÉTÉ C- RELAIS', '']
TRICKY_BOUNDS = [(-0.0, 0.0, 0.00001, 1e-6), (0.00125, 612.0, 2e16, 1.2345e20), (1.5e-7, 1e15, 0.1, 123456.789),
                 (5e-324, 1.7976931348623157e308, 1e16, 9999999999999998.0)]


def check_records(tool):
    asked = []
    for n, text in enumerate(TRICKY_TEXTS):
        for m, bounds in enumerate(TRICKY_BOUNDS):
            record = proof('p%d-%d' % (n, m), text, bounds)
            asked.append(('proof %r %r' % (text, bounds), tool.ask('proof', record), proof_fingerprint(record)))
    record_proof = proof('r1', 'Relais : 12', scope=project('o/1', 'p"1'), fileId='v1', page=0, method='record',
                         record={'versionId': 'v1', 'field': '/inputs/a~1b', 'part': 4095, 'archivedAt': 0})
    asked.append(('record proof', tool.ask('proof', record_proof), proof_fingerprint(record_proof)))

    proofs = {'p1': proof('p1'), 'p2': proof('p2', 'Aiguille 4')}
    for technical in (None, 'f' * 64):
        for conditions in ([], ['voie é/\x1f\t', 'b']):
            record = assertion('a\t1', 'e1', 'e2', [['p2', 'p1'], ['p2']], proofs, technical,
                               scope=project('o', 'p'), conditions=conditions, revision=18446744073709551615)
            asked.append(('assertion %r %r' % (technical, conditions), tool.ask('assertion', record),
                          content_fingerprint(record)))

    deep = condition_fact('a')
    for _ in range(16):
        deep = {'op': 'not', 'args': deep}
    rules = [rule('r1', 'a1', {'op': 'all', 'args': [condition_fact('a'), {'op': 'any', 'args': [deep]}]}, 'b'),
             rule('r\u00e92', 'a2', {'op': 'not', 'args': condition_fact('é')}, 'a', False)]
    record = model('m1', rules, facts=('é', 'b', 'a', 'ab', 'Z', 'b'))
    model_print = model_fingerprint(record)
    asked.append(('model', tool.ask('model', record), model_print))
    for r in rules:
        asked.append(('rule %s' % r['id'], tool.ask('rule', r, model_print), rule_fingerprint(r, model_print)))

    for text in TRICKY_TEXTS + ['Le signal C123 protège l’aiguille 4.', 'é C12, B7. PN A ABCDEFGHIJKLM']:
        record = proof('pm', text)
        asked.append(('mentions %r' % text, tool.ask('mentions', record), write(candidates(record))))
    mention = candidates(proof('p1'))[0]
    for entity in ('e1', None):
        record = resolution(mention, proof('p1'), entity)
        asked.append(('resolution %r' % entity, tool.ask('resolution', record), write(record)))
    return asked


# Project bindings and the reference fingerprint of a model.

def binding(bid, **changes):
    record = {'id': bid, 'revision': 9223372036854775807, 'scope': project('o\u00e9', 'p"1'),
              'installationId': 'i\t1', 'installationFingerprint': 'AB' * 32, 'modelId': 'm/1',
              'modelFingerprint': 'cd' * 32, 'referenceFingerprint': 'ef' * 32,
              'configuration': 'configuration é\x1f\x7f', 'validFrom': 0, 'validUntil': 4102444800,
              'proofIds': ['x2', 'x1'],
              'observations': [{'fact': 'é', 'value': False, 'observedAt': 5, 'validUntil': 10, 'proofId': 'x\\3'},
                               {'fact': 'a', 'value': True, 'observedAt': 0, 'validUntil': 0, 'proofId': 'x1'}],
              'status': 'validated', 'reviewedContent': None, 'reviewedProofs': {'x1': '00' * 32},
              'actor': 'relectrice', 'reviewedAt': 3}
    record.update(changes)
    return record


def binding_fingerprint(r):
    observations = [{'fact': o['fact'], 'value': o['value'], 'observedAt': o['observedAt'],
                     'validUntil': o['validUntil'], 'proofId': o['proofId']} for o in r['observations']]
    return sha(write([r['id'], r['revision'], r['scope'], [r['installationId'], r['installationFingerprint']],
                      r['modelId'], r['modelFingerprint'], r['referenceFingerprint'], r['configuration'],
                      r['validFrom'], r['validUntil'], r['proofIds'], observations]))


def reference_fingerprint(release, model_record):
    model_print = model_fingerprint(model_record)
    triples = []
    for r in model_record['rules']:
        a = release['assertions'][r['assertionId']]
        reviewed = {k: a['reviewedProofs'][k] for k in sorted(a['reviewedProofs'], key=lambda k: k.encode('utf-8'))}
        triples.append([a['id'], content_fingerprint(a), reviewed])
    return sha(write([model_print, triples]))


def check_bindings(tool):
    asked = []
    for what, record in [('binding', binding('b\u00e9"1')),
                         ('binding under review', binding('b1', reviewedContent='aa' * 32, actor=None, reviewedAt=None)),
                         ('binding without observations', binding('b1', observations=[], revision=1, validFrom=-1))]:
        asked.append((what, tool.ask('binding', record), binding_fingerprint(record)))
    release = valid_release()
    m = release['models'][0]
    m['rules'].append(rule('r2', 'a2', condition_fact('b'), 'a', False))
    model_print = model_fingerprint(m)
    release['assertions']['a1']['technicalRuleSha'] = rule_fingerprint(m['rules'][0], model_print)
    release['assertions']['a2'] = assertion('a2', 'e2', 'e1', [['p2']], release['proofs'],
                                            rule_fingerprint(m['rules'][1], model_print))
    rereview(release)
    request = {'model': m, 'assertions': release['assertions'], 'proofs': release['proofs']}
    asked.append(('reference', tool.ask('reference', request), reference_fingerprint(release, m)))
    return asked


# Releases.

def valid_release():
    proofs = {'p1': proof('p1'), 'p2': proof('p2', 'Aiguille 4', bounds=(0.5, 1e-6, 612.0, 2e16))}
    entities = {'e1': {'id': 'e1', 'installation': 'Poste 1', 'label': 'Signal C123', 'kind': 'equipment', 'scope': LIBRARY},
                'e2': {'id': 'e2', 'installation': 'Poste 1', 'label': 'Aiguille 4', 'kind': 'instance', 'scope': LIBRARY}}
    models = [model('m1', [rule('r1', 'a1', {'op': 'not', 'args': condition_fact('a')}, 'b')])]
    model_print = model_fingerprint(models[0])
    assertions = {'a1': assertion('a1', 'e1', 'e2', [['p1', 'p2'], ['p2']], proofs,
                                  rule_fingerprint(models[0]['rules'][0], model_print))}
    mentions = [resolution(candidates(proofs['p1'])[0], proofs['p1'], 'e1')]
    return {'kind': 'corvantile-knowledge', 'schema': 2, 'library': 'com.corvantile.studio.references', 'version': 4,
            'corpusVersion': 2, 'issuedAt': 1700000000, 'expiresAt': 1700000000 + 2592000, 'entities': entities,
            'assertions': assertions, 'proofs': proofs, 'models': models, 'mentions': mentions}


def changed(change):
    release = valid_release()
    change(release)
    return release


def rereview(release):
    for record in release['assertions'].values():
        review(record, release['proofs'])


ENVELOPE = 'paquet connaissances invalide'
RELEASE_CASES = [
    ('valid', lambda r: None, 'ok'),
    ('schema 1 without mentions', lambda r: (r.update(schema=1), r.pop('mentions')), 'ok'),
    ('kind', lambda r: r.update(kind='corvantile-Knowledge'), ENVELOPE),
    ('schema', lambda r: r.update(schema=3), ENVELOPE),
    ('library', lambda r: r.update(library='com.corvantile.studio.references '), ENVELOPE),
    ('version', lambda r: r.update(version=0), ENVELOPE),
    ('corpus version', lambda r: r.update(corpusVersion=0), ENVELOPE),
    ('window', lambda r: r.update(expiresAt=r['issuedAt'] + 2592001), ENVELOPE),
    ('window past 64 bits', lambda r: r.update(issuedAt=-2**63, expiresAt=2**63 - 1), ENVELOPE),
    ('counts', lambda r: r['entities'].update(
        {'x%d' % i: {'id': '', 'installation': '', 'label': '', 'kind': '', 'scope': LIBRARY} for i in range(10001)}),
     ENVELOPE),
    ('mentions in schema 1', lambda r: r.update(schema=1), ENVELOPE),
    ('proof refused', lambda r: r['proofs']['p2'].update(sourceSha='g' * 64), 'preuve invalide'),
    ('proof under another key', lambda r: r['proofs'].update(p0=proof('p9')), 'preuve privée dans bibliothèque'),
    ('proof of a project', lambda r: r['proofs'].update(
        p9=proof('p9', scope=project('o', 'p'), fileId='v', page=0, method='record',
                 record={'versionId': 'v', 'field': '/a', 'part': 0, 'archivedAt': 0})),
     'preuve privée dans bibliothèque'),
    ('entity refused', lambda r: r['entities']['e2'].update(label=' '), 'identité ou nature d’entité invalide'),
    ('entity under another key', lambda r: r['entities'].update(e0=dict(r['entities']['e1'])), 'entité privée dans bibliothèque'),
    ('entity of a project', lambda r: r['entities']['e2'].update(scope=project('o', 'p')), 'entité privée dans bibliothèque'),
    ('assertion refused', lambda r: r['assertions']['a1'].update(relation=''), 'assertion invalide ou trop volumineuse'),
    ('assertion under another key', lambda r: r['assertions'].update(a0=dict(r['assertions']['a1'])),
     'assertion non validée ou preuve obsolète'),
    ('assertion of a project', lambda r: (r['assertions']['a1'].update(scope=project('o', 'p')), rereview(r)),
     'assertion non validée ou preuve obsolète'),
    ('unknown source', lambda r: (r['assertions']['a1'].update(source='e9'), rereview(r)),
     'assertion non validée ou preuve obsolète'),
    ('not validated', lambda r: r['assertions']['a1'].update(status='proposed'), 'assertion non validée ou preuve obsolète'),
    ('proof changed since the review', lambda r: r['proofs']['p2'].update(page=2), 'assertion non validée ou preuve obsolète'),
    ('mention met twice', lambda r: r['mentions'].append(copy.deepcopy(r['mentions'][0])),
     'mention non résolue ou preuve modifiée'),
    ('mention no longer resolving', lambda r: r['mentions'][0].update(actor=''), 'mention non résolue ou preuve modifiée'),
    ('model refused', lambda r: r['models'][0].update(facts=[]), 'identité, configuration ou topologie invalide'),
    ('model met twice', lambda r: r['models'].append(model('m1', [])), 'modèle non couvert par les validations'),
    ('model of a project', lambda r: r['models'].append(dict(model('m2', []), scope=project('o', 'p'))),
     'modèle non couvert par les validations'),
    ('rule not backed', lambda r: r['models'][0].update(revision=2), 'modèle non couvert par les validations'),
    ('repeated key', None, 'JSON ambigu ou invalide'),
    ('not a release', lambda r: r.update(extra=1), 'Schéma JSON invalide'),
]


def check_releases(tool):
    asked = []
    for what, change, expected in RELEASE_CASES:
        if change is None:
            text = write(valid_release())
            text = text.replace('"proofs":{', '"proofs":{"p1":{},', 1)
        else:
            text = write(changed(change))
        asked.append(('release: ' + what, tool.ask_text('release', text), expected))
    return asked


def main():
    tool = Tool(sys.argv[1])
    asked = check_records(tool) + check_bindings(tool) + check_releases(tool)
    answers = tool.run()
    for what, index, expected in asked:
        expect(what, answers[index], expected)
    for failure in FAILURES:
        print(failure)
    print('%d checks, %d failures' % (len(asked), len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
