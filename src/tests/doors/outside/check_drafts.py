#!/usr/bin/python3
"""E-mail drafts and a folder export of the sheet files, read from outside.

Usage: check_drafts.py CORE_TESTS QPDF

Writes a small PDF as input.pdf, runs CORE_TESTS (SheetFilesOutside.*), which
sends it in an anomaly sheet's draft, in a batch with three padded copies of
10 MiB and in a maintenance folder export; python3's email package then parses
every draft (To, decoded subject, body, attachment names, sha256 of the
attachments against what was sent), and hashlib reads the exported files back
and qpdf --check the unpadded one.
"""
import email
import email.policy
import hashlib
import json
import os
import subprocess
import sys
import tempfile

CORE_TESTS, QPDF = sys.argv[1], sys.argv[2]
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def minimal_pdf():
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def sha(data):
    return hashlib.sha256(data).hexdigest()


def parse(path):
    with open(path, "rb") as draft:
        raw = draft.read()
    expect(b"\n" not in raw.replace(b"\r\n", b""), path + ": a bare line feed")
    return email.message_from_bytes(raw, policy=email.policy.default)


def attachments(message):
    return [(part.get_filename(), sha(part.get_content())) for part in message.iter_attachments()]


with tempfile.TemporaryDirectory() as folder:
    pdf = minimal_pdf()
    with open(os.path.join(folder, "input.pdf"), "wb") as written:
        written.write(pdf)
    run = subprocess.run([CORE_TESTS, "--gtest_filter=SheetFilesOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_SHEET_FILES_OUTSIDE_DIR=folder))
    if run.returncode != 0:
        print(run.stdout[-4000:], run.stderr[-4000:])
        sys.exit(1)
    with open(os.path.join(folder, "manifest.json")) as manifest_file:
        manifest = json.load(manifest_file)
    big = pdf + b" " * (10 * 1048576 - len(pdf))

    draft = parse(manifest["draft"])
    expect(draft["X-Unsent"] == "1", "draft: X-Unsent")
    expect(draft["To"] == "moe@exemple.fr, Études <etudes@exemple.fr>", "draft To: " + str(draft["To"]))
    expect(str(draft["Subject"]) == "FA VT n°12 – 4471 – SEI 13 – Rack – Signal éteint",
           "draft Subject: " + str(draft["Subject"]))
    body = draft.get_body(("plain",)).get_content()
    expect(body.startswith("Bonjour,\n\nVeuillez trouver ci-joint la fiche d’anomalie VT n°12 du chantier Chantier (4471)."),
           "draft body: " + body[:120])
    expect(body.endswith("Cordialement,\nAnne MARTIN\nRVT\n"), "draft signature: " + body[-60:])
    expect(attachments(draft) == [("FA VT n°12_é.pdf", sha(pdf))], "draft attachment: " + str(attachments(draft)))

    batch = manifest["batch"]
    expect(len(batch) == 3, "batch: %d messages" % len(batch))
    for k, path in enumerate(batch, 1):
        message = parse(path)
        expect(str(message["Subject"]) == "Envoi des FA (envoi %d/3)" % k, "batch Subject: " + str(message["Subject"]))
        expect(message.get_body(("plain",)).get_content() == "Bonjour,\nci-joint.\n", "batch body %d" % k)
        names = [name for name, _ in attachments(message)]
        expect(attachments(message)[0] == ("Bordereau.pdf", sha(pdf)), "batch %d: the dispatch list first" % k)
        expect(all(digest == sha(big) for _, digest in attachments(message)[1:]), "batch %d: sheet bytes" % k)
        expect(names[1:] == ["FA %d.pdf" % k], "batch %d names: %s" % (k, names))

    export = manifest["export"]
    expect(export["count"] == 2 and export["folder"] == os.path.join(folder, "export"), "export: " + str(export))
    for name, data in (("Fiche_ A.pdf", pdf), ("_B.pdf", big)):
        path = os.path.join(folder, "export", name)
        with open(path, "rb") as written:
            expect(sha(written.read()) == sha(data), name + ": sha256")
        if data is pdf:  # the padded copies end in blanks past "%%EOF", which qpdf rightly warns about
            check = subprocess.run([QPDF, "--check", path], capture_output=True, text=True)
            expect(check.returncode == 0, name + ": qpdf --check: " + check.stdout + check.stderr)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
