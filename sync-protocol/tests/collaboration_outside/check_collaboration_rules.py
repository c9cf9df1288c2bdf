#!/usr/bin/env python3
"""Outside check of the expansion of acts and of reserve heads.

python3 keeps its own model of the two rules, written from their description:
the statements an activation implies (one per pointing of the snapshot whose
value or measure is not empty, fiche records in key order then installation
cells in key order, each named by the first 16 bytes of the SHA-256, from
hashlib, of the compact array [activation id, {fiche, installation,
operation}]; a capital R followed by digits, one leading "+" allowed, naming a
snapshot reserve's number becomes "R" with that reserve's id; the signature of
the record's visa; the definition digest of the target in the snapshot; no
statement whose id is already in the list being built), and the heads of a
reserve (its changes that no change of the same reserve names as a parent).

It builds random act graphs: activations over random snapshots (fiches sharing
ids, group fiches over generic fiches, reserve marks of every form, lifted
cells, signatures), statements whose ids collide with implied ones, repeated
acts, and reserve changes whose parents form chains, forks, cycles, self
references, repeats and ids naming no act. collaboration_tool expands each
list and answers the heads of each reserve id; both must match the model.
"""
import hashlib
import json
import random
import subprocess
import sys
import uuid as uuidlib

random.seed(61)


def compact(value):
    return json.dumps(value, separators=(',', ':'), ensure_ascii=False)


def new_uuid():
    return str(uuidlib.UUID(int=random.getrandbits(128)))


TEXTS = ['Poste', 'câble', 'guillemet "x"', 'barre \\', 'tab\tN', 'ctrl \u0001', 'emoji \U0001F680', 'R3']
VALUES = ['', '', 'C', 'NA', 'NC', 'R', 'R3', 'R+3', 'R03', 'R+03', 'r3', 'R-1', 'R+', 'R 3', ' R3', 'R3 ', 'R7',
          'R4294967295', 'R4294967296', 'R99999999999', 'R0', 'R00', 'RX']
VISAS = ['', 'JDU', 'MMA', 'PDU']
ACTOR = '7c9e6679-7425-40de-944b-e07fc1f90ae7'


def text():
    return random.choice(TEXTS)


def key():
    return random.choice(['op1', 'op2', 'op3', 'g1', 'g2', 'é', 'Z', 'a', 'op10'])


def record():
    r = {'value': random.choice(VALUES), 'name': random.choice(['', 'DUPONT']), 'date': random.choice(['', '2024-03-05']),
         'visa': random.choice(VISAS)}
    if random.random() < 0.3:
        r['measure'] = random.choice(['', '12,4 V'])
    if random.random() < 0.5:
        r['signedBy'] = ACTOR
        r['signedName'] = 'Jean DUPONT'
        r['signedAt'] = '2024-03-05T10:12:00Z'
    if random.random() < 0.2:
        r['liftedReserve'] = random.choice([3, 7])
    return r


def operation(op_id):
    return {'id': op_id, 'label': text(), 'value': random.random() < 0.5, 'applicable': random.random() < 0.7,
            'tolerance': text(), 'added': random.random() < 0.2}


def fiche(kind, fiche_id):
    return {'id': fiche_id, 'kind': kind, 'template': random.choice([0, 7, 100]), 'templateTitle': text(),
            'identification': text(), 'genericId': None,
            'sections': [{'title': 'S', 'operations': [operation(o) for o in random.sample(
                ['op1', 'op2', 'op3', 'g1', 'g2', 'é'], random.randrange(4))]} for _ in range(random.randrange(1, 3))],
            'records': {}, 'installations': [], 'material': [], 'materialKind': '', 'observations': '',
            'controlsCompany': False, 'controlsMoe': False, 'plannedDate': '', 'doneDate': ''}


