#!/usr/bin/env python3
"""Loopback double of the update server.

One HTTPS server on 127.0.0.1 with a system-chosen port and a certificate of
the test authority of central_doubles.py, and an Ed25519 key pair standing for
the update signing key. The first line printed is
{"port": ..., "authority": "<PEM file>", "public_key": "<base64 minisign public key file>"};
then one JSON command a line on standard input, one answer a line:

  {"op": "requests"}  every request received, oldest first: path and the
                      headers X-Corvantile-Installation, Accept, User-Agent
  {"op": "clear"}     forgets them and the routes
  {"op": "route", "path": "/stable/linux/x86_64/", "status": 200, "body": "...",
   "repeat": 1, "content_length": null, "delay_ms": 0, "chunk_delay_ms": 0,
   "cut": false, "location": null}
                      how a path answers from now on (a path ending in "/"
                      answers every path below it): the body repeated
                      "repeat" times in chunks of 64 KiB; "content_length"
                      true sends the real length (the default), false none,
                      a text that header as given; "cut" closes the
                      connection after the first chunk; "location" a
                      Location header
  {"op": "sign", "text": "...", "repeat": 1, "trusted_comment": "...",
   "prehashed": true, "key": "update"}
                      the base64 of a minisign signature file of the text
                      repeated; "key" "other" signs with another key

Unrouted paths answer 404; "/stable/" answers 204 until routed. The program
checks at /stable/linux/x86_64/<running version>; a descriptor's "platforms"
entry for it is "linux-x86_64-app" or "linux-x86_64".
"""
import base64
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from central_doubles import make_authority  # noqa: E402

REQUESTS = []
ROUTES = {}
LOCK = threading.Lock()
CHUNK = 65536


class Key:
    def __init__(self):
        self.secret = Ed25519PrivateKey.generate()
        self.id = os.urandom(8)
        self.public = self.secret.public_key().public_bytes(serialization.Encoding.Raw,
                                                            serialization.PublicFormat.Raw)

    def public_file(self):
        line = base64.b64encode(b"Ed" + self.id + self.public).decode()
        return f"untrusted comment: minisign public key {self.id.hex().upper()}\n{line}\n"

    def signature_file(self, data, trusted_comment, prehashed):
        message = hashlib.blake2b(data, digest_size=64).digest() if prehashed else data
        signature = self.secret.sign(message)
        algorithm = b"ED" if prehashed else b"Ed"
        line = base64.b64encode(algorithm + self.id + signature).decode()
        comment = trusted_comment.encode()
        global_signature = base64.b64encode(self.secret.sign(signature + comment)).decode()
        return (f"untrusted comment: signature from minisign secret key\n{line}\n"
                f"trusted comment: {trusted_comment}\n{global_signature}\n")


KEYS = {"update": Key(), "other": Key()}


def route_of(path):
    with LOCK:
        if path in ROUTES:
            return ROUTES[path]
        below = [prefix for prefix in ROUTES if prefix.endswith("/") and path.startswith(prefix)]
        if below:
            return ROUTES[max(below, key=len)]
    if path.startswith("/stable/"):
        return {"status": 204}
    return {"status": 404, "body": "{}"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, OSError):
            self.close_connection = True

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        with LOCK:
            REQUESTS.append({"path": self.path, "headers": {name: self.headers.get(name) for name in (
                "X-Corvantile-Installation", "Accept", "User-Agent")}})
        how = route_of(path)
        time.sleep(how.get("delay_ms", 0) / 1000)
        body = how.get("body", "").encode() * how.get("repeat", 1)
        try:
            self.send_response(how.get("status", 200))
            length = how.get("content_length", True)
            if length is True:
                self.send_header("Content-Length", str(len(body)))
            elif isinstance(length, str):
                self.send_header("Content-Length", length)
            if how.get("location"):
                self.send_header("Location", how["location"])
            self.end_headers()
            for start in range(0, len(body), CHUNK):
                self.wfile.write(body[start:start + CHUNK])
                self.wfile.flush()
                if how.get("cut"):
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                time.sleep(how.get("chunk_delay_ms", 0) / 1000)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    authority, context = make_authority(folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    public_key = base64.b64encode(KEYS["update"].public_file().encode()).decode()
    print(json.dumps({"port": server.server_address[1], "authority": authority, "public_key": public_key}),
          flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        op = command.get("op")
        if op == "requests":
            with LOCK:
                reply = {"requests": list(REQUESTS)}
        elif op == "clear":
            with LOCK:
                REQUESTS.clear()
                ROUTES.clear()
            reply = {}
        elif op == "route":
            with LOCK:
                ROUTES[command["path"]] = command
            reply = {}
        elif op == "sign":
            data = command.get("text", "").encode() * command.get("repeat", 1)
            text = KEYS[command.get("key", "update")].signature_file(data, command.get("trusted_comment", ""),
                                                                     command.get("prehashed", True))
            reply = {"signature": base64.b64encode(text.encode()).decode()}
        else:
            reply = {"error": "unknown op"}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
