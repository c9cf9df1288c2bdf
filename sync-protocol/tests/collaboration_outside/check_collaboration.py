#!/usr/bin/env python3
"""Outside check of the collaboration records.

Definition digests: python3 builds notebooks (unit fiches, group fiches over
generic fiches, surveys, fiches sharing an id, texts with quotes, backslashes,
control characters and non-ASCII letters, operation flags sometimes left to
their defaults) and targets that resolve and that do not, resolves each target
itself and hashes, with hashlib, the compact array json.dumps writes
(separators without spaces, ensure_ascii=False); collaboration_tool must answer
the same digest, or null exactly where python finds no operation.

Acts: python3 holds its own model of the act, the received act, the eight
actions and their contents, the statement, the work share and the target, and
writes each with members shuffled, UUIDs in every textual form, optional
members left out or null, "data" before "type", and the array forms the
readers take. The tool reads each on three roads; every road must write the
canonical form that python3 writes (json.dumps of the model in declared
order), and what the tool wrote must read and write again to the same bytes.
Broken inputs (a required member missing, an unknown member, a member of the
wrong type, a member given twice, arrays too short or too long) must be
refused on every road, with the messages python3 computes for the ones it
names.
"""
import hashlib
import json
import random
import subprocess
import sys
import uuid as uuidlib

random.seed(20241217)

WORDS = ['Poste', 'câble', 'guillemet "x"', 'barre \\', '', 'tab\tN', 'ligne\nB', 'ctrl \u0001\u001f', 'del \u007f',
         'emoji \U0001F680', '\u00a0insécable', 'R3', ' espace ', '± 5 %', 'Réserve levée']


def word():
    return random.choice(WORDS)


def compact(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=False)


def dumps(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=random.random() < 0.3)


def fid():
    return ''.join(random.choice('0123456789abcdef') for _ in range(20))


# ---------------------------------------------------------------- notebooks
def operation(op_id=None):
    return {'id': op_id or fid(), 'label': word(), 'value': random.random() < 0.5,
            'applicable': random.random() < 0.7, 'tolerance': word(), 'added': random.random() < 0.2}


def fiche(kind, fiche_id=None, sections=None):
    return {'id': fiche_id or fid(), 'kind': kind, 'template': random.choice([0, 7, 12, 100, 4294967295]),
            'templateTitle': word(), 'identification': word(), 'genericId': None,
            'sections': sections if sections is not None else
            [{'title': word(), 'operations': [operation() for _ in range(random.randrange(4))]}
             for _ in range(random.randrange(1, 4))],
            'records': {}, 'installations': [], 'material': [], 'materialKind': '', 'observations': '',
            'controlsCompany': False, 'controlsMoe': False, 'plannedDate': '', 'doneDate': ''}


def installation(inst_id=None):
    return {'id': inst_id or fid(), 'label': word(), 'cells': {}, 'name': '', 'date': '', 'visa': ''}


def signatory():
    return {'name': word(), 'function': '', 'date': '', 'visa': ''}


def notebook_model():
    """A notebook in the form our writer gives (every member it writes, in its order)."""
    generics = [fiche('generic') for _ in range(random.randrange(0, 3))]
    fiches = []
    for _ in range(random.randrange(1, 6)):
        kind = random.choice(['unit', 'unit', 'group', 'releve'])
        f = fiche(kind)
        if kind == 'group':
            f['genericId'] = random.choice([g['id'] for g in generics] + ['absent']) if generics else \
                random.choice([None, 'absent'])
            f['installations'] = [installation() for _ in range(random.randrange(1, 4))]
            if f['installations'] and random.random() < 0.3:
                f['installations'].append(installation(f['installations'][0]['id']))
        fiches.append(f)
    if random.random() < 0.5:  # a later fiche with the id of an earlier one
        fiches.append(fiche('unit', fiches[0]['id']))
    if generics and random.random() < 0.5:  # a later generic fiche with the id of an earlier one
        generics.append(fiche('generic', generics[0]['id']))
    return {'state': 'preparation', 'trashedAt': None, 'creator': 'u', 'creatorName': 'U', 'responsible': None,
            'createdAt': '2024-03-01T08:00:00Z', 'updatedAt': '2024-03-01T08:00:00Z', 'previousEdition': None,
            'header': {'title': word(), 'number': '12', 'indice': '', 'editionDate': '', 'establishmentId': None,
                       'establishment': '', 'logoHash': None, 'uo': '', 'chantier': '', 'line': '', 'location': '',
                       'centre': '', 'perimeter': '', 'externalControl': False, 'preparation': signatory(),
                       'responsible': signatory(), 'moe': None},
            'references': [], 'aideMemoire': [], 'generics': generics, 'fiches': fiches, 'reserves': []}


