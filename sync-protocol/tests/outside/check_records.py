#!/usr/bin/env python3
"""Outside check of the synchronisation records.

python3 holds its own model of every record (members in declared order, which
are required, which default, which are left out when written) and builds a
corpus from it: valid records in object form with shuffled members and in
array form, and each rule broken once (a required member missing, a member of
the wrong type, an unknown member, arrays too short and too long, a member
given twice written by hand). record_tool reads each text on three roads.

Checked:
- an accepted record is written exactly as
  json.dumps(model, separators=(',', ':'), ensure_ascii=False), the model
  holding our member order;
- every text that python's duplicate-refusing object_pairs_hook refuses at the
  level of a record's members is refused from text and from buffered content
  (a parsed value keeps the last member, as python's plain json.loads does);
  inside text maps a repeated key keeps the later value, as json.loads does;
- a broken rule is refused on every road.
"""
import json
import random
import subprocess
import sys
import uuid as uuidlib

random.seed(20240611)

# ---------------------------------------------------------------- the model
# A field: (json name, type, presence, write)
#   presence: 'req' | ('def', default) | 'opt'  (opt: missing or null = absent)
#   write: 'always' | 'omit_empty' | ('omit_eq', value) | 'null'
#   array: 'keep' (may not be left off when optional) in the 5th slot
REQ, OPT = 'req', 'opt'


def D(v):
    return ('def', v)


RECORDS = {}


def record(name, fields, unknown='refused'):
    RECORDS[name] = (fields, unknown)


S, B, U32, I64, UUID, JSON = 'str', 'bool', 'u32', 'i64', 'uuid', 'json'
MAP = ('map', S)
MAPU = ('map', U32)


def L(t):
    return ('list', t)


def R(n):
    return ('rec', n)


record('Company', [('id', UUID, REQ, 'always'), ('name', S, REQ, 'always')])
record('ProjectRecord', [('id', UUID, REQ, 'always'), ('kind', S, REQ, 'always'),
                         ('parentId', UUID, OPT, 'null', 'keep'), ('equipmentId', UUID, OPT, 'null', 'keep'),
                         ('fields', MAP, REQ, 'always')])
record('Project', [('name', S, REQ, 'always'), ('number', S, REQ, 'always'), ('status', S, REQ, 'always'),
                   ('details', MAP, REQ, 'always'), ('company', R('Company'), OPT, 'null', 'keep'),
                   ('records', L(R('ProjectRecord')), D([]), 'always')])
record('FrozenVersion', [('id', UUID, REQ, 'always'), ('createdAt', S, REQ, 'always')])
record('Sheet', [('deleted', B, D(False), 'omit_empty'), ('title', S, REQ, 'always'), ('inputs', MAP, REQ, 'always'),
                 ('result', JSON, REQ, 'always'), ('completedAt', S, OPT, 'null', 'keep'),
                 ('version', R('FrozenVersion'), OPT, 'null', 'keep')])
record('Cursor', [('prefixDigest', S, D(''), 'always'), ('epoch', UUID, REQ, 'always'),
                  ('sequence', I64, REQ, 'always'), ('authorizationRevision', I64, REQ, 'always'),
                  ('organizationId', UUID, REQ, 'always'), ('accountId', UUID, REQ, 'always')])
record('Operation', [('schema', U32, REQ, 'always'), ('operationId', UUID, REQ, 'always'),
                     ('organizationId', UUID, REQ, 'always'), ('projectId', UUID, REQ, 'always'),
                     ('entityId', UUID, REQ, 'always'), ('baseRevision', I64, REQ, 'always'),
                     ('dependency', UUID, OPT, 'null', 'keep'), ('resolves', UUID, OPT, 'null', 'keep'),
                     ('payload', 'payload', REQ, 'always')])
record('State', [('entityId', UUID, REQ, 'always'), ('projectId', UUID, REQ, 'always'),
                 ('revision', I64, REQ, 'always'), ('payload', 'payload', REQ, 'always'),
                 ('authorId', UUID, REQ, 'always'), ('authorName', S, REQ, 'always'),
                 ('deviceId', UUID, REQ, 'always'), ('operationId', UUID, REQ, 'always'),
                 ('acceptedAt', S, REQ, 'always')], unknown='skipped')
