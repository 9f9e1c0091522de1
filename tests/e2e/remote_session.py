"""A short remote-control session with PyVISA (pure-Python backend), as a station script runs it.

Usage: /usr/bin/python3 remote_session.py PORT
Prints each step; exits non-zero on the first answer that is not the one expected.
"""
import re
import sys

import pyvisa

port = int(sys.argv[1])
manager = pyvisa.ResourceManager("@py")


def connect():
    resource = manager.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
    resource.read_termination = "\n"
    resource.write_termination = "\n"
    resource.timeout = 5000
    return resource


def expect(query, wanted):
    answer = instrument.query(query).strip()
    print(f"{query} -> {answer}")
    if answer != wanted:
        sys.exit(f"{query}: expected {wanted!r}, got {answer!r}")


# A driver's session first, on a connection of its own (its own status registers and error queue).
instrument = connect()
# What instrument drivers send first: reset, clear the status, enable the standard events that
# mean an error and the event summary as a service request. It must leave no error behind.
instrument.write("*RST;*CLS;*ESE 60;*SRE 32")
expect("*IDN?", "KX-24,Kx24UDCvt,0,2.12")
expect("*ESE?;*SRE?", "60;32")
expect("CARD1:CHAN1:FREQ?;LEV?;MODE?", "5000;2.0;DOWN")  # the reset state
# Both cards' channels set and read back (the simulated cards have one channel each).
instrument.write("CARD1:CHAN1:FREQ 2.4 MHz;LEV 2.5")
instrument.write("CARD2:CHAN1:MODE UP;FREQ 600 kHz;LEV 1.5")
expect("CARD1:CHAN1:FREQ?;LEV?;PRES?", "2400000;2.5;0")
expect("CARD2:CHAN1:MODE?;FREQ?;LEV?", "UP;600000;1.5")
expect("CARD2:CHAN1:FREQ? MAX;LEV? MIN", "10000000;1.0")
expect("*OPC?", "1")
expect("*ESR?", "0")
expect("SYST:ERR:COUN?", "0")
expect("*STB?", "0")
instrument.write("*RST")  # back to the reset state for the station part below
expect("*OPC?", "1")
instrument.close()

# Then a station script's session.
instrument = connect()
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