def first(items, key, value):
    for item in items:
        if item[key] == value:
            return item
    return None


def digest(notebook, target):
    """Our own resolution of a target and the hash of its definition text, or None."""
    f = first(notebook['fiches'], 'id', target['fiche'])
    if f is None:
        return None
    if f['kind'] == 'group':
        inst = first(f['installations'], 'id', target['installation'])
        if inst is None or f['genericId'] is None:
            return None
        generic = first(notebook['generics'], 'id', f['genericId'])
        if generic is None:
            return None
        sections, label = generic['sections'], inst['label']
    elif f['kind'] == 'unit':
        if target['installation'] != '':
            return None
        sections, label = f['sections'], None
    else:
        return None
    for section in sections:
        op = first(section['operations'], 'id', target['operation'])
        if op is not None:
            text = compact([f['id'], f['identification'], f['template'], label,
                            {k: op[k] for k in ['id', 'label', 'value', 'applicable', 'tolerance', 'added']}])
            return hashlib.sha256(text.encode('utf-8')).hexdigest()
    return None


def targets_of(notebook):
    """Targets on every operation reachable, and some that miss."""
    out = []
    for f in notebook['fiches']:
        generic = first(notebook['generics'], 'id', f['genericId']) if f['genericId'] else None
        ops = [op['id'] for s in (generic or f)['sections'] for op in s['operations']] or ['none']
        columns = [i['id'] for i in f['installations']] or ['']
        for op in ops:
            out.append({'fiche': f['id'], 'installation': random.choice(columns), 'operation': op})
        out.append({'fiche': f['id'], 'installation': ' ', 'operation': ops[0]})
        out.append({'fiche': f['id'], 'installation': columns[0], 'operation': 'unknown'})
        if notebook['generics']:
            g = notebook['generics'][-1]
            gops = [op['id'] for s in g['sections'] for op in s['operations']] or ['none']
            out.append({'fiche': f['id'], 'installation': columns[0], 'operation': gops[0]})
    out.append({'fiche': 'missing', 'installation': '', 'operation': 'x'})
    return out


def loose(notebook):
    """The notebook as an input: some operation flags left to their defaults."""
    copy = json.loads(json.dumps(notebook))
    defaults = {'value': False, 'applicable': True, 'tolerance': '', 'added': False}
    for group in ('fiches', 'generics'):
        for f in copy[group]:
            for s in f['sections']:
                for op in s['operations']:
                    for key, default in defaults.items():
                        if op[key] == default and random.random() < 0.5:
                            del op[key]
    return copy


# ---------------------------------------------------------------- acts
# A field: (name, type, presence); presence 'req' | 'opt' (missing or null:
# absent, written null) | ('def', value) (missing: value) | 'omit' (missing or
# null: absent, left out when written).
S, B, U32, UUID = 'str', 'bool', 'u32', 'uuid'


def L(t):
    return ('list', t)


def R(n):
    return ('rec', n)


