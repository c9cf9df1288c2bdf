#!/usr/bin/python3
"""The PDF acceptance check against fixtures made here, at test time.

qpdf writes the fixtures from one seed page: page counts of 1, 3, 10,000 and
10,001 and none, linearised and object-stream files, and encryption with
40-bit RC4 (the old version 1, revision 2 dictionary), 128-bit RC4 and 256-bit
AES, each with an empty open password or with one. Byte edits of the 40-bit
dictionary (with the cross-reference table rewritten so that every offset
stays right) and damaged files follow. pdfinfo (poppler, a reader of its own)
confirms what each fixture is before the tool judges it; the tool must then
answer the page count or the refusal's message.

usage: check_pdfs.py <reference_protocol_tool> <qpdf> <pdfinfo>
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing"))
from pdf_fixtures import one_page_pdf  # noqa: E402

PASSWORD_REFUSAL = "PDF protégé par un mot de passe de lecture : fournissez une copie accessible autorisée."
DAMAGED = "PDF corrompu ou protégé : import refusé."
NOT_PDF = "Ce fichier n’est pas un PDF."
PAGES = "Nombre de pages PDF invalide."
AMBIGUOUS = "Protection PDF ambiguë."

tool, qpdf, pdfinfo = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="pdf-fixtures-")


def path(name):
    return os.path.join(work, name + ".pdf")


def seed():
    """The shared hand-made page."""
    with open(path("seed"), "wb") as f:
        f.write(one_page_pdf())
    return path("seed")


def run_qpdf(*args):
    result = subprocess.run([qpdf, *args], capture_output=True)
    if result.returncode not in (0, 3):  # 3: written with warnings
        raise SystemExit("qpdf %s failed: %s" % (" ".join(args), result.stderr.decode()))


def made(name, *args):
    """A fixture written by qpdf from the seed: `args` come before the output."""
    run_qpdf(*args, path(name))
    with open(path(name), "rb") as f:
        return f.read()


def pages_of_seed(count):
    return ["--empty", "--pages", seed_path, ",".join(["1"] * count), "--"]


def fix_xref(data):
    """The cross-reference table and startxref recomputed after an edit of a
    file written by qpdf with a classic table."""
    head = data[: data.rindex(b"\nxref\n") + 1]
    offsets = {int(m.group(1)): m.start(1) for m in re.finditer(rb"(?m)^(\d+) 0 obj\b", head)}
    size = max(offsets) + 1
    tail = data[data.rindex(b"\nxref\n"):]
    trailer = tail[tail.index(b"trailer"): tail.index(b"startxref")]
    table = b"xref\n0 %d\n0000000000 65535 f \n" % size + b"".join(
        b"%010d 00000 n \n" % offsets[i] if i in offsets else b"0000000000 00000 f \n" for i in range(1, size))
    return head + table + trailer + b"startxref\n%d\n%%%%EOF\n" % len(head)


def encryption_dictionary(data):
    match = re.search(rb"(?s)(\d+) 0 obj\n(<< /Filter /Standard .*?>>)\nendobj", data)
    return int(match.group(1)), match.group(2)


def edited(source, old, new):
    assert source.count(old) == 1, old
    return fix_xref(source.replace(old, new))


def in_object_stream(source):
    """The 40-bit dictionary moved into an object stream, with a
    cross-reference stream (which type-2 entries need)."""
    _, dictionary = encryption_dictionary(source)
    ident = re.search(rb"/ID \[(<[0-9a-f]+><[0-9a-f]+>)\]", source).group(1)
    out = bytearray(b"%PDF-1.5\n")
    offsets = {}

    def put(number, body):
        offsets[number] = len(out)
        out.extend(b"%d 0 obj\n%s\nendobj\n" % (number, body))

    put(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    put(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    put(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>")
    content = b"4 0 " + dictionary
    put(5, b"<< /Type /ObjStm /N 1 /First 4 /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    xref = len(out)
    rows = [(0, 0, 65535), (1, offsets[1], 0), (1, offsets[2], 0), (1, offsets[3], 0), (2, 5, 0),
            (1, offsets[5], 0), (1, xref, 0)]
    stream = b"".join(struct.pack(">BIH", *row) for row in rows)
    out.extend(b"6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Encrypt 4 0 R /ID [%s] /Length %d >>\n"
               b"stream\n%s\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % (ident, len(stream), stream, xref))
    return bytes(out)


def without_endobj(source, number):
    """The encryption dictionary's object left without its "endobj"."""
    at = source.index(b"endobj", source.index(b"%d 0 obj" % number))
    return source[:at] + b"enddict" + source[at + 6:]


