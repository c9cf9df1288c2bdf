#!/usr/bin/python3
"""PNG files made here with zlib and struct, imported by the program.

Usage: check_logos.py CORE_TESTS

Writes the fixtures into a folder, runs LogoFixturesOutside.* of CORE_TESTS
on it (each file imported with import_company_logo) and compares each
answer: the SHA-256 of an accepted file (and the stored copy under
data/company-logos holds the same bytes), the refusal of the others.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CORE_TESTS = sys.argv[1]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colour_type=0, depth=8, channels=1):
    row = b"\0" + bytes((width * channels * depth + 7) // 8)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height, 9)) +
            chunk(b"IEND", b""))


whole = png(2048, 2048)
FIXTURES = {
    "accepted-2048.png": (whole, None),
    "wide-2049.png": (png(2049, 16), "Le logo doit mesurer au maximum 2048 × 2048 pixels."),
    "high-2049.png": (png(16, 2049), "Le logo doit mesurer au maximum 2048 × 2048 pixels."),
    "truncated.png": (png(512, 512, 2, 8, 3)[:-60], "Le fichier PNG est endommagé."),
    # 2048 × 2048 RGBA with 16-bit components: 33,554,432 bytes once decoded.
    "bomb.png": (png(2048, 2048, 6, 16, 4), "Image trop grande."),
    "renamed-gif.png": (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00;", "Choisissez une image PNG valide."),
}

failures = []
with tempfile.TemporaryDirectory() as folder:
    for name, (data, _) in FIXTURES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    run = subprocess.run([CORE_TESTS, "--gtest_filter=LogoFixturesOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_LOGO_FIXTURES_DIR=folder))
    if run.returncode != 0:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "results.txt"), encoding="utf-8") as results:
        answers = dict(line.rstrip("\n").split("|", 1) for line in results if line.strip())
    for name, (data, refusal) in FIXTURES.items():
        answer = answers.get(name)
        if refusal is None:
            digest = hashlib.sha256(data).hexdigest()
            stored = os.path.join(folder, "data", "company-logos", digest + ".png")
            if answer != digest:
                failures.append("%s: %r, expected the hash %s" % (name, answer, digest))
            elif not os.path.exists(stored) or open(stored, "rb").read() != data:
                failures.append("%s: stored copy missing or different" % name)
        elif answer != refusal:
            failures.append("%s: %r, expected %r" % (name, answer, refusal))
    stored = os.listdir(os.path.join(folder, "data", "company-logos"))
    if len(stored) != 1:
        failures.append("company-logos holds %s" % stored)

if failures:
    sys.exit("\n".join(failures))
print("logos: %d fixtures answered as expected" % len(FIXTURES))