RECORDS = {
    'Target': ([('fiche', S, 'req'), ('installation', S, 'req'), ('operation', S, 'req')], 'array'),
    'Record': ([('value', S, 'req'), ('name', S, 'req'), ('date', S, 'req'), ('visa', S, 'req'),
                ('measure', S, 'omit_empty'), ('signedBy', S, 'omit_empty'), ('signedName', S, 'omit_empty'),
                ('signedAt', S, 'omit_empty')], 'array'),
    'Statement': ([('target', R('Target'), 'req'), ('definition', S, 'req'), ('record', R('Record'), 'req'),
                   ('signature', S, 'opt'), ('reserveId', S, 'opt'), ('supersedes', L(UUID), 'req'),
                   ('inheritedColumnSignature', B, ('def', False))], 'object'),
    'Lot': ([('fiche', S, 'req'), ('installation', S, 'opt'), ('assignee', S, 'req'),
             ('assigneeName', S, 'req')], 'object'),
    'Lift': ([('date', S, 'req'), ('name', S, 'req'), ('function', S, 'req'), ('visa', S, 'req'),
              ('observations', S, 'req'), ('signedBy', S, 'omit_empty'), ('signedName', S, 'omit_empty'),
              ('signedAt', S, 'omit_empty')], 'array'),
    'PhotoRef': ([('id', S, 'req'), ('name', S, 'req')], 'array'),
    'Reserve': ([('id', S, 'req'), ('number', U32, 'req'), ('identification', S, 'req'),
                 ('observations', S, 'req'), ('blocking', B, 'omit'), ('lift', R('Lift'), 'opt'),
                 ('photos', L(R('PhotoRef')), 'omit_empty')], 'array'),
    'ReserveChange': ([('reserve', R('Reserve'), 'req'), ('parents', L(UUID), 'req'), ('deleted', B, 'req'),
                       ('reason', S, ('def', ''))], 'object'),
    'Start': ([('snapshot', 'notebook', 'req')], 'object'),
    'Withdraw': ([('statement', UUID, 'req'), ('reason', S, 'req')], 'object'),
    'Decide': ([('target', R('Target'), 'req'), ('candidates', L(UUID), 'req'), ('retained', UUID, 'opt'),
                ('definition', S, 'opt'), ('replaces', L(UUID), 'req'), ('reason', S, 'req')], 'object'),
    'Assign': ([('lot', R('Lot'), 'req'), ('replaces', L(UUID), 'req')], 'object'),
    'Transmit': ([('assignment', UUID, 'req'), ('statements', L(UUID), 'req')], 'object'),
    'TakeOver': ([('assignment', UUID, 'req'), ('statements', L(UUID), 'req'), ('reason', S, 'req')], 'object'),
    'Event': ([('id', UUID, 'req'), ('cahierId', UUID, 'req'), ('actor', S, 'req'), ('actorName', S, 'req'),
               ('at', S, 'req'), ('action', 'action', 'req')], 'array'),
    'Received': ([('event', R('Event'), 'req'), ('receivedAt', S, 'req'), ('late', B, 'req'),
                  ('reserveNumber', U32, 'omit')], 'array'),
}
VARIANTS = [('reserve_change', 'ReserveChange'), ('start', 'Start'), ('statement', 'Statement'),
            ('withdraw', 'Withdraw'), ('decide', 'Decide'), ('assign', 'Assign'), ('transmit', 'Transmit'),
            ('take_over', 'TakeOver')]
STRUCT_NAME = {'ReserveChange': 'variant Action::ReserveChange', 'Start': 'variant Action::Start',
               'Withdraw': 'variant Action::Withdraw', 'Decide': 'variant Action::Decide',
               'Assign': 'variant Action::Assign', 'Transmit': 'variant Action::Transmit',
               'TakeOver': 'variant Action::TakeOver'}


def gen_uuid():
    u = uuidlib.UUID(int=random.getrandbits(128))
    return random.choice([str(u), str(u).upper(), u.hex, '{' + str(u) + '}', 'urn:uuid:' + str(u)]), str(u)


def expected_list(names):
    quoted = ['`' + n + '`' for n in names]
    if len(quoted) == 1:
        return 'expected ' + quoted[0]
    if len(quoted) == 2:
        return 'expected ' + quoted[0] + ' or ' + quoted[1]
    return 'expected one of ' + ', '.join(quoted)


def gen(typ):
    """(input, model) of a value: what goes into the text, and what we write."""
    if typ == S:
        w = word()
        return w, w
    if typ == B:
        b = random.random() < 0.5
        return b, b
    if typ == U32:
        n = random.choice([0, 1, 4294967295, random.randrange(1 << 32)])
        return n, n
    if typ == UUID:
        return gen_uuid()
    if typ == 'notebook':
        n = notebook_model()
        return n, n
    if typ == 'action':
        return gen_action()
    if typ[0] == 'list':
        pairs = [gen(typ[1]) for _ in range(random.choice([0, 1, 3]))]
        return [p[0] for p in pairs], [p[1] for p in pairs]
    return gen_record(typ[1])


def gen_record(name):
    fields, forms = RECORDS[name]
    inputs, model = {}, {}
    for fname, typ, presence in fields:
        leave_out = presence != 'req' and random.random() < 0.4
        null = presence in ('opt', 'omit') and not leave_out and random.random() < 0.3
        if leave_out or null:
            if null:
                inputs[fname] = None
            if presence == 'opt':
                model[fname] = None
            elif isinstance(presence, tuple):
                model[fname] = presence[1]
            continue
        inp, mod = gen(typ)
        inputs[fname] = inp
        if presence == 'omit_empty' and mod in ('', []):
            continue
        model[fname] = mod
    if forms == 'array' and random.random() < 0.3:
        values = [inputs.get(f[0], None) for f in fields]
        # an optional member left out of an object comes back as null in an array
        for i, (fname, typ, presence) in enumerate(fields):
            if fname not in inputs and isinstance(presence, tuple):
                values[i] = presence[1]
            elif fname not in inputs and presence == 'omit_empty':
                values[i] = [] if typ[0] == 'list' else ''
        if fields[-1][2] == 'omit' and values[-1] is None and random.random() < 0.5:
            values = values[:-1]
        return values, ordered(name, model)
    items = list(inputs.items())
    random.shuffle(items)
    return dict(items), ordered(name, model)


