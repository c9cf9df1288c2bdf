"""python-dbusmock template of the GeoClue2 location service (system bus).

The manager hands out one client; the client's Start refuses with
org.freedesktop.DBus.Error.AccessDenied while "denied" is set, and otherwise
points its Location property at the scripted fix (or "/" without one). The
mock interface org.freedesktop.GeoClue2.Mock has Script(json text), with the
members:
  "available"  the manager's AvailableAccuracyLevel (0: location turned off)
  "denied"     whether Start refuses
  "fix"        [latitude, longitude, accuracy, age in seconds] or null;
               "accuracy_type": "s" writes the accuracy as a text
and Client() -> json text of the client's DesktopId, RequestedAccuracyLevel,
Active, and the count of Start and Stop calls.
"""
import json
import time

import dbus
import dbusmock

BUS_NAME = "org.freedesktop.GeoClue2"
MAIN_OBJ = "/org/freedesktop/GeoClue2/Manager"
MAIN_IFACE = "org.freedesktop.GeoClue2.Manager"
SYSTEM_BUS = True
MOCK_IFACE = "org.freedesktop.GeoClue2.Mock"

CLIENT = "/org/freedesktop/GeoClue2/Client/1"
CLIENT_IFACE = "org.freedesktop.GeoClue2.Client"
LOCATION = "/org/freedesktop/GeoClue2/Client/1/Location/1"
LOCATION_IFACE = "org.freedesktop.GeoClue2.Location"

START = """
manager = objects['/org/freedesktop/GeoClue2/Manager']
manager.geoclue['starts'] += 1
if manager.geoclue['denied']:
    raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')
self.Set('org.freedesktop.GeoClue2.Client', 'Active', True)
self.Set('org.freedesktop.GeoClue2.Client', 'Location', dbus.ObjectPath(manager.geoclue['location']))
"""
STOP = """
manager = objects['/org/freedesktop/GeoClue2/Manager']
manager.geoclue['stops'] += 1
self.Set('org.freedesktop.GeoClue2.Client', 'Active', False)
self.Set('org.freedesktop.GeoClue2.Client', 'Location', dbus.ObjectPath('/'))
"""


def load(mock, parameters):
    mock.geoclue = {"denied": False, "location": "/", "starts": 0, "stops": 0}
    mock.AddProperties(MAIN_IFACE, {"InUse": False, "AvailableAccuracyLevel": dbus.UInt32(8)})
    mock.AddMethod(MAIN_IFACE, "GetClient", "", "o", "ret = dbus.ObjectPath('%s')" % CLIENT)
    mock.AddObject(CLIENT, CLIENT_IFACE,
                   {"DesktopId": "", "RequestedAccuracyLevel": dbus.UInt32(0), "DistanceThreshold": dbus.UInt32(0),
                    "Location": dbus.ObjectPath("/"), "Active": False},
                   [("Start", "", "", START), ("Stop", "", "", STOP)])


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="")
def Script(self, text):
    script = json.loads(text)
    if "available" in script:
        self.Set(MAIN_IFACE, "AvailableAccuracyLevel", dbus.UInt32(script["available"]))
    if "denied" in script:
        self.geoclue["denied"] = bool(script["denied"])
    if "fix" in script:
        if LOCATION in dbusmock.get_objects():
            self.RemoveObject(LOCATION)
        self.geoclue["location"] = "/"
        fix = script["fix"]
        if fix is not None:
            latitude, longitude, accuracy, age = fix
            taken = time.time() - age
            seconds = int(taken)
            accuracy_value = str(accuracy) if script.get("accuracy_type") == "s" else dbus.Double(accuracy)
            self.AddObject(LOCATION, LOCATION_IFACE,
                           {"Latitude": dbus.Double(latitude), "Longitude": dbus.Double(longitude),
                            "Accuracy": accuracy_value, "Altitude": dbus.Double(-1.7976931348623157e308),
                            "Speed": dbus.Double(-1), "Heading": dbus.Double(-1), "Description": "",
                            "Timestamp": dbus.Struct((dbus.UInt64(seconds), dbus.UInt64(int((taken - seconds) * 1e6))),
                                                     signature="tt")}, [])
            self.geoclue["location"] = LOCATION
        client = dbusmock.get_object(CLIENT)
        if client.Get(CLIENT_IFACE, "Active"):
            client.Set(CLIENT_IFACE, "Location", dbus.ObjectPath(self.geoclue["location"]))


@dbus.service.method(MOCK_IFACE, in_signature="", out_signature="s")
def Client(self):
    client = dbusmock.get_object(CLIENT)
    return json.dumps({"DesktopId": str(client.Get(CLIENT_IFACE, "DesktopId")),
                       "RequestedAccuracyLevel": int(client.Get(CLIENT_IFACE, "RequestedAccuracyLevel")),
                       "Active": bool(client.Get(CLIENT_IFACE, "Active")),
                       "starts": self.geoclue["starts"], "stops": self.geoclue["stops"]})
