#!/usr/bin/env python3
"""Replays attacks of a local process against the real browser host.

Starts `corvantile-studio --serve --legacy-migration` on a scratch data
directory, then, as another program of the same machine would, sends what a
careless or hostile client sends: endless lines, huge headers, bodies without
the secret, oversize calls, deep nesting, bad numbers, slow clients, many
event streams, foreign Host headers, out-of-range window calls, binary call
bodies that declare far more than they hold, values of the wrong form, PDFs
and text maps that cost far more to read than they weigh, a notebook save of
168 MB at a stale revision, counts past what a command takes (fiches, files,
keys, unknown members), free-form records and lists of 20,000,000 tiny
items and a 50 MB search query, text maps of names repeated within their
cap (bootstrap probed while each is read) and the record mission_saisie_save
gathers from its parts, 600 silent connections, and, on a host of its own,
sixty refused sign-ins of 12 MB one after another (its memory back near
idle). After each one it checks the answer, that the host still
answers a call, and that its resident memory (VmRSS) did not grow with what
was sent; where the issue is the memory a call costs, the host's peak
(VmHWM, set back before the call) is held to twice the body plus a fixed
margin. Also checks the private modes of the files and folders the host
made, under the usual creation mask and under none, and the bytes of a
record answer.

Usage: replay_attacks.py PROGRAM
"""

import http.client
import json
import os
import re
import resource
import selectors
import struct
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zlib

MIB = 1 << 20
# What a call may cost beyond twice its body: the host's own working memory.
PEAK_MARGIN = 32 * MIB
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    else:
        print("ok:", what, flush=True)