def ordered(name, model):
    return {f[0]: model[f[0]] for f in RECORDS[name][0] if f[0] in model}


def gen_action():
    tag, name = random.choice(VARIANTS)
    data_in, data_model = gen_record(name)
    form = random.randrange(3)
    if form == 0:
        inp = {'type': tag, 'data': data_in}
    elif form == 1:
        inp = {'data': data_in, 'type': tag}
    else:
        inp = [tag, data_in]
    return inp, {'type': tag, 'data': data_model}


cases = []  # (type, text, expectation): ('write', canonical) | ('refuse', message or None)


def add(name, text, expectation):
    cases.append((name, text, expectation))


TOP = ['Received', 'Event', 'Statement', 'Lot', 'Target']
for round_ in range(120):
    name = TOP[round_ % len(TOP)] if round_ % 3 else 'Received'
    inp, model = gen_record(name)
    add(name, dumps(inp), ('write', compact(model)))
for _ in range(80):
    inp, model = gen_action()
    add('Action', dumps(inp), ('write', compact(model)))


def sample_record(name):
    """A full object input of `name` and its model."""
    while True:
        inp, model = gen_record(name)
        if isinstance(inp, dict) and all(f[0] in inp for f in RECORDS[name][0]):
            return inp, model


def wrap_model(name, model):
    tags = [t for t, n in VARIANTS if n == name]
    return {'type': tags[0], 'data': model} if name in STRUCT_NAME else model


# broken records: every required member missing, unknown members, members twice, wrong types
for name in ['Received', 'Event', 'Statement', 'Lot', 'Target'] + [n for _, n in VARIANTS if n != 'Statement']:
    fields, forms = RECORDS[name]
    inp, model = sample_record(name)
    reader = name
    wrap = (lambda text: text)
    if name in STRUCT_NAME:
        tag = [t for t, n in VARIANTS if n == name][0]
        reader = 'Action'
        wrap = (lambda text, tag=tag: '{"type":"' + tag + '","data":' + text + '}')
    for fname, typ, presence in fields:
        if presence == 'req':
            missing = {k: v for k, v in inp.items() if k != fname}
            add(reader, wrap(dumps(missing)), ('refuse', 'missing field `' + fname + '`'))
        broken = dict(inp)
        broken[fname] = {'x': 1} if typ != 'action' else 5
        add(reader, wrap(dumps(broken)), ('refuse', None))
    for extra in ['extra', fields[-1][0].lower() if fields[-1][0].lower() != fields[-1][0] else fields[-1][0].upper()]:
        broken = dict(inp)
        broken[extra] = None
        add(reader, wrap(dumps(broken)), ('refuse', 'unknown field `' + extra + '`, ' +
                                          expected_list([f[0] for f in fields])))
    body = dumps(inp)
    repeated = json.dumps(fields[0][0]) + ':' + json.dumps(inp[fields[0][0]], separators=(',', ':'))
    add(reader, wrap('{' + repeated + ',' + body[1:]),
        ('dup', 'duplicate field `' + fields[0][0] + '`', compact(wrap_model(name, model))))
    struct = 'struct ' + STRUCT_NAME.get(name, name)
    add(reader, wrap('7'), ('refuse', 'invalid type: integer `7`, expected ' + struct))
    if forms == 'object':
        add(reader, wrap(dumps([inp[f[0]] for f in fields])), ('refuse', 'invalid type: sequence, expected ' + struct))
    else:
        values = [inp[f[0]] for f in fields]
        required = max(i for i, f in enumerate(fields) if f[2] == 'req') + 1
        add(reader, dumps(values[:required - 1]),
            ('refuse', 'invalid length %d, expected %s with %d elements' % (required - 1, struct, len(fields))))
        add(reader, dumps(values + [None]), ('refuse', None))

