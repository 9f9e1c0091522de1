"""While an operator box is open: queries answer, settings wait, and the settings of a client that
left or cleared its link never run. The shell opens the box, runs this, and closes the box when
this prints WAITING (it then creates the file named by the third argument).
Usage: vxi11_dialog.py ADDRESS RAW_ADDRESS:PORT CLOSED_FILE"""
import os
import socket
import sys
import time

import pyvisa

IDENTITY = "KX-24,Kx24UDCvt,0,2.12"


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError(f"{what}: got {got!r}, wanted {wanted!r}")


def main():
    address, raw_address, closed_file = sys.argv[1], sys.argv[2], sys.argv[3]
    manager = pyvisa.ResourceManager("@py")

    def link():
        instrument = manager.open_resource(f"TCPIP0::{address}::INSTR", read_termination="\n",
                                           write_termination="\n")
        instrument.timeout = 3000
        return instrument

    reader, leaver, clearer, stayer = link(), link(), link(), link()
    before = reader.query("CARD1:CHAN1:LEV?")
    expect("a query answers while the box is open", reader.query("*IDN?"), IDENTITY)

    leaver.write("CARD1:CHAN1:LEV 3.3")  # accepted, waits for the box
    expect("the setting waits: the value is unchanged", reader.query("CARD1:CHAN1:LEV?"), before)
    expect("OPERation bit 8 tells that settings wait", int(reader.query("STAT:OPER:COND?")) & 256, 256)
    leaver.close()  # the client leaves: its setting must never run

    clearer.write("CARD1:CHAN1:LEV 3.5")
    clearer.clear()  # device clear: its waiting setting is dropped

    host, port = raw_address.rsplit(":", 1)
    raw = socket.create_connection((host, int(port)), timeout=5)
    raw.sendall(b"*IDN?\n")
    expect("a raw-socket query answers while the box is open", raw.recv(4096), (IDENTITY + "\n").encode())
    raw.sendall(b"CARD1:CHAN1:LEV 3.7\n")
    time.sleep(0.3)
    raw.close()  # a raw client that leaves: the same

    stayer.write("CARD2:CHAN1:LEV 3.1")  # stays connected: runs once the box closes
    stayer.timeout = 300
    try:
        stayer.read()
        raise AssertionError("a read behind a waiting setting answered")
    except pyvisa.errors.VisaIOError as error:
        expect("a read behind a waiting setting times out", error.error_code,
               pyvisa.constants.StatusCode.error_timeout)
    stayer.timeout = 3000
    expect("still unchanged while the box is open", reader.query("CARD2:CHAN1:LEV?") != "3.1", True)

    print("WAITING", flush=True)
    deadline = time.time() + 30
    while not os.path.exists(closed_file):
        if time.time() > deadline:
            raise AssertionError("the box was not closed")
        time.sleep(0.1)
    time.sleep(1.0)
    expect("the staying client's setting ran after the box", stayer.query("CARD2:CHAN1:LEV?"), "3.1")
    expect("nothing of the leaving or clearing clients ran", reader.query("CARD1:CHAN1:LEV?"), before)
    expect("the cleared link's next query gets its own answer", clearer.query("*IDN?"), IDENTITY)
    expect("OPERation bit 8 clear once the box is closed", int(reader.query("STAT:OPER:COND?")) & 256, 0)
    print("dialog session passed")


if __name__ == "__main__":
    main()
