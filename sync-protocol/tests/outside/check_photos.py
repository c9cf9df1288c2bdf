#!/usr/bin/python3
"""Outside check of the reserve photo record.

python3 makes real PNG and JPEG pictures with PIL, has photo_tool build the
record of each file, and checks the record from outside: its digest against
sha256sum of the file, its data against python's strict base64 decoder and
canonical re-encoding, its name against the 120-character and 200-byte
bounds. It then alters the data (padding, line breaks, unused bits, alphabet)
and the type, and checks that the tool's validity and decoding agree with
what python computes.
"""
import base64
import binascii
import io
import json
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image

tool = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(requests):
    text = ''.join(json.dumps(r) + '\n' for r in requests)
    out = subprocess.run([tool], input=text.encode(), capture_output=True, check=True).stdout.decode()
    return out.splitlines()


def picture(kind, size, seed):
    rng = random.Random(seed)
    image = Image.new('RGB', size)
    image.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(size[0] * size[1])])
    out = io.BytesIO()
    image.save(out, format=kind, quality=90) if kind == 'JPEG' else image.save(out, format=kind)
    return out.getvalue()


def strict_decode(text):
    """python's strict decoder, accepting only what it re-encodes the same."""
    try:
        raw = base64.b64decode(text.encode('ascii'), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    return raw if base64.b64encode(raw).decode() == text else None


def sha256sum(path):
    out = subprocess.run(['sha256sum', path], capture_output=True, check=True).stdout.decode()
    return out.split()[0]


names = ['photo.jpg', 'é' * 130, '€' * 67, '😀' * 70, 'a' * 150, 'Réserve n°12 — armoire « A » ' * 6]
with tempfile.TemporaryDirectory() as folder:
    files = []
    for i, (kind, size) in enumerate([('PNG', (1, 1)), ('PNG', (40, 30)), ('JPEG', (1, 1)), ('JPEG', (64, 48)),
                                      ('PNG', (400, 400)), ('JPEG', (800, 600))]):
        path = os.path.join(folder, f'p{i}.{kind.lower()}')
        with open(path, 'wb') as f:
            f.write(picture(kind, size, i))
        files.append((path, 'image/' + kind.lower()))

    requests = []
    for (path, mime), name in zip(files, names):
        requests.append(['make', 'res3', name, mime, path])
    made = [json.loads(line) for line in run(requests)]

    checks = []
    expected = []
    for (path, mime), name, record in zip(files, names, made):
        with open(path, 'rb') as f:
            raw = f.read()
        check(record['sha256'] == sha256sum(path), f'{path}: digest differs from sha256sum')
        check(strict_decode(record['data']) == raw, f'{path}: data is not the canonical base64 of the file')
        kept = record['name']
        check(name.startswith(kept) and len(kept) <= 120 and len(kept.encode()) <= 200,
              f'{name!r}: kept {kept!r}')
        longest = ''
        for c in name[:120]:
            if len((longest + c).encode()) > 200:
                break
            longest += c
        check(kept == longest, f'{name!r}: kept {kept!r}, not the longest prefix within bounds')
        fits = len(raw) <= 614400
        checks.append(record)
        expected.append((fits, raw))

        other = 'image/png' if mime == 'image/jpeg' else 'image/jpeg'
        for changed_mime in [other, mime.upper(), 'image/webp']:
            checks.append(dict(record, mime=changed_mime))
            expected.append((False, raw))

        data = record['data']
        variants = [data.rstrip('='), base64.encodebytes(raw).decode(), data.replace('+', '-').replace('/', '_'),
                    ' ' + data, data + '====']
        if data.endswith('='):
            last = data.rstrip('=')[-1]
            alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
            bumped = alphabet[alphabet.index(last) | 1]
            variants.append(data.rstrip('=')[:-1] + bumped + '=' * (len(data) - len(data.rstrip('='))))
        for variant in variants:
            decoded = strict_decode(variant)
            checks.append(dict(record, data=variant))
            expected.append((decoded == raw and fits, decoded))

    answers = [json.loads(line) for line in run([['check', json.dumps(r, ensure_ascii=False)] for r in checks])]
    for record, (valid, raw), answer in zip(checks, expected, answers):
        what = f"{record['mime']} {record['data'][:12]!r}...{record['data'][-6:]!r}"
        check(answer['valid'] == valid, f'{what}: valid {answer["valid"]}, expected {valid}')
        want = None if raw is None else raw.hex()
        check(answer['bytes'] == want, f'{what}: decoding differs from python\'s strict decoder')

for failure in failures:
    print('FAIL', failure)
print(f'{len(checks)} records judged, {len(failures)} failures')
sys.exit(1 if failures else 0)
