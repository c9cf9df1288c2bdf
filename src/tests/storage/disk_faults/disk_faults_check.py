#!/usr/bin/env python3
"""Storage faults from outside: the real browser host on a small ext4 image.

Runs as root with loop devices (as CI does), in a mount namespace of its
own, so the image's mount and its loop device go away with this process
however it ends; anywhere else it says why and skips. Every fault comes
right after answers, and every answered write is looked up after a restart
through the program's own commands (the database also through Python's
sqlite3: `PRAGMA integrity_check` "ok"):

- power cut (ext4's shutdown without flushing its log) right after three
  database saves, a PDF saved where the user chose and a folder export
  were answered: all of them are there after the restart;
- a full disk: a PDF too large for what is left is refused in French and
  the previous file stays byte-identical; a folder export stopped by it
  keeps the files it finished, leaves no partial one and says how many;
- every fsync and fdatasync failing with EIO (strace's fault injection): a
  PDF and a database save are both refused, the previous file kept, and
  saves work again once the fault is gone;
- the file system turned read-only by ext4 itself (errors=remount-ro, an
  error raised through its sysfs trigger) right after an answer: both
  refused, and after the repair and a restart the answered save is there.

Usage: disk_faults_check.py PROGRAM
"""

import contextlib
import ctypes
import fcntl
import hashlib
import json
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "app", "tests",
                                "attacks"))
from replay_attacks import Host, check, failures  # noqa: E402

SKIPPED = 77
INSIDE = "CORVANTILE_DISK_FAULTS_NAMESPACE"
IMAGE_MIB = 32
EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2  # neither the data nor the log reaches the disk: a power cut
PASSWORD = "Quai-Voie-2-Signal-8842"
PDF_REFUSED = "Écriture du PDF impossible."
FOLDER_REFUSED = "Écriture d’un PDF impossible dans ce dossier."


def skip(reason):
    print(f"storage.disk_faults skipped: {reason}", flush=True)
    sys.exit(SKIPPED)


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def enter_own_namespace():
    """Runs this script again in a private mount namespace, unless it is in one."""
    if os.environ.get(INSIDE) == "1":
        return
    if os.geteuid() != 0:
        skip("it needs root to mount an ext4 image on a loop device")
    for tool in ("unshare", "mount", "umount", "findmnt", "mkfs.ext4", "e2fsck", "strace"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing")
    if run("unshare", "--mount", "--propagation", "private", "true").returncode != 0:
        skip("no mount namespace may be made here")
    # unshare becomes the script (no fork), which dies with this process as the host dies with it.
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             os.path.abspath(__file__), *sys.argv[1:]], env=dict(os.environ, **{INSIDE: "1"}),
                            preexec_fn=die_with_parent)
    sys.exit(result.returncode)


