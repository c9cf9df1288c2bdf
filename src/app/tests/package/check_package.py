#!/usr/bin/python3
"""Builds the Debian package from the built program and checks it from outside.

Always: CPack makes the package in a scratch folder (nothing is compiled
again); its name, control fields and file list are the expected ones, its
icons have the size of their hicolor folder, its desktop entry names its
program and icon; lintian finds no error in it; the program unpacked from it
starts on a fresh data folder and its browser host answers its first page.

With a clean Debian root (--chroot DIR or CORVANTILE_PACKAGE_CHROOT, as root;
DIR is left as it was: the work happens on an overlay of it): what the
package needs is installed there first, then the package with apt; it is
started there, its first page fetched from outside, then it is removed, and
the root must be path for path as it was before the package came.

Usage: check_package.py BUILD_DIR VERSION [--chroot DIR] [--keep DIR]
"""

import argparse
import http.client
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

PROGRAM_FOLDER = "usr/lib/corvantile-studio"
ICON_FOLDERS = {"32x32": 32, "128x128": 128, "256x256": 256}
# Every file and link of the package; folders apart.
EXPECTED_FILES = {
    "usr/bin/corvantile-studio",
    f"{PROGRAM_FOLDER}/corvantile-studio",
    f"{PROGRAM_FOLDER}/web-extension/libcorvantile_bytes_extension.so",
    "usr/share/applications/com.corvantile.studio.desktop",
    "usr/share/doc/corvantile-studio/copyright",
    "usr/share/doc/corvantile-studio/changelog.gz",
    *(f"usr/share/icons/hicolor/{folder}/apps/corvantile-studio.png" for folder in ICON_FOLDERS),
}
# What apt and dpkg keep for themselves, and what a start writes: not the package's files.
UNWATCHED = ("proc", "sys", "dev", "run", "tmp", "var/cache", "var/lib/apt", "var/lib/dpkg", "var/log")

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def build_package(build_dir, scratch):
    run(["cpack", "--config", str(build_dir / "CPackConfig.cmake"), "-B", str(scratch)])
    packages = sorted(scratch.glob("*.deb"))
    if len(packages) != 1:
        sys.exit(f"cpack made {len(packages)} packages in {scratch}")
    return packages[0]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_contents(package, version, unpacked):
    architecture = run(["dpkg", "--print-architecture"]).strip()
    check(package.name == f"corvantile-studio_{version}_{architecture}.deb", f"the package is named {package.name}")
    fields = {name: run(["dpkg-deb", "-f", str(package), name]).strip()
              for name in ("Package", "Version", "Architecture", "Depends")}
    check(fields["Package"] == "corvantile-studio" and fields["Version"] == version
          and fields["Architecture"] == architecture,
          f"its control fields name it ({fields['Package']} {fields['Version']} {fields['Architecture']})")
    depends = fields["Depends"]
    if not check(all(needed in depends for needed in ("libwebkit2gtk-4.1-0", "libsqlite3", "tesseract-ocr-fra")),
                 "it depends on WebKitGTK, SQLite and the French text-recognition data"):
        print(f"      Depends: {depends}")

    listing = run(["dpkg-deb", "-c", str(package)])
    entries = {}
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, path, *link = line.split()
        entries[path.removeprefix("./").rstrip("/")] = (mode, owner, link)
    files = {path for path, (mode, _, _) in entries.items() if not mode.startswith("d")}
    check(files == EXPECTED_FILES, "it holds the program, its web extension, the desktop entry, the icons and its "
          f"documents, nothing else (missing {sorted(EXPECTED_FILES - files)}, more {sorted(files - EXPECTED_FILES)})")
    check(all(owner == "root/root" and (mode.startswith("l") or (mode[5] != "w" and mode[8] != "w"))
              for mode, owner, _ in entries.values()),
          "everything is root's and writable by root alone")
    link = entries.get("usr/bin/corvantile-studio", ("", "", []))[2]
    check(link == ["->", "../lib/corvantile-studio/corvantile-studio"],
          "usr/bin/corvantile-studio links to the program")

    run(["dpkg-deb", "-x", str(package), str(unpacked)])
    for folder, size in ICON_FOLDERS.items():
        icon = unpacked / f"usr/share/icons/hicolor/{folder}/apps/corvantile-studio.png"
        check(icon.exists() and png_size(icon.read_bytes()) == (size, size), f"the {folder} icon is {size} pixels")
    entry = (unpacked / "usr/share/applications/com.corvantile.studio.desktop").read_text()
    keys = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
    check(keys.get("Type") == "Application" and keys.get("Name") == "Corvantile Studio"
          and keys.get("Exec") == "corvantile-studio" and keys.get("Icon") == "corvantile-studio",
          "the desktop entry starts corvantile-studio with its icon")
    program = unpacked / PROGRAM_FOLDER / "corvantile-studio"
    check(not re.search(r"\b(RPATH|RUNPATH)\b", run(["readelf", "-d", str(program)])),
          "the packaged program looks for its libraries in the system's folders only")


