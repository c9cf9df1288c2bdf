#!/usr/bin/python3
"""Outside check of the procedure session record and its rules.

python3 keeps its own model of a session's compact form (members in declared
order, `amendments` left out when empty, `results` in key byte order) and
checks that session_tool, reading sessions whose members it shuffled at
every level, writes them back byte for byte on every road, and that the value
form is python's sort_keys text. It makes the evidence files itself (a
"%PDF-" file, a PNG built with zlib and struct, a JPEG drawn with PIL) with
their SHA-256 from hashlib, spoils them (an upper-case digest, base64 without
padding, with a line break, with non-zero trailing bits, a type that does not
match), judges time stamps with datetime.fromisoformat, and sizes sessions of
849,999 and 850,000 bytes with json.dumps(separators=(',', ':'),
ensure_ascii=False).
"""
import base64
import datetime
import hashlib
import io
import json
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image

tool = sys.argv[1]
failures = []
rng = random.Random(17)


def check(condition, what):
    if not condition:
        failures.append(what)


def compact(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=False)


def size(value):
    return len(compact(value).encode('utf-8'))


def run(requests):
    text = ''.join(json.dumps(r, ensure_ascii=False) + '\n' for r in requests)
    out = subprocess.run([tool], input=text.encode('utf-8'), capture_output=True, check=True).stdout.decode('utf-8')
    return [json.loads(line) for line in out.splitlines()]


# ---- python's model of the compact form --------------------------------------

CRITERION = {'unit': 'V', 'precision': 1, 'lower': '10.0', 'upper': '14.0', 'lowerInclusive': True,
             'upperInclusive': True, 'approved': True, 'provenance': 'MO 0001', 'ruleVersion': '1'}


def block(block_id, kind, text='Étape', measurement=None, choices=None, condition=None):
    b = {}
    if condition:
        b['condition'] = {'blockId': condition[0], 'choice': condition[1]}
    b.update({'id': block_id, 'kind': kind, 'text': text, 'review': 'verifie', 'source': None, 'issue': None,
              'rows': [], 'measurement': measurement})
    if choices:
        b['choices'] = choices
    return b


def document(blocks):
    return {'schemaVersion': 1, 'procedureId': 'proc-1', 'revisionId': 'rev-1', 'reference': 'MO 0001',
            'title': 'Procédure « essai »', 'version': 'A', 'owner': 'Maintenance', 'rightsVerified': True,
            'distribution': 'global', 'family': 'Essais', 'effectiveAt': '2024-01-01T00:00:00Z', 'source': None,
            'sections': [{'id': 's1', 'title': 'Contrôles', 'blocks': blocks}]}


def result(status, value=None, unit=None, observation='', branch=None):
    return {'status': status, 'value': value, 'unit': unit, 'observation': observation, 'branch': branch}


def evidence(evidence_id, block_id, name, mime, data):
    return {'id': evidence_id, 'blockId': block_id, 'name': name, 'mime': mime,
            'sha256': hashlib.sha256(data).hexdigest(), 'data': base64.b64encode(data).decode('ascii')}


def session(state, results, files, amendments=(), reviewer=None, reviewed_at=None, blocks=None):
    s = {}
    if amendments:
        s['amendments'] = list(amendments)
    s.update({'document': document(blocks or BLOCKS), 'state': state, 'equipment': 'Poste 12 — Armoire é',
              'location': 'Voie 1', 'createdAt': '2024-05-02T08:30:00Z', 'updatedAt': '2024-05-02T09:00:00+02:00',
              'creator': 'u-1',
              'results': {k: results[k] for k in sorted(results, key=lambda key: key.encode('utf-8'))},
              'evidence': list(files), 'reviewer': reviewer, 'reviewedAt': reviewed_at})
    return s


def shuffled(value):
    """The same JSON value with the members of every object in a random order."""
    if isinstance(value, dict):
        items = [(k, shuffled(v)) for k, v in value.items()]
        rng.shuffle(items)
        return dict(items)
    if isinstance(value, list):
        return [shuffled(v) for v in value]
    return value


# ---- evidence files made outside ----------------------------------------------

def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
    rows = b''.join(b'\x00' + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def jpeg(width, height):
    image = Image.new('RGB', (width, height))
    image.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(width * height)])
    out = io.BytesIO()
    image.save(out, format='JPEG', quality=85)
    return out.getvalue()