record('Receipt', [('operationId', UUID, REQ, 'always'), ('status', S, REQ, 'always'),
                   ('code', S, OPT, 'null', 'keep'), ('state', R('State'), OPT, 'null', 'keep')], unknown='skipped')
record('Page', [('cursor', R('Cursor'), REQ, 'always'), ('events', L(R('State')), REQ, 'always'),
                ('more', B, REQ, 'always'), ('resetReason', S, OPT, 'null', 'keep')], unknown='skipped')

record('Party', [('companyId', S, OPT, 'null', 'keep'), ('name', S, REQ, 'always'), ('logoHash', S, OPT, 'null', 'keep')])
record('Signatory', [('name', S, REQ, 'always'), ('function', S, REQ, 'always'), ('date', S, REQ, 'always'),
                     ('visa', S, REQ, 'always')])
record('Header', [('title', S, REQ, 'always'), ('number', S, REQ, 'always'), ('indice', S, REQ, 'always'),
                  ('editionDate', S, REQ, 'always'), ('establishmentId', S, OPT, 'null', 'keep'),
                  ('establishment', S, REQ, 'always'), ('logoHash', S, OPT, 'null', 'keep'), ('uo', S, REQ, 'always'),
                  ('chantier', S, REQ, 'always'), ('line', S, REQ, 'always'), ('location', S, REQ, 'always'),
                  ('centre', S, REQ, 'always'), ('perimeter', S, REQ, 'always'), ('externalControl', B, REQ, 'always'),
                  ('preparation', R('Signatory'), REQ, 'always'), ('responsible', R('Signatory'), REQ, 'always'),
                  ('moe', R('Signatory'), OPT, 'null', 'keep'), ('client', R('Party'), OPT, 'omit_empty'),
                  ('holders', L(R('Party')), D([]), 'omit_empty'), ('market', S, D(''), 'omit_empty'),
                  ('zone', S, D(''), 'omit_empty'), ('phase', S, D(''), 'omit_empty')])
record('ReferenceDoc', [('id', S, REQ, 'always'), ('label', S, D(''), 'omit_empty', 'keep'),
                        ('document', S, REQ, 'always'), ('editionDate', S, REQ, 'always'), ('index', S, REQ, 'always'),
                        ('rectificatif', S, REQ, 'always')])
record('AideMemoire', [('id', S, REQ, 'always'), ('identifier', S, REQ, 'always'), ('version', S, REQ, 'always'),
                       ('versionDate', S, REQ, 'always'), ('title', S, REQ, 'always')])
record('Lift', [('date', S, REQ, 'always'), ('name', S, REQ, 'always'), ('function', S, REQ, 'always'),
                ('visa', S, REQ, 'always'), ('observations', S, REQ, 'always'), ('signedBy', S, D(''), 'omit_empty'),
                ('signedName', S, D(''), 'omit_empty'), ('signedAt', S, D(''), 'omit_empty')])
record('PhotoRef', [('id', S, REQ, 'always'), ('name', S, REQ, 'always')])
record('Reserve', [('id', S, REQ, 'always'), ('number', U32, REQ, 'always'), ('identification', S, REQ, 'always'),
                   ('observations', S, REQ, 'always'), ('blocking', B, OPT, 'omit_empty'),
                   ('lift', R('Lift'), OPT, 'null', 'keep'), ('photos', L(R('PhotoRef')), D([]), 'omit_empty')])
record('FicheOperation', [('id', S, REQ, 'always'), ('label', S, REQ, 'always'), ('value', B, D(False), 'always'),
                          ('applicable', B, D(True), 'always'), ('tolerance', S, D(''), 'always'),
                          ('added', B, D(False), 'always')])
record('Section', [('title', S, REQ, 'always'), ('operations', L(R('FicheOperation')), REQ, 'always')])
record('Record', [('value', S, REQ, 'always'), ('name', S, REQ, 'always'), ('date', S, REQ, 'always'),
                  ('visa', S, REQ, 'always'), ('measure', S, D(''), 'omit_empty'), ('signedBy', S, D(''), 'omit_empty'),
                  ('signedName', S, D(''), 'omit_empty'), ('signedAt', S, D(''), 'omit_empty'),
                  ('liftedReserve', U32, OPT, 'omit_empty')])