def check_lintian(package):
    if shutil.which("lintian") is None:
        check(False, "lintian is installed (scripts/apt-packages.txt)")
        return
    result = subprocess.run(["lintian", "--fail-on", "error", str(package)], capture_output=True, text=True)
    for line in result.stdout.splitlines():
        print("      lintian: " + line)
    check(result.returncode == 0, "lintian finds no error in the package")


class Started:
    """The program started by `command` as a browser host; its address read from its output."""

    def __init__(self, command, environment):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        env=environment)
        self.output = []
        self.address = None
        for line in self.process.stdout:
            self.output.append(line)
            found = re.search(r"http://127\.0\.0\.1:(\d+)/\?secret=([0-9a-f]{64})", line)
            if found:
                self.address = found
                break
        threading.Thread(target=lambda: self.output.extend(self.process.stdout), daemon=True).start()

    def get(self, path, headers):
        connection = http.client.HTTPConnection("127.0.0.1", int(self.address.group(1)), timeout=30)
        connection.request("GET", path, headers={"Sec-Fetch-Dest": "document", **headers})
        response = connection.getresponse()
        answer = response.status, response.headers, response.read().decode("utf-8", "replace")
        connection.close()
        return answer

    def first_page(self):
        """Status and text of the page a browser opens at the printed address: the host moves the secret
        into a cookie and sends the browser on."""
        status, headers, page = self.get(f"/?secret={self.address.group(2)}", {})
        cookie = (headers.get("Set-Cookie") or "").split(";")[0]
        if status in (302, 303) and cookie:
            status, _, page = self.get(headers.get("Location") or "/", {"Cookie": cookie})
        return status, page

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def check_start(command, environment, where):
    started = Started(command, environment)
    try:
        if not check(started.address is not None, f"{where}: the browser host prints its address"):
            print("".join(started.output[-20:]))
            return
        status, page = started.first_page()
        check(status == 200 and "<title>Corvantile Studio</title>" in page and 'id="root"' in page,
              f"{where}: its first page answers with the front end ({status})")
    finally:
        started.stop()


def start_command(program, data):
    return [program, "--serve", "--legacy-migration", "--data-dir", data]


def scratch_environment(home):
    environment = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}
    for name, folder in (("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data")):
        environment[name] = f"{home}/{folder}"
    return environment


def snapshot(root):
    """Every path below `root` outside the unwatched folders."""
    paths = set()
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative
        subfolders[:] = [name for name in subfolders if os.path.join(relative, name) not in UNWATCHED]
        paths.update(os.path.join(relative, name) for name in names + subfolders)
    return paths


class Overlay:
    """A writable overlay of a clean root, with /proc, /dev and the machine's resolver; undone on leaving."""

    def __init__(self, base, scratch):
        self.root = scratch / "root"
        self.layers = scratch / "upper", scratch / "work"
        self.mounted = []
        for folder in (self.root, *self.layers):
            folder.mkdir()
        self.mount(["-t", "overlay", "overlay", "-o",
                    f"lowerdir={base},upperdir={self.layers[0]},workdir={self.layers[1]}", str(self.root)])
        self.mount(["-t", "proc", "proc", str(self.root / "proc")])
        self.mount(["--bind", "/dev", str(self.root / "dev")])
        shutil.copyfile("/etc/resolv.conf", self.root / "etc/resolv.conf")

    def mount(self, arguments):
        run(["mount", *arguments])
        self.mounted.append(arguments[-1])

    def inside(self, command):
        return [shutil.which("chroot") or "/usr/sbin/chroot", str(self.root), *command]

    def undo(self):
        """Whether every mount is undone (else nothing below the scratch folder may be deleted)."""
        for target in reversed(self.mounted):
            subprocess.run(["umount", target], check=False)
        with open("/proc/self/mounts") as mounts:
            return not any(line.split()[1].startswith(str(self.root)) for line in mounts)


