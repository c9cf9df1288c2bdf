"""What the walks through the browser host against the documentary double
share: the checks' tally, the doubles' process and its control channel,
sqlite3 on the host's database, calls of the host's commands, small PDFs
and catalogue dates."""
import hashlib
import json
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AUTHOR = {"id": "a-1", "displayName": "Anne Roy"}
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def rfc3339(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def pdf(pages, padding):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (i + 3) for i in range(pages)) +
               b"] /Count %d >>" % pages]
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"] * pages
    objects.append(b"<< /Length %d >>\nstream\n" % padding + b"p" * padding + b"\nendstream")
    out, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)


class Doubles:
    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "..", "..", "..", "testing",
                                                                      "doubles", "central_doubles.py"), folder],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ready = json.loads(self.process.stdout.readline())
        self.lock = threading.Lock()

    def control(self, command):
        with self.lock:
            self.process.stdin.write(json.dumps(command) + "\n")
            self.process.stdin.flush()
            return json.loads(self.process.stdout.readline())

    def requests(self):
        return [r for r in self.control({"op": "requests"})["requests"] if r.get("server") == "documentary"]

    def objects_requested(self, name):
        return [r for r in self.requests() if r["path"] == "/objects/" + name]

    def key_files(self, folder):
        """The doubles' permit and procedure keys written as PEM files in `folder`."""
        keys = {}
        for name in ("permit_key", "procedure_key"):
            keys[name] = os.path.join(folder, name + ".pem")
            with open(keys[name], "w") as stream:
                stream.write(self.ready[name])
        return keys

    def host_environment(self, keys):
        """The test variables pointing the program at the doubles, the
        procedure key standing for the documentary key."""
        return {"CORVANTILE_TEST_CENTRAL_API": self.ready["api"], "CORVANTILE_TEST_CENTRAL_ISSUER": self.ready["issuer"],
                "CORVANTILE_TEST_AUTHORITY": self.ready["authority"], "CORVANTILE_TEST_PERMIT_KEY": keys["permit_key"],
                "CORVANTILE_TEST_DOCUMENTARY": self.ready["documentary"],
                "CORVANTILE_TEST_DOCUMENTARY_KEY": keys["procedure_key"]}

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(timeout=10)


def sql(sqlite3, database, statement):
    run = subprocess.run([sqlite3, "-bail", database, statement], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"sqlite3 failed on {statement}: {run.stderr}")
    return run.stdout.strip()


def call(host, name, arguments=None, raw=False, timeout=60):
    status, _, body = host.request("POST", "/__invoke/" + name, body=json.dumps(arguments or {}), timeout=timeout,
                                   raw=raw, headers={"X-Corvantile-Key": host.key, "Origin": host.origin,
                                                     "Content-Type": "application/json"})
    if raw and status == 200:
        return status, body
    text = body.decode() if isinstance(body, bytes) else body
    try:
        return status, json.loads(text)
    except ValueError:
        return status, text


def answer(host, name, arguments=None):
    status, value = call(host, name, arguments)
    if status != 200:
        raise SystemExit(f"{name} refused: {value}")
    return value


def finish(host, doubles, daemon):
    """Stops the host, the doubles and the keyring daemon; fails the run when
    a check failed."""
    host.stop()
    doubles.stop()
    daemon.terminate()
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