class Host:
    """The browser host on a scratch data directory, or on `data` when given,
    with `environment` added to its own; `preexec_fn` runs in the child."""

    def __init__(self, program, mask=0o022, data=None, environment=None, preexec_fn=None):
        self.scratch = tempfile.mkdtemp(prefix="corvantile-attacks-")
        self.data = data or os.path.join(self.scratch, "data")
        self.state = os.path.join(self.scratch, "state")
        env = dict(os.environ, XDG_STATE_HOME=self.state, XDG_CACHE_HOME=os.path.join(self.scratch, "cache"))
        env.update(environment or {})
        old_mask = os.umask(mask)  # the host must narrow what it makes itself
        self.process = subprocess.Popen(
            [program, "--serve", "--legacy-migration", "--data-dir", self.data],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True, preexec_fn=preexec_fn)
        os.umask(old_mask)
        deadline = time.monotonic() + 30
        address = None
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            found = re.match(r"^http://127\.0\.0\.1(?::(\d+))?/\?secret=([0-9a-f]{64})$", line.strip())
            if found:
                address = found
                break
        if address is None:
            raise SystemExit("the host printed no address")
        threading.Thread(target=self.process.stdout.read, daemon=True).start()
        self.port = int(address.group(1) or 80)
        self.secret = address.group(2)
        # As a browser writes it: without the default port.
        self.origin = "http://127.0.0.1" if self.port == 80 else f"http://127.0.0.1:{self.port}"
        page = self.request("GET", "/", headers={"Sec-Fetch-Dest": "document"})
        self.page = page
        self.key = re.search(r'const key = "([0-9a-f]{64})"', page[2]).group(1)

    def status(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def rss(self):
        return self.status("VmRSS")

    def reset_peak(self):
        """The peak (VmHWM) becomes the resident memory of now."""
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as refs:
            refs.write("5")

    def peak(self):
        return self.status("VmHWM")

    def alive(self):
        return self.process.poll() is None

    def request(self, method, path, body=None, headers=None, cookie=True, timeout=20, raw=False):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        all_headers = {}
        if cookie:
            all_headers["Cookie"] = f"corvantile_secret={self.secret}"
        all_headers.update(headers or {})
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict((k.lower(), v) for k, v in response.getheaders()), \
            data if raw else data.decode("utf-8", "replace")

    def invoke(self, name, arguments, timeout=20):
        body = arguments if isinstance(arguments, (bytes, str)) else json.dumps(arguments)
        return self.request("POST", "/__invoke/" + name, body=body, timeout=timeout,
                            headers={"X-Corvantile-Key": self.key, "Origin": self.origin,
                                     "Content-Type": "application/json"})

    def binary_invoke(self, name, body, timeout=20):
        return self.request("POST", "/__invoke/" + name, body=body, timeout=timeout,
                            headers={"X-Corvantile-Key": self.key, "Origin": self.origin,
                                     "Content-Type": "application/vnd.corvantile.call"})

    def answers(self):
        try:
            return self.alive() and self.invoke("bootstrap", {}, timeout=10)[0] == 200
        except OSError:
            return False

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


def flood(port, head, total, chunk=MIB):
    """Sends `head`, then `total` bytes of 'A'; answers how many went before the host cut it."""
    sent = 0
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        try:
            sock.sendall(head)
            block = b"A" * chunk
            while sent < total:
                sock.sendall(block)
                sent += chunk
        except OSError:
            pass
    return sent


def after(host, what, baseline, allowance=64 * MIB):
    check(host.answers(), f"{what}: the host still answers a call")
    check(host.rss() < baseline + allowance,
          f"{what}: resident memory {host.rss() // MIB} MiB stays near {baseline // MIB} MiB")


def main():
    if sys.argv[1] == "--remembered-port-80":
        return remembered_port_80(sys.argv[2])
    program = sys.argv[1]
    # Port 80 in a network namespace of its own, with loopback alone: no other program's port is touched.
    namespace = ["unshare", "--user", "--map-root-user", "--net"]
    if subprocess.run([*namespace, "true"], capture_output=True).returncode != 0:
        print("port 80 remembered: not checked, this machine makes no network namespace", flush=True)
    else:
        inside = subprocess.run([*namespace, sys.executable, __file__, "--remembered-port-80", program],
                                capture_output=True, text=True, timeout=120)
        print(inside.stdout, end="", flush=True)
        check(inside.returncode == 0, f"port 80 remembered, in a namespace of its own ({inside.stderr[-300:]})")
    host = Host(program)
    try:
        run(host)
    finally:
        host.stop()
    private_modes_without_a_mask(program)
    refused_bodies_given_back(program)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


def remembered_port_80(program):
    """Inside a network namespace: a host that comes back on port 80, planted in browser-host-port, answers the
    Host and Origin a browser sends for that port (no port), and only those of this host."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    data = tempfile.mkdtemp(prefix="corvantile-port-80-")
    with open(os.path.join(data, "browser-host-port"), "w") as planted:
        planted.write("80")
    host = Host(program, data=data)
    try:
        check(host.port == 80, f"the remembered port 80 is taken again ({host.port})")
        status, _, _ = host.request("GET", "/", headers={"Host": "127.0.0.1"})
        check(status == 200, f"Host 127.0.0.1 on port 80: {status}")
        status, _, _ = host.request("GET", "/", headers={"Host": "localhost"})
        check(status == 200, f"Host localhost on port 80: {status}")
        status, _, body = host.invoke("bootstrap", {})
        check(status == 200, f"a call from the origin http://127.0.0.1: {status} {body[:80]}")
        for name in ("evil.example", "127.0.0.1:81"):
            status, _, _ = host.request("GET", "/", headers={"Host": name})
            check(status == 403, f"Host {name} on port 80 is refused")
    finally:
        host.stop()
        shutil.rmtree(data, ignore_errors=True)
    if failures:
        sys.exit(1)


def run(host):
    check(host.answers(), "the host answers bootstrap")
    baseline = host.rss()

    # Private folders and files, under the usual creation mask.
    mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
    check(mode(host.data) == 0o700, "the data folder is 0700")
    check(mode(os.path.join(host.data, "corvantile.sqlite")) == 0o600, "the database is 0600")
    log_folder = os.path.join(host.state, "com.corvantile.studio")
    check(mode(log_folder) == 0o700, "the log folder is 0700")
    check(mode(os.path.join(log_folder, "corvantile-studio.log")) == 0o600, "the log file is 0600")
    check(mode(os.path.join(host.data, "cache")) == 0o700, "the cache folder is 0700")

    # The page that holds the key, and the answers' headers.
    status, headers, _ = host.page
    check(headers.get("cache-control") == "no-store", "the page with the key is not stored")
    check("frame-ancestors 'none'" in headers.get("content-security-policy", ""), "no page may be framed")
    check(headers.get("x-content-type-options") == "nosniff", "pages say nosniff")

    # A record answer: members in declared order, as the page receives them.
    status, headers, body = host.invoke("bootstrap", {})
    keys = re.findall(r'"(\w+)":', body)
    check(keys == ["mode", "needsSetup", "version", "schemaVersion"], f"bootstrap in declared order: {body}")
    check(headers.get("x-content-type-options") == "nosniff", "answers say nosniff")

    # Refusals without the secret: a short French page.
    status, headers, body = host.request("GET", "/", cookie=False)
    check(status == 403 and "Accès refusé" in body and headers.get("content-type", "").startswith("text/html"),
          "without the secret: the French refusal page")

    # DNS rebinding: a foreign name for the loopback address.
    for name in [f"evil.example:{host.port}", "127.0.0.1", f"localhost:{host.port + 1}"]:
        status, _, _ = host.request("GET", "/", headers={"Host": name})
        check(status == 403, f"Host {name} is refused")
    status, _, _ = host.request("GET", "/", headers={"Host": f"localhost:{host.port}"})
    check(status == 200, "Host localhost:PORT is admitted")

    # 1. Bytes without a line end, as a request line and as a header line.
    sent = flood(host.port, b"", 256 * MIB)
    check(sent < 64 * MIB, f"an endless request line is cut ({sent // MIB} MiB went)")
    after(host, "endless request line", baseline)
    sent = flood(host.port, b"GET / HTTP/1.1\r\nX-Long: ", 256 * MIB)
    check(sent < 64 * MIB, f"an endless header line is cut ({sent // MIB} MiB went)")
    after(host, "endless header line", baseline)

    # A body without the secret is never read: the connection closes first.
    head = f"POST /__invoke/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:{host.port}\r\nContent-Length: {512 * MIB}\r\n\r\n"
    sent = flood(host.port, head.encode(), 512 * MIB)
    check(sent < 64 * MIB, f"a refused body is not read ({sent // MIB} MiB went)")
    after(host, "512 MiB without the secret", baseline)

    # With the secret and the key: a body over the bound is refused before it is read.
    head = (f"POST /__invoke/login HTTP/1.1\r\nHost: 127.0.0.1:{host.port}\r\n"
            f"Cookie: corvantile_secret={host.secret}\r\nX-Corvantile-Key: {host.key}\r\n"
            f"Origin: {host.origin}\r\nContent-Length: {1 << 40}\r\n\r\n")
    with socket.create_connection(("127.0.0.1", host.port), timeout=10) as sock:
        sock.sendall(head.encode())
        answer = sock.recv(65536).decode("utf-8", "replace")
    check(answer.startswith("HTTP/1.1 413") and "more than the" in answer, "a call of 1 TiB is refused at once")
    after(host, "1 TiB call", baseline)

    # An admitted large call: memory within a small multiple of its size.
    size = 64 * MIB
    before = host.rss()
    status, _, body = host.invoke("login", b'{"username":"' + b"a" * size + b'","password":"x"}', timeout=120)
    check(status == 400, f"a 64 MiB call is answered ({status})")
    check(host.rss() < before + 4 * size, f"memory after a 64 MiB call: {host.rss() // MIB} MiB")

    # 3. Deep nesting and bad numbers: the door's refusal form, and no crash.
    status, _, body = host.invoke("create_admin", '{"input":' + "[" * 40000 + "]" * 40000 + "}")
    check(status == 400 and body.startswith("invalid args `input` for command `create_admin`: ")
          and "recursion limit exceeded" in body, f"40,000 nested brackets: {body[:120]}")
    status, _, body = host.invoke("login", '{"username":1e999,"password":"p"}')
    check(status == 400 and body.startswith("invalid args `username` for command `login`: "), f"1e999: {body}")
    status, _, body = host.invoke("plugin:event|listen", '{"event":' + "[" * 40000 + "]" * 40000 + "}")
    check(status == 400 and body.startswith("invalid args `event` for command `listen`: "),
          f"nesting in a shell call: {body[:120]}")
    check(host.alive(), "the host survived the nesting")

    # 7. The window layer's arguments.
    for name, arguments, detail in [
        ("plugin:event|listen", {"event": "a" * 100_000}, "event"),
        ("plugin:webview|set_webview_zoom", {"value": 1e308}, "value"),
        ("plugin:webview|set_webview_zoom", {"value": 0.01}, "value"),
        ("plugin:window|set_theme", {"value": "purple"}, "value"),
    ]:
        status, _, body = host.invoke(name, arguments)
        check(status == 400 and body.startswith(f"invalid args `{detail}`"), f"{name} {str(arguments)[:40]}: {body[:80]}")
    status, _, body = host.invoke("plugin:webview|set_webview_zoom", {"value": 1.25})
    check(status == 200, "a zoom of 1.25 is taken")

    # 2. 50 slow clients (a header line every 2 s) and 20 event streams: calls still answer.
    slow = []
    for _ in range(50):
        sock = socket.create_connection(("127.0.0.1", host.port), timeout=30)
        sock.sendall(b"GET / HTTP/1.1\r\n")
        slow.append(sock)
    streams = []
    for _ in range(20):
        sock = socket.create_connection(("127.0.0.1", host.port), timeout=30)
        sock.sendall((f"GET /__events?key={host.key} HTTP/1.1\r\nHost: 127.0.0.1:{host.port}\r\n"
                      f"Cookie: corvantile_secret={host.secret}\r\n\r\n").encode())
        sock.recv(4096)
        streams.append(sock)
    stop_dripping = threading.Event()

    def drip():
        while not stop_dripping.wait(2):
            for sock in slow:
                try:
                    sock.sendall(b"X-Drip: 1\r\n")
                except OSError:
                    pass

    dripper = threading.Thread(target=drip, daemon=True)
    dripper.start()
    started = time.monotonic()
    answered = [host.answers() for _ in range(5)]
    check(all(answered), "with 50 slow clients and 20 streams, calls answer")

    # At most 8 streams stay open, the oldest closed first.
    time.sleep(0.5)
    open_streams = []
    for sock in streams:
        sock.setblocking(False)
        try:
            open_streams.append(sock.recv(4096) != b"")
        except BlockingIOError:
            open_streams.append(True)
        except OSError:
            open_streams.append(False)
    check(open_streams == [False] * 12 + [True] * 8, f"the 8 newest streams stay open: {open_streams}")

    # Slow clients are let go once their head takes too long.
    time.sleep(max(0.0, 12 - (time.monotonic() - started)))
    cut = 0
    for sock in slow:
        sock.settimeout(1)
        try:
            if sock.recv(4096) == b"":
                cut += 1
        except (ConnectionResetError, BrokenPipeError):
            cut += 1
        except socket.timeout:
            pass
    stop_dripping.set()
    check(cut == 50, f"the slow clients are closed after the head time ({cut} of 50)")
    for sock in slow + streams:
        sock.close()
    after(host, "slow clients and streams", baseline)

    # 4. Keep-alive: several calls on one connection.
    connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=10)
    statuses = []
    for _ in range(5):
        connection.request("POST", "/__invoke/bootstrap", body="{}",
                           headers={"Cookie": f"corvantile_secret={host.secret}", "X-Corvantile-Key": host.key,
                                    "Origin": host.origin})
        response = connection.getresponse()
        response.read()
        statuses.append(response.status)
    connection.close()
    check(statuses == [200] * 5, "five calls on one kept-alive connection")

    declared_lengths(host)
    wrong_forms(host)
    heavy_documents(host)
    stale_notebook(host)
    counts_past_their_caps(host)
    tiny_items_and_long_texts(host)
    repeated_names_and_gathered_parts(host)
    writes_in_their_order(host)
    many_large_calls_at_once(host)
    hostile_connections(host)

    check(host.alive(), "the host is alive at the end")


def peak_of(host, calls, what, body_bytes, margin=PEAK_MARGIN):
    """Runs `calls` (functions) at once; the host's peak over its memory before, held to 2x the bodies plus the margin."""
    before = host.rss()
    host.reset_peak()
    threads = [threading.Thread(target=call) for call in calls]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    grown = host.peak() - before
    check(grown <= 2 * body_bytes + margin,
          f"{what}: the host's peak grew {grown // MIB} MiB for {body_bytes // MIB} MiB of bodies "
          f"(at most 2x plus {margin // MIB} MiB)")


def declared_lengths(host):
    """Binary call bodies that declare far more than they hold: refused before room is made."""
    u32 = lambda n: struct.pack("<I", n)
    bodies = {
        "a text of 800,000,000 bytes in a body of 4": u32(800_000_000),
        "a byte string of 800,000,000 bytes": u32(2) + b"{}" + u32(1) + u32(5) + b"bytes" + u32(1) + u32(800_000_000),
        "two byte strings of 400,000,000 bytes": (u32(2) + b"{}" + u32(1) + u32(5) + b"parts" + u32(0x8000_0002)
                                                  + u32(400_000_000) + u32(400_000_000) + b"x" * 1000),
    }
    for what, body in bodies.items():
        answers = []
        peak_of(host, [lambda: answers.append(host.binary_invoke("print_ite", body))], what, len(body))
        status, _, text = answers[0]
        check(status == 400 and "bytes it holds" in text, f"{what}: refused as short ({status} {text[:100]})")
    body = bodies["a text of 800,000,000 bytes in a body of 4"]
    answers = []
    peak_of(host, [lambda: answers.append(host.binary_invoke("print_ite", body)[0]) for _ in range(4)],
            "four such bodies at once", 4 * len(body))
    check(answers == [400] * 4, f"four such bodies at once are refused: {answers}")
    after(host, "declared lengths past the body", host.rss())


def wrong_forms(host):
    """A large value of the wrong form: refused at its first wrong part, nothing built from it."""
    size = 100 * MIB
    array = b"[" + b"0," * (size // 2) + b"0]"
    cases = [
        ("login", b'{"username":' + array + b',"password":"x"}',
         "invalid args `username` for command `login`: expected a string, found an array"),
        ("login", b'{"username":{"a":' + array + b'},"password":"x"}',
         "invalid args `username` for command `login`: expected a string, found an object"),
    ]
    for name, body, refusal in cases:
        answers = []
        peak_of(host, [lambda: answers.append(host.invoke(name, body, timeout=120))],
                f"{len(body) // MIB} MiB of {refusal.rsplit(' ', 1)[-1]} for a text", len(body))
        status, _, text = answers[0]
        check(status == 400 and text == refusal, f"{name}: {text[:120]}")
    after(host, "values of the wrong form", host.rss())


def raw_pdf(objects, packed=None):
    """A PDF written byte by byte: `objects` (number -> body) in the file, `packed` in one deflated object
    stream (a body given as an int is a string of that many bytes, deflated as it is made), a cross-reference
    stream; the catalog is object 1."""
    out = bytearray(b"%PDF-1.5\n")
    entries = {}
    for number in sorted(objects):
        entries[number] = (1, len(out), 0)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(list(objects) + list(packed or {})) + 1
    if packed:
        stream, size = size, size + 1
        compressor = zlib.compressobj(1)
        if len(packed) == 1 and isinstance(next(iter(packed.values())), int):
            number, length = next(iter(packed.items()))
            head = b"%d 0 " % number
            pieces = [compressor.compress(head + b"(")]
            chunk = b"A" * MIB
            for _ in range(length // MIB):
                pieces.append(compressor.compress(chunk))
            pieces.append(compressor.compress(b"A" * (length % MIB) + b")"))
            data = b"".join(pieces)
        else:
            heads, texts, at = [], [], 0
            for number, text in packed.items():
                heads.append(b"%d %d " % (number, at))
                texts.append(text + b"\n")
                at += len(text) + 1
            head = b"".join(heads)
            data = compressor.compress(head + b"".join(texts))
        data += compressor.flush()
        entries[stream] = (1, len(out), 0)
        out += (b"%d 0 obj\n<</Type/ObjStm/N %d/First %d/Length %d/Filter/FlateDecode>>stream\n"
                % (stream, len(packed), len(head), len(data)) + data + b"\nendstream\nendobj\n")
        for index, number in enumerate(packed):
            entries[number] = (2, stream, index)
    xref, size = size, size + 1
    entries[xref] = (1, len(out), 0)
    rows = b"".join(struct.pack(">BII", *entries.get(number, (0, 0, 0))) for number in range(size))
    data = zlib.compress(rows, 9)
    out += (b"%d 0 obj\n<</Type/XRef/Size %d/W[1 4 4]/Root 1 0 R/Length %d/Filter/FlateDecode>>stream\n"
            % (xref, size, len(data)) + data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % entries[xref][1])
    return bytes(out)


def heavy_documents(host):
    """PDFs and text maps that cost far more to read than they weigh: refused in French, memory held."""
    status, _, body = host.invoke("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin",
                                                             "username": "amartin",
                                                             "password": "Attaques-Repetees-2026!"}})
    check(status == 200, f"an administrator is made for the calls that need a session ({status} {body[:80]})")
    status, _, body = host.invoke("login", {"username": "amartin", "password": "Attaques-Repetees-2026!"})
    check(status == 200, f"the administrator signs in ({status} {body[:80]})")
    catalog = b"<</Type/Catalog/Pages 2 0 R>>"
    one_page = b"<</Type/Pages/Kids[3 0 R]/Count 1>>"
    page = b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]"
    ordinary = raw_pdf({1: catalog, 2: one_page, 3: page + b">>"})
    pages = 900_000
    documents = {
        "an object stream that inflates to 1 GiB": raw_pdf({1: catalog, 2: one_page, 3: page + b"/Held 4 0 R>>"},
                                                           {4: 1 << 30}),
        "900,000 pages": raw_pdf({1: catalog, 2: b"<</Type/Pages/Count %d/Kids[" % pages
                                  + b" ".join(b"%d 0 R" % (k + 3) for k in range(pages)) + b"]>>"},
                                 {k + 3: page + b">>" for k in range(pages)}),
        "a page naming 1,000,000 objects": raw_pdf({1: catalog, 2: one_page, 3: page + b"/Many 4 0 R>>",
                                                    4: b"[" + b" ".join(b"%d 0 R" % (k + 5)
                                                                        for k in range(1_000_000)) + b"]"}),
    }
    u32 = lambda n: struct.pack("<I", n)
    refusal = ("Le PDF « document 2 » est trop lourd à assembler : plus de 2\u00a0000 pages ou données "
               "décompressées au-delà de 4 Mo ; réduisez-le avant de l’ajouter.")
    for what, document in documents.items():
        parts = [ordinary, document]
        body = (u32(2) + b"{}" + u32(1) + u32(5) + b"parts" + u32(0x8000_0000 | len(parts))
                + b"".join(u32(len(part)) for part in parts) + b"".join(parts))
        answers = []
        started = time.monotonic()
        # A merge may take 64 MiB beside its answer and what it reads (here nothing is answered).
        peak_of(host, [lambda: answers.append(host.binary_invoke("maintenance_merge_pdfs", body, timeout=120))],
                what, len(body), margin=64 * MIB)
        status, _, text = answers[0]
        check(refusal in text, f"{what}: refused in French in {time.monotonic() - started:.1f} s "
                               f"({status} {text[:100]})")
    status, _, merged = host.request("POST", "/__invoke/maintenance_merge_pdfs", timeout=60,
                                     body=u32(2) + b"{}" + u32(1) + u32(5) + b"parts" + u32(0x8000_0002)
                                     + u32(len(ordinary)) * 2 + ordinary * 2,
                                     headers={"X-Corvantile-Key": host.key, "Origin": host.origin,
                                              "Content-Type": "application/vnd.corvantile.call"}, raw=True)
    check(status == 200, f"two ordinary documents are merged ({status})")
    with tempfile.NamedTemporaryFile(suffix=".pdf") as out:
        out.write(merged)
        out.flush()
        checked = subprocess.run(["qpdf", "--check", out.name], capture_output=True)
        check(checked.returncode == 0, f"qpdf --check reads the merged answer: {checked.stdout[-200:]!r}")

    # A text map of 2,000,000 keys (31 MiB) for a form of a few hundred fields: refused on its text.
    keys = b",".join(b'"k%d":"x"' % k for k in range(2_000_000))
    for name, body in [
        ("maintenance_ite_focus", b'{"identification":{' + keys + b'},"releves":[],"focus":"h:poste"}'),
        ("maintenance_ite_render", b'{"identification":{},"releves":[{' + keys + b'}],"format":"pdf","logo":null}'),
    ]:
        answers = []
        peak_of(host, [lambda: answers.append(host.invoke(name, body, timeout=120))],
                f"{name}: {len(body) // MIB} MiB, 2,000,000 keys", len(body))
        status, _, text = answers[0]
        check(status == 400 and "a value longer than 1048576 bytes" in text, f"{name}: {text[:120]}")
    after(host, "heavy documents and maps", host.rss())