def check_clean_install(package, base, scratch):
    """False when a mount of the overlay could not be undone."""
    overlay = Overlay(base, scratch)
    try:
        install_start_remove(package, overlay)
    finally:
        undone = overlay.undo()
    return check(undone, "the overlay's mounts are undone")


def install_start_remove(package, overlay):
    """Its dependencies first, then the package itself, so that what it brings and leaves is its own alone."""
    started_at = time.monotonic()
    root = overlay.root
    shutil.copyfile(package, root / "tmp" / package.name)
    environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive", "LANG": "C.UTF-8"}

    def apt(*arguments):
        result = subprocess.run(overlay.inside(["apt-get", "-y", *arguments]), env=environment,
                                capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout[-3000:] + result.stderr[-3000:])
        return result.returncode == 0

    needs = ", ".join(run(["dpkg-deb", "-f", str(package), field]).strip() for field in ("Depends", "Recommends"))
    if not check(apt("update") and apt("satisfy", needs), "apt installs what the package needs on a clean Debian root"):
        return
    with_dependencies = snapshot(root)
    if not check(apt("install", f"/tmp/{package.name}"), "apt installs the package"):
        return
    installed = snapshot(root)
    brought = {path for path in installed - with_dependencies if not (root / path).is_dir()}
    check(brought == EXPECTED_FILES, "it brings its own files and nothing else "
          f"(missing {sorted(EXPECTED_FILES - brought)}, more {sorted(brought - EXPECTED_FILES)[:20]})")
    print(f"      installed in {time.monotonic() - started_at:.0f} s", flush=True)

    (root / "tmp/home").mkdir()
    check_start(overlay.inside(start_command("corvantile-studio", "/tmp/home/fresh-data")),
                scratch_environment("/tmp/home"), "installed")
    check((root / "tmp/home/fresh-data").is_dir(), "the installed program made its data folder where it was told")

    check(apt("remove", "corvantile-studio"), "apt removes the package")
    status = subprocess.run(overlay.inside(["dpkg-query", "-W", "-f", "${db:Status-Status}", "corvantile-studio"]),
                            capture_output=True, text=True).stdout
    check(status in ("", "not-installed"), f"dpkg keeps no record of it ({status or 'none'})")
    removed = snapshot(root)
    check(removed == with_dependencies, "removed, it leaves nothing of its own: the root is as before its install "
          f"(left {sorted(removed - with_dependencies)[:20]}, gone {sorted(with_dependencies - removed)[:20]})")
    print(f"      whole clean-root check: {time.monotonic() - started_at:.0f} s", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("version")
    parser.add_argument("--chroot", type=Path, default=os.environ.get("CORVANTILE_PACKAGE_CHROOT") or None)
    parser.add_argument("--keep", type=Path, help="copy the package made into this folder")
    arguments = parser.parse_args()

    scratch = Path(tempfile.mkdtemp(prefix="corvantile-package-"))
    removable = True
    try:
        package = build_package(arguments.build_dir.resolve(), scratch / "cpack")
        if arguments.keep:
            shutil.copy(package, arguments.keep)
        unpacked = scratch / "unpacked"
        check_contents(package, arguments.version, unpacked)
        check_lintian(package)
        (scratch / "home").mkdir()
        check_start(start_command(str(unpacked / PROGRAM_FOLDER / "corvantile-studio"), str(scratch / "home/fresh")),
                    scratch_environment(str(scratch / "home")), "unpacked")
        if arguments.chroot is None:
            print("      no clean Debian root given (--chroot, CORVANTILE_PACKAGE_CHROOT): install not tried")
        elif os.geteuid() != 0:
            print("      not root: the install in the clean Debian root is not tried")
        else:
            removable = False  # until every mount of the overlay is known to be undone
            removable = check_clean_install(package, arguments.chroot.resolve(), scratch)
    finally:
        if removable:
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            print(f"      {scratch} is left: a mount below it could not be undone")
    if failures:
        print(f"{len(failures)} check(s) failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
