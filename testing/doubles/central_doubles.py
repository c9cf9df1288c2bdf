#!/usr/bin/env python3
"""Loopback doubles of the identity provider and of the central service.

Two HTTPS servers on 127.0.0.1 with system-chosen ports, each with a
certificate of a test authority made at start-up:

  identity provider  https://127.0.0.1:<identity>/realms/corvantile
      GET  .../protocol/openid-connect/auth    approves at once: 302 to redirect_uri with code and state;
                                               refuses as a provider does: a 400 page for another client,
                                               no PKCE S256 challenge or a redirect that is not
                                               http://<loopback>:<port>; a redirect with
                                               error=invalid_request for an unknown prompt value or
                                               no nonce
      POST .../protocol/openid-connect/token   authorization_code (PKCE S256: the verifier must hash to
                                               the challenge; the redirect exactly the one authorised;
                                               each code once) and refresh_token grants (each refresh
                                               token once; a new ID token with the sign-in's nonce)
      GET  .../protocol/openid-connect/certs   the key set (an RS256 key kept for the doubles of this account
                                               on this machine, see `kept_rsa_key`)
      GET  .../account/                        the account page
  central service    https://127.0.0.1:<central>
      every call needs a bearer JWT that verifies against the key set of the trusted issuer (the
      setting "trust", this identity provider by default): RS256, a known kid, the issuer, the
      audience corvantile-api and an expiry not passed; its sub is the account; else 401
      POST /v1/session            device registration: the principal
      GET  /v1/session            the principal
      POST /v1/offline-permit     an offline permit signed with an Ed25519 key made at start-up
      GET  /v1/sessions, GET /v1/devices, POST /v1/sessions/<id>/revoke
      POST /v1/account/photo, POST /v1/projects/delete
      POST /v1/sync/project-access  one decision per asked project: the setting "decisions"
                                  ({projectId: {"allowed": ..., "role": ...}}), else allowed as
                                  "responsable"; the principal's account and revision
      POST /v1/sync/pull          the journal's states after the request's cursor, at most its
                                  "limit" and fewer when the answer would reach 128 MiB (never none
                                  while one is left), with the cursor after the last one, "more" and
                                  "resetReason": "server_restored" once after a restore to each account
                                  that pulled before it, and for a cursor
                                  the restored journal does not hold (its prefix digest, or an epoch begun
                                  after the snapshot), "epoch_changed"
                                  for a cursor of another epoch (both read again from the start; with
                                  the setting "restored_paging" "onward", a cursor the restored journal
                                  does not hold reads on from the restoration point instead);
                                  400 for a body that is no pull request
      POST /v1/sync/push          one receipt per operation, in order: "accepted" with the new state
                                  (revision + 1, appended to the journal) when the dependency is
                                  accepted and the base revision is the entity's (kind and entity), or
                                  the dependency made the entity's current state; "blocked" behind a
                                  dependency not accepted; "conflict" with the current state;
                                  "quarantined" in a project the setting "decisions" denies or for an
                                  entity of the setting "quarantined" ([entityId]); "rejected"
                                  with the code of the setting "reject_codes" ({operationId or
                                  entityId: code}). A known operationId gets its first receipt again
                                  (never a second state); blocked and quarantined receipts are not
                                  kept. A rule's "spoil" changes the answer after the push is applied:
                                  "drop" (the connection closed unanswered), "reorder" (the first two
                                  receipts swapped), "missing" (the last one left out), "cut" (half the
                                  body sent, then the connection closed)
      POST /v1/projects/deleted   the asked projects of the setting "deleted_projects"
      POST /v1/cahier-vt/purged   {"cahiers", "fiches"}: the asked ones of "purged_cahiers" and
                                  "purged_fiches"
      POST /v1/missions/purged    {"missions"}: the asked ones of "purged_missions"
      POST /v1/cahier-vt/purge    {"purged": true, "cahierId", "fiches": the setting
                                  "notebook_sheets"[cahierId] or []}; the notebook joins "purged_cahiers"
      POST /v1/missions/purge     {"purged": true, "missionId"}; the mission joins "purged_missions"
      POST /v1/projects/team      the setting "teams" for the project ({projectId: team}; default an empty
                                  team, role "responsable"), its "requests" followed by those filed here
      POST /v1/projects/team/candidates  {"items"}: the setting "team_candidates" ([{id, name}]) whose name
                                  holds the query (any case), each with "pending"; 422 for a query outside 2..100
      POST /v1/projects/team/request     files a pending request and answers it; 422 without exactly one of
                                  accountId and email (an e-mail holds "@"), 409 when one is already pending
      POST /v1/projects/team/cancel      {"cancelled": true}; 409 for an unknown or handled request
      POST /v1/companies          the shared companies directory, by "action" (the body's members exactly
                                  those of the action, organizationId a text, else 400):
                                  "save" {baseRevision, deleted, id, logo, logoHash, name}: 422 for an
                                  empty or over-long name, or a logo that is no PNG of at most 5,000,000
                                  bytes hashing to logoHash; 409 when baseRevision is not the company's
                                  revision (0 for one never saved) or another live company has the same
                                  trimmed lower-case name; else the company at revision + 1, owned by the
                                  principal, kept and answered; "list" {after}: the {id, revision} of the
                                  companies after `after` in identifier order, at most 100; "get" {id}:
                                  the company with its logo (404 unknown). The setting "company_fault"
                                  spoils get answers: "no_owner", "altered_logo" (one logo byte changed,
                                  its hash kept), "other_id", "deep" (a member nested 100,000 levels)
      POST /v1/push/register      {} once the body holds organizationId, platform "ios" or "android"
                                  and a text token (400 otherwise)
      POST /v1/business/knowledge/search, /prepare, /version, /geo/search, /geo/plan
                                  fixed documents (KNOWLEDGE_ANSWERS) once the body holds
                                  organizationId and projectId
  documentary service https://127.0.0.1:<documentary>
      POST /v1/cahier-vt/ocr      checks the body and answers {"results": [{"pages": [], "annotation": ...}]},
                                  the annotation of the setting "ocr_annotation" ({} by default); the
                                  request's record carries "ocr": what the check found (key orders,
                                  organisation, kind, image name, type, length and SHA-256 of the
                                  decoded bytes, or "error"), and its body only below 1 MiB
      POST /v1/management/ocr     checks the body as above (one file: "data", "kind", "mime", "name",
                                  "organizationId", "projectId") and answers {"pages": the setting
                                  "management_pages" (["# Page lue"] by default), "annotation": the setting
                                  "management_annotation" (absent by default)}; the setting
                                  "management_answer" replaces the whole answer (any JSON value)
                                  a collection reading's request ("kind" "pages" or "garde") first meets
                                  the first rule of the setting "collection_rules" that fits it
                                  ({"kind", "name"}, each fitting any request when absent, "times" left
                                  when given): its "hold" waits, at most 60 s, for {"op": "release"} of
                                  that name, its "status" with "code" or "body" answers as a fault;
                                  else it answers the next fault of the setting "collection_faults"
                                  ({"status", "code"} or {"status", "body"}, taken once each), else one
                                  page object per page of the posted PDF with the markdown texts of
                                  "collection_markdown" under the request's name, or for "garde" the
                                  annotation of "collection_annotations" under the name. Its record
                                  carries "collection" ({"kind", "name"}), "at" (its arrival, on the
                                  double's monotonic clock in seconds) and, once its answer is written,
                                  "answered" (the status) and "left"; the double counts the collection
                                  requests it holds at once (op "collection")
      GET  /glossary              the setting "glossary" ({"revision": "0", "entries": []} by default), as
                                  text when it is one, else as JSON
      POST /glossary              a change: the setting "glossary_after" when set; else a body
                                  {"action": "save" or "delete", "entry": {"id", ...}, "baseRevision"}
                                  is applied to the setting "glossary" (409 when baseRevision is not its
                                  revision; "save" replaces the entry of that id or appends it, "delete"
                                  removes it; the revision counted up by one, as text) and answered;
                                  any other body answers as GET
      POST /zorvin/explain        the setting "zorvin_explain" (an answer of one passage citing it by
                                  default), as text when it is one, else as JSON
      POST /zorvin/search         the setting "zorvin_search" ({"passages": [], "mode": "lexical"} by
                                  default), as text when it is one, else as JSON
      POST /zorvin/report, /zorvin/cancel   answer {} (the requests' records say what was sent)
      POST /v1/cahier-vt/presence answers {"people": [...]}, the list of the setting "presence_people"
                                  ([] by default)
      GET  /project-knowledge/bundle?organization=<o>&project=<p>   the envelope text of the setting
                                  "project_bundles" ({"<o>/<p>": text}) as given (404 for a pair without
                                  one), with a bearer and a device proof (401, 403 otherwise); statuses,
                                  cut and over-long bodies scripted by the op "rule"
      GET  /ns1-symbols           the manual NS1 symbols: the setting "ns1_symbols" ({"entries": [],
                                  "revision": "0"} by default)
      POST /ns1-symbols           a change {"baseRevision", "version", "rowId", "symbol", "previousSymbol"}:
                                  409 when baseRevision is not the document's revision, 400 for a body
                                  that is no change; else the row's entry set, the revision counted up
                                  by one (as text), the document stored and answered
      GET  /objects/<sha256>.pdf  the file of that name in the folder of the setting "objects" (404
                                  without one), no bearer needed; "Range: bytes=N-" gives 206 with
                                  Content-Range, N at or past the end 416. A rule's "object" changes
                                  the answer: "ignore_range" (200 with the whole file), "content_range"
                                  (sent instead of the true one), "type" (the Content-Type), "cut_at"
                                  (closes the connection after that many body bytes), "pace_ms" (a
                                  pause after each 64 KiB).
      GET /library.json           the signed library of the op "library" (404 without one); also
      GET /references/library.json  under that path; each with a bearer or without one
      GET /knowledge.json         the signed knowledge release of the op "knowledge" (404 without one),
                                  with a bearer
      GET /indexes/<sha256>       the search index blob of that digest set by the op "indexes" (404
                                  unknown), with a bearer or without one; a rule gives 403
      POST /api/publications      a publication draft {"operationId", "baseVersion", "catalog"} kept (the first
                                  body of an operation stays); answers the Operation {"operationId", "state",
                                  "missing"}: the distinct digests of the catalogue's files the double does not
                                  hold whole, in catalogue order
      GET  /api/publications/<id>/objects/<sha>   {"offset": bytes held of that object}
      PUT  /api/publications/<id>/objects/<sha>?offset=N   appends the binary body when N is the offset held
                                  (409 otherwise, 400 past the declared size, 422 {"error": "hash_mismatch"}
                                  when the whole object has another digest); answers the new offset
                                  both object routes answer on a connection kept for the next request
      POST /api/publications/<id>/commit   409 while an object is missing; else the operation committed at
                                  baseVersion + 1 and its catalogue signed with the procedure key as the
                                  library both library paths serve next; answers the Operation with "version"
      GET  /api/publications/<id> the Operation (404 unknown)
                                  each with a bearer; the op "publications" sets a fault and reads them back
      GET /procedures/manifest    the signed manifest of the op "procedures" (404 without one); 400 unless
                                  the query is exactly the capability query
      GET /procedures/document/<id>   that revision's signed package (query as for the manifest; 404 unknown)
      GET /procedures/images/<sha>    the image bytes of that digest (404 unknown)
      GET /procedures/source/<sha>    the source PDF of that digest (404 unknown)
                                  each with a bearer; what they serve is signed with the procedure key, an
                                  Ed25519 key made at start-up
      POST /procedures/search     a signed payload {"kind": "corvantile.procedure-search", "query": the
                                  request's, "items": [], "checkedAt": null}; the setting
                                  "procedure_search" replaces kind, query, items or checkedAt and adds
                                  "synthesis"
      POST /v1/maps/embed-key     {"key": the setting "maps_key"} (default "cle-integration-double"; null: no key)
      POST /v1/maps/autocomplete  {"items": [one suggestion echoing "input"], "region": the one asked}
      POST /v1/maps/place         {"placeId" echoed, "address", "lat", "lng"}
                                  each with a bearer; statuses and bodies scripted by the op "rule"
      POST /v1/procedure-sessions/export   {"pdfBase64", "sha256", "revision"}: a one-page PDF for a
                                  session of the setting "proof_sessions" ({sessionId: revision}; 404
                                  unknown, 409 for another expectedRevision); the setting "proof_fault"
                                  spoils it: "revision" (one more), "hash_case" (upper case),
                                  "padding" (no final "="), "prefix" ("%PDX-"), "no_pdf"

Usage: central_doubles.py <folder>. Writes <folder>/authority.pem and prints
one JSON line: {"identity": port, "central": port, "authority": path,
"permit_key": PEM, "procedure_key": PEM, "issuer": ..., "api": ..., "documentary": ...}. Then reads one JSON command a
line on standard input and answers one JSON line on standard output:

  {"op": "rule", "path": "/v1/session", "method": "GET", "times": 1,
   "status": 500, "body": "...", "headers": {...}, "delay_ms": 0,
   "cut": false, "stream": 0, "broken": 0}
        the next matching requests (path prefix, optional method) get this
        answer instead of the normal one; "cut" closes the connection once
        the request is read, without answering; "stream": n sends n bytes
        of body with no Content-Length (the rule's "body" first, then
        spaces, so that a JSON document of exactly n bytes can be sent); "broken": n announces n bytes of
        body, sends half of them and closes the connection; "delay_ms"
        waits before answering (before the normal answer when no status is
        given); "hold": name waits, at most 60 s, until {"op": "release",
        "name": name}.
  {"op": "release", "name": name}  lets the requests held under that name go on (and later ones pass).
  {"op": "set", ...}      settings: "auth" ("approve", "error", "page"),
        "access_claims", "id_claims", "principal" (merged into what is
        issued), "permit" (merged into the permit payload), "access_lifetime",
        "trust" (the issuer whose key set the central service checks bearers
        against; null: this identity provider).
  {"op": "requests"}      the requests received so far, oldest first; each
        with its method, path, query, headers (names in lower case), body
        (below 1 MiB), and the length and SHA-256 of the body's bytes; a
        business call answered in JSON also keeps its "answer" (as decided,
        before a rule spoils it).
  {"op": "log", "file": path}  writes that list to the file as JSON.
  {"op": "clear"}         forget the rules and the requests (and the peak of op "collection").
  {"op": "collection"}    {"now", "peak"}: the collection reading requests held at this moment, from
        their arrival to the end of their answer, and the most held at once since the last clear.
  {"op": "procedures", "manifest": {...}, "documents": {id: {...}}, "images": {sha: base64},
   "sources": {sha: base64}, "envelopes": {id: text}, "manifest_envelope": text, "reset": false}
        what the procedure paths serve, merged into what they served (after
        a reset when asked): payloads signed with the procedure key into
        compact envelopes {"payloadBase64", "signatureBase64"}, or envelope
        texts served as given. Answers {"manifest": {"sha256", "size"},
        "documents": {id: {"sha256", "size"}}} of the bytes served.
  {"op": "library", "payload_text": text} / {"op": "library", "envelope": text} /
  {"op": "library", "bootstrap": true} / {"op": "library"}
        what the two library paths serve: the text signed as it stands with
        the procedure key, an envelope text served as given, a signed
        bootstrap payload, or nothing (404). Answers {"sha256", "size"} of
        the bytes served, or {} for nothing.
  {"op": "knowledge", "payload_text": text} / {"op": "knowledge", "envelope": text} / {"op": "knowledge"}
        what "/knowledge.json" serves: the text signed as it stands with the procedure key, an
        envelope text served as given, or nothing (404). Answers {"sha256", "size"} of the bytes
        served, or {}.
  {"op": "indexes", "blobs": {sha: text}, "reset": false}
        the index blobs "/indexes/" serves, merged into what it served (after
        a reset when asked), each served as given under the name given.
        Answers {"count"} of the blobs held.
  {"op": "publications", "reset": false, "fault": null, "dump": folder}
        the publications received: {id: {"state", "version", "prepared" (the kept body)}} and "objects": {sha:
        {"size", "sha256"}} of the objects held whole (after a reset when asked: none). "fault" spoils the next
        answers until changed: "ack_short" (a chunk acknowledged 5 bytes short), "offset_past" (an offset one
        past the size), "offset_extra" (an offset answer with a second member), "undeclared" (a digest no file
        has first in "missing"), "commit_lost" (the commit made, the connection closed unanswered),
        "version_jump" (committed at baseVersion + 2). "dump" writes each object held whole to that folder, named by
        its digest.
  {"op": "companies", "set": {id: company}, "remove": [id], "reset": false}
        the companies directory, as other workstations would have left it: each
        company set as given (members of a save answer), after a reset when asked;
        answers {"companies": {id: company}}.
  {"op": "place", "states": [...]} or {"op": "place", "file": path}
        appends accepted states (JSON objects; a file holds one state a
        line) to the journal, as another workstation's pushes would.
  {"op": "journal"}       the journal's epoch and length.
  {"op": "snapshot"} / {"op": "restore"}  keep the journal and the receipts
        given / put the kept ones back, as a restored server (the next page
        says so).
  {"op": "entities"}      the current state of every entity: {"<kind> <entityId>": state}, and
        "revisions": each entity's revisions in journal order, "accepted": how many
        times each accepted operationId made a state (more than once is a fault
        of the peer or of the program).
  {"op": "epoch"}         a new journal epoch (the journal itself is kept).
  {"op": "forget"}        an empty journal in a new epoch, the purge sets,
        decisions, rejection codes, quarantined entities and restored paging emptied.
  {"op": "mint", "header": {...}, "claims": {...}, "sign": "rs256"}
        a token signed with the key of the key set ("rs256"), another RSA
        key ("foreign"), HMAC ("hs256"), an EC key ("es256") or nothing ("none").
The doubles play the peer; they decide nothing for the program.
"""

