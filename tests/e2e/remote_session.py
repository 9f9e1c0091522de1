"""A short remote-control session with PyVISA (pure-Python backend), as a station script runs it.

Usage: /usr/bin/python3 remote_session.py PORT
Prints each step; exits non-zero on the first answer that is not the one expected.
"""
import re
import sys

import pyvisa

port = int(sys.argv[1])
manager = pyvisa.ResourceManager("@py")
instrument = manager.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
instrument.read_termination = "\n"
instrument.write_termination = "\n"
instrument.timeout = 5000


def expect(query, wanted):
    answer = instrument.query(query).strip()
    print(f"{query} -> {answer}")
    if answer != wanted:
        sys.exit(f"{query}: expected {wanted!r}, got {answer!r}")


expect("*IDN?", "KX-24,Kx24UDCvt,0,2.12")
expect("CARD:COUNT?", "2")
instrument.write("CARD1:CHANNEL1:MODE DOWN")
instrument.write("CARD1:CHAN1:FREQ 4.8 MHz")
expect("CARD1:CHAN1:FREQ?", "4800000")
instrument.write("card2:chan1:freq 1234 khz;lev 3.4")
expect("CARD2:CHAN1:FREQUENCY?;LEVEL?", "1234000;3.4")
status = instrument.query("card2:chan1:status?").strip()
print(f"card2:chan1:status? -> {status}")
if not re.fullmatch(r"-?\d+,-?\d+,-?\d+\.\d", status):
    sys.exit(f"status: {status!r} is not carrier out, carrier in, level")
instrument.write("CARD1:SETUP:SAVE \"STATION_A\"")
expect("CARD1:SET:FILE?", '"STATION_A"')
instrument.write("CARD1:CHAN1:LEV 1.5")
instrument.write("CARD1:SET:RECALL \"STATION_A\"")
expect("CARD1:CHAN1:LEV?", "2.0")
instrument.write("CARD1:CHAN1:FREQ 20 MHZ")  # beyond 10000 kHz: refused
instrument.write("CARD1:CHAN1:MODE UP")
instrument.write("CARD1:CHAN1:FREQ 4.8 MHz")
expect("SYST:ERR?", '-222,"Data out of range"')
expect("SYSTEM:ERROR:NEXT?", '0,"No error"')
instrument.write("CARD1:CHAN1:MODE DOWN")
instrument.write("CARD1:CHAN1:FREQ 4.8 MHz")
expect("*OPC?", "1")
instrument.close()
print("session complete")
