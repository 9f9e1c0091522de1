#!/usr/bin/python3
"""Drives many KX-24 converter stations at once over SCPI, as a site's controller would.

Finds the stations by DNS-SD (the _scpi-raw._tcp services that avahi-browse sees) or takes them
from the command line, applies one setup to all of them concurrently (a setup file recalled on
every card, or a list of SCPI settings), then reads back every channel and each station's error
queue (SYSTem:ERRor:ALL?) and questionable status (STATus:QUEStionable?), and prints one line per
station. A station that does not answer is reported as such; the others carry on.

    station_controller.py --discover --recall PASS_A
    station_controller.py --station 192.0.2.11 --station 192.0.2.12:5025 --settings site.scpi
    station_controller.py --station 192.0.2.11 --set "CARD1:CHAN1:FREQ 4.8 MHz" --set "CARD1:CHAN1:LEV 2.5"
    station_controller.py --discover --prometheus-targets /etc/prometheus/kx24_targets.json

With --prometheus-targets FILE the stations found by DNS-SD (their _lxi._tcp web interface) are
written as a Prometheus file_sd target file, replaced atomically, each labelled with its station
name, model and serial number.

Exit status: 0 when every station answered with an empty error queue, 1 when one reported
errors, 2 when one did not answer (or none was found).

Needs Debian's python3-pyvisa and python3-pyvisa-py; avahi-utils for --discover.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import pyvisa

DEFAULT_PORT = 5025
SERVICE = "_scpi-raw._tcp"
LXI_SERVICE = "_lxi._tcp"  # on the web interface's port, with the maker, model and serial
STOP_SECONDS = 5  # for avahi-browse to end after SIGTERM


def parse_station(text):
    """'HOST' or 'HOST:PORT' (an IPv6 address in brackets) -> (host, port)."""
    if text.startswith("["):
        host, _, rest = text[1:].partition("]")
        return host, int(rest[1:]) if rest.startswith(":") else DEFAULT_PORT
    host, colon, port = text.rpartition(":")
    if not colon:
        return text, DEFAULT_PORT
    return host, int(port)


def parse_browse_output(text):
    """The resolved lines ('=') of `avahi-browse -p -r` -> sorted unique (address, port)."""
    found = set()
    for line in text.splitlines():
        fields = line.split(";")
        if len(fields) < 9 or fields[0] != "=" or fields[2] != "IPv4":
            continue
        found.add((fields[7], int(fields[8])))
    return sorted(found)


def unescape_label(text):
    """A DNS-SD name as avahi-browse -p prints it: "\\032" for a space, "\\." for a dot."""
    return re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m.group(1))) if m.group(1).isdigit() else m.group(1), text)


def parse_lxi_services(text):
    """The resolved _lxi._tcp lines of `avahi-browse -p -r` -> one dict per station (IPv4), sorted:
    name, address, port (the web interface's), model, serial."""
    found = {}
    for line in text.splitlines():
        fields = line.split(";")
        if len(fields) < 10 or fields[0] != "=" or fields[2] != "IPv4":
            continue
        records = dict(record.partition("=")[::2]
                       for record in re.findall(r'"((?:[^"\\]|\\.)*)"', ";".join(fields[9:])))
        found[(fields[7], int(fields[8]))] = {
            "name": unescape_label(fields[3]), "address": fields[7], "port": int(fields[8]),
            "model": records.get("Model", ""), "serial": records.get("SerialNumber", "")}
    return [found[key] for key in sorted(found)]


def prometheus_targets(stations):
    """A file_sd target list: one group per station, labelled with its name, model and serial."""
    return [{"targets": [f"{station['address']}:{station['port']}"],
             "labels": {"station": station["name"], "model": station["model"], "serial": station["serial"]}}
            for station in stations]


def write_atomically(path, text):
    """Prometheus rereads the file whenever it changes: it must never see half of one."""
    folder = os.path.dirname(os.path.abspath(path))
    with tempfile.NamedTemporaryFile("w", dir=folder, prefix=".kx24-targets-", delete=False,
                                     encoding="utf-8") as file:
        try:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
            os.chmod(file.name, 0o644)
            os.replace(file.name, path)
        except BaseException:
            os.unlink(file.name)
            raise
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def discover(seconds):
    """The stations the local Avahi daemon resolves within the given time."""
    return parse_browse_output(browse(SERVICE, seconds))


def discover_lxi(seconds):
    """The web interfaces the local Avahi daemon resolves within the given time."""
    return parse_lxi_services(browse(LXI_SERVICE, seconds))


def browse(service, seconds):
    """What `avahi-browse -p -r` prints for the service within the given time.

    Browses for the whole time: avahi-browse's --terminate stops at its "all for now", which comes
    before a slow station's answer on a busy network. Ended with SIGTERM, not killed, so that
    avahi-browse flushes what it has printed into the pipe."""
    try:
        browser = subprocess.Popen(["avahi-browse", "--parsable", "--resolve", service],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    except FileNotFoundError:
        sys.exit("station_controller: --discover needs avahi-browse (Debian's avahi-utils)")
    try:
        output, _ = browser.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        browser.terminate()
        try:
            output, _ = browser.communicate(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:  # a browser that does not end: what it printed is lost
            browser.kill()
            output, _ = browser.communicate()
    return output


def settings_from_file(path):
    """SCPI settings, one a line; blank lines and lines starting with # are skipped."""
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")]


class Station:
    """One station's VISA session: settings out, state back."""

    def __init__(self, manager, host, port, timeout_ms):
        self.name = f"{host}:{port}"
        self.session = manager.open_resource(f"TCPIP0::{host}::{port}::SOCKET", read_termination="\n",
                                             write_termination="\n", timeout=timeout_ms)

    def close(self):
        self.session.close()

    def query(self, command):
        return self.session.query(command).strip()

    def apply(self, settings):
        for setting in settings:
            self.session.write(setting)
        # Settings are carried out in order: once *OPC? answers, all of them are.
        self.query("*OPC?")

    def recall(self, name):
        for card in range(1, int(self.query("CARD:COUNt?")) + 1):
            self.session.write(f'CARD{card}:SETup:RECall "{name}"')
        self.query("*OPC?")

    def channels(self):
        """[(card, channel, mode, frequency Hz, level)] for every fitted channel."""
        found = []
        for card in range(1, int(self.query("CARD:COUNt?")) + 1):
            count = 2 if self.query(f"CARD{card}:DUAL?") == "1" else 1
            for channel in range(1, count + 1):
                mode, frequency, level = self.query(f"CARD{card}:CHANnel{channel}:MODE?;FREQuency?;LEVel?").split(";")
                found.append((card, channel, mode, float(frequency), float(level)))
        return found

    def errors(self):
        return self.query("SYSTem:ERRor:ALL?")

    def questionable(self):
        return int(self.query("STATus:QUEStionable?"))


def error_free(errors):
    return errors.startswith("0,") or errors.startswith("+0,")


def drive(manager, host, port, job, timeout_ms):
    """Applies the job to one station and reads it back: (ok, line)."""
    started = time.monotonic()
    name = f"{host}:{port}"
    try:
        station = Station(manager, host, port, timeout_ms)
    except Exception as fault:  # pylint: disable=broad-except
        return 2, f"{name} NOT ANSWERING ({type(fault).__name__}: {fault})"
    try:
        job(station)
        channels = station.channels()
        errors = station.errors()
        questionable = station.questionable()
    except Exception as fault:  # pylint: disable=broad-except
        return 2, f"{name} NOT ANSWERING ({type(fault).__name__}: {fault})"
    finally:
        try:
            station.close()
        except Exception:  # pylint: disable=broad-except
            pass
    readback = " ".join(f"C{card}.{channel}={mode}/{frequency:.0f}Hz/{level:.1f}"
                        for card, channel, mode, frequency, level in channels)
    status = 0 if error_free(errors) else 1
    verdict = "OK" if status == 0 else "ERRORS"
    return status, (f"{name} {verdict} {readback} errors={errors} questionable={questionable}"
                    f" ({time.monotonic() - started:.2f} s)")


def run(stations, job, timeout_ms, out=sys.stdout):
    """Drives every station concurrently; prints one line each, in the order given; the worst status."""
    manager = pyvisa.ResourceManager("@py")
    worst = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(stations))) as pool:
        futures = [pool.submit(drive, manager, host, port, job, timeout_ms) for host, port in stations]
        for future in futures:
            status, line = future.result()
            worst = max(worst, status)
            print(line, file=out, flush=True)
    return worst


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--station", action="append", default=[], metavar="HOST[:PORT]",
                        help=f"a station to drive (port {DEFAULT_PORT} unless given); repeatable")
    parser.add_argument("--discover", nargs="?", const=5.0, type=float, metavar="SECONDS",
                        help=f"also find stations by DNS-SD ({SERVICE}), browsing for SECONDS (5)")
    what = parser.add_mutually_exclusive_group()
    what.add_argument("--recall", metavar="NAME", help="recall the setup file NAME on every card of every station")
    what.add_argument("--settings", metavar="FILE", help="send the SCPI settings in FILE, one a line")
    parser.add_argument("--set", action="append", default=[], metavar="COMMAND",
                        help="a SCPI setting to send (repeatable; after --settings' lines)")
    parser.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for an answer (10)")
    parser.add_argument("--prometheus-targets", metavar="FILE",
                        help=f"write the stations found ({LXI_SERVICE}) as a Prometheus file_sd target file")
    options = parser.parse_args(argv)
    if options.recall is not None and options.set:
        parser.error("--recall and --set do not go together")
    if options.prometheus_targets and options.discover is None:
        parser.error("--prometheus-targets writes the stations found: it needs --discover")

    stations = [parse_station(text) for text in options.station]
    if options.discover is not None:
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            scpi = pool.submit(discover, options.discover)
            web = pool.submit(discover_lxi, options.discover) if options.prometheus_targets else None
            stations += [found for found in scpi.result() if found not in stations]
            if web is not None:
                write_atomically(options.prometheus_targets,
                                 json.dumps(prometheus_targets(web.result()), indent=2) + "\n")
    if not stations:
        print("station_controller: no station given or found", file=sys.stderr)
        return 2

    if options.recall is not None:
        def job(station):
            station.recall(options.recall)
    else:
        settings = (settings_from_file(options.settings) if options.settings else []) + options.set

        def job(station):
            station.apply(settings)
    return run(stations, job, int(options.timeout * 1000))


if __name__ == "__main__":
    sys.exit(main())