seed_path = seed()
one = made("one", *pages_of_seed(1))
one_path = path("one")
rc4_40 = made("rc4-40", "--allow-weak-crypto", "--encrypt", "", "owner", "40", "--", one_path)
rc4_40_open = made("rc4-40-open", "--allow-weak-crypto", "--encrypt", "secret", "owner", "40", "--", one_path)
number, dictionary = encryption_dictionary(rc4_40)
assert b"/Length 40 " in dictionary and b"/R 2 " in dictionary and b"/V 1 " in dictionary, dictionary

# name: (bytes, what pdfinfo must print (regular expressions), the tool's answer, pdfinfo's password)
fixtures = {
    "one page": (one, [r"Pages:\s+1\n", r"Encrypted:\s+no"], "1", None),
    "three pages, linearised": (made("linearised", "--linearize", *pages_of_seed(3)),
                                [r"Pages:\s+3\n", r"Optimized:\s+yes"], "3", None),
    "three pages in object streams": (made("object-streams", "--object-streams=generate", *pages_of_seed(3)),
                                      [r"Pages:\s+3\n", r"PDF version:\s+1\.5"], "3", None),
    "10,000 pages": (made("ten-thousand", *pages_of_seed(10000)), [r"Pages:\s+10000\n"], "10000", None),
    "10,001 pages": (made("ten-thousand-one", *pages_of_seed(10001)), [r"Pages:\s+10001\n"], PAGES, None),
    "no page": (made("no-page", "--empty"), [r"Invalid page count 0"], PAGES, None),
    "AES-256, owner password only": (made("aes-256", "--encrypt", "", "owner", "256", "--", one_path),
                                     [r"Encrypted:\s+yes .*algorithm:AES-256", r"Pages:\s+1\n"], "1", None),
    "AES-256, open password": (made("aes-256-open", "--encrypt", "secret", "owner", "256", "--", one_path),
                               [r"Incorrect password"], PASSWORD_REFUSAL, None),
    "AES-256, open password, opened by pdfinfo": (path("aes-256-open"), [r"Encrypted:\s+yes .*AES-256"],
                                                  PASSWORD_REFUSAL, "secret"),
    "RC4-128, owner password only": (made("rc4-128", "--allow-weak-crypto", "--encrypt", "", "owner", "128",
                                          "--use-aes=n", "--", one_path),
                                     [r"Encrypted:\s+yes .*algorithm:RC4", r"Pages:\s+1\n"], "1", None),
    "RC4-40, owner password only": (rc4_40, [r"Encrypted:\s+yes .*algorithm:RC4", r"Pages:\s+1\n"], "1", None),
    "RC4-40, open password": (rc4_40_open, [r"Incorrect password"], PASSWORD_REFUSAL, None),
    "RC4-40, open password, opened by pdfinfo": (path("rc4-40-open"), [r"Encrypted:\s+yes .*RC4"],
                                                 PASSWORD_REFUSAL, "secret"),
    # The 40-bit dictionary as other writers spell it.
    "RC4-40, Length on its own line": (edited(rc4_40, b"/Length 40", b"/Length\r\n40"),
                                       [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], "1", None),
    "RC4-40, Length without Length": (edited(rc4_40, b"/Length 40 ", b""),
                                      [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], "1", None),
    "RC4-40, Length 128 in version 1": (edited(rc4_40, b"/Length 40", b"/Length 128"),
                                        [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], "1", None),
    "RC4-40, Length +40": (edited(rc4_40, b"/Length 40", b"/Length +40"),
                           [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], AMBIGUOUS, None),
    "RC4-40, Length 040": (edited(rc4_40, b"/Length 40", b"/Length 040"),
                           [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], AMBIGUOUS, None),
    "RC4-40, Length 40 again in a nested dictionary": (
        edited(rc4_40, b"/Length 40", b"/Length 40 /CvNote << /Length 40 >>"),
        [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], AMBIGUOUS, None),
    "RC4-40, Length 40 again in a comment": (edited(rc4_40, b"/Length 40", b"/Length 40 %/Length 40\n"),
                                             [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], AMBIGUOUS, None),
    "RC4-40, open password, Length +40": (edited(rc4_40_open, b"/Length 40", b"/Length +40"),
                                          [r"Incorrect password"], AMBIGUOUS, None),
    "RC4-40 dictionary in an object stream": (in_object_stream(rc4_40),
                                              [r"Encrypted:\s+yes .*RC4", r"PDF version:\s+1\.5"],
                                              "Dictionnaire de protection PDF non pris en charge.", None),
    "RC4-40 dictionary without endobj": (without_endobj(rc4_40, number), [r"Encrypted:\s+yes .*RC4"],
                                         "PDF tronqué.", None),
    "RC4-40 dictionary direct in the trailer": (
        rc4_40.replace(b"/Encrypt %d 0 R" % number, b"/Encrypt " + dictionary),
        [r"Encrypted:\s+yes .*RC4", r"Pages:\s+1\n"], "1", None),
    "Encrypt naming a missing object": (rc4_40.replace(b"/Encrypt %d 0 R" % number, b"/Encrypt 99 0 R"),
                                        [r"xref num 99 not found", r"Encrypted:\s+no"],
                                        "Protection PDF invalide.", None),
    # qpdf itself refuses to load a file whose Encrypt names no dictionary.
    "Encrypt naming an array": (edited(rc4_40, dictionary, b"[ 1 2 ]"), [r"Encrypted:\s+no", r"Pages:\s+1\n"],
                                DAMAGED, None),
    # Damage: what the reader repairs passes, what it cannot read is refused.
    "cross-reference offset wrong, repaired": (re.sub(rb"startxref\n\d+", b"startxref\n5", one),
                                               [r"Pages:\s+1\n"], "1", None),
    "first half only": (one[: len(one) // 2], [r"Couldn't find trailer dictionary"], DAMAGED, None),
    "a header then noise": (b"%PDF-1.7\n" + bytes(range(256)) * 4, [r"Couldn't find trailer dictionary"],
                            DAMAGED, None),
    # Bytes before the header: pdfinfo looks further and reads the page; we do not.
    "byte order mark first": (b"\xef\xbb\xbf" + one, [r"Pages:\s+1\n"], NOT_PDF, None),
    "white space first": (b" " + one, [r"Pages:\s+1\n"], NOT_PDF, None),
}

failures = []
for name, (data, described, answer, password) in fixtures.items():
    if isinstance(data, str):  # an earlier fixture's file, opened with its password
        with open(data, "rb") as f:
            data = f.read()
    fixture_path = os.path.join(work, "fixture.pdf")
    with open(fixture_path, "wb") as f:
        f.write(data)
    info = subprocess.run([pdfinfo, *(["-upw", password] if password else []), fixture_path],
                          capture_output=True, text=True)
    shown = info.stdout + info.stderr
    for pattern in described:
        if not re.search(pattern, shown):
            failures.append("%s: pdfinfo does not show /%s/:\n%s" % (name, pattern, shown))
    result = subprocess.run([tool, "pdf"], input=data, capture_output=True)
    got = result.stdout.decode()
    if got != answer or (result.returncode == 0) != answer.isdigit():
        failures.append("%s: answered %r (status %d), expected %r" % (name, got, result.returncode, answer))

for data, answer in [(b"", NOT_PDF), (b"%PDF", NOT_PDF), (b"%PDF-", DAMAGED), (b"%pdf-1.4\n", NOT_PDF)]:
    got = subprocess.run([tool, "pdf"], input=data, capture_output=True).stdout.decode()
    if got != answer:
        failures.append("%r: answered %r, expected %r" % (data, got, answer))

shutil.rmtree(work)
for failure in failures:
    print(failure)
print("%d fixtures, %d failures" % (len(fixtures) + 4, len(failures)))
sys.exit(1 if failures else 0)