def stale_notebook(host):
    """A save of 168 MB at a stale revision, 1.9 million references: refused on the door's count of a
    list's items before its revision is read, the notebook never built (heavy_documents signed the
    administrator in)."""
    status, _, project = host.invoke("save_project", {"input": {"id": None, "revision": None, "name": "Poste 12",
                                                                "number": "CH-12", "companyId": None,
                                                                "status": "active", "details": {}}})
    check(status == 200, f"a project is made ({status} {project[:80]})")
    side = {"name": "", "function": "", "date": "", "visa": ""}
    cahier = {"kind": "vt", "template": "ig", "state": "preparation", "trashedAt": None, "creator": "",
              "creatorName": "", "responsible": None, "createdAt": "", "updatedAt": "", "previousEdition": None,
              "header": {"title": "Poste 12", "number": "VT-12", "indice": "0", "editionDate": "2026-05-04",
                         "establishmentId": None, "establishment": "Infrapôle Nord", "logoHash": None, "uo": "",
                         "chantier": "", "line": "", "location": "Lille", "centre": "", "perimeter": "",
                         "externalControl": False, "preparation": side, "responsible": side, "moe": None},
              "references": [], "aideMemoire": [], "generics": [], "reserves": [], "fiches": []}
    status, _, created = host.invoke("cahier_vt_create", {"projectId": json.loads(project), "cahier": cahier})
    check(status == 200, f"a notebook is made ({status} {created[:80]})")
    notebook = json.loads(created)["id"] if status == 200 else ""
    # The cover page, then 168 MB of reference documents in place of the empty list.
    head = json.dumps({key: value for key, value in cahier.items() if key != "references"})[:-1].encode() + b", "
    reference = (b'{"id":"r1","document":"IN 1234 Notice","editionDate":"2026-05-04","index":"A",'
                 b'"rectificatif":""},')
    body = (b'{"id":"%s","expectedRevision":0,"seenActs":null,"cahier":' % notebook.encode() + head
            + b'"references":[' + reference * ((168 * MIB) // len(reference)) + reference[:-1] + b']}}')
    answers = []
    started = time.monotonic()
    peak_of(host, [lambda: answers.append(host.invoke("cahier_vt_save", body, timeout=120))],
            f"a stale save of {len(body) // MIB} MiB", len(body))
    status, _, text = answers[0]
    check(status == 400 and "trop volumineuses" in text,
          f"the stale save is refused on its count in {time.monotonic() - started:.1f} s ({status} {text[:100]})")
    after(host, "a stale notebook", host.rss())


def counts_past_their_caps(host, scale=1):
    """Counts a command refuses (the fiches of a notebook, the files of a batch, the keys of a zone's map)
    refused while the call is read, with the command's own refusal, nothing built; members a command does not
    name read past (stale_notebook made a project)."""
    fiche = b'{"id":"f","title":"' + b"x" * 60 + b'","sections":[],"installations":[]},'
    notebook = (b'{"projectId":"p","cahier":{"state":"preparation","creator":"","creatorName":"","createdAt":"",'
                b'"updatedAt":"","header":{},"references":[],"aideMemoire":[],"generics":[],"reserves":[],'
                b'"fiches":[' + fiche * (200_000 * scale) + fiche[:-1] + b"]}}")
    pdf = b'{"name":"a","bytes":[' + b",".join([b"37", b"80", b"68", b"70", b"45"] + [b"120"] * 40) + b"]},"
    files = b"[" + pdf * (100_000 * scale) + pdf[:-1] + b"]"
    keys = b"{" + b",".join(b'"k%d":"x"' % k for k in range(1_000_000 * scale)) + b"}"
    unknown = b'{"username":"nobody","password":"x",' + b",".join(b'"m%d":0' % k for k in range(2_000_000 * scale)) + b"}"
    notebook_refusal = ("Enregistrement refusé — trop d’éléments dans le cahier. Corrigez ce point : vos autres "
                        "saisies sont conservées.")
    cases = [
        ("cahier_vt_create", notebook, 400, notebook_refusal),
        ("fa_mail_batch", b'{"projectId":"p","subject":"s","body":"b","files":' + files + b"}", 400,
         "Pièces jointes invalides (PDF attendus)."),
        ("cable_export_pdfs", b'{"projectId":"p","files":' + files + b"}", 400, "Aucun dossier câble à enregistrer."),
        ("calculate_ite", b'{"inputs":' + keys + b"}", 400, "Fiche trop volumineuse."),
        ("save_ite_sheet", b'{"id":null,"revision":null,"snapshot":false,"inputs":' + keys + b"}", 400,
         "Fiche trop volumineuse."),
        ("export_ite", b'{"projectId":"p","scope":"zone","format":"xlsx","sheetId":null,"version":null,"inputs":'
         + keys + b"}", 400, "Fiche trop volumineuse."),
        ("open_ite_maintenance", b'{"sheetId":null,"version":null,"inputs":' + keys + b"}", 400,
         "Fiche trop volumineuse."),
        ("cloud_recovery_write", b'{"ticket":"t","sequence":1,"inputs":' + keys + b"}", 400,
         "Brouillon de récupération trop volumineux"),
        ("login", unknown, 400, "Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq "
                                "minutes avant de réessayer."),
    ]
    for name, body, expected_status, refusal in cases:
        answers = []
        peak_of(host, [lambda: answers.append(host.invoke(name, body, timeout=120))],
                f"{name}: {len(body) // MIB} MiB", len(body))
        status, _, text = answers[0]
        message = json.loads(text).get("message") if text.startswith("{") else text
        check(status == expected_status and message == refusal, f"{name}: {status} {text[:160]}")
    after(host, "counts past their caps", host.rss())


def tiny_items_and_long_texts(host):
    """Free-form records of 20,000,000 zeros or 10,000,000 empty objects, lists of 20,000,000 empty strings and a
    50 MB search query: each refused while its argument is read, nothing of it built."""
    zeros = b"[" + b"0," * 19_999_999 + b"0]"
    objects = b"[" + b"{}," * 9_999_999 + b"{}]"
    strings = b"[" + b'"",' * 19_999_999 + b'""]'
    too_large = "Données envoyées trop volumineuses : la demande n’a pas été traitée."
    free_form = {"work_sheet_save": ("doc", "Fiche de travail invalide ou trop volumineuse."),
                 "battery_test_save": ("doc", "Essai de décharge trop volumineux."), "safety_save": ("doc", "Document de sécurité trop volumineux."),
                 "geo_cache": ("value", "Analyse trop volumineuse."), "maintenance_settings_save": ("settings", too_large),
                 "mission_save": ("mission", too_large), "ns1_read": ("data", too_large),
                 "maintenance_save": ("sheet", "Fiche de maintenance trop volumineuse.")}
    cases = [(name, key, shape, refusal) for name, (key, refusal) in free_form.items()
             for shape in (zeros, objects)]
    cases += [("cahier_vt_save", "seenActs", strings, too_large), ("cloud_recovery_delete", "ids", strings, too_large),
              ("reference_remote_prepare", "documentIds", strings, too_large),
              ("maintenance_merge_pdfs", "parts", strings,
               "Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus."),
              ("management_search", "query", b'"' + b"q" * 50_000_000 + b'"',
               "Recherche trop longue : 200 caractères au plus.")]
    for name, key, shape, refusal in cases:
        body = b'{"%s":' % key.encode() + shape + b"}"
        answers = []
        peak_of(host, [lambda: answers.append(host.invoke(name, body, timeout=120))],
                f"{name} {key}: {len(body) // MIB} MiB", len(body))
        status, _, text = answers[0]
        message = json.loads(text).get("message") if text.startswith("{") else text
        check(status == 400 and message == refusal, f"{name} {key}: {status} {text[:160]}")
    after(host, "tiny items and long texts", host.rss())


def probed_while_read(host, name, body, what):
    """Calls `name` with `body` while `bootstrap` is called again and again beside it: the call's answer, the
    seconds from its last byte sent to its answer, and for each probe its status, its latency in ms and whether
    it was sent after the call's body was all sent and answered before the call's answer."""
    answers, probes = [], []
    done, sent = threading.Event(), threading.Event()
    timed = {}

    def call():
        connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=240)
        connection.request("POST", "/__invoke/" + name, body=body,
                           headers={"Cookie": f"corvantile_secret={host.secret}", "X-Corvantile-Key": host.key,
                                    "Origin": host.origin, "Content-Type": "application/json"})
        timed["sent"] = time.monotonic()
        sent.set()
        response = connection.getresponse()
        text = response.read().decode("utf-8", "replace")
        timed["answered"] = time.monotonic()
        done.set()
        connection.close()
        answers.append((response.status, text))

    def probe():
        while not done.is_set():
            at = time.monotonic()
            status = host.invoke("bootstrap", {}, timeout=240)[0]
            probes.append((status, (time.monotonic() - at) * 1000, sent.is_set() and at >= timed["sent"]
                           and not done.is_set()))
            done.wait(0.05)

    peak_of(host, [call, probe], what, len(body))
    return answers[0], timed["answered"] - timed["sent"], probes


def probe_alone(host, times=20):
    """The latency of `bootstrap` on an idle host, in ms: its median over `times` calls."""
    latencies = []
    for _ in range(times):
        at = time.monotonic()
        host.invoke("bootstrap", {})
        latencies.append((time.monotonic() - at) * 1000)
    return sorted(latencies)[times // 2]


def repeated_names_and_gathered_parts(host):
    """Text maps of names repeated within their cap, read in proportion to their body while the host serves its
    other calls (bootstrap probed beside each); the record mission_saisie_save gathers from its parts, counted
    as often as it is built. Each refused with the door's text, memory held."""
    too_large = "Données envoyées trop volumineuses : la demande n’a pas été traitée."
    print(f"  bootstrap alone: p50 {probe_alone(host):.1f} ms", flush=True)
    capped = [("calculate_ite", b"", 256), ("save_ite_sheet", b'"snapshot":false,', 256),
              ("open_ite_maintenance", b"", 256),
              ("export_ite", b'"projectId":"p","scope":"zone","format":"xlsx",', 256),
              ("cloud_recovery_write", b'"ticket":"t","sequence":1,', 2048)]
    for name, others, names in capped:
        for members in (999_999, 8_000_000):
            body = (b"{" + others + b'"inputs":{' + b",".join(b'"%d":0' % (i % names) for i in range(members))
                    + b"}}")
            (status, text), seconds, probes = probed_while_read(host, name, body, f"{name} {members:,} members")
            message = json.loads(text).get("message") if text.startswith("{") else text
            expected = (too_large if members > 1_000_000 else
                        f'invalid args `inputs` for command `{name}`: member "0": expected a string, found the '
                        "integer 0")
            check(status == 400 and message == expected, f"{name} {members:,} members: {status} {text[:160]}")
            latencies = sorted(ms for _, ms, _ in probes)
            during = sum(1 for _, _, reading in probes if reading)
            print(f"  {name} {members:,} members ({len(body) // MIB} MiB): answered {seconds:.2f} s after its last "
                  f"byte; bootstrap beside it p50 {latencies[len(latencies) // 2]:.1f} ms, max {latencies[-1]:.1f} ms, "
                  f"{during} of {len(probes)} sent and answered meanwhile", flush=True)
            # Served in their turn, after the call they came behind (their latencies are bench_browser_host_load's).
            check(all(status == 200 for status, _, _ in probes),
                  f"{name} {members:,} members: bootstrap answered beside the call (max {latencies[-1]:.1f} ms)")
    # reserves of n empty objects: within the call's share it reaches the command (its own refusal: no session
    # or no such project, as the attacks before left the host), past it refused unbuilt.
    for count, expected in ((100_000, None), (500_000, too_large), (4_000_000, too_large)):
        body = (b'{"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"takeover":true,"reserves":['
                + b",".join([b"{}"] * count) + b"]}")
        answers = []
        peak_of(host, [lambda: answers.append(host.invoke("mission_saisie_save", body, timeout=120))],
                f"mission_saisie_save with {count:,} reserves", len(body))
        status, _, text = answers[0]
        message = json.loads(text).get("message") if text.startswith("{") else text
        reached = text.startswith("{") and message != too_large
        check(status == 400 and (message == expected if expected else reached),
              f"mission_saisie_save {count:,} reserves: {status} {text[:160]}")
    after(host, "repeated names and gathered parts", host.rss())


def sent_whole(host, name, body):
    """Sends a call on a connection of its own and returns once the host has read all of it (the socket's queues
    empty on both sides, as /proc/net/tcp shows them); its answer is read later with answer_of."""
    connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=240)
    connection.request("POST", "/__invoke/" + name, body=body,
                       headers={"Cookie": f"corvantile_secret={host.secret}", "X-Corvantile-Key": host.key,
                                "Origin": host.origin, "Content-Type": "application/json"})
    read_whole(host, [connection])
    return connection


def read_whole(host, connections):
    """Returns once the host has read all that was sent on `connections`: for each, nothing left to send on its end
    and nothing left to read on the host's, as /proc/net/tcp shows their queues (sent:received, hexadecimal)."""
    ends = {}
    for connection in connections:
        mine = connection.sock.getsockname()[1]
        ends[f"0100007F:{mine:04X} 0100007F:{host.port:04X}"] = 0  # the queue to send
        ends[f"0100007F:{host.port:04X} 0100007F:{mine:04X}"] = 1  # the queue to read
    while True:
        with open("/proc/net/tcp") as table:
            queues = [line.split()[4].split(":")[ends[key]] for line in table
                      if (key := " ".join(line.split()[1:3])) in ends]
        if len(queues) == len(ends) and all(int(queue, 16) == 0 for queue in queues):
            return
        time.sleep(0.001)


def answer_of(connection):
    response = connection.getresponse()
    text = response.read().decode("utf-8", "replace")
    connection.close()
    return response.status, text


def writes_in_their_order(host):
    """Two writes of one key (geo_cache, no revision check), the second sent once the host has read the first:
    whatever their sizes (2.7 MB read on a worker, or 90 bytes), both are saved and the value kept is the last
    one sent."""
    status, _, text = host.invoke("save_project", {"input": {"name": "Ordre des appels", "number": "P-213",
                                                             "status": "active", "details": {}}})
    check(status == 200, f"a project for the writes ({status} {text[:80]})")
    project = json.loads(text) if status == 200 else ""
    large = "x" * 2_700_000
    for what, first, second in (("large then small", large, ""), ("small then large", "", large),
                                ("two large", large, large)):
        kept = []
        for _ in range(3):
            calls = [sent_whole(host, "geo_cache", json.dumps({"projectId": project, "key": "ordre",
                                                               "value": {"n": n, "pad": pad}}))
                     for n, pad in ((1, first), (2, second))]
            answered = [answer_of(connection) for connection in calls]
            status, _, text = host.invoke("geo_cache", {"projectId": project, "key": "ordre"})
            kept.append((answered, json.loads(text).get("n") if status == 200 else text[:80]))
        check(all(answered == [(200, "null")] * 2 and n == 2 for answered, n in kept),
              f"two writes of one key, {what}: both saved, the last one sent kept ({kept})")
    after(host, "writes in their order", host.rss())


def many_large_calls_at_once(host):
    """1, 6, 64 and 128 calls of mission_saisie_save of 1.42 MiB at once: each answered (its own refusal: no such
    project), the host's peak within the bodies plus the calls read ahead of their turn (one alone within 6x its
    body plus 64 MiB, or several of 16 MiB together, each within 6x its body plus 64 MiB: 480 MiB) and one short
    call (64 MiB); bootstrap, sent once the host has read them all, answered in its turn (its latency printed; the
    goal of 0.5 s beside 6 is bench_browser_host_load's)."""
    reserves = b",".join(b'{"n":%d,"t":"abcdefgh"}' % (10_000 + i) for i in range(55_000))
    body = (b'{"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"takeover":true,"reserves":['
            + reserves + b"]}")
    too_large = "Données envoyées trop volumineuses : la demande n’a pas été traitée."
    for count in (1, 6, 64, 128):
        before = host.rss()
        host.reset_peak()
        answers, probes, connections = [], [], []
        all_sent = threading.Barrier(count + 1)
        probed = threading.Event()

        def call():
            connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=240)
            connection.request("POST", "/__invoke/mission_saisie_save", body=body,
                               headers={"Cookie": f"corvantile_secret={host.secret}", "X-Corvantile-Key": host.key,
                                        "Origin": host.origin, "Content-Type": "application/json"})
            connections.append(connection)
            all_sent.wait()
            probed.wait()
            answers.append(answer_of(connection))

        threads = [threading.Thread(target=call) for _ in range(count)]
        for thread in threads:
            thread.start()
        all_sent.wait()
        read_whole(host, connections)  # all taken by the host: the probe comes after them
        at = time.monotonic()
        probes.append((host.invoke("bootstrap", {}, timeout=240)[0], time.monotonic() - at))
        probed.set()
        for thread in threads:
            thread.join()
        grown = host.peak() - before
        bound = count * len(body) + max(6 * len(body) + 64 * MIB, 6 * 16 * MIB + 6 * 64 * MIB) + 64 * MIB + PEAK_MARGIN
        messages = [json.loads(text).get("message") if text.startswith("{") else text for _, text in answers]
        check(len(answers) == count and all(status == 400 for status, _ in answers)
              and all(message and message != too_large and not message.startswith("invalid args")
                      for message in messages),
              f"{count} large calls at once: each answered by the command ({answers[0][1][:100]})")
        print(f"  {count} x mission_saisie_save of {len(body) / MIB:.2f} MiB at once: the host's peak grew "
              f"{grown / MIB:.0f} MiB (bound {bound / MIB:.0f} MiB); bootstrap sent after them answered in "
              f"{probes[0][1]:.3f} s", flush=True)
        check(grown <= bound, f"{count} large calls at once: the peak grew {grown // MIB} MiB, "
                              f"at most {bound // MIB} MiB")
        check(probes[0][0] == 200, f"{count} large calls at once: bootstrap answered in its turn ({probes[0][1]:.3f} s)")
    after(host, "many large calls at once", host.rss())


