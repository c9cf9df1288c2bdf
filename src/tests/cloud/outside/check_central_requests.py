#!/usr/bin/python3
"""The central request routine's requests as the central service double
received them, read by python3.

Usage: check_central_requests.py CORE_TESTS

python3 writes bodies.json: business paths, each with an object whose
members it gives out of order (texts with accents, quotes, a control
character and a slash, numbers, nesting). CORE_TESTS
(CentralBusiness.CentralRequestsOutside) posts each through the routine and
has the double write its request log. Each business request must be one
POST to the service's origin followed by the path, carry exactly the headers
Authorization (Bearer), x-corvantile-device-proof and Content-Type
application/json beside what HTTP itself needs (Host, Content-Length), and
its body bytes must be python3's own compact JSON of the object with members
in byte order of their names (json.dumps, sort_keys, no ASCII escaping).
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse

CORE_TESTS = sys.argv[1]
BODIES = [
    ["/v1/projects/delete", {"revision": 7, "projectId": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                             "organizationId": "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f", "confirmation": "P-5 «été»"}],
    ["/v1/cahier-vt/purge", {"projectId": "p", "organizationId": "o", "confirmation": "N°12 \"bis\"\t/",
                             "cahierId": "c"}],
    ["/v1/business/knowledge/geo/search", {"query": "voie\u0001 B", "planId": "x", "expectedSha": "ab",
                                           "projectId": "p", "organizationId": "o", "Z": [1, {"b": 2, "a": -3}]}],
    ["/v1/missions/purged", {"organizationId": "o", "missions": []}],
]
failures = []

with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "bodies.json"), "w") as out:
        json.dump(BODIES, out)
    run = subprocess.run([CORE_TESTS, "--gtest_filter=CentralBusiness.CentralRequestsOutside"], capture_output=True,
                         text=True, env=dict(os.environ, CORVANTILE_CENTRAL_REQUESTS_DIR=folder))
    if run.returncode != 0 or "[  SKIPPED ]" in run.stdout:
        sys.exit("core_tests failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
    with open(os.path.join(folder, "requests.json")) as log:
        requests = json.load(log)
    with open(os.path.join(folder, "api.txt")) as api:
        origin = urllib.parse.urlsplit(api.read().strip())

for path, body in BODIES:
    seen = [r for r in requests if r["path"] == path]
    if len(seen) != 1:
        failures.append("%s: %d requests" % (path, len(seen)))
        continue
    request = seen[0]
    if request["server"] != "central" or request["method"] != "POST" or request["query"]:
        failures.append("%s: %s %s ?%s" % (path, request["server"], request["method"], request["query"]))
    headers = request["headers"]
    if sorted(headers) != ["authorization", "content-length", "content-type", "host", "x-corvantile-device-proof"]:
        failures.append("%s: headers %s" % (path, sorted(headers)))
    if headers.get("host") != origin.netloc:
        failures.append("%s: sent to %s, not %s" % (path, headers.get("host"), origin.netloc))
    if headers.get("content-type") != "application/json" or not headers.get("authorization", "").startswith("Bearer "):
        failures.append("%s: %s, %s" % (path, headers.get("content-type"), headers.get("authorization")))
    if not headers.get("x-corvantile-device-proof"):
        failures.append("%s: no device proof" % path)
    expected = json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    if request["length"] != len(expected) or request["sha256"] != hashlib.sha256(expected).hexdigest():
        failures.append("%s: body %r, expected %r" % (path, request["body"], expected.decode()))
    if int(headers.get("content-length", -1)) != request["length"]:
        failures.append("%s: Content-Length %s for %d bytes" % (path, headers.get("content-length"),
                                                                request["length"]))

if failures:
    sys.exit("\n".join(failures))
print("central requests: %d posts, each with its three headers and its body in name order" % len(BODIES))
