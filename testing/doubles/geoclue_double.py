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
The bus and the service end with standard input.
"""
import json
import os
import signal
import subprocess
import sys

import dbus
from dbusmock import DBusTestCase

TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "geoclue_template.py")
MOCK_IFACE = "org.freedesktop.GeoClue2.Mock"


def spawn():
    process, manager = DBusTestCase.spawn_server_template(TEMPLATE, {}, stdout=subprocess.DEVNULL, system_bus=True)
    return process, dbus.Interface(manager, MOCK_IFACE)


def main():
    # Ended by SIGTERM too: the bus and the service go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    DBusTestCase.start_system_bus()
    process, mock = spawn()
    print(json.dumps({"address": os.environ["DBUS_SYSTEM_BUS_ADDRESS"]}), flush=True)
    try:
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
                process.terminate()
                process.wait()
                process = None
            elif op == "present" and process is None:
                process, mock = spawn()
            else:
                reply = {"error": "unknown op"}
            print(json.dumps(reply), flush=True)
    finally:
        if process is not None:
            process.terminate()
            process.wait()
        DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)


if __name__ == "__main__":
    main()