def snapshot():
    generics = [fiche('generic', g) for g in random.sample(['G1', 'G2'], random.randrange(3))]
    fiches = []
    for _ in range(random.randrange(1, 5)):
        kind = random.choice(['unit', 'unit', 'group', 'releve'])
        f = fiche(kind, random.choice(['F1', 'F2', 'F3', 'F10', 'Fé']))
        if kind == 'group':
            f['genericId'] = random.choice(['G1', 'G2', 'G9'])
            for _ in range(random.randrange(1, 4)):
                row = {'id': random.choice(['I1', 'I2', 'I3']), 'label': text(), 'cells': {},
                       'name': random.choice(['', 'DURAND']), 'date': random.choice(['', '2024-04-02']),
                       'visa': random.choice(VISAS)}
                for _ in range(random.randrange(4)):
                    row['cells'][key()] = random.choice(VALUES)
                if random.random() < 0.5:
                    row['signedBy'] = ACTOR
                    row['signedName'] = 'Paul DURAND'
                    row['signedAt'] = '2024-04-02T08:00:00Z'
                if random.random() < 0.4 and row['cells']:
                    row['lifted'] = {random.choice(list(row['cells'])): random.choice([3, 7])}
                f['installations'].append(row)
        else:
            for _ in range(random.randrange(4)):
                f['records'][key()] = record()
        fiches.append(f)
    reserves = []
    for _ in range(random.randrange(4)):
        reserves.append({'id': random.choice(['ra', 'rb', 'rc', 'rd']), 'number': random.choice([0, 3, 3, 7, 4294967295]),
                         'identification': 'Réserve', 'observations': '', 'lift': None})
    signatures = {v: 'data:image/png;base64,' + v for v in VISAS[1:] if random.random() < 0.5}
    notebook = {'state': 'execution', 'trashedAt': None, 'creator': ACTOR, 'creatorName': 'Jean', 'responsible': None,
                'createdAt': '2024-03-01T08:00:00Z', 'updatedAt': '2024-03-01T08:00:00Z', 'previousEdition': None,
                'header': {'title': 'T', 'number': '12', 'indice': '', 'editionDate': '', 'establishmentId': None,
                           'establishment': '', 'logoHash': None, 'uo': '', 'chantier': '', 'line': '', 'location': '',
                           'centre': '', 'perimeter': '', 'externalControl': False,
                           'preparation': {'name': '', 'function': '', 'date': '', 'visa': ''},
                           'responsible': {'name': '', 'function': '', 'date': '', 'visa': ''}, 'moe': None},
                'references': [], 'aideMemoire': [], 'generics': generics, 'fiches': fiches, 'reserves': reserves}
    if signatures:
        notebook['signatures'] = signatures
    return notebook


def first(items, name, value):
    return next((item for item in items if item[name] == value), None)


def definition(notebook, target):
    """The digest of the target's operation in the notebook, or None."""
    f = first(notebook['fiches'], 'id', target['fiche'])
    if f is None:
        return None
    if f['kind'] == 'group':
        row = first(f['installations'], 'id', target['installation'])
        generic = first(notebook['generics'], 'id', f['genericId']) if f['genericId'] else None
        if row is None or generic is None:
            return None
        sections, label = generic['sections'], row['label']
    elif f['kind'] == 'unit' and target['installation'] == '':
        sections, label = f['sections'], None
    else:
        return None
    for section in sections:
        op = first(section['operations'], 'id', target['operation'])
        if op is not None:
            return hashlib.sha256(compact([f['id'], f['identification'], f['template'], label, op]).encode()).hexdigest()
    return None


def implied_id(activation, target):
    digest = hashlib.sha256(compact([activation, target]).encode('utf-8')).digest()
    return str(uuidlib.UUID(bytes=digest[:16]))


def reserve_mark(value):
    if len(value) < 2 or value[0] != 'R':
        return None
    digits = value[1:]
    if digits.startswith('+'):
        digits = digits[1:]
    if not digits or not all('0' <= c <= '9' for c in digits):
        return None
    number = int(digits)
    return number if number <= 4294967295 else None


