#!/usr/bin/env python3
"""Loopback double of the public weather forecast and reverse-geocoding services.

One HTTPS server on 127.0.0.1 with a system-chosen port and a certificate of a
test authority made at start-up (the one of central_doubles.py). The first
line printed is {"port": ..., "authority": "<PEM file>"}; then one JSON command
a line on standard input, one answer a line:

  {"op": "requests"}   every request received, oldest first: path and query
  {"op": "clear"}      forgets them and the scripted answers
  {"op": "answer", "path": "/v1/forecast", "status": 200, "body": "...",
   "delay_ms": 0, "cut": false}
                       how that path answers from now on: the status and body
                       given, after the delay; "cut" closes the connection
                       without answering

By default:
  GET /v1/forecast                  200 {"latitude", "longitude", "current",
                                    "hourly", "daily"}, the position echoed
  GET /data/reverse-geocode-client  200 {"city": "Paris", "locality": "Paris 1er"}
"""
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from central_doubles import make_authority  # noqa: E402

REQUESTS = []
ANSWERS = {}
LOCK = threading.Lock()


def forecast(query):
    asked = urllib.parse.parse_qs(query)
    return json.dumps({"latitude": float(asked["latitude"][0]), "longitude": float(asked["longitude"][0]),
                       "current": {"temperature_2m": 12.5, "weather_code": 3, "is_day": 1},
                       "hourly": {"time": ["2026-12-20T10:00"], "temperature_2m": [12.5]},
                       "daily": {"time": ["2026-12-20"], "sunrise": ["2026-12-20T08:40"]}})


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
        parsed = urllib.parse.urlsplit(self.path)
        with LOCK:
            REQUESTS.append({"path": parsed.path, "query": parsed.query})
            scripted = ANSWERS.get(parsed.path)
        if scripted is not None:
            time.sleep(scripted.get("delay_ms", 0) / 1000)
            if scripted.get("cut"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            return self.answer(scripted.get("status", 200), scripted.get("body", ""))
        if parsed.path == "/v1/forecast":
            return self.answer(200, forecast(parsed.query))
        if parsed.path == "/data/reverse-geocode-client":
            return self.answer(200, json.dumps({"city": "Paris", "locality": "Paris 1er"}))
        return self.answer(404, "{}")

    def answer(self, status, body):
        data = body.encode()
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    authority, context = make_authority(folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "authority": authority}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        op = command.get("op")
        with LOCK:
            if op == "requests":
                reply = {"requests": list(REQUESTS)}
            elif op == "clear":
                REQUESTS.clear()
                ANSWERS.clear()
                reply = {}
            elif op == "answer":
                ANSWERS[command["path"]] = command
                reply = {}
            else:
                reply = {"error": "unknown op"}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
