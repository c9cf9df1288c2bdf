#!/usr/bin/env python3
"""Loopback double of the Google My Maps KML export.

One HTTPS server on 127.0.0.1 with a system-chosen port and a certificate of
a test authority made at start-up, for the test host names maps.test,
www.maps.test, *.maps.test, *.usercontent.test and evil.test (the client
connects those names to the port). The first line printed is
{"port": ..., "authority": "<PEM file>"}; then one JSON command a line on
standard input, one answer a line:

  {"op": "requests"}   every request received, oldest first: host, path, query
  {"op": "clear"}      forgets them

GET /maps/d/kml?mid=<mid>&forcekml=1 answers by the mid:
  kml        a KML document
  kmz        a KMZ archive: images/icon.png, then doc.kml
  chain<N>   N redirects (the first relative, then through maps.test,
             dl.usercontent.test and sub.maps.test in turn), then the KML
  insecure   a redirect to http://www.maps.test/...
  foreign    a redirect to https://evil.test/...
  forbidden  403
  html       200 with a page that is no KML
  declared   200 declaring 20,971,521 bytes, sending none
  endless    200 without a length, 20,971,521 bytes, then the close
  cut        200 declaring 1,000 bytes, cut after 10
Any other mid: 404.
"""
import datetime
import io
import ipaddress
import json
import os
import ssl
import sys
import threading
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from central_doubles import server_context  # noqa: E402

NAMES = ["maps.test", "www.maps.test", "*.maps.test", "*.usercontent.test", "evil.test"]
HOPS = ["maps.test", "dl.usercontent.test", "sub.maps.test"]
BOUND = 20971520
KML = ('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>'
       '<name>Chantier Évry</name><Placemark><name>Poste 2</name><Point><coordinates>2.44,48.62</coordinates>'
       '</Point></Placemark></Document></kml>\n')
REQUESTS = []
LOCK = threading.Lock()


def make_authority(folder):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "My Maps test authority")])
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
    names = [x509.DNSName(name) for name in NAMES] + [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "www.maps.test")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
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


def kmz():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("images/icon.png", b"\x89PNG\r\n\x1a\n")
        archive.writestr("doc.kml", KML)
    return out.getvalue()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, OSError):
            self.close_connection = True

    def answer(self, status, body=b"", headers=None, length=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.answer(302, headers={"Location": location})

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        with LOCK:
            REQUESTS.append({"host": self.headers.get("Host", ""), "path": parsed.path, "query": parsed.query})
        if parsed.path.startswith("/r/"):
            _, _, hop, total = parsed.path.split("/")
            hop, total = int(hop), int(total)
            if hop >= total:
                return self.answer(200, KML.encode())
            return self.redirect("https://%s/r/%d/%d" % (HOPS[(hop - 1) % len(HOPS)], hop + 1, total))
        if parsed.path != "/maps/d/kml":
            return self.answer(404)
        mid = query.get("mid", [""])[0]
        if mid == "kml":
            return self.answer(200, KML.encode(), {"Content-Type": "application/vnd.google-earth.kml+xml"})
        if mid == "kmz":
            return self.answer(200, kmz(), {"Content-Type": "application/vnd.google-earth.kmz"})
        if mid.startswith("chain"):
            return self.redirect("/r/1/%d" % int(mid[5:]))
        if mid == "insecure":
            return self.redirect("http://www.maps.test/maps/d/kml?mid=kml&forcekml=1")
        if mid == "foreign":
            return self.redirect("https://evil.test/maps/d/kml?mid=kml&forcekml=1")
        if mid == "forbidden":
            return self.answer(403, b"<kml/> refused")
        if mid == "html":
            return self.answer(200, b"<html><body>Connexion requise</body></html>")
        if mid == "declared":
            self.close_connection = True
            return self.answer(200, b"", length=BOUND + 1)
        if mid == "endless":
            self.close_connection = True
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = b"<kml>" + b" " * 65531
            sent = 0
            while sent <= BOUND:
                self.wfile.write(block)
                sent += len(block)
            return None
        if mid == "cut":
            self.close_connection = True
            return self.answer(200, b"<kml>     ", length=1000)
        return self.answer(404)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)


def control(command):
    with LOCK:
        if command.get("op") == "requests":
            return {"requests": list(REQUESTS)}
        if command.get("op") == "clear":
            REQUESTS.clear()
            return {"ok": True}
    return {"error": "unknown op"}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    authority, context = make_authority(folder)
    server = Server(context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "authority": authority}), flush=True)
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
