#!/usr/bin/python3
"""The controller example's own rules: station names, Avahi's parsable lines, settings files, and
one line per station with a station that never answers (a listener that accepts and says
nothing, and a port where no one listens) beside one that does (a scripted SCPI peer)."""
import io
import json
import os
import socket
import sys
import tempfile
import threading
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import station_controller  # noqa: E402  pylint: disable=wrong-import-position


class ScriptedStation(threading.Thread):
    """A loopback SCPI peer with one dual card: records the lines it gets, answers the queries."""

    def __init__(self):
        super().__init__(daemon=True)
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.lines = []
        self.frequency = "70000000"

    def answer(self, line):
        upper = line.upper()
        if upper == "*OPC?":
            return "1"
        if upper == "CARD:COUNT?":
            return "1"
        if upper == "CARD1:DUAL?":
            return "1"
        if upper.endswith(":MODE?;FREQUENCY?;LEVEL?"):
            return f"DOWN;{self.frequency};2.5"
        if upper == "SYSTEM:ERROR:ALL?":
            return '0,"No error"'
        if upper == "STATUS:QUESTIONABLE?":
            return "1024"
        if upper.startswith("CARD1:CHAN1:FREQ "):
            self.frequency = "4800000"
        return None

    def run(self):
        connection, _ = self.server.accept()
        with connection, connection.makefile("rw", newline="\n") as stream:
            for line in stream:
                line = line.strip()
                self.lines.append(line)
                reply = self.answer(line)
                if reply is not None:
                    stream.write(reply + "\n")
                    stream.flush()


class Rules(unittest.TestCase):
    def test_station_names(self):
        cases = {"192.0.2.11": ("192.0.2.11", 5025), "192.0.2.11:6000": ("192.0.2.11", 6000),
                 "station-a": ("station-a", 5025), "[2001:db8::1]:5025": ("2001:db8::1", 5025),
                 "[2001:db8::1]": ("2001:db8::1", 5025)}
        for text, expected in cases.items():
            self.assertEqual(station_controller.parse_station(text), expected, text)

    def test_browse_output(self):
        output = "\n".join([
            "+;eth0;IPv4;Kx24UDCvt\\032on\\032s1;_scpi-raw._tcp;local",
            '=;eth0;IPv4;Kx24UDCvt\\032on\\032s1;_scpi-raw._tcp;local;s1.local;192.0.2.11;5025;"txtvers=1"',
            '=;eth0;IPv4;Kx24UDCvt\\032on\\032s2;_scpi-raw._tcp;local;s2.local;192.0.2.12;5025;"txtvers=1"',
            '=;eth0;IPv4;Kx24UDCvt\\032on\\032s1;_scpi-raw._tcp;local;s1.local;192.0.2.11;5025;"txtvers=1"',
            '=;eth0;IPv6;Kx24UDCvt\\032on\\032s1;_scpi-raw._tcp;local;s1.local;fe80::1;5025;""',
            "garbage"])
        self.assertEqual(station_controller.parse_browse_output(output),
                         [("192.0.2.11", 5025), ("192.0.2.12", 5025)])

    def test_discovery_browses_the_whole_time_and_keeps_what_was_printed(self):
        # A browser whose "all for now" comes before a second station's answer (--terminate ends
        # it there), and which holds its lines in its buffer until it ends in order.
        late = '=;eth0;IPv4;s2;_scpi-raw._tcp;local;s2.local;192.0.2.12;5025;""'
        browser = "\n".join([
            "#!/usr/bin/python3",
            "import signal, sys, time",
            "sys.stdout = open(1, 'w', buffering=65536, closefd=False)",
            "signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))",
            "print('=;eth0;IPv4;s1;_scpi-raw._tcp;local;s1.local;192.0.2.11;5025;\"\"')",
            "print('+;eth0;IPv4;s2;_scpi-raw._tcp;local')",
            "if '--terminate' in sys.argv: sys.exit(0)",
            "time.sleep(0.5)",
            f"print({late!r})",
            "time.sleep(60)", ""])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "avahi-browse")
            with open(path, "w", encoding="utf-8") as file:
                file.write(browser)
            os.chmod(path, 0o755)
            with mock.patch.dict(os.environ, {"PATH": folder + os.pathsep + os.environ["PATH"]}):
                found = station_controller.discover(1.5)
        self.assertEqual(found, [("192.0.2.11", 5025), ("192.0.2.12", 5025)])

    def test_lxi_services_become_prometheus_targets(self):
        output = "\n".join([
            '=;eth0;IPv4;Kx24UDCvt\\032on\\032s2;_lxi._tcp;local;s2.local;192.0.2.12;80;'
            '"txtvers=1" "Manufacturer=KX-24" "Model=Kx24UDCvt" "SerialNumber=7" "FirmwareVersion=2.12"',
            '=;eth0;IPv4;Kx24UDCvt\\032on\\032s1\\.lab;_lxi._tcp;local;s1.local;192.0.2.11;8080;'
            '"txtvers=1" "Manufacturer=KX-24" "Model=Kx24UDCvt" "SerialNumber=0" "FirmwareVersion=2.12"',
            '=;eth0;IPv6;Kx24UDCvt\\032on\\032s1;_lxi._tcp;local;s1.local;fe80::1;80;""',
            "+;eth0;IPv4;x;_lxi._tcp;local"])
        stations = station_controller.parse_lxi_services(output)
        self.assertEqual(station_controller.prometheus_targets(stations), [
            {"targets": ["192.0.2.11:8080"],
             "labels": {"station": "Kx24UDCvt on s1.lab", "model": "Kx24UDCvt", "serial": "0"}},
            {"targets": ["192.0.2.12:80"],
             "labels": {"station": "Kx24UDCvt on s2", "model": "Kx24UDCvt", "serial": "7"}}])

    def test_target_file_replaced_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "targets.json")
            with open(path, "w", encoding="utf-8") as file:
                file.write("old")
            groups = station_controller.prometheus_targets(
                [{"name": "a", "address": "192.0.2.11", "port": 80, "model": "M", "serial": "1"}])
            station_controller.write_atomically(path, json.dumps(groups))
            with open(path, encoding="utf-8") as file:
                self.assertEqual(json.load(file), groups)
            self.assertEqual(os.listdir(folder), ["targets.json"], "no temporary file left behind")
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644, "Prometheus reads it as another user")

    def test_prometheus_targets_need_discovery(self):
        with self.assertRaises(SystemExit), mock.patch("sys.stderr", io.StringIO()):
            station_controller.main(["--prometheus-targets", "/nonexistent/targets.json"])

    def test_settings_file_skips_comments_and_blanks(self):
        with tempfile.NamedTemporaryFile("w", suffix=".scpi", delete=False) as file:
            file.write("# site A\n\nCARD1:CHAN1:FREQ 4.8 MHz\n  CARD1:CHAN1:LEV 2.5  \n   # note\n")
        try:
            self.assertEqual(station_controller.settings_from_file(file.name),
                             ["CARD1:CHAN1:FREQ 4.8 MHz", "CARD1:CHAN1:LEV 2.5"])
        finally:
            os.unlink(file.name)