PDF = b'%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n'
PNG = png(9, 7)
JPEG = jpeg(16, 12)
check(Image.open(io.BytesIO(PNG)).size == (9, 7), 'PIL reads the PNG made with zlib and struct')

BLOCKS = [block('intro', 'rich_text'), block('step', 'technical_step'),
          block('mesure', 'measurement', measurement=CRITERION),
          block('choix', 'branch', choices=['oui', 'non']),
          block('relais', 'check', condition=('choix', 'oui')),
          block('preuve', 'evidence_requirement'), block('fin', 'final_review')]

COMPLETE = {'step': result('done'), 'mesure': result('done', '12,5', 'V'),
            'choix': result('done', observation='Relais en place', branch='oui'), 'relais': result('done'),
            'preuve': result('done'), 'fin': result('done', observation='Revue « faite »')}
FILES = [evidence('e1', 'preuve', 'releve.pdf', 'application/pdf', PDF),
         evidence('e2', 'preuve', 'schéma.png', 'image/png', PNG),
         evidence('e3', 'mesure', 'photo.jpg', 'image/jpeg', JPEG)]

submitted = session('submitted', COMPLETE, FILES)
closed = session('closed', COMPLETE, FILES, reviewer='chef', reviewed_at='2024-05-04T10:00:00Z',
                 amendments=[{'id': 'a1', 'at': '2024-05-05T08:00:00+02:00', 'author': 'u-1',
                              'reason': 'Erreur de saisie', 'text': 'Tension relevée : 12,6 V'}])
draft = session('draft', {}, [])

# ---- reading and writing -------------------------------------------------------

reads = []
for model in (submitted, closed, draft):
    expected = compact(model)
    for _ in range(4):
        reads.append((expected, model, compact(shuffled(model))))
    # an empty amendment list and a missing reviewer read as absent
    if 'amendments' not in model:
        with_empty = dict(model, amendments=[])
        del with_empty['reviewer'], with_empty['reviewedAt']
        reads.append((expected, model, compact(with_empty)))
answers = run([['read', text] for _, _, text in reads])
for (expected, model, text), answer in zip(reads, answers):
    for road in ('text', 'value', 'content', 'payload'):
        check(answer[road] == expected, f'{road} road writes back byte for byte: {answer[road][:120]}')
    check(answer['valueForm'] == json.dumps(model, separators=(',', ':'), ensure_ascii=False, sort_keys=True),
          'the value form is sorted by name at every level')
for (_, model, _), answer in zip(reads, answers):
    check(answer['valid'] is True, f'the {model["state"]} session made outside is valid')
check(answers[0]['active'] == {b['id']: True for b in BLOCKS}, 'every block is active once choix is oui')

refusals = [
    (compact({k: v for k, v in draft.items() if k != 'results'}), 'error: missing field `results`'),
    ('[]', 'error: invalid length 1, expected struct ProcedureSession with 12 elements'),
    (compact([[]] + list(draft.values())[:10]), 'error: invalid length 11, expected struct ProcedureSession with 12 elements'),
]
for (text, expected), answer in zip(refusals, run([['read', text] for text, _ in refusals])):
    for road in ('text', 'value', 'content', 'payload'):
        check(answer[road] == expected, f'{road} refuses with {expected}: {answer[road]}')
    check(answer['valid'] is None, 'nothing read, nothing judged')

# ---- evidence and time stamps judged outside ------------------------------------


def spoiled(change):
    s = json.loads(compact(submitted))
    change(s)
    return s


def set_file(index, **members):
    def change(s):
        s['evidence'][index].update(members)
    return change


odd = PDF + b'x' if len(PDF) % 3 == 0 else PDF  # no multiple of three: its base64 ends with padding
odd_text = base64.b64encode(odd).decode()
assert odd_text.endswith('=')
last = odd_text.rstrip('=')
bits_set = last[:-1] + 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'[
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.index(last[-1]) | 1]
bits_set += '=' * (len(odd_text) - len(last))
check(base64.b64decode(bits_set) == odd and base64.b64encode(odd).decode() != bits_set,
      'python reads the trailing-bits text as the same bytes, yet it is not canonical')
long_pdf = b'%PDF-' + bytes(rng.randrange(256) for _ in range(300_000 - 5))
check(len(base64.b64encode(long_pdf)) == 400_000, '300,000 bytes give 400,000 characters')

