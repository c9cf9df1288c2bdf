#!/usr/bin/env python3
"""A GeoClue2 location service on a private bus that the program takes for its
system bus (python-dbusmock with testing/doubles/geoclue_template.py).

Prints one JSON line {"address": the bus address}, to be set as
DBUS_SYSTEM_BUS_ADDRESS; then reads one JSON command a line and answers one:

  {"op": "script", ...}  the template's Script members ("available",
                         "denied", "fix", "accuracy_type")
  {"op": "client"}       the client's DesktopId, RequestedAccuracyLevel and
                         Active, and the Start and Stop calls counted
  {"op": "absent"}       the service leaves the bus
  {"op": "present"}      a new service joins it (its state as at start-up)

The double ends with standard input, after the service and the bus; SIGTERM
does not end it, so that no signal cuts that clean-up short. The bus
(dbus-daemon, not forked away) and the service stay in the double's process
group, and neither has its standard output or error.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile

import dbus
import dbusmock
from dbusmock import DBusTestCase

from geoclue_template import BUS_NAME, MAIN_IFACE, MAIN_OBJ, MOCK_IFACE

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "geoclue_template.py")
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir={folder}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start(command, stdout=subprocess.DEVNULL):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL, text=True)


def end(process):
    process.terminate()
    process.wait()


def start_bus(folder):
    """The private bus, its socket in `folder`, and its address."""
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as out:
        out.write(BUS_CONFIG.format(folder=folder))
    bus = start(["dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config], stdout=subprocess.PIPE)
    address = bus.stdout.readline().strip()
    bus.stdout.close()
    if not address:
        end(bus)
        raise RuntimeError("the private bus did not start (dbus-daemon ended with %d)" % bus.returncode)
    return bus, address


def spawn():
    """The service on the bus, its template loaded, and its mock interface."""
    service = start([sys.executable, "-m", "dbusmock", "--system", BUS_NAME, MAIN_OBJ, MAIN_IFACE])
    try:
        DBusTestCase.wait_for_bus_object(BUS_NAME, MAIN_OBJ, system_bus=True)
        manager = DBusTestCase.get_dbus(system_bus=True).get_object(BUS_NAME, MAIN_OBJ)
        manager.AddTemplate(TEMPLATE, dbus.Dictionary({}, signature="sv"), dbus_interface=dbusmock.MOCK_IFACE)
    except BaseException:
        end(service)
        raise
    return service, dbus.Interface(manager, MOCK_IFACE)


def main():
    # A handler rather than SIG_IGN, which the bus and the service would inherit.
    signal.signal(signal.SIGTERM, lambda *_: None)
    folder = tempfile.TemporaryDirectory(prefix="geoclue-double-")
    bus, address = start_bus(folder.name)
    process = None
    try:
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
        process, mock = spawn()
        print(json.dumps({"address": address}), flush=True)
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            command = json.loads(line)
            op = command.pop("op", None)
            reply = {}
            if op == "script":
                mock.Script(json.dumps(command))
            elif op == "client":
                reply = json.loads(mock.Client())
            elif op == "absent" and process is not None:
                end(process)
                process = None
            elif op == "present" and process is None:
                process, mock = spawn()
            else:
                reply = {"error": "unknown op"}
            print(json.dumps(reply), flush=True)
    finally:
        if process is not None:
            end(process)
        end(bus)
        folder.cleanup()


if __name__ == "__main__":
    main()