def die_with_parent():
    """In the host's child: killed with this script, so nothing keeps the mount."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def pdf(size, seed):
    body = hashlib.shake_256(seed.encode()).digest(size)
    return b"%PDF-1.7\n" + body


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def listing(folder):
    return sorted(os.listdir(folder))


class Disk:
    """The ext4 image, mounted on `mount` with errors=remount-ro."""

    def __init__(self, scratch):
        self.image = os.path.join(scratch, "disk.img")
        self.mount = os.path.join(scratch, "disk")
        os.mkdir(self.mount)
        with open(self.image, "wb") as image:
            image.truncate(IMAGE_MIB << 20)
        made = run("mkfs.ext4", "-q", "-F", "-m", "0", "-E", "nodiscard", self.image)
        if made.returncode != 0:
            raise SystemExit(f"mkfs.ext4 failed: {made.stdout}")
        self.mounted = False

    def attach(self):
        # "loop" gives the image a loop device that is released at the unmount.
        mounted = run("mount", "-o", "loop,errors=remount-ro", self.image, self.mount)
        if mounted.returncode != 0:
            skip(f"the image cannot be mounted on a loop device ({mounted.stdout.strip()})")
        self.mounted = True

    def detach(self):
        if self.mounted:
            if run("umount", self.mount).returncode != 0:
                run("umount", "-l", self.mount)
            self.mounted = False

    def power_cut(self):
        descriptor = os.open(self.mount, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.ioctl(descriptor, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
        finally:
            os.close(descriptor)

    def raise_error(self):
        """An ext4 error, which errors=remount-ro answers by turning the file system read-only."""
        device = os.path.basename(run("findmnt", "-n", "-o", "SOURCE", self.mount).stdout.strip())
        trigger = f"/sys/fs/ext4/{device}/trigger_fs_error"
        if not os.path.exists(trigger):
            return False
        with open(trigger, "w") as file:
            file.write("storage.disk_faults")
        return True

    def repair(self):
        return run("e2fsck", "-f", "-y", self.image).returncode in (0, 1)

    def free_bytes(self):
        stats = os.statvfs(self.mount)
        return stats.f_bfree * stats.f_frsize


class Studio:
    """The program on the disk's data folder, its save dialogs answered in order."""

    def __init__(self, program, disk, scratch, answers):
        self.script = os.path.join(scratch, "dialogs.jsonl")
        with open(self.script, "w") as script:
            script.writelines(json.dumps(answer) + "\n" for answer in answers)
        self.host = Host(program, data=os.path.join(disk.mount, "data"), preexec_fn=die_with_parent,
                         environment={"CORVANTILE_DIALOG_SCRIPT": self.script})

    def call(self, name, arguments):
        status, _, body = self.host.invoke(name, arguments, timeout=60)
        return status, body

    def value(self, name, arguments):
        status, body = self.call(name, arguments)
        if status != 200:
            raise SystemExit(f"{name} answered {status}: {body[:200]}")
        return json.loads(body)

    def sign_in(self, first):
        if first:
            self.value("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin", "username": "amartin",
                                                  "password": PASSWORD}})
        self.value("login", {"username": "amartin", "password": PASSWORD})

    def company_names(self):
        return {company["name"] for company in self.value("list_companies", {})}

    def save_company(self, name):
        return self.call("save_company", {"id": None, "revision": None, "name": name, "logoHash": None})

    def save_pdf(self, project, content):
        return self.call("maintenance_save_pdf", {"projectId": project, "pdf": list(content),
                                                  "fileName": "Fiche 101"})

    def export_pdfs(self, project, files):
        return self.call("maintenance_export_pdfs", {"projectId": project, "files": [
            {"name": name, "bytes": list(content)} for name, content in files]})

    def kill(self):
        self.host.process.kill()
        self.host.process.wait()
        self.host.stop()

    def stop(self):
        self.host.stop()


def database_whole(disk):
    """Opened read-write, as the program opens it: a journal left behind is played back first."""
    database = os.path.join(disk.mount, "data", "corvantile.sqlite")
    with contextlib.closing(sqlite3.connect(database)) as connection:
        return connection.execute("PRAGMA integrity_check").fetchone()[0] == "ok"


def refused_with(answer, text):
    status, body = answer
    return status != 200 and text in body


def temporary_files(folder):
    return [name for name in os.listdir(folder) if name.startswith(".tmp")]


def failing_syncs(pid):
    """strace injecting EIO into every fsync and fdatasync of the process's threads."""
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync",
                               "-e", "inject=fsync,fdatasync:error=EIO", "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
    deadline = time.monotonic() + 10
    tasks = os.listdir(f"/proc/{pid}/task")
    while time.monotonic() < deadline:
        traced = 0
        for task in tasks:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                traced += any(line.startswith("TracerPid:") and line.split()[1] != "0" for line in status)
        if traced == len(tasks):
            return tracer
        time.sleep(0.05)
    tracer.kill()
    raise SystemExit("strace did not attach to every thread of the host")