evidence_cases = [
    ('as made', lambda s: None, True),
    ('an upper-case digest', set_file(0, sha256=hashlib.sha256(PDF).hexdigest().upper()), False),
    ('base64 without padding', set_file(0, data=odd_text.rstrip('='), sha256=hashlib.sha256(odd).hexdigest()), False),
    ('base64 with its padding', set_file(0, data=odd_text, sha256=hashlib.sha256(odd).hexdigest()), True),
    ('base64 with line breaks', set_file(1, data=base64.encodebytes(PNG).decode()), False),
    ('base64 with non-zero trailing bits', set_file(0, data=bits_set, sha256=hashlib.sha256(odd).hexdigest()), False),
    ('a PNG declared as JPEG', set_file(1, mime='image/jpeg'), False),
    ('a JPEG declared as PNG', set_file(2, mime='image/png'), False),
    ('a type in capitals', set_file(0, mime='APPLICATION/PDF'), False),
    ('300,000 bytes of PDF', set_file(0, data=base64.b64encode(long_pdf).decode(),
                                      sha256=hashlib.sha256(long_pdf).hexdigest()), True),
    ('300,003 bytes of PDF', set_file(0, data=base64.b64encode(long_pdf + b'abc').decode(),
                                      sha256=hashlib.sha256(long_pdf + b'abc').hexdigest()), False),
]


def aware(text):
    """Whether python reads the text as an instant with its offset."""
    try:
        return datetime.datetime.fromisoformat(text).tzinfo is not None
    except ValueError:
        return False


stamps = ['2024-05-02T08:30:00Z', '2024-05-02T10:30:00+02:00', '2024-05-02T08:30:00.123456-05:30',
          '2024-02-29T23:59:59+00:00', '2024-05-02T08:30:00', '2024-05-02', '2023-02-29T00:00:00Z',
          '2024-13-01T00:00:00Z', '2024-05-02T24:00:00Z', '2024-05-02T08:61:00Z', 'hier']
for _ in range(8):
    moment = datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(
        seconds=rng.randrange(400_000_000), microseconds=rng.randrange(1_000_000))
    offset = datetime.timezone(datetime.timedelta(minutes=rng.choice([-720, -330, 0, 60, 120, 345, 840])))
    stamps.append(moment.astimezone(offset).isoformat(timespec=rng.choice(['seconds', 'milliseconds', 'microseconds'])))
stamp_cases = [(f'createdAt {t}', lambda s, t=t: s.update(createdAt=t), aware(t)) for t in stamps]
check(sum(1 for _, _, ok in stamp_cases if not ok) == 7, 'seven stamps are refused by python too')

cases = evidence_cases + stamp_cases
answers = run([['read', compact(spoiled(change))] for _, change, _ in cases])
for (what, _, expected), answer in zip(cases, answers):
    check(answer['valid'] is expected, f'{what}: valid is {expected}')

# ---- the size rule, measured by json.dumps ---------------------------------------


def padded(total):
    s = json.loads(compact(draft))
    s['equipment'] = 'Équipement ' + 'é' * 200  # bytes, not characters, are counted
    blocks = s['document']['sections'][0]['blocks']
    while True:  # a block's text holds at most 100,000 bytes
        pad = block(f'pad{len(blocks)}', 'rich_text', text='')
        blocks.append(pad)
        pad['text'] = 'x' * min(total - size(s), 100_000)
        if size(s) == total:
            break
    assert size(s) == total
    return s


sizes = [849_999, 850_000]
answers = run([['read', compact(padded(total))] for total in sizes])
for total, answer in zip(sizes, answers):
    check(len(answer['text'].encode('utf-8')) == total, f'the tool writes {total} bytes as python does')
    check(answer['valid'] is (total < 850_000), f'a session of {total} bytes')

# ---- succession ------------------------------------------------------------------

validated = dict(json.loads(compact(submitted)), state='validated', reviewer='chef', reviewedAt='2024-05-04T10:00:00Z')
changed = json.loads(compact(validated))
changed['results']['step']['observation'] = 'Revu'
steps = [
    (validated, submitted, True), (changed, submitted, False),
    (dict(submitted, state='submitted'), submitted, False),
    (shuffled(validated), shuffled(submitted), True),
]
answers = run([['follows', compact(p), compact(s)] for p, s, _ in steps])
for (proposal, stored, expected), answer in zip(steps, answers):
    check(answer['follows'] is expected, f'{stored["state"]} -> {proposal["state"]}: {expected}')

if failures:
    print('\n'.join(failures))
    sys.exit(1)
print(f'{len(reads)} readings, {len(cases)} judgements, {len(sizes)} sizes and {len(steps)} successions agree')