def full_record(r):
    out = {'value': r['value'], 'name': r['name'], 'date': r['date'], 'visa': r['visa'],
           'measure': r.get('measure', ''), 'signedBy': r.get('signedBy', ''), 'signedName': r.get('signedName', ''),
           'signedAt': r.get('signedAt', ''), 'liftedReserve': r.get('liftedReserve')}
    return out


def expand(acts):
    """The model of the expansion: copies, then the implied statements."""
    out = list(acts)
    known = {a['event']['id'] for a in acts}
    for act in acts:
        if act['event']['action']['type'] != 'start':
            continue
        snap = act['event']['action']['data']['snapshot']
        pointings = []
        for f in snap['fiches']:
            for k in sorted(f['records'], key=lambda s: s.encode()):
                pointings.append(({'fiche': f['id'], 'installation': '', 'operation': k}, full_record(f['records'][k]),
                                  False))
            for row in f['installations']:
                for k in sorted(row['cells'], key=lambda s: s.encode()):
                    pointings.append(({'fiche': f['id'], 'installation': row['id'], 'operation': k},
                                      {'value': row['cells'][k], 'name': row['name'], 'date': row['date'],
                                       'visa': row['visa'], 'measure': '', 'signedBy': row.get('signedBy', ''),
                                       'signedName': row.get('signedName', ''), 'signedAt': row.get('signedAt', ''),
                                       'liftedReserve': row.get('lifted', {}).get(k)}, True))
        for target, rec, inherited in pointings:
            if rec['value'] == '' and rec['measure'] == '':
                continue
            sid = implied_id(act['event']['id'], target)
            if sid in known:
                continue
            known.add(sid)
            reserve_id = None
            mark = reserve_mark(rec['value'])
            if mark is not None:
                reserve = first(snap['reserves'], 'number', mark)
                if reserve is not None:
                    reserve_id = reserve['id']
                    rec = dict(rec, value='R')
            statement = {'target': target, 'definition': definition(snap, target) or '', 'record': rec,
                         'signature': snap.get('signatures', {}).get(rec['visa']), 'reserveId': reserve_id,
                         'supersedes': [], 'inheritedColumnSignature': inherited}
            event = dict(act['event'], id=sid, action={'type': 'statement', 'data': statement})
            out.append({'event': event, 'receivedAt': act['receivedAt'], 'late': False})
    return out


def heads(acts, reserve_id):
    changes = [a for a in acts if a['event']['action']['type'] == 'reserve_change'
               and a['event']['action']['data']['reserve']['id'] == reserve_id]
    parents = {p for a in changes for p in a['event']['action']['data']['parents']}
    return [a['event']['id'] for a in changes if a['event']['id'] not in parents]


def normal(act):
    """An act as our writer writes it, read back with the defaults filled in."""
    act = json.loads(json.dumps(act))
    act.pop('reserveNumber', None)
    action = act['event']['action']
    if action['type'] == 'statement':
        action['data']['record'] = full_record(action['data']['record'])
    return act


def reserve_change(act_id, reserve_id, parents):
    return {'event': {'id': act_id, 'cahierId': CAHIER, 'actor': ACTOR, 'actorName': 'Jean', 'at': AT,
                      'action': {'type': 'reserve_change',
                                 'data': {'reserve': {'id': reserve_id, 'number': 1, 'identification': 'R',
                                                      'observations': '', 'lift': None},
                                          'parents': parents, 'deleted': random.random() < 0.2, 'reason': ''}}},
            'receivedAt': '', 'late': random.random() < 0.2}


CAHIER = '0f8fad5b-d9cb-469f-a165-70867728950e'
AT = '2024-03-05T10:12:00Z'