def main():
    program = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="corvantile-disk-faults-")
    disk = Disk(scratch)
    studio = None
    try:
        disk.attach()
        out = os.path.join(disk.mount, "out")
        export = os.path.join(disk.mount, "export")
        os.mkdir(out)
        os.mkdir(export)
        chosen = os.path.join(out, "FA 101.pdf")

        # Power cut right after the answers.
        studio = Studio(program, disk, scratch, [chosen, export])
        studio.sign_in(first=True)
        project = studio.value("save_project", {"input": {"name": "Poste de Massy", "number": "CH-1",
                                                          "status": "active", "details": {}}})
        saved = [name for name in ("Signalisation Nord", "Caténaire Est", "Voies Sud")
                 if studio.save_company(name)[0] == 200]
        check(len(saved) == 3, "three database saves are answered")
        first_pdf = pdf(200_000, "first")
        check(studio.save_pdf(project, first_pdf)[0] == 200, "the PDF saved where the user chose is answered")
        exported = [("Fiche 1", pdf(50_000, "f1")), ("Fiche 2", pdf(50_000, "f2"))]
        check(studio.export_pdfs(project, exported)[0] == 200, "the folder export is answered")
        disk.power_cut()
        studio.kill()
        disk.detach()
        disk.attach()
        check(database_whole(disk), "after the power cut the database is whole (integrity_check ok)")
        studio = Studio(program, disk, scratch, [chosen, export, chosen, chosen])
        studio.sign_in(first=False)
        check(set(saved) <= studio.company_names(), "every answered database save is there after the restart")
        check(os.path.exists(chosen) and digest(chosen) == hashlib.sha256(first_pdf).hexdigest(),
              "the answered PDF is whole after the power cut")
        check(all(os.path.exists(os.path.join(export, f"{name}.pdf")) and
                  digest(os.path.join(export, f"{name}.pdf")) == hashlib.sha256(content).hexdigest()
                  for name, content in exported), "the answered folder export is whole after the power cut")

        # A full disk.
        ballast = os.path.join(disk.mount, "ballast")
        with open(ballast, "wb") as file:
            file.truncate(0)
            os.posix_fallocate(file.fileno(), 0, max(0, disk.free_bytes() - (1 << 20)))
        check(refused_with(studio.save_pdf(project, pdf(3 << 20, "too large")), PDF_REFUSED),
              "a PDF larger than the free space is refused")
        check(digest(chosen) == hashlib.sha256(first_pdf).hexdigest() and not temporary_files(out),
              "the previous PDF is byte-identical and no temporary file is left")
        staged = [("A", pdf(100_000, "a")), ("B", pdf(100_000, "b")), ("C", pdf(3 << 20, "c"))]
        check(refused_with(studio.export_pdfs(project, staged), FOLDER_REFUSED + " 2 fichiers sur 3 enregistrés."),
              "a folder export stopped by the full disk says how many files it wrote")
        check(listing(export) == ["A.pdf", "B.pdf", "Fiche 1.pdf", "Fiche 2.pdf"] and
              digest(os.path.join(export, "B.pdf")) == hashlib.sha256(staged[1][1]).hexdigest(),
              "it keeps the files it finished and leaves no partial one")
        os.unlink(ballast)

        # Every fsync failing with EIO.
        tracer = failing_syncs(studio.host.process.pid)
        check(refused_with(studio.save_pdf(project, pdf(10_000, "unsynced")), PDF_REFUSED),
              "a PDF whose sync fails is refused")
        check(studio.save_company("Jamais Enregistrée")[0] != 200, "a database save whose sync fails is refused")
        tracer.terminate()
        tracer.wait()
        check(digest(chosen) == hashlib.sha256(first_pdf).hexdigest() and not temporary_files(out),
              "the previous PDF is kept when the sync fails")
        answered = studio.save_company("Après la panne")[0] == 200
        check(answered, "database saves work again once the fault is gone")

        # ext4 turning read-only right after an answer.
        last = "Avant la panne"
        check(studio.save_company(last)[0] == 200, "a database save is answered")
        check(disk.raise_error(), "ext4 raises an error and turns read-only")
        check(refused_with(studio.save_pdf(project, pdf(10_000, "read-only")), PDF_REFUSED),
              "a PDF on the read-only file system is refused")
        check(studio.save_company("Lecture Seule")[0] != 200, "a database save on the read-only file system is refused")
        studio.kill()
        disk.detach()
        check(disk.repair(), "e2fsck repairs the image")
        disk.attach()
        check(database_whole(disk), "the database is whole after the faults (integrity_check ok)")
        studio = Studio(program, disk, scratch, [])
        studio.sign_in(first=False)
        expected = set(saved) | {last} | ({"Après la panne"} if answered else set())
        check(expected <= studio.company_names(), "every answered save is there after the last restart")
        check(digest(chosen) == hashlib.sha256(first_pdf).hexdigest() and not temporary_files(out),
              "the first PDF is still the file saved")
    finally:
        if studio is not None:
            studio.kill()
        disk.detach()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        sys.exit(1)


if __name__ == "__main__":
    enter_own_namespace()
    main()
