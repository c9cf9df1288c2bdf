# A logind double on a private system bus for the live bench readings of
# core_tests:
#   python3 logind_double.py CORE_TESTS DBUS_DAEMON
# starts DBUS_DAEMON on a socket of a scratch folder, owns
# org.freedesktop.login1 there and answers Manager.Inhibit with the write end
# of a pipe, recording the arguments; runs the BenchLink readings of
# CORE_TESTS with BENCH_TEST_LOGIND=1 against that bus; then checks that each
# reading asked Inhibit("sleep:idle", "Corvantile Studio", "Décharge batterie
# en cours", "block") once and closed the descriptor by its end.
import atexit
import os
import subprocess
import sys
import tempfile
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

core_tests, dbus_daemon = sys.argv[1], sys.argv[2]
EXPECTED = ("sleep:idle", "Corvantile Studio", "Décharge batterie en cours", "block")
READINGS = "BenchLink.ReadsFramesKeepsCaptureAndJournalAndStops:BenchLink.ALostLineEndsTheReadingAndANewStartNeedsNoStop"

folder = tempfile.mkdtemp(prefix="logind-double-")
socket = os.path.join(folder, "system_bus_socket")
config = os.path.join(folder, "bus.conf")
with open(config, "w") as out:
    out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""")
# The bus ends with this script; it has no part of ctest's output, which it would hold were the script killed.
daemon = subprocess.Popen([dbus_daemon, "--config-file", config, "--nofork", "--print-address"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
atexit.register(lambda: (daemon.terminate(), daemon.wait()))
address = daemon.stdout.readline().strip()

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
calls = []    # the arguments of each Inhibit
released = []  # for each Inhibit, whether its descriptor was closed


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        calls.append((str(what), str(who), str(why), str(mode)))
        index = len(released)
        released.append(False)
        read_end, write_end = os.pipe()

        def closed(fd, condition):
            released[index] = True
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, closed)
        answer = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return answer


name = dbus.service.BusName("org.freedesktop.login1", bus)
manager = Manager(bus, "/org/freedesktop/login1")
loop = GLib.MainLoop()
result = {}


def run_tests():
    env = dict(os.environ, BENCH_TEST_LOGIND="1", DBUS_SYSTEM_BUS_ADDRESS=address)
    result["run"] = subprocess.run([core_tests, f"--gtest_filter={READINGS}"], env=env, capture_output=True, text=True)
    # Let the double see the last descriptor close.
    GLib.timeout_add(500, loop.quit)


threading.Thread(target=run_tests, daemon=True).start()
loop.run()

run = result["run"]
failures = []
if run.returncode != 0:
    failures.append("the readings failed:\n" + run.stdout[-4000:] + run.stderr[-2000:])
if len(calls) < 3:
    failures.append(f"expected an Inhibit call for each of the 3 readings, got {len(calls)}")
failures += [f"Inhibit{call} instead of Inhibit{EXPECTED}" for call in calls if call != EXPECTED]
if not all(released):
    failures.append(f"descriptors still held at the end: {released.count(False)} of {len(released)}")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(calls)} readings asked Inhibit{EXPECTED} and released it")