import base64
import copy
import datetime
import ipaddress
import hashlib
import hmac
import json
import os
import re
import secrets
import socket
import ssl
import stat
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

REALM = "/realms/corvantile"
CLIENT = "corvantile-desktop"
AUDIENCE = "corvantile-api"
PROMPTS = {"none", "login", "consent", "select_account"}
LOOPBACKS = {"127.0.0.1", "localhost", "::1"}
ORGANIZATION = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f"  # the organisation every account belongs to


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def int_bytes(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


def make_authority(folder):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Corvantile test authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(hours=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    authority = os.path.join(folder, "authority.pem")
    with open(authority, "wb") as out:
        out.write(ca.public_bytes(serialization.Encoding.PEM))
    chain = os.path.join(folder, "server.pem")
    with open(chain, "wb") as out:
        out.write(leaf.public_bytes(serialization.Encoding.PEM))
    secret = os.path.join(folder, "server.key")
    with open(secret, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return authority, server_context(chain, secret)


def server_context(chain, secret):
    """The doubles' TLS server side. Its key exchange is on P-256: this
    machine's OpenSSL settings may put P-384 first, whose arithmetic OpenSSL
    does without its assembly, so that each handshake cost both sides about
    2.5 times as much (a client that offers another group first is asked
    again for P-256)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, secret)
    context.set_ecdh_curve("prime256v1")
    return context


def kept_rsa_key(name):
    """The RSA key `name` that the doubles of this account share on this
    machine, made by the first start that needs it: making a 2048-bit key
    took 0.05 to 0.3 s of a core, paid by each of the several hundred starts
    of a test run. Each start still has its own issuer address, which the
    program checks with the key. The folder must be this account's alone,
    else the key is made for this start only."""
    folder = os.path.join(tempfile.gettempdir(), "corvantile-doubles-%d" % os.getuid())
    os.makedirs(folder, mode=0o700, exist_ok=True)
    held = os.lstat(folder)
    if not stat.S_ISDIR(held.st_mode) or held.st_uid != os.getuid() or held.st_mode & 0o077:
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    path = os.path.join(folder, name + ".pem")
    try:
        with open(path, "rb") as kept:
            text = kept.read()
        # Written by a start of this account: its primes need no new check
        # (a tenth of the making), which python3-cryptography 38 cannot skip.
        try:
            return serialization.load_pem_private_key(text, password=None, unsafe_skip_rsa_key_validation=True)
        except TypeError:
            return serialization.load_pem_private_key(text, password=None)
    except (OSError, ValueError):
        pass
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    written, temporary = tempfile.mkstemp(dir=folder, suffix=".pem")
    with os.fdopen(written, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    os.replace(temporary, path)  # whole or not at all, for the starts that read it meanwhile
    return key


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def loopback_redirect(address):
    """Whether the redirect is http://<loopback>:<port> and nothing more, as a
    native client's loopback redirect is registered (any port)."""
    try:
        parts = urllib.parse.urlsplit(address)
        port = parts.port
    except ValueError:
        return False
    return parts.scheme == "http" and parts.hostname in LOOPBACKS and port is not None and not parts.path and \
        not parts.query and not parts.fragment and not parts.username and not parts.password


class State:
    def __init__(self):
        self.lock = threading.Lock()
        # The RSA keys, the key set's ("rs256") and another ("foreign"), each
        # read when first used (`kept_rsa_key`): most starts sign nothing with
        # the second, many nothing with either.
        self.rsa_keys = {}
        self.rsa_keys_lock = threading.Lock()
        self.ec = ec.generate_private_key(ec.SECP256R1())
        self.permit_key = ed25519.Ed25519PrivateKey.generate()
        self.procedure_key = ed25519.Ed25519PrivateKey.generate()
        self.procedures = empty_procedures()
        self.library = None
        self.knowledge = None
        self.indexes = {}
        self.kid = "k1"
        self.rules = []
        self.held = {}  # name of a "hold" rule -> the event its requests wait for
        self.collection_now = 0  # collection reading requests being served
        self.collection_peak = 0  # the most of them at once since the last clear
        self.requests = []
        self.settings = {"auth": "approve", "access_claims": {}, "id_claims": {}, "principal": {}, "permit": {},
                         "access_lifetime": 300, "trust": None}
        self.codes = {}
        self.refresh = {}  # refresh token -> (subject, nonce of the sign-in)
        self.trusted_keys = {}  # issuer -> its key set, fetched when a kid is not in it
        self.authority = ""
        self.devices = {}  # subject -> device id
        self.revoked_sessions = []
        self.issuer = ""
        self.api = ""
        self.journal = []  # accepted states as JSON text, in order; a state's sequence is its index + 1
        self.journal_epoch = str(uuid.uuid4())
        self.kept = None  # the snapshot: (epoch, journal, receipts)
        self.receipts = {}  # operationId -> the first receipt not blocked nor quarantined
        self.indexed = 0  # journal states read into `entities`
        self.stale = False  # the journal was replaced: read it again from the start
        self.entities = {}  # (kind, entityId) -> current state (dict)
        self.made = {}  # operationId -> how many states it made
        self.revisions = {}  # (kind, entityId) -> the revisions of its states, in journal order
        self.pullers = set()  # the subjects that pulled
        self.to_tell = set()  # the subjects that pulled before the last restore and have not pulled since
        self.epochs_since_snapshot = []  # journal epochs begun after the snapshot
        self.restored_away = set()  # epochs a restore went back before: their cursors meet "server_restored"
        self.restored_at = 0  # the journal's length when it was last restored
        self.companies = {}  # id -> the company as a save answers it

    def rsa_key(self, name):
        with self.rsa_keys_lock:
            if name not in self.rsa_keys:
                self.rsa_keys[name] = kept_rsa_key(name)
            return self.rsa_keys[name]

    def jwk(self):
        numbers = self.rsa_key("rs256").public_key().public_numbers()
        return {"kty": "RSA", "kid": self.kid, "use": "sig", "alg": "RS256", "n": b64url(int_bytes(numbers.n)),
                "e": b64url(int_bytes(numbers.e))}

    def sign(self, header, claims, how="rs256"):
        head = dict(header)
        body = b64url(json.dumps(head, separators=(",", ":")).encode()) + "." + \
            b64url(json.dumps(claims, separators=(",", ":")).encode())
        data = body.encode()
        if how == "rs256":
            signature = self.rsa_key("rs256").sign(data, padding.PKCS1v15(), hashes.SHA256())
        elif how == "foreign":
            signature = self.rsa_key("foreign").sign(data, padding.PKCS1v15(), hashes.SHA256())
        elif how == "hs256":
            signature = hmac.new(b"secret", data, hashlib.sha256).digest()
        elif how == "es256":
            signature = self.ec.sign(data, ec.ECDSA(hashes.SHA256()))
        else:
            signature = b""
        return body + "." + b64url(signature)

    def keys_of(self, issuer, kid):
        """The RSA keys of the issuer's key set; fetched again when `kid` is
        not in the cached one (the issuer has rotated its keys)."""
        if issuer == self.issuer:
            return [self.jwk()]
        keys = self.trusted_keys.get(issuer, [])
        if not any(key.get("kid") == kid for key in keys):
            context = ssl.create_default_context(cafile=self.authority)
            # The issuers are doubles on this machine: never asked through a proxy of the environment.
            direct = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                                 urllib.request.HTTPSHandler(context=context))
            with direct.open(issuer + "/protocol/openid-connect/certs", timeout=5) as answer:
                keys = json.loads(answer.read(1 << 18)).get("keys", [])
            self.trusted_keys[issuer] = keys
        return keys

    def bearer_subject(self, token):
        """The sub of a bearer that the trusted issuer signed for this
        service, or None."""
        issuer = self.settings["trust"] or self.issuer
        try:
            head, body, signature = token.split(".")
            header = json.loads(b64url_decode(head))
            claims = json.loads(b64url_decode(body))
            if header.get("alg") != "RS256" or not isinstance(claims, dict):
                return None
            key = next((k for k in self.keys_of(issuer, header.get("kid")) if k.get("kid") == header.get("kid")
                        and k.get("kty") == "RSA"), None)
            if key is None:
                return None
            public = rsa.RSAPublicNumbers(int.from_bytes(b64url_decode(key["e"]), "big"),
                                          int.from_bytes(b64url_decode(key["n"]), "big")).public_key()
            public.verify(b64url_decode(signature), (head + "." + body).encode(), padding.PKCS1v15(),
                          hashes.SHA256())
        except (ValueError, KeyError, TypeError, InvalidSignature, OSError):
            return None
        audience = claims.get("aud")
        audiences = audience if isinstance(audience, list) else [audience]
        if claims.get("iss") != issuer or AUDIENCE not in audiences or \
                not isinstance(claims.get("exp"), int) or claims["exp"] < time.time():
            return None
        subject = claims.get("sub")
        return subject if isinstance(subject, str) and subject else None

    def account(self, subject):
        return str(uuid.uuid5(uuid.NAMESPACE_URL, "account:" + subject))

    def issue(self, subject, nonce=None):
        now = int(time.time())
        sid = "sid-" + secrets.token_hex(4)
        access = {"iss": self.issuer, "sub": subject, "aud": [AUDIENCE, "account"], "exp":
                  now + int(self.settings["access_lifetime"]), "iat": now, "typ": "Bearer", "azp": CLIENT, "sid": sid,
                  "auth_time": now, "acr": "1", "amr": ["pwd"], "email_verified": True,
                  "email": subject + "@example.test"}
        access.update(self.settings["access_claims"])
        access = {k: v for k, v in access.items() if v is not None}
        identity = {"iss": self.issuer, "sub": subject, "aud": CLIENT, "exp": now + 300, "iat": now,
                    "email": subject + "@example.test", "sid": sid}
        if nonce is not None:
            identity["nonce"] = nonce
        identity.update(self.settings["id_claims"])
        identity = {k: v for k, v in identity.items() if v is not None}
        header = {"alg": "RS256", "typ": "JWT", "kid": self.kid}
        token = self.sign(header, access)
        refresh = "rt-" + secrets.token_urlsafe(24)
        self.refresh[refresh] = (subject, nonce)
        return {"access_token": token, "refresh_token": refresh, "id_token": self.sign(header, identity),
                "expires_in": int(self.settings["access_lifetime"]), "token_type": "Bearer"}

    def principal(self, subject):
        value = {"id": self.account(subject), "deviceId": self.devices.get(subject), "revision": 3,
                 "role": "TECHNICIAN", "firstName": "Anne", "lastName": "Martin", "displayName": "Anne Martin",
                 "email": subject + "@example.test", "organizations": [{"id": ORGANIZATION, "name": "Organisation 1"}],
                 "libraryRights": {"procedures": True, "ns1": True, "references": False, "knowledge": True}}
        value.update(self.settings["principal"])
        return value

    def permit(self, subject, organization):
        now = int(time.time())
        principal = self.principal(subject)
        payload = {"schemaVersion": 1, "policyId": "terrain-v1", "environment": self.api,
                   "issuer": self.settings["trust"] or self.issuer,
                   "subject": subject, "accountId": principal["id"], "deviceId": self.devices.get(subject, ""),
                   "organizationIds": [organization], "authorizationRevision": principal["revision"],
                   "issuedAt": now - 5, "expiresAt": now + 7 * 86400, "libraryRead": True,
                   "libraryRights": principal["libraryRights"]}
        payload.update(self.settings["permit"])
        data = json.dumps(payload, separators=(",", ":")).encode()
        return {"payload": base64.b64encode(data).decode(),
                "signature": base64.b64encode(self.permit_key.sign(data)).decode()}


CAPABILITIES = "textStyles=1&manualBlocks=1&editorial=1&cellImages=1&largeImages=1&detachedImages=1"


def empty_procedures():
    return {"manifest": None, "documents": {}, "images": {}, "sources": {}}


def signed_envelope(key, payload):
    return signed_bytes(key, json.dumps(payload, separators=(",", ":"), ensure_ascii=False).encode())


def set_library(command):
    """The "library" op, STATE.lock held."""
    if "payload_text" in command:
        STATE.library = signed_bytes(STATE.procedure_key, command["payload_text"].encode())
    elif "envelope" in command:
        STATE.library = command["envelope"].encode()
    elif command.get("bootstrap"):
        STATE.library = signed_bytes(STATE.procedure_key, b'{"schemaVersion":1,"libraryVersion":0,"documents":[]}')
    else:
        STATE.library = None
    return served(STATE.library) if STATE.library is not None else {}


def set_knowledge(command):
    """The "knowledge" op, STATE.lock held."""
    if "payload_text" in command:
        STATE.knowledge = signed_bytes(STATE.procedure_key, command["payload_text"].encode())
    elif "envelope" in command:
        STATE.knowledge = command["envelope"].encode()
    else:
        STATE.knowledge = None
    return served(STATE.knowledge) if STATE.knowledge is not None else {}


def signed_bytes(key, data):
    return json.dumps({"payloadBase64": base64.b64encode(data).decode(),
                       "signatureBase64": base64.b64encode(key.sign(data)).decode()},
                      separators=(",", ":")).encode()


def proof_pdf(text):
    """A one-page PDF showing `text` (ASCII), with its cross-reference table."""
    stream = ("BT /F1 12 Tf 72 720 Td (%s) Tj ET" % text).encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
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


def served(data):
    return {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}


def set_procedures(command):
    """The "procedures" op, STATE.lock held."""
    if command.get("reset"):
        STATE.procedures = empty_procedures()
    held = STATE.procedures
    if "manifest" in command:
        held["manifest"] = signed_envelope(STATE.procedure_key, command["manifest"])
    if "manifest_envelope" in command:
        held["manifest"] = command["manifest_envelope"].encode()
    for revision, payload in command.get("documents", {}).items():
        held["documents"][revision] = signed_envelope(STATE.procedure_key, payload)
    for revision, text in command.get("envelopes", {}).items():
        held["documents"][revision] = text.encode()
    for digest, data in command.get("images", {}).items():
        held["images"][digest] = base64.b64decode(data)
    for digest, data in command.get("sources", {}).items():
        held["sources"][digest] = base64.b64decode(data)
    return {"manifest": served(held["manifest"]) if held["manifest"] is not None else None,
            "documents": {revision: served(data) for revision, data in held["documents"].items()}}


PUBLICATIONS = {"operations": {}, "objects": {}, "fault": None}


def publication_sizes(held):
    """The declared size of each digest of an operation's catalogue."""
    catalog = json.loads(held["prepared"])["catalog"]
    return {f["sha256"]: f["size"] for d in catalog["documents"] for e in d["editions"] for f in e["files"]}


def publication_operation(operation_id, held):
    """The Operation answer of one publication, STATE.lock held."""
    missing = [sha for sha in publication_sizes(held) if sha not in PUBLICATIONS["objects"]]
    answer = {"operationId": operation_id, "state": held["state"], "missing": missing}
    if held["version"] is not None:
        answer["version"] = held["version"]
    return answer


def set_publications(command):
    """The "publications" op, STATE.lock held."""
    if command.get("reset"):
        PUBLICATIONS["operations"] = {}
        PUBLICATIONS["objects"] = {}
    if "fault" in command:
        PUBLICATIONS["fault"] = command["fault"]
    if "dump" in command:
        os.makedirs(command["dump"], exist_ok=True)
        for sha, data in PUBLICATIONS["objects"].items():
            with open(os.path.join(command["dump"], sha), "wb") as stream:
                stream.write(data)
    return {"operations": {key: {"state": held["state"], "version": held["version"], "prepared": held["prepared"]}
                           for key, held in PUBLICATIONS["operations"].items()},
            "objects": {sha: {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
                        for sha, data in PUBLICATIONS["objects"].items()}}


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "double"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, OSError):
            self.close_connection = True

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_PUT(self):
        self.serve("PUT")

    def answer(self, status, body, content_type="application/json", headers=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)
        self.answered = status

    def json(self, status, value):
        self.answer(status, json.dumps(value))

    def serve(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        body = raw.decode("utf-8", "replace")
        self.raw_body = raw
        parsed = urllib.parse.urlsplit(self.path)
        record = {"server": self.server.name, "method": method, "path": parsed.path, "query": parsed.query,
                  "headers": {k.lower(): v for k, v in self.headers.items()},
                  "body": body if len(body) < (1 << 20) else "", "length": len(raw),
                  "sha256": hashlib.sha256(raw).hexdigest()}
        if self.server.name == "documentary":
            record["ocr"] = ocr_check(body)
        collection = collection_request(body) if self.server.name == "documentary" and \
            parsed.path == "/v1/management/ocr" and method == "POST" else None
        if collection is not None:
            record["collection"] = collection
            record["at"] = time.monotonic()
        self.answered = None
        with STATE.lock:
            STATE.requests.append(record)
            self.record = record
            if collection is not None:
                STATE.collection_now += 1
                STATE.collection_peak = max(STATE.collection_peak, STATE.collection_now)
        try:
            self.respond(method, parsed, body)
        finally:
            if collection is not None:
                with STATE.lock:
                    STATE.collection_now -= 1
                    record["answered"] = self.answered
                    record["left"] = time.monotonic()

    def respond(self, method, parsed, body):
        with STATE.lock:
            rule = None
            for candidate in STATE.rules:
                if parsed.path.startswith(candidate["path"]) and candidate.get("method", method) == method:
                    rule = candidate
                    break
            if rule is not None and rule.get("times", -1) > 0:
                rule["times"] -= 1
                if rule["times"] == 0:
                    STATE.rules.remove(rule)
            held = STATE.held.setdefault(rule["hold"], threading.Event()) if rule and rule.get("hold") else None
        if rule is not None:
            if held is not None:
                held.wait(60)
            if rule.get("delay_ms"):
                time.sleep(rule["delay_ms"] / 1000)
            if rule.get("cut"):
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if rule.get("broken"):
                self.send_response(rule.get("status", 200))
                self.send_header("Content-Length", str(rule["broken"]))
                self.end_headers()
                self.wfile.write(b" " * (int(rule["broken"]) // 2))
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if rule.get("stream"):
                self.send_response(rule.get("status", 200))
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                left = int(rule["stream"])
                head = rule.get("body", "").encode()[:left]
                self.wfile.write(head)
                left -= len(head)
                chunk = b" " * 65536
                while left > 0:
                    self.wfile.write(chunk[:min(left, len(chunk))])
                    left -= len(chunk)
                return
            if "object" in rule:
                return self.object(parsed, rule["object"])
            if "status" in rule:
                self.answer(rule["status"], rule.get("body", ""), rule.get("type", "application/json"),
                            rule.get("headers"))
                return
        self.spoil = rule.get("spoil") if rule is not None else None
        try:
            if self.server.name == "identity":
                self.identity(method, parsed, body)
            elif self.server.name == "documentary":
                self.documentary(method, parsed, body)
            else:
                self.central(method, parsed, body)
        except BrokenPipeError:
            pass

    # The identity provider.
    def identity(self, method, parsed, body):
        path = parsed.path
        if not path.startswith(REALM + "/"):
            return self.answer(404, "not found", "text/plain")
        path = path[len(REALM):]
        if path == "/protocol/openid-connect/certs" and method == "GET":
            return self.json(200, {"keys": [STATE.jwk()]})
        if path == "/protocol/openid-connect/auth" and method == "GET":
            return self.authorise(urllib.parse.parse_qs(parsed.query))
        if path == "/protocol/openid-connect/token" and method == "POST":
            return self.token(urllib.parse.parse_qs(body))
        if path.startswith("/account") and method == "GET":
            return self.answer(200, "<!doctype html><title>Compte</title><p>Sécurité du compte</p>",
                               "text/html; charset=utf-8")
        return self.answer(404, "not found", "text/plain")

    def authorise(self, query):
        one = {k: v[0] for k, v in query.items()}
        redirect = one.get("redirect_uri", "")
        mode = STATE.settings["auth"]
        if mode == "page":
            return self.answer(200, "<!doctype html><title>Connexion</title><p>Identifiez-vous</p>"
                               "<a id=\"other\" href=\"https://example.com/\">ailleurs</a>",
                               "text/html; charset=utf-8")
        if one.get("client_id") != CLIENT or one.get("code_challenge_method") != "S256" or \
                not one.get("code_challenge") or not loopback_redirect(redirect):
            return self.answer(400, "bad authorisation request", "text/plain")
        error = None
        if not set(one.get("prompt", "").split()) <= PROMPTS or not one.get("nonce"):
            error = "invalid_request"
        elif mode == "error":
            error = "access_denied"  # the user declines
        if error is not None:
            target = redirect + "/?" + urllib.parse.urlencode({"error": error, "state": one.get("state", "")})
        else:
            code = secrets.token_urlsafe(24)
            with STATE.lock:
                STATE.codes[code] = {"redirect": redirect, "challenge": one.get("code_challenge"),
                                     "nonce": one.get("nonce"), "subject": STATE.settings.get("subject", "sub-1")}
            target = redirect + "/?" + urllib.parse.urlencode({"code": code, "state": one.get("state", "")})
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def token(self, form):
        one = {k: v[0] for k, v in form.items()}
        if one.get("client_id") != CLIENT:
            return self.json(401, {"error": "invalid_client"})
        with STATE.lock:
            if one.get("grant_type") == "authorization_code":
                grant = STATE.codes.pop(one.get("code", ""), None)
                verifier = one.get("code_verifier", "")
                if grant is None or grant["redirect"] != one.get("redirect_uri") or \
                        b64url(hashlib.sha256(verifier.encode()).digest()) != grant["challenge"]:
                    return self.json(400, {"error": "invalid_grant"})
                return self.json(200, STATE.issue(grant["subject"], grant["nonce"]))
            if one.get("grant_type") == "refresh_token":
                granted = STATE.refresh.pop(one.get("refresh_token", ""), None)
                if granted is None:
                    return self.json(400, {"error": "invalid_grant"})
                return self.json(200, STATE.issue(*granted))
        return self.json(400, {"error": "unsupported_grant_type"})

    # The central service.
    def bearer(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return None
        with STATE.lock:
            return STATE.bearer_subject(header[len("Bearer "):])

    def central(self, method, parsed, body):
        path = parsed.path
        subject = self.bearer()
        if subject is None:
            return self.json(401, {"error": "unauthorized"})
        if self.headers.get("x-corvantile-device-proof") is None:
            return self.json(403, {"error": "device proof required"})
        with STATE.lock:
            if path == "/v1/session" and method == "POST":
                try:
                    request = json.loads(body)
                except ValueError:
                    return self.json(400, {"error": "bad body"})
                STATE.devices[subject] = request.get("deviceId")
                return self.json(200, STATE.principal(subject))
            if path == "/v1/session" and method == "GET":
                return self.json(200, STATE.principal(subject))
            if path == "/v1/offline-permit" and method == "POST":
                try:
                    request = json.loads(body)
                except ValueError:
                    return self.json(400, {"error": "bad body"})
                return self.json(200, STATE.permit(subject, request.get("organizationId", "")))
            if path == "/v1/sessions" and method == "GET":
                return self.json(200, [{"id": "dev-1:sid-a", "deviceId": "dev-1", "createdAt": "2026-01-01T00:00:00Z",
                                        "revokedAt": None, "countryCode": "FR", "ipAddress": "127.0.0.1",
                                        "revoked": STATE.revoked_sessions}])
            if path == "/v1/devices" and method == "GET":
                return self.json(200, [{"id": STATE.devices.get(subject), "label": "Poste"}])
            if path.startswith("/v1/sessions/") and path.endswith("/revoke") and method == "POST":
                STATE.revoked_sessions.append(urllib.parse.unquote(path[len("/v1/sessions/"):-len("/revoke")]))
                return self.json(200, {})
            if path == "/v1/account/photo" and method == "POST":
                return self.json(200, {})
            if method == "POST" and path in BUSINESS:
                try:
                    request = json.loads(body)
                    if not isinstance(request, dict):
                        raise ValueError("not an object")
                    answer = BUSINESS[path](request, subject)
                except Refusal as refusal:
                    return self.json(refusal.status, {"error": refusal.reason})
                except (ValueError, KeyError, TypeError) as error:
                    return self.json(400, {"error": "bad body: %s" % error})
                if isinstance(answer, bytes):
                    return self.answer(200, answer)
                self.record["answer"] = copy.deepcopy(answer)
                if self.spoil == "drop":
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if self.spoil == "reorder" and len(answer) > 1:
                    answer[0], answer[1] = answer[1], answer[0]
                if self.spoil == "missing" and answer:
                    answer.pop()
                if self.spoil == "cut":
                    data = json.dumps(answer).encode()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data[:len(data) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                return self.json(200, answer)
        return self.json(404, {"error": "not found"})


    # The documentary service.
    def documentary(self, method, parsed, body=""):
        if parsed.path.startswith("/objects/") and method == "GET":
            return self.object(parsed, {})
        if parsed.path in ("/library.json", "/references/library.json") and method == "GET":
            with STATE.lock:
                data = STATE.library
            if data is None:
                return self.json(404, {"error": "not found"})
            return self.answer(200, data, "application/json")
        if parsed.path.startswith("/indexes/") and method == "GET":
            with STATE.lock:
                data = STATE.indexes.get(parsed.path[len("/indexes/"):])
            if data is None:
                return self.json(404, {"error": "not found"})
            return self.answer(200, data, "application/json")
        if not self.headers.get("Authorization", "").startswith("Bearer "):
            return self.json(401, {"error": "unauthorized"})
        if parsed.path == "/knowledge.json" and method == "GET":
            with STATE.lock:
                data = STATE.knowledge
            if data is None:
                return self.json(404, {"error": "not found"})
            return self.answer(200, data, "application/json")
        if parsed.path == "/v1/cahier-vt/ocr" and method == "POST":
            with STATE.lock:
                annotation = STATE.settings.get("ocr_annotation", {})
            return self.json(200, {"results": [{"pages": [], "annotation": annotation}]})
        if parsed.path == "/v1/management/ocr" and method == "POST":
            with STATE.lock:
                settings = copy.deepcopy(STATE.settings)
            if "management_answer" in settings:
                return self.json(200, settings["management_answer"])
            collection = self.collection_ocr(body)
            if collection is not None:
                return self.json(*collection)
            answer = {"pages": settings.get("management_pages", ["# Page lue"])}
            if "management_annotation" in settings:
                answer["annotation"] = settings["management_annotation"]
            return self.json(200, answer)
        if parsed.path == "/glossary" and method in ("GET", "POST"):
            with STATE.lock:
                glossary = STATE.settings.get("glossary", {"revision": "0", "entries": []})
                if method == "POST" and "glossary_after" in STATE.settings:
                    glossary = STATE.settings["glossary_after"]
                elif method == "POST":
                    applied = glossary_change(glossary, body)
                    if applied == "conflict":
                        return self.json(409, {"error": "conflict"})
                    if applied is not None:
                        glossary = STATE.settings["glossary"] = applied
            return self.answer(200, glossary) if isinstance(glossary, str) else self.json(200, glossary)
        if parsed.path == "/zorvin/explain" and method == "POST":
            with STATE.lock:
                answer = STATE.settings.get("zorvin_explain", {
                    "passages": [{"citation": 1, "number": "IN 1234", "version": "3", "page": 2,
                                  "text": "Le signal C123 protège l’aiguille 4."}],
                    "answer": {"text": "Le signal C123 protège l’aiguille 4 [1].", "citations": [1],
                               "status": "answered"},
                    "elapsedMs": 12})
            return self.answer(200, answer) if isinstance(answer, str) else self.json(200, answer)
        if parsed.path == "/zorvin/search" and method == "POST":
            with STATE.lock:
                answer = STATE.settings.get("zorvin_search", {"passages": [], "mode": "lexical"})
            return self.answer(200, answer) if isinstance(answer, str) else self.json(200, answer)
        if parsed.path in ("/zorvin/report", "/zorvin/cancel") and method == "POST":
            return self.json(200, {})
        if parsed.path == "/v1/cahier-vt/presence" and method == "POST":
            with STATE.lock:
                people = STATE.settings.get("presence_people", [])
            return self.json(200, {"people": people})
        if parsed.path.startswith("/api/publications"):
            return self.publication(method, parsed, body)
        if parsed.path == "/project-knowledge/bundle" and method == "GET":
            return self.project_bundle(parsed)
        if parsed.path == "/ns1-symbols" and method in ("GET", "POST"):
            return self.ns1_symbols(method, body)
        if parsed.path.startswith("/v1/maps/") and method == "POST":
            return self.maps_proxy(parsed.path, body)
        if parsed.path.startswith("/procedures/") and method == "GET":
            return self.procedure(parsed)
        if parsed.path == "/procedures/search" and method == "POST":
            return self.procedure_search(body)
        if parsed.path == "/v1/procedure-sessions/export" and method == "POST":
            return self.procedure_session_export(body)
        return self.json(404, {"error": "not found"})

    def collection_ocr(self, body):
        """A collection reading's request ("kind" "pages" or "garde"), or None for
        any other: after the hold of its first fitting "collection_rules" rule,
        that rule's fault, else the next fault of "collection_faults" when one
        is left, else one page object per page of the posted PDF, its markdown
        taken in turn from "collection_markdown" under the request's name (the
        empty text when they run out), or the annotation of
        "collection_annotations" under the name ({} by default)."""
        asked = collection_request(body)
        if asked is None:
            return None
        kind, name = asked["kind"], asked["name"]
        pdf = base64.b64decode(json.loads(body)["data"], validate=True)
        with STATE.lock:
            rule = next((r for r in STATE.settings.get("collection_rules", [])
                         if r.get("kind", kind) == kind and r.get("name", name) == name and r.get("times", 1) > 0),
                        None)
            if rule is not None and "times" in rule:
                rule["times"] -= 1
            held = STATE.held.setdefault(rule["hold"], threading.Event()) if rule and "hold" in rule else None
        if held is not None:
            held.wait(60)
        if rule is not None and "status" in rule:
            return rule["status"], rule.get("body", {"code": rule.get("code", "")})
        with STATE.lock:
            faults = STATE.settings.get("collection_faults", [])
            if faults:
                fault = faults.pop(0)
                return fault.get("status", 500), fault.get("body", {"code": fault.get("code", "")})
            if kind == "garde":
                return 200, {"pages": [], "annotation": STATE.settings.get("collection_annotations", {}).get(name, {})}
            texts = list(STATE.settings.get("collection_markdown", {}).get(name, []))
        count = len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", pdf))
        return 200, {"pages": [{"markdown": texts[i] if i < len(texts) else "", "index": i} for i in range(count)]}

    def publication(self, method, parsed, body):
        """The publication exchange, PUBLICATIONS held under STATE.lock."""
        parts = parsed.path.split("/")[3:]  # after "", "api", "publications"
        with STATE.lock:
            fault = PUBLICATIONS["fault"]
            if not parts and method == "POST":
                try:
                    draft = json.loads(body)
                    operation_id = draft["operationId"]
                    files = [f for d in draft["catalog"]["documents"] for e in d["editions"] for f in e["files"]]
                except (ValueError, KeyError, TypeError):
                    return self.json(400, {"error": "bad body"})
                held = PUBLICATIONS["operations"].setdefault(
                    operation_id, {"prepared": body, "state": "prepared", "version": None, "partial": {}})
                answer = publication_operation(operation_id, held)
                if fault == "undeclared":
                    answer["missing"].insert(0, "f" * 64)
                return self.json(200, answer)
            held = PUBLICATIONS["operations"].get(parts[0]) if parts else None
            if held is None:
                return self.json(404, {"error": "unknown operation"})
            if len(parts) == 1 and method == "GET":
                return self.json(200, publication_operation(parts[0], held))
            if len(parts) == 2 and parts[1] == "commit" and method == "POST":
                if publication_operation(parts[0], held)["missing"]:
                    return self.json(409, {"error": "objects missing"})
                draft = json.loads(held["prepared"])
                held["state"] = "committed"
                held["version"] = draft["baseVersion"] + (2 if fault == "version_jump" else 1)
                if fault != "version_jump":
                    catalog = json.dumps(draft["catalog"], separators=(",", ":"), ensure_ascii=False)
                    STATE.library = signed_bytes(STATE.procedure_key, catalog.encode())
                if fault == "commit_lost":
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                return self.json(200, publication_operation(parts[0], held))
            if len(parts) == 3 and parts[1] == "objects":
                sha = parts[2]
                sizes = publication_sizes(held)
                if sha not in sizes:
                    return self.kept_json(404, {"error": "undeclared object"})
                partial = held["partial"].setdefault(sha, bytearray())
                offset = sizes[sha] if sha in PUBLICATIONS["objects"] else len(partial)
                if method == "GET":
                    if fault == "offset_past":
                        return self.kept_json(200, {"offset": sizes[sha] + 1})
                    if fault == "offset_extra":
                        return self.kept_json(200, {"offset": offset, "extra": 1})
                    return self.kept_json(200, {"offset": offset})
                if method == "PUT":
                    asked = urllib.parse.parse_qs(parsed.query).get("offset", [""])[0]
                    if asked != str(offset):
                        return self.kept_json(409, {"error": "offset", "offset": offset})
                    if offset + len(self.raw_body) > sizes[sha]:
                        return self.kept_json(400, {"error": "past the size"})
                    partial.extend(self.raw_body)
                    if len(partial) == sizes[sha]:
                        if hashlib.sha256(partial).hexdigest() != sha:
                            del held["partial"][sha]
                            return self.kept_json(422, {"error": "hash_mismatch"})
                        PUBLICATIONS["objects"][sha] = bytes(partial)
                    return self.kept_json(200, {"offset": len(partial) - (5 if fault == "ack_short" else 0)})
        return self.json(404, {"error": "not found"})

    def kept_json(self, status, value):
        """A JSON answer on a connection kept open for the client's next request,
        sent without waiting for the client's acknowledgement of the head."""
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.answer(status, json.dumps(value), headers={"Connection": "keep-alive"})

    def project_bundle(self, parsed):
        """The project release of the setting "project_bundles" for the asked pair."""
        if self.bearer() is None:
            return self.json(401, {"error": "unauthorized"})
        if self.headers.get("x-corvantile-device-proof") is None:
            return self.json(403, {"error": "device proof required"})
        query = urllib.parse.parse_qs(parsed.query)
        pair = "/".join(query.get(name, [""])[0] for name in ("organization", "project"))
        with STATE.lock:
            envelope = STATE.settings.get("project_bundles", {}).get(pair)
        if envelope is None:
            return self.json(404, {"error": "not found"})
        return self.answer(200, envelope, "application/json")

    def ns1_symbols(self, method, body):
        """The manual NS1 symbols of the setting "ns1_symbols", changed by a POST."""
        with STATE.lock:
            document = copy.deepcopy(STATE.settings.get("ns1_symbols", {"entries": [], "revision": "0"}))
            if method == "GET":
                return self.json(200, document)
            try:
                change = json.loads(body)
                base, version, row, symbol = (change["baseRevision"], change["version"], change["rowId"],
                                              change["symbol"])
                if not all(isinstance(value, str) for value in (base, version, row, symbol)):
                    raise TypeError("not a text")
            except (ValueError, KeyError, TypeError):
                return self.json(400, {"error": "bad body"})
            if base != str(document.get("revision")):
                return self.json(409, {"error": "stale revision"})
            entries = [entry for entry in document.get("entries", [])
                       if not (entry.get("version") == version and entry.get("rowId") == row)]
            entries.append({"version": version, "rowId": row, "symbol": symbol})
            document["entries"] = entries
            document["revision"] = str(int(document.get("revision", "0")) + 1)
            STATE.settings["ns1_symbols"] = document
        return self.json(200, document)

    def maps_proxy(self, path, body):
        """The maps proxy: the key of the setting "maps_key" (absent when set
        to null), one suggestion echoing the input and region, a place."""
        asked = json.loads(body or "{}")
        if path == "/v1/maps/embed-key":
            with STATE.lock:
                key = STATE.settings.get("maps_key", "cle-integration-double")
            return self.json(200, {} if key is None else {"key": key})
        if path == "/v1/maps/autocomplete":
            return self.json(200, {"items": [{"placeId": "place-1", "text": asked.get("input", "") + ", France",
                                              "main": asked.get("input", ""), "secondary": "France"}],
                                   "region": asked.get("region")})
        if path == "/v1/maps/place":
            return self.json(200, {"placeId": asked.get("placeId"), "address": "1 rue de Rivoli, 75001 Paris",
                                   "lat": 48.8606, "lng": 2.3376})
        return self.json(404, {"error": "not found"})

    def procedure_search(self, body):
        """The signed search result of the setting "procedure_search"."""
        try:
            request = json.loads(body)
            query = request["query"]
        except (ValueError, KeyError, TypeError):
            return self.json(400, {"error": "bad body"})
        with STATE.lock:
            setting = dict(STATE.settings.get("procedure_search", {}))
            key = STATE.procedure_key
        payload = {"kind": setting.get("kind", "corvantile.procedure-search"), "query": setting.get("query", query),
                   "items": setting.get("items", []), "checkedAt": setting.get("checkedAt")}
        if "synthesis" in setting:
            payload["synthesis"] = setting["synthesis"]
        return self.answer(200, signed_envelope(key, payload))

    def procedure_session_export(self, body):
        """The proof PDF of a session of the setting "proof_sessions"."""
        try:
            request = json.loads(body)
            session, revision = request["sessionId"], request["expectedRevision"]
        except (ValueError, KeyError, TypeError):
            return self.json(400, {"error": "bad body"})
        with STATE.lock:
            held = STATE.settings.get("proof_sessions", {}).get(session)
            fault = STATE.settings.get("proof_fault")
        if held is None:
            return self.json(404, {"error": "unknown session"})
        if held != revision:
            return self.json(409, {"error": "revision"})
        pdf = proof_pdf("Dossier de preuves %s revision %d" % (session, revision))
        if fault == "prefix":
            pdf = b"%PDX-" + pdf[5:]
        while fault == "padding" and len(pdf) % 3 == 0:
            pdf += b"\n"  # so that the Base64 text ends with padding to drop
        encoded = base64.b64encode(pdf).decode()
        digest = hashlib.sha256(pdf).hexdigest()
        answer = {"pdfBase64": encoded.rstrip("=") if fault == "padding" else encoded,
                  "sha256": digest.upper() if fault == "hash_case" else digest,
                  "revision": revision + 1 if fault == "revision" else revision}
        if fault == "no_pdf":
            del answer["pdfBase64"]
        return self.json(200, answer)

    def procedure(self, parsed):
        path = parsed.path
        with STATE.lock:
            held = STATE.procedures
            if path in ("/procedures/manifest",) or path.startswith("/procedures/document/"):
                if parsed.query != CAPABILITIES:
                    return self.json(400, {"error": "capabilities"})
                data = held["manifest"] if path == "/procedures/manifest" else \
                    held["documents"].get(path[len("/procedures/document/"):])
                kind = "application/json"
            elif path.startswith("/procedures/images/"):
                data = held["images"].get(path[len("/procedures/images/"):])
                kind = "application/octet-stream"
            elif path.startswith("/procedures/source/"):
                data = held["sources"].get(path[len("/procedures/source/"):])
                kind = "application/pdf"
            else:
                data = None
        if data is None:
            return self.json(404, {"error": "not found"})
        return self.answer(200, data, kind)

    def object(self, parsed, fault):
        with STATE.lock:
            folder = STATE.settings.get("objects")
        name = parsed.path[len("/objects/"):]
        path = os.path.join(folder, name) if folder and "/" not in name else None
        if path is None or not os.path.isfile(path):
            return self.json(404, {"error": "not found"})
        with open(path, "rb") as file:
            data = file.read()
        start = 0
        wanted = self.headers.get("Range", "")
        status = 200
        headers = {}
        if wanted.startswith("bytes=") and wanted.endswith("-") and not fault.get("ignore_range"):
            start = int(wanted[len("bytes="):-1])
            if start >= len(data):
                return self.answer(416, "", "text/plain", {"Content-Range": "bytes */%d" % len(data)})
            status = 206
            headers["Content-Range"] = "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
        if "content_range" in fault:
            headers["Content-Range"] = fault["content_range"]
        body = data[start:]
        self.send_response(status)
        self.send_header("Content-Type", fault.get("type", "application/pdf"))
        self.send_header("Content-Length", str(len(body)))
        for key, value in headers.items():
            self.send_header(key, value)
        self.end_headers()
        cut = fault.get("cut_at")
        sent = body if cut is None else body[:cut]
        step = 1 << 16
        for at in range(0, len(sent), step):
            self.wfile.write(sent[at:at + step])
            if fault.get("pace_ms"):
                self.wfile.flush()
                time.sleep(fault["pace_ms"] / 1000)
        if cut is not None:
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)


def collection_request(body):
    """{"kind", "name"} of a collection reading's OCR request (kind "pages" or
    "garde" and base64 data), None for any other body."""
    try:
        request = json.loads(body)
        kind, name = request["kind"], request["name"]
        base64.b64decode(request["data"], validate=True)
    except (ValueError, KeyError, TypeError):
        return None
    return {"kind": kind, "name": name} if kind in ("pages", "garde") and isinstance(name, str) else None


def ocr_check(body):
    """What the body of an OCR request holds, read strictly."""
    try:
        pairs = json.loads(body, object_pairs_hook=lambda items: items)
        top = dict(pairs)
        if "images" not in top:
            data = base64.b64decode(top["data"], validate=True)
            if base64.b64encode(data).decode() != top["data"]:
                return {"error": "Base64 not canonical"}
            return {"keys": [key for key, _ in pairs], "kind": top["kind"], "mime": top["mime"],
                    "name": top["name"], "organizationId": top["organizationId"], "projectId": top["projectId"],
                    "length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        images = top["images"]
        image = dict(images[0])
        data = base64.b64decode(image["data"], validate=True)
        if base64.b64encode(data).decode() != image["data"]:
            return {"error": "Base64 not canonical"}
        return {"keys": [key for key, _ in pairs], "imageKeys": [key for key, _ in images[0]],
                "images": len(images), "kind": top["kind"], "organizationId": top["organizationId"],
                "projectId": top["projectId"], "name": image["name"], "mime": image["mime"],
                "length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    except Exception as error:  # the test reads what was wrong
        return {"error": str(error)}


PAGE_BYTES = 128 << 20  # a page stays below this many bytes


def cursor_after(sequence, request, subject):
    principal = STATE.principal(subject)
    return {"prefixDigest": hashlib.sha256("".join(STATE.journal[:sequence]).encode()).hexdigest(),
            "epoch": STATE.journal_epoch, "sequence": sequence,
            "authorizationRevision": principal["revision"], "organizationId": request["organizationId"],
            "accountId": principal["id"]}


def pull(request, subject):
    """The page after the request's cursor, as text (a state may be large)."""
    limit = request["limit"]
    cursor = request["cursor"]
    if not isinstance(limit, int) or limit < 1 or not isinstance(request["organizationId"], str):
        raise ValueError("limit or organizationId")
    reset = "server_restored" if subject in STATE.to_tell else None
    STATE.to_tell.discard(subject)
    STATE.pullers.add(subject)
    start = 0
    if cursor is not None:
        sequence = int(cursor["sequence"])
        if cursor["epoch"] in STATE.restored_away:
            reset = reset or "server_restored"  # a cursor of an epoch begun after the restored snapshot
        elif cursor["epoch"] != STATE.journal_epoch:
            reset = reset or "epoch_changed"
        elif sequence > len(STATE.journal) or cursor["prefixDigest"] != hashlib.sha256(
                "".join(STATE.journal[:sequence]).encode()).hexdigest():
            reset = reset or "server_restored"  # a cursor past what the restored journal holds
        elif reset is None:
            start = sequence
        if reset == "server_restored" and STATE.settings.get("restored_paging") == "onward":
            start = min(STATE.restored_at, len(STATE.journal))
    events = []
    size = 200
    end = start
    while end < len(STATE.journal) and len(events) < limit:
        state = STATE.journal[end]
        if events and size + len(state) + 1 >= PAGE_BYTES:
            break
        events.append(state)
        size += len(state) + 1
        end += 1
    head = {"cursor": cursor_after(end, request, subject)}
    tail = {"more": end < len(STATE.journal), "resetReason": reset}
    return (json.dumps(head)[:-1] + ',"events":[' + ",".join(events) + "]," + json.dumps(tail)[1:]).encode()


def reindex():
    """The entities' current states, read from the journal states not yet read."""
    if STATE.stale:
        STATE.stale = False
        STATE.indexed, STATE.entities, STATE.made, STATE.revisions = 0, {}, {}, {}
    for text in STATE.journal[STATE.indexed:]:
        state = json.loads(text)
        key = (state["payload"]["kind"], state["entityId"])
        STATE.entities[key] = state
        STATE.revisions.setdefault(key, []).append(state["revision"])
        STATE.made[state["operationId"]] = STATE.made.get(state["operationId"], 0) + 1
    STATE.indexed = len(STATE.journal)


def push_one(operation, subject):
    identifier = operation["operationId"]
    if identifier in STATE.receipts:
        return STATE.receipts[identifier]
    project = operation["projectId"]
    if not STATE.settings.get("decisions", {}).get(project, {"allowed": True})["allowed"] or \
            operation["entityId"] in STATE.settings.get("quarantined", []):
        return {"operationId": identifier, "status": "quarantined", "code": None, "state": None}
    codes = STATE.settings.get("reject_codes", {})
    code = codes.get(identifier) or codes.get(operation["entityId"])
    dependency = operation.get("dependency")
    key = (operation["payload"]["kind"], operation["entityId"])
    current = STATE.entities.get(key)
    if code is not None:
        receipt = {"operationId": identifier, "status": "rejected", "code": code, "state": None}
    elif dependency is not None and dependency not in STATE.made:
        return {"operationId": identifier, "status": "blocked", "code": None, "state": None}
    elif operation["baseRevision"] == (current["revision"] if current else 0) or (
            dependency is not None and current is not None and current["operationId"] == dependency):
        principal = STATE.principal(subject)
        state = {"entityId": operation["entityId"], "projectId": project,
                 "revision": (current["revision"] if current else 0) + 1, "payload": operation["payload"],
                 "authorId": principal["id"], "authorName": principal["displayName"],
                 "deviceId": STATE.devices.get(subject) or str(uuid.UUID(int=0)), "operationId": identifier,
                 "acceptedAt": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")}
        STATE.journal.append(json.dumps(state, separators=(",", ":"), ensure_ascii=False))
        reindex()
        receipt = {"operationId": identifier, "status": "accepted", "code": None, "state": state}
    else:
        receipt = {"operationId": identifier, "status": "conflict", "code": None, "state": current}
    STATE.receipts[identifier] = receipt
    return receipt


def push(request, subject):
    operations = request["operations"]
    if not isinstance(operations, list) or len(request) != 1:
        raise ValueError("operations")
    reindex()
    return [push_one(operation, subject) for operation in operations]


def project_access(request, subject):
    principal = STATE.principal(subject)
    now = int(time.time())
    decisions = STATE.settings.get("decisions", {})
    return {"organizationId": request["organizationId"], "accountId": principal["id"],
            "authorizationRevision": principal["revision"], "issuedAt": now - 5, "expiresAt": now + 3600,
            "canCreateProjects": True,
            "decisions": [{"projectId": project, **decisions.get(project, {"allowed": True, "role": "responsable"})}
                          for project in request["projects"]]}


def asked_among(request, member, setting):
    known = set(STATE.settings.get(setting, []))
    return [identifier for identifier in request[member] if identifier in known]


def notebook_purge(request, subject):
    notebook = request["cahierId"]
    STATE.settings.setdefault("purged_cahiers", []).append(notebook)
    return {"purged": True, "cahierId": notebook, "fiches": STATE.settings.get("notebook_sheets", {}).get(notebook, [])}


def mission_purge(request, subject):
    STATE.settings.setdefault("purged_missions", []).append(request["missionId"])
    return {"purged": True, "missionId": request["missionId"]}


# Push registration and the project knowledge paths: fixed documents; the
# bodies stay in the request log.
def push_register(request, subject):
    if request["platform"] not in ("ios", "android") or not isinstance(request["token"], str):
        raise ValueError("platform or token")
    request["organizationId"]
    return {}


class Refusal(Exception):
    """A business answer refused with an HTTP status and its reason."""

    def __init__(self, status, reason="refused"):
        super().__init__(reason)
        self.status, self.reason = status, reason


COMPANY_MEMBERS = {"save": {"action", "baseRevision", "deleted", "id", "logo", "logoHash", "name", "organizationId"},
                   "list": {"action", "after", "organizationId"}, "get": {"action", "id", "organizationId"}}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def company_key(name):
    return name.strip().lower()


def company_save(request, subject):
    name, identifier, logo, logo_hash = request["name"], request["id"], request["logo"], request["logoHash"]
    if not isinstance(name, str) or not isinstance(identifier, str) or not isinstance(request["deleted"], bool):
        raise ValueError("save members")
    if not name.strip() or len(name) > 200:
        raise Refusal(422, "name")
    if logo_hash is not None:
        try:
            data = base64.b64decode(logo, validate=True)
        except (ValueError, TypeError):
            raise Refusal(422, "logo")
        if len(data) > 5_000_000 or not data.startswith(PNG_SIGNATURE) or \
                hashlib.sha256(data).hexdigest() != logo_hash:
            raise Refusal(422, "logo")
    elif logo is not None:
        raise Refusal(422, "logo")
    current = STATE.companies.get(identifier)
    if request["baseRevision"] != (current["revision"] if current else 0):
        raise Refusal(409, "revision")
    if not request["deleted"] and any(other["id"] != identifier and not other["deleted"] and
                                      company_key(other["name"]) == company_key(name)
                                      for other in STATE.companies.values()):
        raise Refusal(409, "name")
    saved = {"id": identifier, "name": name, "owner": STATE.principal(subject)["id"],
             "revision": (current["revision"] if current else 0) + 1, "deleted": request["deleted"],
             "logoHash": logo_hash, "logo": logo}
    STATE.companies[identifier] = saved
    return copy.deepcopy(saved)


def company_get(request):
    company = STATE.companies.get(request["id"])
    if company is None:
        raise Refusal(404, "unknown company")
    answer = copy.deepcopy(company)
    fault = STATE.settings.get("company_fault")
    if fault == "no_owner":
        del answer["owner"]
    elif fault == "altered_logo" and answer["logo"]:
        data = bytearray(base64.b64decode(answer["logo"]))
        data[-1] ^= 1
        answer["logo"] = base64.b64encode(bytes(data)).decode()
    elif fault == "other_id":
        answer["id"] = answer["id"] + "-autre"
    elif fault == "deep":
        return ('{"id":%s,"name":"x","owner":"o","revision":1,"deleted":false,"extra":%s1%s}' % (
            json.dumps(answer["id"]), "[" * 100000, "]" * 100000)).encode()
    return answer


def companies(request, subject):
    action = request["action"]
    if action not in COMPANY_MEMBERS or set(request) != COMPANY_MEMBERS[action] or \
            not isinstance(request["organizationId"], str):
        raise ValueError("companies request")
    if action == "save":
        return company_save(request, subject)
    if action == "get":
        return company_get(request)
    after = request["after"]
    listed = sorted(identifier for identifier in STATE.companies if after is None or identifier > after)
    return [{"id": identifier, "revision": STATE.companies[identifier]["revision"]} for identifier in listed[:100]]


KNOWLEDGE_HITS = {"items": [{"archiveId": "archive-1", "title": "Plan de voie", "excerpt": "Signal carré C12"}],
                  "totalArchives": 2, "indexedArchives": 1, "partial": True,
                  "limitations": ["Une archive est en cours d’indexation."]}
KNOWLEDGE_ANSWERS = {
    "/v1/business/knowledge/search": KNOWLEDGE_HITS,
    "/v1/business/knowledge/prepare": {"done": True, "remaining": 0},
    "/v1/business/knowledge/version": {"versionId": "version-1", "sourceSha": "0" * 64, "pipeline": "double",
                                       "state": {"title": "Fiche reçue"}},
    "/v1/business/knowledge/geo/search": KNOWLEDGE_HITS,
    "/v1/business/knowledge/geo/plan": {"planId": "plan-1", "objects": [{"id": "signal-c12", "kind": "signal"}]},
}


def knowledge(path):
    def answer(request, subject):
        request["organizationId"], request["projectId"]
        return copy.deepcopy(KNOWLEDGE_ANSWERS[path])
    return answer


def team_scope(request):
    if set(request) - {"organizationId", "projectId", "query", "accountId", "email", "displayName", "note", "id"}:
        raise ValueError("unknown member")
    if not isinstance(request["organizationId"], str) or not isinstance(request["projectId"], str):
        raise ValueError("organizationId or projectId")
    return STATE.settings.setdefault("team_requests", {}).setdefault(request["projectId"], [])


def team(request, subject):
    filed = team_scope(request)
    held = copy.deepcopy(STATE.settings.get("teams", {}).get(request["projectId"],
                                                              {"role": "responsable", "members": [], "pendingSync": False}))
    held["requests"] = held.get("requests", []) + copy.deepcopy(filed)
    return held


def team_candidates(request, subject):
    filed = team_scope(request)
    query = request["query"]
    if not isinstance(query, str) or len(query) < 2 or len(query) > 100:
        raise Refusal(422)
    # The service files an account as its identifier, white space aside.
    waiting = {(entry.get("accountId") or "").strip() for entry in filed if entry["status"] == "pending"}
    people = STATE.settings.get("team_candidates", [])
    return {"items": [{**person, "pending": person["id"] in waiting} for person in people
                      if query.casefold() in person["name"].casefold()]}


def team_request(request, subject):
    filed = team_scope(request)
    account, email = request["accountId"], request["email"]
    if (account is None) == (email is None) or (email is not None and "@" not in email):
        raise Refusal(422)
    for key, value in (("accountId", account), ("email", email)):
        if value is not None and any(entry.get(key) == value and entry["status"] == "pending" for entry in filed):
            raise Refusal(409)
    names = {person["id"]: person["name"] for person in STATE.settings.get("team_candidates", [])}
    entry = {"id": str(uuid.uuid4()), "name": names.get(account) or request["displayName"] or email,
             "accountId": account, "email": email, "status": "pending", "note": request["note"]}
    filed.append(entry)
    return entry


def team_cancel(request, subject):
    filed = team_scope(request)
    for entry in filed:
        if entry["id"] == request["id"]:
            if entry["status"] != "pending":
                raise Refusal(409)
            entry["status"] = "cancelled"
            return {"cancelled": True}
    raise Refusal(409)


BUSINESS = {
    "/v1/sync/project-access": project_access,
    "/v1/sync/pull": pull,
    "/v1/sync/push": push,
    "/v1/projects/delete": lambda request, subject: {},
    "/v1/projects/deleted": lambda request, subject: asked_among(request, "projects", "deleted_projects"),
    "/v1/cahier-vt/purged": lambda request, subject: {"cahiers": asked_among(request, "cahiers", "purged_cahiers"),
                                                      "fiches": asked_among(request, "fiches", "purged_fiches")},
    "/v1/missions/purged": lambda request, subject: {"missions": asked_among(request, "missions", "purged_missions")},
    "/v1/cahier-vt/purge": notebook_purge,
    "/v1/missions/purge": mission_purge,
    "/v1/projects/team": team,
    "/v1/projects/team/candidates": team_candidates,
    "/v1/projects/team/request": team_request,
    "/v1/projects/team/cancel": team_cancel,
}
BUSINESS["/v1/push/register"] = push_register
BUSINESS["/v1/companies"] = companies
BUSINESS.update({path: knowledge(path) for path in KNOWLEDGE_ANSWERS})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128  # many clients at once: no connection waits for a SYN retry

    def __init__(self, name, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.name = name
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)


def glossary_change(glossary, body):
    """The glossary after the change `body` (bytes), "conflict" for a stale base
    revision, or None when the body is no change of a glossary object."""
    try:
        change = json.loads(body)
    except ValueError:
        return None
    if (not isinstance(glossary, dict) or not isinstance(change, dict)
            or change.get("action") not in ("save", "delete") or not isinstance(change.get("entry"), dict)):
        return None
    if change.get("baseRevision") != glossary.get("revision"):
        return "conflict"
    entry = change["entry"]
    entries = [held for held in glossary.get("entries", []) if held.get("id") != entry.get("id")]
    if change["action"] == "save":
        kept = [held.get("id") for held in glossary.get("entries", [])]
        at = kept.index(entry.get("id")) if entry.get("id") in kept else len(entries)
        entries.insert(at, entry)
    revision = str(glossary.get("revision", "0"))
    counted = str(int(revision) + 1) if revision.isdigit() else revision + "+1"
    return {**glossary, "revision": counted, "entries": entries}


def control(command):
    op = command.get("op")
    with STATE.lock:
        if op == "rule":
            STATE.rules.append(command)
            return {"ok": True}
        if op == "release":
            STATE.held.setdefault(command["name"], threading.Event()).set()
            return {"ok": True}
        if op == "set":
            for key, value in command.items():
                if key != "op":
                    STATE.settings[key] = value
            return {"ok": True}
        if op == "requests":
            return {"requests": STATE.requests}
        if op == "log":
            with open(command["file"], "w") as out:
                json.dump(STATE.requests, out)
            return {"ok": True}
        if op == "clear":
            STATE.rules.clear()
            STATE.requests.clear()
            STATE.collection_peak = STATE.collection_now
            return {"ok": True}
        if op == "collection":
            return {"now": STATE.collection_now, "peak": STATE.collection_peak}
        if op == "companies":
            if command.get("reset"):
                STATE.companies = {}
            for identifier in command.get("remove", []):
                STATE.companies.pop(identifier, None)
            for identifier, company in command.get("set", {}).items():
                STATE.companies[identifier] = {"id": identifier, "owner": "acc-autre", "deleted": False,
                                               "logoHash": None, "logo": None, **company}
            return {"companies": STATE.companies}
        if op == "place":
            if "file" in command:
                with open(command["file"]) as source:
                    states = [line.strip() for line in source if line.strip()]
            else:
                states = [json.dumps(state, separators=(",", ":"), ensure_ascii=False) for state in command["states"]]
            STATE.journal.extend(states)
            return {"ok": True, "length": len(STATE.journal)}
        if op == "journal":
            return {"epoch": STATE.journal_epoch, "length": len(STATE.journal)}
        if op == "snapshot":
            STATE.kept = (STATE.journal_epoch, list(STATE.journal), dict(STATE.receipts))
            STATE.epochs_since_snapshot = []
            return {"ok": True}
        if op == "restore":
            STATE.journal_epoch, STATE.journal, STATE.receipts = STATE.kept[0], list(STATE.kept[1]), dict(STATE.kept[2])
            STATE.restored_away.update(STATE.epochs_since_snapshot)
            STATE.restored_at = len(STATE.journal)
            STATE.stale = True
            STATE.to_tell = set(STATE.pullers)
            return {"ok": True}
        if op == "entities":
            reindex()
            return {"entities": {"%s %s" % key: state for key, state in STATE.entities.items()},
                    "revisions": {"%s %s" % key: made for key, made in STATE.revisions.items()},
                    "accepted": STATE.made}
        if op == "epoch":
            STATE.journal_epoch = str(uuid.uuid4())
            STATE.epochs_since_snapshot.append(STATE.journal_epoch)
            return {"ok": True, "epoch": STATE.journal_epoch}
        if op == "forget":
            STATE.journal, STATE.kept, STATE.receipts = [], None, {}
            STATE.to_tell = set()
            STATE.epochs_since_snapshot, STATE.restored_away = [], set()
            STATE.stale = True
            STATE.journal_epoch = str(uuid.uuid4())
            for setting in ("decisions", "deleted_projects", "purged_cahiers", "purged_fiches", "purged_missions",
                            "notebook_sheets", "reject_codes", "quarantined", "restored_paging"):
                STATE.settings.pop(setting, None)
            return {"ok": True}
        if op == "mint":
            return {"token": STATE.sign(command.get("header", {}), command.get("claims", {}),
                                        command.get("sign", "rs256"))}
        if op == "procedures":
            return set_procedures(command)
        if op == "library":
            return set_library(command)
        if op == "knowledge":
            return set_knowledge(command)
        if op == "publications":
            return set_publications(command)
        if op == "indexes":
            if command.get("reset"):
                STATE.indexes = {}
            STATE.indexes.update({sha: text.encode() for sha, text in command.get("blobs", {}).items()})
            return {"count": len(STATE.indexes)}
        if op == "jwk":
            return {"jwk": STATE.jwk()}
    return {"error": "unknown op"}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    authority, context = make_authority(folder)
    identity = Server("identity", context)
    central = Server("central", context)
    documentary = Server("documentary", context)
    STATE.issuer = "https://127.0.0.1:%d%s" % (identity.server_address[1], REALM)
    STATE.api = "https://127.0.0.1:%d" % central.server_address[1]
    STATE.authority = authority
    for server in (identity, central, documentary):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    permit_key = STATE.permit_key.public_key().public_bytes(serialization.Encoding.PEM,
                                                              serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    procedure_key = STATE.procedure_key.public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    print(json.dumps({"identity": identity.server_address[1], "central": central.server_address[1],
                      "authority": authority, "permit_key": permit_key, "procedure_key": procedure_key,
                      "issuer": STATE.issuer, "api": STATE.api,
                      "documentary": "https://127.0.0.1:%d" % documentary.server_address[1]}),
          flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            reply = control(json.loads(line))
        except Exception as error:  # the test sees the fault in its answer
            reply = {"error": str(error)}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
