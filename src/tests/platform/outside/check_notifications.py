#!/usr/bin/python3
"""Desktop notifications through libnotify, received by a python3-dbus double
of org.freedesktop.Notifications on a private session bus.

Usage: check_notifications.py NOTIFY_TOOL DBUS_RUN_SESSION

Re-runs itself under dbus-run-session, owns the notification service's name,
then feeds NOTIFY_TOOL three notices (one with markup characters) and then
four. The double records the summary and body of every Notify call: three
notices give three notifications whose bodies arrive escaped, four give one
"Missions" / "4 nouveautés dans vos missions.".
"""
import os
import subprocess
import sys
import threading

TOOL, DBUS_RUN_SESSION = sys.argv[1], sys.argv[2]
if "CORVANTILE_NOTIFY_BUS" not in os.environ:
    os.environ["CORVANTILE_NOTIFY_BUS"] = "1"
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.execv(DBUS_RUN_SESSION, [DBUS_RUN_SESSION, "--", sys.executable, *sys.argv])

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
received = []


class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        received.append((str(summary), str(body)))
        return len(received)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return ("double", "corvantile", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="u")
    def CloseNotification(self, identifier):
        pass


bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.Notifications", bus)
service = Notifications(bus, "/org/freedesktop/Notifications")
loop = GLib.MainLoop()
threading.Thread(target=loop.run, daemon=True).start()

failures = []


def show(lines):
    received.clear()
    done = subprocess.run([TOOL], input="".join(line + "\n" for line in lines), text=True, capture_output=True,
                          timeout=60)
    if done.returncode != 0:
        failures.append("the tool failed: " + done.stderr)
    return list(received)


three = show(["Mission confiée\tPoste <b>A</b> & voie 2", "Fiche renvoyée\tÀ reprendre", "Mission annulée\tPoste C"])
expected = [("Mission confiée", "Poste &lt;b&gt;A&lt;/b&gt; &amp; voie 2"), ("Fiche renvoyée", "À reprendre"),
            ("Mission annulée", "Poste C")]
if three != expected:
    failures.append("three notices: %r" % (three,))
four = show(["t1\tb1", "t2\tb2", "t3\tb3", "t4\tb4"])
if four != [("Missions", "4 nouveautés dans vos missions.")]:
    failures.append("four notices: %r" % (four,))
loop.quit()
for failure in failures:
    print("FAIL", failure)
print("notifications: %d failures" % len(failures))
sys.exit(1 if failures else 0)