record('Installation', [('id', S, REQ, 'always'), ('label', S, REQ, 'always'), ('cells', MAP, REQ, 'always'),
                        ('name', S, REQ, 'always'), ('date', S, REQ, 'always'), ('visa', S, REQ, 'always'),
                        ('signedBy', S, D(''), 'omit_empty'), ('signedName', S, D(''), 'omit_empty'),
                        ('signedAt', S, D(''), 'omit_empty'), ('lifted', MAPU, D({}), 'omit_empty')])
record('Material', [(n, S, REQ, 'always') for n in
                    ['id', 'designation', 'symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured',
                     'functionDate', 'function', 'line', 'pk', 'repere']] +
       [(n, S, D(''), 'omit_empty') for n in ['ns1Marker', 'origin', 'scan', 'scanSource']])
record('Fiche', [('id', S, REQ, 'always'), ('kind', S, REQ, 'always'), ('template', U32, REQ, 'always'),
                 ('templateTitle', S, REQ, 'always'), ('identification', S, REQ, 'always'),
                 ('genericId', S, OPT, 'null'), ('sections', L(R('Section')), D([]), 'always'),
                 ('records', ('map', R('Record')), D({}), 'always'),
                 ('installations', L(R('Installation')), D([]), 'always'), ('material', L(R('Material')), D([]), 'always'),
                 ('materialKind', S, D(''), 'always'), ('observations', S, D(''), 'always'),
                 ('controlsCompany', B, D(False), 'always'), ('controlsMoe', B, D(False), 'always'),
                 ('plannedDate', S, D(''), 'always'), ('doneDate', S, D(''), 'always'),
                 ('createdBy', S, D(''), 'omit_empty'), ('centre', S, D(''), 'omit_empty'),
                 ('approval', R('Signatory'), OPT, 'omit_empty')])
record('CahierVt', [('kind', S, D('vt'), ('omit_eq', 'vt')), ('template', S, D('ig'), ('omit_eq', 'ig')),
                    ('state', S, REQ, 'always'), ('trashedAt', S, OPT, 'null', 'keep'), ('creator', S, REQ, 'always'),
                    ('creatorName', S, REQ, 'always'), ('responsible', S, OPT, 'null', 'keep'),
                    ('createdAt', S, REQ, 'always'), ('updatedAt', S, REQ, 'always'),
                    ('previousEdition', S, OPT, 'null'), ('header', R('Header'), REQ, 'always'),
                    ('references', L(R('ReferenceDoc')), REQ, 'always'),
                    ('aideMemoire', L(R('AideMemoire')), REQ, 'always'), ('generics', L(R('Fiche')), REQ, 'always'),
                    ('fiches', L(R('Fiche')), REQ, 'always'), ('reserves', L(R('Reserve')), REQ, 'always'),
                    ('signatures', MAP, D({}), 'omit_empty')])

PAYLOAD_KINDS = {'project': 'Project', 'sheet': 'Sheet', 'cahier_vt': 'CahierVt'}


def fields_of(name):
    return RECORDS[name][0]


def field_parts(field):
    name, typ, presence, write = field[:4]
    keep = len(field) > 4
    return name, typ, presence, write, keep


# ---------------------------------------------------------------- values
# gen(typ) gives (input, model): what goes into the JSON text, and what the
# record holds as python's json module would write it.

WORDS = ['Poste', 'câble', 'é', ' espace ', 'ligne\nB', 'guillemet "x"', 'barre \\', '', 'tab\tN', 'PK 12+300',
         'Réserve R3', '\u00a0insécable', 'emoji \U0001F680', 'ctrl \u0001']


def gen_uuid():
    u = uuidlib.UUID(int=random.getrandbits(128))
    form = random.randrange(5)
    text = [str(u), str(u).upper(), u.hex, '{' + str(u).upper() + '}', 'urn:uuid:' + str(u)][form]
    return text, str(u)