# the action's own refusals
_, transmit = sample_record('Transmit')
transmit_text = dumps(transmit)
for text, message in [
        ('{"type":"transmit"}', 'missing field `data`'),
        ('{"data":' + transmit_text + '}', 'missing field `type`'),
        ('{}', 'missing field `type`'),
        ('{"type":"transmit","data":' + transmit_text + ',"id":1}', 'invalid value: string "id", expected "type" or "data"'),
        ('["transmit"]', 'invalid length 1, expected adjacently tagged enum Action'),
        ('[]', 'invalid length 0, expected adjacently tagged enum Action'),
        ('["transmit",' + transmit_text + ',1]', None),
        ('{"type":"Transmit","data":' + transmit_text + '}',
         'unknown variant `Transmit`, ' + expected_list([t for t, _ in VARIANTS])),
        ('null', 'invalid type: null, expected adjacently tagged enum Action'),
        ('{"type":"start","data":null}', 'invalid type: null, expected struct variant Action::Start')]:
    add('Action', text, ('refuse', message))
canonical_transmit = compact({'type': 'transmit', 'data': transmit})
add('Action', '{"type":"transmit","type":"transmit","data":' + transmit_text + '}',
    ('dup', 'duplicate field `type`', canonical_transmit))
add('Action', '{"data":' + transmit_text + ',"type":"transmit","data":' + transmit_text + '}',
    ('dup', 'duplicate field `data`', canonical_transmit))

# ---------------------------------------------------------------- run
tool = sys.argv[1]
requests = [json.dumps([name, text]) for name, text, _ in cases]
notebooks = []
for _ in range(60):
    notebook = notebook_model()
    for target in targets_of(notebook):
        notebooks.append((notebook, target))
        requests.append(json.dumps(['definition', dumps(loose(notebook)), dumps(target)]))
run = subprocess.run([tool], input=('\n'.join(requests) + '\n').encode(), capture_output=True, check=True)
answers = [json.loads(line) for line in run.stdout.decode().splitlines()]
assert len(answers) == len(requests), (len(answers), len(requests))

failures = 0
checked = {'write': 0, 'refuse': 0, 'dup': 0, 'digest': 0, 'no digest': 0, 'rewrite': 0}


def fail(message):
    global failures
    failures += 1
    if failures <= 30:
        print(message)


rewrites = []
for (name, text, expectation), answer in zip(cases, answers):
    roads = {road: answer[road] for road in ('text', 'value', 'content')}
    checked[expectation[0]] += 1
    if expectation[0] == 'write':
        for road, got in roads.items():
            if got != expectation[1]:
                fail(f'{name} {road}: {text}\n  want {expectation[1]}\n  got  {got}')
        rewrites.append((name, expectation[1]))
    elif expectation[0] == 'dup':  # a parsed value keeps the later of equal copies
        for road in ('text', 'content'):
            if roads[road] != 'error: ' + expectation[1]:
                fail(f'{name} {road}: {text}\n  want error: {expectation[1]}\n  got  {roads[road]}')
        if roads['value'] != expectation[2]:
            fail(f'{name} value: {text}\n  want {expectation[2]}\n  got  {roads["value"]}')
    else:
        for road, got in roads.items():
            if not got.startswith('error: '):
                fail(f'{name} {road}: accepted {text} as {got}')
            elif expectation[1] is not None and road != 'value' and got != 'error: ' + expectation[1]:
                fail(f'{name} {road}: {text}\n  want error: {expectation[1]}\n  got  {got}')

for (notebook, target), answer in zip(notebooks, answers[len(cases):]):
    want = digest(notebook, target)
    checked['digest' if want else 'no digest'] += 1
    if answer != want:
        fail(f'definition of {target} in {compact(notebook)[:200]}...\n  want {want}\n  got  {answer}')

lines = '\n'.join(json.dumps([name, text]) for name, text in rewrites) + '\n'
run = subprocess.run([tool], input=lines.encode(), capture_output=True, check=True)
for (name, text), line in zip(rewrites, run.stdout.decode().splitlines()):
    checked['rewrite'] += 1
    if json.loads(line)['text'] != text:
        fail(f'{name}: a second write differs from {text}')

print(f"{checked['write']} written, {checked['rewrite']} written again, {checked['refuse']} refused, "
      f"{checked['dup']} duplicates, "
      f"{checked['digest']} digests, {checked['no digest']} targets without digest")
print(f'{sum(checked.values()) - failures} passed, {failures} failed')
sys.exit(1 if failures else 0)
