#!/usr/bin/env python3
"""The identity provider double refuses what a provider refuses, and the
central service double takes only bearers that its trusted issuer signed.

Starts central_doubles.py in a scratch folder and talks to it over HTTPS
with its test authority, as the program does.
"""
import base64
import hashlib
import http.client
import json
import os
import secrets
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = "corvantile-desktop"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def claims_of(token):
    body = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(body + "=" * (-len(body) % 4)))


class Doubles:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="doubles-test-")
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "central_doubles.py"), self.folder.name],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ready = json.loads(self.process.stdout.readline())
        self.context = ssl.create_default_context(cafile=self.ready["authority"])

    def control(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def send(self, address, method="GET", body=None, headers=None):
        """(status, headers, body) of one request; redirects are not followed."""
        parts = urllib.parse.urlsplit(address)
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=self.context, timeout=10)
        target = parts.path + ("?" + parts.query if parts.query else "")
        connection.request(method, target, body=body, headers=headers or {})
        answer = connection.getresponse()
        result = (answer.status, dict(answer.getheaders()), answer.read().decode())
        connection.close()
        return result

    def close(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(timeout=10)
        self.folder.cleanup()


class Sign:
    """One authorisation request's values, as the program makes them."""

    def __init__(self, redirect="http://127.0.0.1:50123"):
        self.verifier = b64url(secrets.token_bytes(32))
        self.challenge = b64url(hashlib.sha256(self.verifier.encode()).digest())
        self.state = b64url(secrets.token_bytes(32))
        self.nonce = b64url(secrets.token_bytes(32)) + ":" + "a" * 64
        self.redirect = redirect

    def query(self, **changes):
        pairs = {"client_id": CLIENT, "redirect_uri": self.redirect, "response_type": "code",
                 "scope": "openid profile email", "state": self.state, "nonce": self.nonce,
                 "prompt": "select_account", "ui_locales": "fr", "code_challenge_method": "S256",
                 "code_challenge": self.challenge}
        pairs.update(changes)
        return urllib.parse.urlencode({k: v for k, v in pairs.items() if v is not None})


class IdentityDouble(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doubles = Doubles()
        cls.issuer = cls.doubles.ready["issuer"]
        cls.api = cls.doubles.ready["api"]

    @classmethod
    def tearDownClass(cls):
        cls.doubles.close()

    def setUp(self):
        self.doubles.control({"op": "set", "auth": "approve", "trust": None, "access_claims": {}, "id_claims": {}})

    def authorise(self, sign, **changes):
        return self.doubles.send(self.issuer + "/protocol/openid-connect/auth?" + sign.query(**changes))

    def redirected(self, sign, **changes):
        status, headers, _ = self.authorise(sign, **changes)
        self.assertEqual(status, 302)
        back = urllib.parse.urlsplit(headers["Location"])
        self.assertEqual(back.scheme + "://" + back.netloc, sign.redirect)
        self.assertEqual(back.path, "/")
        return dict(urllib.parse.parse_qsl(back.query))

    def token(self, **form):
        status, _, body = self.doubles.send(self.issuer + "/protocol/openid-connect/token", "POST",
                                            urllib.parse.urlencode(form),
                                            {"Content-Type": "application/x-www-form-urlencoded"})
        return status, json.loads(body)

    def exchange(self, sign, code, **changes):
        form = {"grant_type": "authorization_code", "client_id": CLIENT, "redirect_uri": sign.redirect, "code": code,
                "code_verifier": sign.verifier}
        form.update(changes)
        return self.token(**form)

    def test_authorisation_refusals(self):
        sign = Sign()
        pages = [
            ("another client", {"client_id": "other"}),
            ("no PKCE challenge", {"code_challenge": None}),
            ("plain PKCE", {"code_challenge_method": "plain"}),
            ("a redirect on another host", {"redirect_uri": "http://192.0.2.1:50123"}),
            ("an HTTPS redirect", {"redirect_uri": "https://127.0.0.1:50123"}),
            ("a redirect without a port", {"redirect_uri": "http://127.0.0.1"}),
            ("a redirect with a path", {"redirect_uri": "http://127.0.0.1:50123/cb"}),
            ("a redirect with a user", {"redirect_uri": "http://me@127.0.0.1:50123"}),
        ]
        for what, changes in pages:
            with self.subTest(what):
                self.assertEqual(self.authorise(sign, **changes)[0], 400)
        redirects = [
            ("an unknown prompt", {"prompt": "select_acount"}, "invalid_request"),
            ("an unknown prompt beside a known one", {"prompt": "login other"}, "invalid_request"),
            ("no nonce", {"nonce": None}, "invalid_request"),
        ]
        for what, changes, error in redirects:
            with self.subTest(what):
                back = self.redirected(sign, **changes)
                self.assertEqual(back, {"error": error, "state": sign.state})
        self.doubles.control({"op": "set", "auth": "error"})
        self.assertEqual(self.redirected(sign), {"error": "access_denied", "state": sign.state})

    def test_the_known_prompts_and_loopback_hosts_get_a_code(self):
        for prompt, redirect in [("select_account", "http://127.0.0.1:50123"), ("login", "http://localhost:8"),
                                 ("consent", "http://[::1]:50123"), (None, "http://127.0.0.1:1")]:
            with self.subTest(prompt=prompt, redirect=redirect):
                sign = Sign(redirect)
                back = self.redirected(sign, prompt=prompt)
                self.assertEqual(back["state"], sign.state)
                status, tokens = self.exchange(sign, back["code"])
                self.assertEqual(status, 200, tokens)
                self.assertEqual(claims_of(tokens["id_token"])["nonce"], sign.nonce)

    def test_token_refusals_and_each_code_once(self):
        cases = [
            ("a verifier that does not hash to the challenge", {"code_verifier": b64url(secrets.token_bytes(32))}),
            ("the challenge itself as verifier", "challenge"),
            ("another redirect than the authorised one", {"redirect_uri": "http://127.0.0.1:50124"}),
            ("another client", {"client_id": "other"}),
        ]
        for what, changes in cases:
            with self.subTest(what):
                sign = Sign()
                code = self.redirected(sign)["code"]
                if changes == "challenge":
                    changes = {"code_verifier": sign.challenge}
                status, answer = self.exchange(sign, code, **changes)
                self.assertIn(status, (400, 401))
                self.assertNotIn("access_token", answer)
        sign = Sign()
        code = self.redirected(sign)["code"]
        self.assertEqual(self.exchange(sign, code, code_verifier="x" * 43)[0], 400)
        self.assertEqual(self.exchange(sign, code)[0], 400, "a code refused once is spent")
        code = self.redirected(sign)["code"]
        self.assertEqual(self.exchange(sign, code)[0], 200)
        self.assertEqual(self.exchange(sign, code)[0], 400, "a code is taken once")

    def test_a_refresh_gives_new_tokens_with_an_id_token_and_each_refresh_token_once(self):
        sign = Sign()
        status, first = self.exchange(sign, self.redirected(sign)["code"])
        self.assertEqual(status, 200)
        form = {"grant_type": "refresh_token", "client_id": CLIENT, "refresh_token": first["refresh_token"]}
        status, renewed = self.token(**form)
        self.assertEqual(status, 200)
        self.assertNotEqual(renewed["refresh_token"], first["refresh_token"])
        identity = claims_of(renewed["id_token"])
        self.assertEqual((identity["sub"], identity["aud"], identity["nonce"]), ("sub-1", CLIENT, sign.nonce))
        self.assertEqual(self.token(**form)[0], 400, "the old refresh token is spent")

    def test_the_central_service_takes_only_bearers_of_its_trusted_issuer(self):
        sign = Sign()
        tokens = self.exchange(sign, self.redirected(sign)["code"])[1]
        now = int(time.time())
        good = {"iss": self.issuer, "sub": "sub-7", "aud": "corvantile-api", "exp": now + 60, "iat": now}

        def session(bearer):
            return self.doubles.send(self.api + "/v1/session", headers={"Authorization": "Bearer " + bearer,
                                                                        "x-corvantile-device-proof": "p"})[0]

        def mint(claims, sign="rs256", header=None):
            return self.doubles.control({"op": "mint", "header": header or {"alg": "RS256", "kid": "k1"},
                                         "claims": claims, "sign": sign})["token"]

        self.assertEqual(session(tokens["access_token"]), 200)
        self.assertEqual(session(mint(good)), 200, "any token the issuer signed, not only those it handed out")
        refused = [
            ("another key", mint(good, "foreign")),
            ("HMAC", mint(good, "hs256", {"alg": "HS256", "kid": "k1"})),
            ("no signature", mint(good, "none", {"alg": "none", "kid": "k1"})),
            ("an unknown kid", mint(good, header={"alg": "RS256", "kid": "k9"})),
            ("another issuer", mint({**good, "iss": self.issuer + "x"})),
            ("another audience", mint({**good, "aud": "account"})),
            ("expired", mint({**good, "exp": now - 5})),
            ("no subject", mint({k: v for k, v in good.items() if k != "sub"})),
            ("not a JWT", "rt-opaque"),
            ("the ID token", tokens["id_token"]),
        ]
        for what, bearer in refused:
            with self.subTest(what):
                self.assertEqual(session(bearer), 401)
        self.doubles.control({"op": "set", "trust": "https://127.0.0.1:1/realms/other"})
        self.assertEqual(session(tokens["access_token"]), 401, "trusting another issuer refuses this one's tokens")


CAPABILITIES = "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1"


class ProcedureDouble(unittest.TestCase):
    """What the documentary double serves on the procedure paths, the glossary
    and the collection reading's OCR requests."""

    @classmethod
    def setUpClass(cls):
        cls.doubles = Doubles()
        cls.origin = cls.doubles.ready["documentary"]

    @classmethod
    def tearDownClass(cls):
        cls.doubles.close()

    def get(self, path, bearer=True):
        return self.doubles.send(self.origin + path, headers={"Authorization": "Bearer t"} if bearer else {})

    def test_signed_manifest_and_packages_with_the_key_of_the_start_line(self):
        from cryptography.hazmat.primitives.serialization import load_pem_public_key
        key = load_pem_public_key(self.doubles.ready["procedure_key"].encode())
        served = self.doubles.control({"op": "procedures", "reset": True, "manifest": {"kind": "m", "n": 3.0},
                                       "documents": {"rev-1": {"kind": "é"}},
                                       "images": {"ab": base64.b64encode(b"png").decode()}})
        status, _, body = self.get("/procedures/manifest?" + CAPABILITIES)
        self.assertEqual(status, 200)
        envelope = json.loads(body)
        payload = base64.b64decode(envelope["payloadBase64"])
        key.verify(base64.b64decode(envelope["signatureBase64"]), payload)
        self.assertEqual(payload, b'{"kind":"m","n":3.0}', "numbers written as given")
        self.assertEqual(served["manifest"], {"sha256": hashlib.sha256(body.encode()).hexdigest(),
                                              "size": len(body.encode())})
        status, _, body = self.get("/procedures/document/rev-1?" + CAPABILITIES)
        self.assertEqual(status, 200)
        self.assertEqual(served["documents"]["rev-1"]["sha256"], hashlib.sha256(body.encode()).hexdigest())
        self.assertEqual(self.get("/procedures/images/ab")[2], "png")
        for what, path, bearer, expected in [
            ("no capability query", "/procedures/manifest", True, 400),
            ("another query", "/procedures/manifest?" + CAPABILITIES + "&x=1", True, 400),
            ("a document without it", "/procedures/document/rev-1", True, 400),
            ("no bearer", "/procedures/manifest?" + CAPABILITIES, False, 401),
            ("unknown revision", "/procedures/document/rev-2?" + CAPABILITIES, True, 404),
            ("unknown image", "/procedures/images/cd", True, 404),
            ("unknown source", "/procedures/source/cd", True, 404),
        ]:
            with self.subTest(what):
                self.assertEqual(self.get(path, bearer)[0], expected)

    def test_a_held_image_is_answered_only_once_released(self):
        self.doubles.control({"op": "procedures", "images": {"ef": base64.b64encode(b"held").decode()}})
        self.doubles.control({"op": "rule", "path": "/procedures/images/ef", "times": 1, "hold": "image"})
        answered = []
        waiting = threading.Thread(target=lambda: answered.append(self.get("/procedures/images/ef")))
        waiting.start()
        waiting.join(1.5)
        self.assertEqual(answered, [], "no answer before the release")
        self.doubles.control({"op": "release", "name": "image"})
        waiting.join(10)
        self.assertEqual([(status, body) for status, _, body in answered], [(200, "held")])

    def test_collection_requests_meet_their_rules_and_are_counted_while_held(self):
        self.doubles.control({"op": "clear"})
        self.doubles.control({"op": "set", "collection_rules": [
            {"kind": "pages", "name": "lot.pdf p2", "status": 401},
            {"kind": "pages", "hold": "lots"}]})

        def post(kind, name):
            body = {"data": base64.b64encode(b"%PDF-1.4 /Type /Page").decode(), "kind": kind,
                    "mime": "application/pdf", "name": name, "organizationId": "o", "projectId": "p"}
            status, _, text = self.doubles.send(self.origin + "/v1/management/ocr", "POST", json.dumps(body),
                                                {"Authorization": "Bearer t"})
            return status, json.loads(text)

        def held_at_once():
            return self.doubles.control({"op": "collection"})

        answers = {}
        threads = [threading.Thread(target=lambda n=n: answers.__setitem__(n, post("pages", n)))
                   for n in ("lot.pdf p1", "lot.pdf p3")]
        for thread in threads:
            thread.start()
        deadline = time.monotonic() + 10
        while held_at_once()["now"] < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(post("pages", "lot.pdf p2")[0], 401, "a rule of that name answers its fault at once")
        self.assertEqual(post("garde", "lot.pdf p1"), (200, {"pages": [], "annotation": {}}),
                         "a title-block page fits no rule of kind pages")
        self.assertEqual(held_at_once(), {"now": 2, "peak": 3}, "the two held ones, and three at once")
        self.doubles.control({"op": "release", "name": "lots"})
        for thread in threads:
            thread.join(10)
        self.assertEqual(answers, {n: (200, {"pages": [{"markdown": "", "index": 0}]})
                                   for n in ("lot.pdf p1", "lot.pdf p3")})
        self.assertEqual(held_at_once(), {"now": 0, "peak": 3})
        records = [r for r in self.doubles.control({"op": "requests"})["requests"] if "collection" in r]
        self.assertEqual(sorted((r["collection"]["kind"], r["collection"]["name"], r["answered"]) for r in records),
                         [("garde", "lot.pdf p1", 200), ("pages", "lot.pdf p1", 200), ("pages", "lot.pdf p2", 401),
                          ("pages", "lot.pdf p3", 200)])
        self.assertTrue(all(r["at"] <= r["left"] for r in records))
        self.doubles.control({"op": "set", "collection_rules": []})

    def test_a_glossary_change_is_applied_on_its_base_revision_only(self):
        headers = {"Authorization": "Bearer t"}

        def post(body):
            status, _, text = self.doubles.send(self.origin + "/glossary", "POST", json.dumps(body), headers)
            return status, json.loads(text)

        first = {"id": "g-1", "term": "SJC", "definition": "Sans joint, court"}
        self.doubles.control({"op": "set", "glossary": {"schema": 1, "revision": "4", "entries": [first]}})
        edited = {**first, "definition": "Sans joint, court (circuit de voie)"}
        added = {"id": "g-2", "term": "ZEP", "definition": "Zone élémentaire de protection"}
        for what, change, status, entries in [
            ("a stale base", {"action": "save", "entry": edited, "baseRevision": "3"}, 409, None),
            ("an edit in place", {"action": "save", "entry": edited, "baseRevision": "4"}, 200, [edited]),
            ("an addition", {"action": "save", "entry": added, "baseRevision": "5"}, 200, [edited, added]),
            ("a deletion", {"action": "delete", "entry": edited, "baseRevision": "6"}, 200, [added]),
        ]:
            with self.subTest(what):
                answered, glossary = post(change)
                self.assertEqual(answered, status)
                if entries is not None:
                    self.assertEqual(glossary["entries"], entries)
                    self.assertEqual(glossary["schema"], 1)
        status, _, text = self.get("/glossary")
        self.assertEqual((status, json.loads(text)["revision"]), (200, "7"), "the last change is what a read gets")
        self.assertEqual(post({"note": "no change"})[1]["revision"], "7", "any other body answers as a read")


class JournalDouble(unittest.TestCase):
    """The central journal pages as the pull reads them."""

    @classmethod
    def setUpClass(cls):
        cls.doubles = Doubles()
        cls.api = cls.doubles.ready["api"]
        now = int(time.time())
        cls.bearer = cls.doubles.control({"op": "mint", "header": {"alg": "RS256", "kid": "k1"},
                                          "claims": {"iss": cls.doubles.ready["issuer"], "sub": "sub-1",
                                                     "aud": "corvantile-api", "exp": now + 600, "iat": now}})["token"]

    @classmethod
    def tearDownClass(cls):
        cls.doubles.close()

    def setUp(self):
        self.doubles.control({"op": "forget"})

    def pull(self, cursor=None, limit=32):
        status, _, body = self.doubles.send(
            self.api + "/v1/sync/pull", "POST",
            json.dumps({"organizationId": "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f", "cursor": cursor, "limit": limit}),
            {"Authorization": "Bearer " + self.bearer, "x-corvantile-device-proof": "p"})
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def place(self, count, size=10):
        self.doubles.control({"op": "place", "states": [{"n": n, "pad": "x" * size} for n in range(count)]})

    def test_pages_follow_the_cursor_to_the_end_and_restarts_say_why(self):
        self.place(70)
        first = self.pull()
        self.assertEqual(list(first), ["cursor", "events", "more", "resetReason"])
        self.assertEqual(list(first["cursor"]), ["prefixDigest", "epoch", "sequence", "authorizationRevision",
                                                 "organizationId", "accountId"])
        self.assertEqual([e["n"] for e in first["events"]], list(range(32)))
        self.assertTrue(first["more"])
        self.assertIsNone(first["resetReason"])
        second = self.pull(first["cursor"])
        last = self.pull(second["cursor"])
        self.assertEqual([e["n"] for e in last["events"]], list(range(64, 70)))
        self.assertFalse(last["more"])
        self.assertEqual(self.pull(last["cursor"])["events"], [])

        self.doubles.control({"op": "snapshot"})
        self.place(1)
        self.doubles.control({"op": "restore"})
        restored = self.pull(last["cursor"])
        self.assertEqual(restored["resetReason"], "server_restored")
        self.assertEqual(restored["events"][0]["n"], 0, "read again from the start")
        self.assertIsNone(self.pull(restored["cursor"])["resetReason"], "said once")

        self.doubles.control({"op": "epoch"})
        moved = self.pull(last["cursor"])
        self.assertEqual(moved["resetReason"], "epoch_changed")
        self.assertEqual(moved["cursor"]["sequence"], 32)

    def test_a_restore_is_told_to_a_cursor_of_an_epoch_begun_after_the_snapshot(self):
        self.place(3)
        kept = self.pull()["cursor"]
        self.doubles.control({"op": "snapshot"})
        self.doubles.control({"op": "epoch"})
        self.place(1)
        later = self.pull()["cursor"]
        self.doubles.control({"op": "restore"})
        self.assertEqual(self.pull(kept)["resetReason"], "server_restored")
        self.assertIsNone(self.pull(kept)["resetReason"], "the kept journal still holds this cursor")
        self.assertEqual(self.pull(later)["resetReason"], "server_restored")

    def test_a_page_stays_below_128_MiB_but_never_empty(self):
        big = 48 << 20
        self.place(3, big)
        page = self.pull()
        self.assertEqual(len(page["events"]), 2)
        self.assertTrue(page["more"])
        self.doubles.control({"op": "forget"})
        self.place(1, 130 << 20)
        self.assertEqual(len(self.pull()["events"]), 1, "a state alone above the bound still comes")

    def test_the_purge_paths_answer_only_what_was_asked(self):
        self.doubles.control({"op": "set", "deleted_projects": ["p1", "p3"], "purged_fiches": ["f2"]})
        headers = {"Authorization": "Bearer " + self.bearer, "x-corvantile-device-proof": "p"}

        def post(path, body):
            status, _, text = self.doubles.send(self.api + path, "POST", json.dumps(body), headers)
            return status, json.loads(text)

        self.assertEqual(post("/v1/projects/deleted", {"organizationId": "o", "projects": ["p1", "p2"]}),
                         (200, ["p1"]))
        self.assertEqual(post("/v1/cahier-vt/purge", {"cahierId": "c1", "confirmation": "1", "organizationId": "o",
                                                      "projectId": "p"}),
                         (200, {"purged": True, "cahierId": "c1", "fiches": []}))
        self.assertEqual(post("/v1/cahier-vt/purged", {"cahiers": ["c1", "c2"], "fiches": ["f1", "f2"],
                                                       "organizationId": "o"}),
                         (200, {"cahiers": ["c1"], "fiches": ["f2"]}))
        self.assertEqual(post("/v1/missions/purged", {"missions": ["m1"], "organizationId": "o"}),
                         (200, {"missions": []}))
        self.assertEqual(post("/v1/missions/purged", {"organizationId": "o"})[0], 400)


class KeptKeys(unittest.TestCase):
    """The doubles' RSA keys are made once for this account and read by the
    starts after it, from a folder that no other account can reach."""

    def setUp(self):
        sys.path.insert(0, HERE)
        import central_doubles
        sys.path.remove(HERE)
        self.kept_rsa_key = central_doubles.kept_rsa_key
        scratch = tempfile.TemporaryDirectory(prefix="kept-keys-")
        self.addCleanup(scratch.cleanup)
        self.addCleanup(setattr, tempfile, "tempdir", tempfile.tempdir)
        tempfile.tempdir = scratch.name
        self.folder = os.path.join(scratch.name, "corvantile-doubles-%d" % os.getuid())

    def modulus(self, name):
        return self.kept_rsa_key(name).public_key().public_numbers().n

    def test_a_key_is_made_once_then_read_and_each_name_has_its_own(self):
        first = self.modulus("rs256")
        self.assertEqual(self.modulus("rs256"), first)
        self.assertNotEqual(self.modulus("foreign"), first)
        self.assertEqual(os.stat(self.folder).st_mode & 0o777, 0o700)
        self.assertEqual(sorted(os.listdir(self.folder)), ["foreign.pem", "rs256.pem"])

    def test_a_damaged_key_is_made_again_and_a_folder_open_to_others_keeps_none(self):
        self.modulus("rs256")
        with open(os.path.join(self.folder, "rs256.pem"), "wb") as damaged:
            damaged.write(b"-----BEGIN PRIVATE KEY-----\ncut")
        made = self.modulus("rs256")
        self.assertEqual(self.modulus("rs256"), made)
        os.chmod(self.folder, 0o755)
        self.assertNotEqual(self.modulus("rs256"), made)
        self.assertNotEqual(self.modulus("other"), self.modulus("other"))
        self.assertNotIn("other.pem", os.listdir(self.folder))


if __name__ == "__main__":
    unittest.main()