def gen(typ, depth=0):
    if typ == S:
        w = random.choice(WORDS)
        return w, w
    if typ == B:
        b = random.random() < 0.5
        return b, b
    if typ == U32:
        n = random.choice([0, 1, 39, 4294967295, random.randrange(1 << 32)])
        return n, n
    if typ == I64:
        n = random.choice([0, -1, 1, -(1 << 63), (1 << 63) - 1, random.randrange(-(1 << 40), 1 << 40)])
        return n, n
    if typ == UUID:
        return gen_uuid()
    if typ == JSON:
        v = random.choice([None, 7, -2, 1.5, 'x', [1, 'é'], {'b': [True], 'a': None}, {'z': {'y': 1, 'a': 2}}])
        return v, sort_keys(v)
    if typ == 'payload':
        kind = random.choice(list(PAYLOAD_KINDS))
        data_in, data_model = gen_record(PAYLOAD_KINDS[kind], depth + 1)
        items = [('kind', kind), ('data', data_in)]
        if random.random() < 0.5:
            items.reverse()
        if random.random() < 0.3:
            items.insert(random.randrange(3), ('version', {'ignored': [1, 2]}))
        return dict(items), {'kind': kind, 'data': data_model}
    kind = typ[0]
    if kind == 'list':
        count = 0 if depth > 2 else random.randrange(3)
        pairs = [gen(typ[1], depth + 1) for _ in range(count)]
        return [p[0] for p in pairs], [p[1] for p in pairs]
    if kind == 'map':
        count = 0 if depth > 2 else random.randrange(4)
        entries = {}
        for _ in range(count):
            key = random.choice(['a', 'B', 'é', 'z9', '10', '9', 'Zz', 'k'])
            entries[key] = gen(typ[1], depth + 1)
        inp = {k: v[0] for k, v in entries.items()}
        model = {k: entries[k][1] for k in sorted(entries, key=lambda k: k.encode())}
        return inp, model
    if kind == 'rec':
        return gen_record(typ[1], depth + 1)
    raise ValueError(typ)


def sort_keys(v):
    if isinstance(v, dict):
        return {k: sort_keys(v[k]) for k in sorted(v, key=lambda k: k.encode())}
    if isinstance(v, list):
        return [sort_keys(e) for e in v]
    return v


def written(name, values):
    """The model of a record as we write it, from its values by field name
    (absent optionals missing from `values`)."""
    out = {}
    for field in fields_of(name):
        fname, typ, presence, write, _ = field_parts(field)
        present = fname in values
        value = values.get(fname)
        if presence == OPT:
            if not present:
                if write == 'null':
                    out[fname] = None
                continue
            out[fname] = value
            continue
        if isinstance(presence, tuple) and not present:
            value = presence[1]
        if write == 'omit_empty' and (value in ('', [], {}) or (typ == B and value is False)):
            continue
        if isinstance(write, tuple) and value == write[1]:
            continue
        out[fname] = value
    return out


def gen_record(name, depth=0, full=None):
    """A valid record: (input object with shuffled members, model)."""
    inputs, values = {}, {}
    for field in fields_of(name):
        fname, typ, presence, write, _ = field_parts(field)
        include = presence == REQ or (full if full is not None else random.random() < 0.6)
        if not include:
            continue
        if presence == OPT and random.random() < 0.2:
            inputs[fname] = None  # null reads as absent
            continue
        inp, model = gen(typ, depth)
        inputs[fname] = inp
        values[fname] = model
    items = list(inputs.items())
    random.shuffle(items)
    return dict(items), written(name, values)


def array_form(name, obj_model):
    """The array form of a valid record given its model, as long as allowed,
    or cut after the last element that may not be left off."""
    fields = fields_of(name)
    out = []
    for field in fields:
        fname, typ, presence, write, keep = field_parts(field)
        if fname in obj_model:
            out.append(obj_model[fname])
        elif presence == OPT:
            out.append(None)
        else:
            out.append(presence[1])
    # the shortest array that may stand: trailing members left off while allowed
    shortest = len(out)
    while shortest > 0:
        fname, typ, presence, write, keep = field_parts(fields[shortest - 1])
        if presence == REQ or keep:
            break
        shortest -= 1
    return out, shortest