def act_graph():
    acts = []
    ids = []
    for _ in range(random.randrange(1, 40)):
        roll = random.random()
        act_id = new_uuid()
        if roll < 0.15:
            act = {'event': {'id': act_id, 'cahierId': CAHIER, 'actor': ACTOR, 'actorName': 'Jean', 'at': AT,
                             'action': {'type': 'start', 'data': {'snapshot': snapshot()}}},
                   'receivedAt': random.choice(['', '2024-03-05T10:12:01Z']), 'late': random.random() < 0.2}
        elif roll < 0.25 and any(a['event']['action']['type'] == 'start' for a in acts):
            start = random.choice([a for a in acts if a['event']['action']['type'] == 'start'])
            f = random.choice(start['event']['action']['data']['snapshot']['fiches'])
            target = {'fiche': f['id'], 'installation': random.choice([''] + [r['id'] for r in f['installations']]),
                      'operation': key()}
            act = {'event': {'id': implied_id(start['event']['id'], target), 'cahierId': CAHIER, 'actor': ACTOR,
                             'actorName': 'Jean', 'at': AT,
                             'action': {'type': 'withdraw', 'data': {'statement': new_uuid(), 'reason': 'x'}}},
                   'receivedAt': '', 'late': False}
        elif roll < 0.3 and acts:
            act = random.choice(acts)  # the same act again
        else:
            reserve_id = random.choice(['ra', 'rb', 'rc', 'rd', 'Réserve'])
            choice = random.random()
            if choice < 0.4 and ids:
                parents = random.sample(ids, min(len(ids), random.randrange(3)))
            elif choice < 0.6:
                parents = [new_uuid()]  # no such act
            elif choice < 0.7:
                parents = [act_id]  # itself
            elif choice < 0.8 and ids:
                parents = [random.choice(ids)] * 2
            else:
                parents = []
            act = reserve_change(act_id, reserve_id, parents)
            if random.random() < 0.15 and ids:  # a cycle: an earlier change names this one
                earlier = random.choice([a for a in acts if a['event']['action']['type'] == 'reserve_change'] or [act])
                earlier['event']['action']['data']['parents'].append(act_id)
        acts.append(act)
        ids.append(act['event']['id'])
    return acts


graphs = [act_graph() for _ in range(400)]
reserve_ids = ['ra', 'rb', 'rc', 'rd', 'Réserve', 'absent']
lines = ''.join(compact(['rules', [compact(a) for a in acts], reserve_ids]) + '\n' for acts in graphs)
run = subprocess.run([sys.argv[1]], input=lines.encode(), capture_output=True)
if run.returncode != 0:
    print(run.stderr.decode())
    sys.exit(1)
answers = [json.loads(line) for line in run.stdout.decode().splitlines()]

failures = 0
counts = {'implied': 0, 'heads': 0, 'forks': 0, 'marks': 0, 'suppressed': 0}
for acts, answer in zip(graphs, answers):
    # The copies by id (our writer spells a snapshot in its own canonical form), the implied statements whole.
    want = [a['event']['id'] for a in acts] + [normal(a) for a in expand(acts)[len(acts):]]
    got = [json.loads(a) for a in answer['expanded']]
    got = [a['event']['id'] for a in got[:len(acts)]] + [normal(a) for a in got[len(acts):]]
    counts['implied'] += len(want) - len(acts)
    counts['marks'] += sum(1 for a in want[len(acts):] if a['event']['action']['data']['reserveId'])
    if want != got:
        failures += 1
        for i, (w, g) in enumerate(zip(want, got)):
            if w != g:
                print(f'act {i} differs:\n  want {compact(w)[:600]}\n  got  {compact(g)[:600]}')
                break
        else:
            print(f'{len(want)} acts wanted, {len(got)} answered')
    for reserve_id, got_heads in zip(reserve_ids, answer['heads']):
        want_heads = heads(acts, reserve_id)
        counts['heads'] += 1
        counts['forks'] += len(want_heads) > 1
        if want_heads != got_heads:
            failures += 1
            print(f'heads of {reserve_id}: want {want_heads}, got {got_heads}')
print(f"{len(graphs)} act graphs: {counts['implied']} implied statements ({counts['marks']} with a reserve), "
      f"{counts['heads']} head lists ({counts['forks']} forks)")
print(f'{failures} failed')
sys.exit(1 if failures else 0)
