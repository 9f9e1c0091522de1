#!/usr/bin/python3
"""Settings per second that the station controller reaches: each station gets the same list of
settings, all stations at once: "pipelined" as the controller sends them
(station_controller.Station.apply: written in order, then *OPC?), or "confirmed", each setting
followed by *OPC? on its line and its answer awaited, as a controller that checks every step would.
Prints the settings per second over every station together, and the controller's CPU seconds
for those settings.
Usage: station_rate.py CONTROLLER_FOLDER pipelined|confirmed SETTINGS_PER_STATION HOST..."""
import concurrent.futures
import resource
import sys
import time

sys.path.insert(0, sys.argv[1])
import station_controller  # noqa: E402  pylint: disable=wrong-import-position

import pyvisa  # noqa: E402  pylint: disable=wrong-import-position

mode = sys.argv[2]
count = int(sys.argv[3])
hosts = sys.argv[4:]
settings = [f"CARD1:CHAN1:FREQ {5000 + i % 5000} kHz" if i % 2 == 0 else f"CARD1:CHAN1:LEV {1 + i % 30 / 10:.1f}"
            for i in range(count)]
manager = pyvisa.ResourceManager("@py")
stations = [station_controller.Station(manager, host, 5025, 30000) for host in hosts]
for station in stations:  # warm: the first answers cost the connection's set-up
    station.apply(settings[:10])


def confirmed(station):
    for setting in settings:
        station.query(setting + ";*OPC?")


def pipelined(station):
    station.apply(settings)


job = confirmed if mode == "confirmed" else pipelined
def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


cpu_before = cpu_seconds()
started = time.monotonic()
with concurrent.futures.ThreadPoolExecutor(max_workers=len(stations)) as pool:
    list(pool.map(job, stations))
elapsed = time.monotonic() - started
cpu = cpu_seconds() - cpu_before
for station in stations:
    if not station.query("SYSTem:ERRor?").startswith("0,"):
        sys.exit(f"a station refused a setting: {station.name}")
    station.close()
print(f"{count * len(stations) / elapsed:.0f} {cpu:.3f}")
