#!/usr/bin/env python3
"""Loopback double of the IGN Géoplateforme WMTS tile service.

One HTTP server on 127.0.0.1 with a system-chosen port; the first line
printed is {"port": ...}. GET /wmts?...&TILEMATRIX=<z>&TILECOL=<x>&TILEROW=<y>
(the other parameters as the map page sends them) answers a 256-pixel PNG
tile made here: a light ground tinted by the tile's column and row, with a
darker edge, so that a drawn map shows its tile grid. A request that misses
a parameter or names another layer answers 400. GET /requests answers the
tiles asked so far as JSON, [z, x, y] each, oldest first.
"""
import json
import struct
import sys
import threading
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SIZE = 256
EXPECTED = {
    "SERVICE": "WMTS",
    "REQUEST": "GetTile",
    "VERSION": "1.0.0",
    "LAYER": "GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2",
    "STYLE": "normal",
    "TILEMATRIXSET": "PM_0_19",
    "FORMAT": "image/png",
}


def png(width, height, pixel):
    """A truecolour PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def tile(z, x, y):
    ground = (232 - (x * 7) % 24, 236 - (y * 5) % 20, 214 + (z * 3) % 30)
    edge = (150, 160, 150)
    return png(SIZE, SIZE, lambda px, py: edge if px < 2 or py < 2 else ground)


requests = []
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, kind, body):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        if address.path == "/requests":
            with lock:
                self.answer(200, "application/json", json.dumps(requests).encode())
            return
        query = dict(urllib.parse.parse_qsl(address.query))
        try:
            if address.path != "/wmts" or any(query.get(name) != value for name, value in EXPECTED.items()):
                raise ValueError
            z, x, y = (int(query[name]) for name in ("TILEMATRIX", "TILECOL", "TILEROW"))
            if not 0 <= z <= 19 or not 0 <= x < 2**z or not 0 <= y < 2**z:
                raise ValueError
        except (KeyError, ValueError):
            self.answer(400, "text/plain", b"bad tile request")
            return
        with lock:
            requests.append([z, x, y])
        self.answer(200, "image/png", tile(z, x, y))


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