def refused_bodies_given_back(program, calls=60, settle=10):
    """On a host of its own: after many refused sign-ins of large bodies, one after another (1,000,000 members
    no command names, and each refusal reaching the password check), the resident memory comes back within 1.5x
    its idle figure (waited for, up to `settle` seconds)."""
    host = Host(program)
    try:
        check(host.answers(), "a fresh host answers bootstrap")
        idle = host.rss()
        body = b'{"username":"nobody","password":"x",' + b",".join(b'"m%d":0' % k for k in range(1_000_000)) + b"}"
        refusal = ("Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de "
                   "réessayer.")
        answers = set()
        for _ in range(calls):
            status, _, text = host.invoke("login", body, timeout=60)
            answers.add((status, json.loads(text).get("message") if text.startswith("{") else text))
        check(answers == {(400, refusal)}, f"{calls} sign-ins of {len(body) // MIB} MiB refused: {list(answers)[:2]}")
        deadline = time.monotonic() + settle
        while host.rss() > 1.5 * idle and time.monotonic() < deadline:
            time.sleep(0.2)
        check(host.rss() <= 1.5 * idle, f"after {calls} refused sign-ins of {len(body) // MIB} MiB: "
                                        f"{host.rss() // MIB} MiB resident, idle {idle // MIB} MiB")
    finally:
        host.stop()