# ---------------------------------------------------------------- wrong values
def wrong_value(typ, presence):
    if typ == S:
        return 5
    if typ == B:
        return 'true'
    if typ in (U32,):
        return random.choice([-1, 4294967296, 1.0, '1'])
    if typ == I64:
        return random.choice([9223372036854775808, 1.5, '1'])
    if typ == UUID:
        return random.choice([7, '0f8fad5b-d9cb-469f-a165-7086772895', 'not-a-uuid'])
    if typ == JSON:
        return None
    if typ == 'payload':
        return {'kind': 'Sheet', 'data': {}}
    if typ[0] in ('list',):
        return {}
    if typ[0] == 'map':
        return [] if random.random() < 0.5 else {'k': 5} if typ[1] == S else {'k': 'x'}
    if typ[0] == 'rec':
        return 'x'
    raise ValueError(typ)


# ---------------------------------------------------------------- corpus
def dumps(obj):
    return json.dumps(obj, separators=(',', ':'), ensure_ascii=random.random() < 0.3)


def compact(obj):
    return json.dumps(obj, separators=(',', ':'), ensure_ascii=False)


class Dup(Exception):
    pass


def refuse_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise Dup()
    return dict(pairs)


cases = []  # (type, text, expectation) expectation: ('write', text) | ('refuse',) | ('dup', value_text or None)


def add(name, text, expectation):
    cases.append((name, text, expectation))


TOP = ['Operation', 'State', 'Receipt', 'Cursor', 'Page', 'Project', 'Company', 'ProjectRecord', 'Sheet',
       'FrozenVersion', 'CahierVt', 'Header', 'Party', 'Signatory', 'ReferenceDoc', 'AideMemoire', 'Reserve', 'Lift',
       'PhotoRef', 'Fiche', 'Section', 'FicheOperation', 'Record', 'Installation', 'Material']

for name in TOP:
    fields, unknown = RECORDS[name]
    for round_ in range(6):
        full = [True, False, None, None, None, None][round_]
        inp, model = gen_record(name, 0, full)
        add(name, dumps(inp), ('write', compact(model)))
        arr, shortest = array_form(name, model)
        add(name, dumps(arr), ('write', compact(model)))
        cut_model = written(name, {f[0]: v for f, v in zip(fields[:shortest], arr[:shortest])
                                   if not (f[2] == OPT and v is None)})
        add(name, dumps(arr[:shortest]), ('write', compact(cut_model)))
        if shortest > 0:
            add(name, dumps(arr[:shortest - 1]), ('refuse',))
        add(name, dumps(arr + [None]), ('refuse',))
    # each required member missing once
    inp, model = gen_record(name, 0, True)
    for field in fields:
        fname, typ, presence, write, _ = field_parts(field)
        if presence == REQ:
            add(name, dumps({k: v for k, v in inp.items() if k != fname}), ('refuse',))
    # each member of the wrong type once; null where null is no absence
    for field in fields:
        fname, typ, presence, write, _ = field_parts(field)
        if typ == JSON:
            continue
        broken = dict(inp)
        broken[fname] = wrong_value(typ, presence)
        add(name, dumps(broken), ('refuse',))
        if presence != OPT:
            broken[fname] = None
            add(name, dumps(broken), ('refuse',))
    # an unknown member, and one differing only in case
    for extra in ['extra', fields[0][0].capitalize() if fields[0][0] != fields[0][0].capitalize() else fields[0][0].upper()]:
        broken = dict(inp)
        broken[extra] = 1
        if unknown == 'skipped':
            add(name, dumps(broken), ('write', compact(model)))
        else:
            add(name, dumps(broken), ('refuse',))
    # a member given twice, written by hand: both copies equal, then the later one differing
    for field in fields[:4]:
        fname = field[0]
        if fname not in inp:
            continue
        body = dumps(inp)
        repeated = json.dumps(fname) + ':' + json.dumps(inp[fname], separators=(',', ':'))
        add(name, '{' + repeated + ',' + body[1:], ('dup', compact(model)))
    # not an object nor an array
    for scalar in ['5', 'null', '"x"', 'true']:
        add(name, scalar, ('refuse',))

