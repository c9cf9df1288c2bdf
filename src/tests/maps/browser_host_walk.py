#!/usr/bin/env python3
"""maps_locate and the local refusals of the maps and weather commands through
the real browser host (local mode), its location service the GeoClue2 double
of testing/doubles/geoclue_double.py on a private bus taken for the system bus.

The host's main thread (the server's reader) runs the location steps: a
30 m fix, a refusal, location turned off and the service gone each reach the
page as the command answers them. The weather and proxy commands refuse a
locked session and a bad position before any request.

Usage: browser_host_walk.py PROGRAM DOUBLES_FOLDER
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "tests", "attacks"))
from replay_attacks import Host, check, failures  # noqa: E402

REFUSED = "Localisation refusée : autorisez Corvantile Studio dans Paramètres › Confidentialité › Localisation."
DISABLED = ("Le service de localisation est désactivé : activez-le dans Paramètres › Confidentialité › "
            "Localisation.")


class GeoClue:
    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, os.path.join(folder, "geoclue_double.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.address = json.loads(self.process.stdout.readline())["address"]

    def control(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


def answer(host, name, arguments):
    status, _, body = host.invoke(name, arguments, timeout=40)
    value = json.loads(body)
    return status, value.get("message") if status != 200 and isinstance(value, dict) else value


def main():
    geoclue = GeoClue(sys.argv[2])
    host = Host(sys.argv[1], environment={"DBUS_SYSTEM_BUS_ADDRESS": geoclue.address})
    try:
        geoclue.control(op="script", fix=[48.8566, 2.3522, 30.4, 1])
        status, value = answer(host, "maps_locate", {})
        check(status == 200 and value == {"lat": 48.8566, "lng": 2.3522, "accuracy": 30},
              f"a 30 m fix is answered ({status} {value})")
        client = geoclue.control(op="client")
        check(client["DesktopId"] == "com.corvantile.studio" and client["RequestedAccuracyLevel"] == 8
              and client["starts"] == 1 and client["stops"] == 1, f"the client was asked and stopped ({client})")
        geoclue.control(op="script", denied=True)
        check(answer(host, "maps_locate", {}) == (400, REFUSED), "a refusal of the service is answered")
        geoclue.control(op="script", denied=False, available=0)
        check(answer(host, "maps_locate", {}) == (400, DISABLED), "location turned off is answered")
        geoclue.control(op="absent")
        check(answer(host, "maps_locate", {}) == (400, DISABLED), "no location service is answered as turned off")

        # No local session yet: the weather and the proxy refuse before any request.
        status, value = answer(host, "weather_forecast", {"lat": 48.86, "lng": 2.35})
        check(status != 200 and value.startswith("Session verrouillée"), f"weather without a session ({value})")
        status, value = answer(host, "maps_embed_key", {})
        check(status != 200 and value.startswith("Session verrouillée"), f"embed key without a session ({value})")
        status, _, body = host.invoke("create_admin", {"input": {"firstName": "Anne", "lastName": "Martin",
                                                                 "username": "amartin",
                                                                 "password": "Balise-Ferroviaire-7391-Quai"}})
        check(status == 200, f"the first administrator is made ({status} {body[:80]})")
        status, value = answer(host, "weather_forecast", {"lat": 90.0001, "lng": 2.35})
        check((status, value) == (400, "Position invalide."), f"a latitude past 90 is refused ({value})")
        status, value = answer(host, "maps_place", {"placeId": "p", "sessionToken": "t"})
        check(status != 200 and "centrale" in value, f"the proxy needs the central account ({value})")
        check(host.alive(), "the host is still serving")
    finally:
        host.stop()
        geoclue.stop()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