def hostile_connections(host, hostile=600, seconds=10):
    """600 silent connections held, and reopened as soon as the host closes one, while a client
    with the cookie calls bootstrap every 250 ms: every call is answered, none reset."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * hostile)), hard))
    stop = threading.Event()
    opened = [0]

    def hold():
        selector = selectors.DefaultSelector()

        def open_one():
            sock = socket.socket()
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", host.port))
            selector.register(sock, selectors.EVENT_READ)
            opened[0] += 1

        for _ in range(hostile):
            open_one()
        while not stop.is_set():
            for key, _ in selector.select(timeout=0.1):
                sock = key.fileobj
                try:
                    if sock.recv(1) != b"":
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                selector.unregister(sock)
                sock.close()
                open_one()
        for key in list(selector.get_map().values()):
            key.fileobj.close()

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    time.sleep(1)
    outcomes = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        started = time.monotonic()
        try:
            # Answered means answered soon: a call held for seconds in the listen queue is not.
            outcomes.append(host.invoke("bootstrap", {}, timeout=3)[0])
        except OSError as error:
            outcomes.append(type(error).__name__)
        time.sleep(max(0.0, 0.25 - (time.monotonic() - started)))
    stop.set()
    holder.join()
    failed = [outcome for outcome in outcomes if outcome != 200]
    check(not failed and len(outcomes) >= seconds * 2,
          f"with {hostile} silent connections ({opened[0]} opened in all), {len(outcomes)} calls every 250 ms: "
          f"every one answered ({failed[:5]})")
    after(host, "600 silent connections", host.rss())


def private_modes_without_a_mask(program):
    """Under a creation mask of 000, every folder the host made is 0700, every file 0600."""
    host = Host(program, mask=0)
    try:
        check(host.answers(), "under mask 000: the host answers")
        wide = []
        for root, folders, files in os.walk(host.scratch):
            for name in folders:
                path = os.path.join(root, name)
                if stat.S_IMODE(os.lstat(path).st_mode) != 0o700:
                    wide.append(f"{os.path.relpath(path, host.scratch)} {oct(stat.S_IMODE(os.lstat(path).st_mode))}")
            for name in files:
                path = os.path.join(root, name)
                if stat.S_IMODE(os.lstat(path).st_mode) & 0o077:
                    wide.append(f"{os.path.relpath(path, host.scratch)} {oct(stat.S_IMODE(os.lstat(path).st_mode))}")
        check(not wide, f"under mask 000 nothing is open to others: {wide}")
    finally:
        host.stop()


if __name__ == "__main__":
    main()
