#!/usr/bin/python3
"""Collection readings of sixteen batches, the documentary double answering
each after 200 ms, checked from outside.

Usage: check_reading.py COLLECTION_TESTS

COLLECTION_TESTS (CollectionOutside.*) writes the double's request logs and
its record of the collection requests held at once for a whole reading, a
reading stopped once five batches have ended and that reading resumed, with
the database after the stop. Then: the double's record is at most 4 and
reaches 4 in the whole reading, as the requests' own arrival and answer
times say; python3's sqlite3 on `document_ocr_pages` after the stop finds
one row per page of a request answered 200 and no other, as many as the
stop message says; the resumed reading posts every other page once and none
of those.
"""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

COLLECTION_TESTS = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def collection_requests(folder, name):
    with open(os.path.join(folder, name + ".json"), encoding="utf-8") as stream:
        return [r for r in json.load(stream) if "collection" in r]


def peak(folder, name):
    with open(os.path.join(folder, name + "-peak.json"), encoding="utf-8") as stream:
        return json.load(stream)["peak"]


def most_at_once(requests):
    """The most requests between their arrival and the end of their answer at
    one moment, from their times."""
    moments = sorted([(r["at"], 1) for r in requests] + [(r["left"], -1) for r in requests],
                     key=lambda m: (m[0], m[1]))
    held = most = 0
    for _, change in moments:
        held += change
        most = max(most, held)
    return most


def page_of(request):
    found = re.fullmatch(r"lot\.pdf p(\d+)", request["collection"]["name"])
    return int(found.group(1)) if found else None


with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run([COLLECTION_TESTS, "--gtest_filter=CollectionOutside.*"], capture_output=True, text=True,
                         env=dict(os.environ, CORVANTILE_COLLECTION_OUTSIDE_DIR=folder))
    if run.returncode != 0 or "SKIPPED" in run.stdout:
        sys.exit("collection_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])

    whole = collection_requests(folder, "whole")
    pages = [r for r in whole if r["collection"]["kind"] == "pages"]
    check(sorted(page_of(r) for r in pages) == list(range(1, 17)), "the whole reading posts the 16 batches once each")
    check(all(r["answered"] == 200 for r in whole), "every request of the whole reading is answered 200")
    print("whole reading: the double's record %d, from the request times %d, first to last answer %.2f s"
          % (peak(folder, "whole"), most_at_once(whole), max(r["left"] for r in whole) - min(r["at"] for r in whole)))
    check(peak(folder, "whole") == 4, "the double held 4 collection requests at once, and never more")
    check(most_at_once(whole) == 4, "the requests' own times agree: 4 at once at most, and 4 reached")

    stopped = collection_requests(folder, "stopped")
    with open(os.path.join(folder, "stopped-answer.txt"), encoding="utf-8") as stream:
        answer = stream.read()
    with open(os.path.join(folder, "document.txt"), encoding="utf-8") as stream:
        document = stream.read()
    answered = sorted(page_of(r) for r in stopped if r["collection"]["kind"] == "pages" and r["answered"] == 200)
    check(len(answered) == len(stopped), "the stopped reading's requests are all page batches, all answered")
    check(peak(folder, "stopped") <= 4 and most_at_once(stopped) <= 4, "at most 4 at once in the stopped reading")
    database = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, "stopped.sqlite"), uri=True)
    rows = database.execute("SELECT page, step, engine, payload FROM document_ocr_pages WHERE document_id=? "
                            "ORDER BY page", (document,)).fetchall()
    cached = [page for page, _, _, _ in rows]
    print("stopped reading: %s; pages answered %s; rows %s" % (answer, answered, cached))
    check(5 <= len(cached) < 16, "the reading stopped mid-stage")
    check(cached == answered, "one cached row per page whose batch was answered, and no other")
    check(all(step == "page" and engine == "mistral-ocr-4-1/tuiles-1" for _, step, engine, _ in rows),
          "the rows are page rows under the engine of five tiles")
    check(all(len(json.loads(payload)["tiles"]) == 5 for _, _, _, payload in rows),
          "each payload holds the page's five tiles")
    check(answer == "Validation: Lecture arrêtée : %d pages sur 16 lues et gardées pour la reprise." % len(cached),
          "the stop message counts the cached pages")

    resumed = [r for r in collection_requests(folder, "resumed") if r["collection"]["kind"] == "pages"]
    posted = sorted(page_of(r) for r in resumed)
    print("resumed reading: pages posted %s" % posted)
    check(posted == sorted(set(range(1, 17)) - set(cached)), "the resumed reading posts each other page once, "
          "none of the cached ones")

if failures:
    sys.exit("%d check(s) failed" % len(failures))