class Run(unittest.TestCase):
    def test_one_line_per_station_and_the_silent_ones_reported(self):
        answering = ScriptedStation()
        answering.start()
        silent = socket.create_server(("127.0.0.1", 0))  # accepts, never answers
        silent_port = silent.getsockname()[1]
        closed = socket.create_server(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        stations = [("127.0.0.1", answering.port), ("127.0.0.1", silent_port),
                    ("127.0.0.1", closed_port)]
        out = io.StringIO()
        worst = station_controller.run(stations, lambda station: station.apply(["CARD1:CHAN1:FREQ 4.8 MHz"]),
                                       timeout_ms=1500, out=out)
        silent.close()
        lines = out.getvalue().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], rf"^127\.0\.0\.1:{answering.port} OK C1\.1=DOWN/4800000Hz/2\.5 "
                                   r'C1\.2=DOWN/4800000Hz/2\.5 errors=0,"No error" questionable=1024 ')
        self.assertTrue(lines[1].startswith(f"127.0.0.1:{silent_port} NOT ANSWERING"), lines[1])
        self.assertTrue(lines[2].startswith(f"127.0.0.1:{closed_port} NOT ANSWERING"), lines[2])
        self.assertEqual(worst, 2)
        self.assertEqual(answering.lines[:2], ["CARD1:CHAN1:FREQ 4.8 MHz", "*OPC?"])

    def test_errors_reported_with_their_own_status(self):
        self.assertTrue(station_controller.error_free('0,"No error"'))
        self.assertTrue(station_controller.error_free('+0,"No error"'))
        self.assertFalse(station_controller.error_free('-222,"Data out of range"'))


if __name__ == "__main__":
    unittest.main()