# maps keep the later of a repeated key, as json.loads does
for name, member, base in [('Project', 'details', {'name': 'N', 'number': '1', 'status': 'active'}),
                           ('Sheet', 'inputs', {'title': 'T', 'result': None})]:
    body = json.dumps(base, separators=(',', ':'))[:-1]
    text = body + ',"' + member + '":{"k":"1","a":"x","k":"2"}}'
    add(name, text, ('write', None))

# the payload: both member orders, skipped members, the array form
for kind, rec in PAYLOAD_KINDS.items():
    for _ in range(4):
        data_in, data_model = gen_record(rec)
        expected = compact({'kind': kind, 'data': data_model})
        add('Payload', dumps({'kind': kind, 'data': data_in}), ('write', expected))
        add('Payload', dumps({'data': data_in, 'extra': [1], 'kind': kind}), ('write', expected))
        add('Payload', dumps([kind, data_in]), ('write', expected))
        add('Payload', dumps([kind]), ('refuse',))
        add('Payload', dumps([kind, data_in, 1]), ('refuse',))
        add('Payload', dumps({'kind': kind.capitalize(), 'data': data_in}), ('refuse',))
        add('Payload', dumps({'kind': kind}), ('refuse',))
        add('Payload', dumps({'data': data_in}), ('refuse',))
        body = dumps({'kind': kind, 'data': data_in})
        add('Payload', '{"kind":' + json.dumps(kind) + ',' + body[1:], ('dup', expected))

# ---------------------------------------------------------------- run
tool = sys.argv[1]
lines = '\n'.join(json.dumps([name, text]) for name, text, _ in cases) + '\n'
run = subprocess.run([tool], input=lines.encode(), capture_output=True, check=True)
answers = [json.loads(line) for line in run.stdout.decode().splitlines()]
assert len(answers) == len(cases), (len(answers), len(cases))

failures = 0
checked = {'write': 0, 'refuse': 0, 'dup': 0}


def fail(message):
    global failures
    failures += 1
    if failures <= 30:
        print(message)


rewrites = []
for (name, text, expectation), answer in zip(cases, answers):
    kind = expectation[0]
    checked[kind] += 1
    roads = [answer['text'], answer['value'], answer['content']]
    if kind == 'write':
        want = expectation[1]
        if want is None:  # the later of a repeated key, as json.loads keeps it
            model = json.loads(text)
            fields = {f[0]: f for f in fields_of(name)}
            values = {k: v for k, v in model.items()}
            want = compact(written(name, {k: sort_keys(v) if isinstance(v, dict) else v for k, v in values.items()}))
        for road, got in zip(['text', 'value', 'content'], roads):
            if got != want:
                fail(f'{name} {road}: {text}\n  want {want}\n  got  {got}')
        if not roads[0].startswith('error'):
            rewrites.append((name, roads[0]))
    elif kind == 'refuse':
        for road, got in zip(['text', 'value', 'content'], roads):
            if not got.startswith('error: '):
                fail(f'{name} {road}: accepted {text} as {got}')
    else:
        try:
            json.loads(text, object_pairs_hook=refuse_duplicates)
            fail(f'python accepted its own duplicate {text}')
        except Dup:
            pass
        for road, got in zip(['text', 'content'], [answer['text'], answer['content']]):
            if not got.startswith('error: duplicate field'):
                fail(f'{name} {road}: did not refuse the duplicate in {text}: {got}')
        if answer['value'] != expectation[1]:
            fail(f'{name} value: {text}\n  want {expectation[1]}\n  got  {answer["value"]}')

# what we wrote, read and written again, gives the same bytes
lines = '\n'.join(json.dumps([name, text]) for name, text in rewrites) + '\n'
run = subprocess.run([tool], input=lines.encode(), capture_output=True, check=True)
for (name, text), line in zip(rewrites, run.stdout.decode().splitlines()):
    checked['rewrite'] = checked.get('rewrite', 0) + 1
    if json.loads(line)['text'] != text:
        fail(f'{name}: a second write differs from {text}')

total = sum(checked.values())
print(f"{checked['write']} written, {checked.get('rewrite', 0)} written again, {checked['refuse']} refused, "
      f"{checked['dup']} duplicates")
print(f'{total - failures} passed, {failures} failed')
sys.exit(1 if failures else 0)
