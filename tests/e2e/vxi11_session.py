"""A station session over VXI-11 through PyVISA's INSTR resource, the string VISA users type
first, with a raw-socket client of our own beside it for the shared lock.
Usage: vxi11_session.py ADDRESS RAW_ADDRESS:PORT"""
import socket
import sys

import pyvisa

IDENTITY = "KX-24,Kx24UDCvt,0,2.12"


class Raw:
    """A raw-socket client, line by line."""

    def __init__(self, address):
        host, port = address.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=5)
        self.buffer = b""

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def query(self, line):
        self.send(line)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return answer.decode()

    def close(self):
        self.sock.close()


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError(f"{what}: got {got!r}, wanted {wanted!r}")


def expect_visa_error(what, call, code):
    try:
        call()
    except pyvisa.errors.VisaIOError as error:
        expect(what, error.error_code, code)
        return
    raise AssertionError(f"{what}: no error")


def main():
    address, raw_address = sys.argv[1], sys.argv[2]
    manager = pyvisa.ResourceManager("@py")
    converter = manager.open_resource(f"TCPIP0::{address}::INSTR", read_termination="\n", write_termination="\n")
    converter.timeout = 3000
    expect("*IDN?", converter.query("*IDN?"), IDENTITY)
    converter.write("CARD1:CHAN1:LEV 2.5")
    expect("a setting then its query", converter.query("CARD1:CHAN1:LEV?"), "2.5")
    expect("a compound line", converter.query("CARD2:CHAN1:FREQ 1234 kHz;FREQ?"), "1234000")

    # The status byte without a command: the error queue's bit, then MAV.
    converter.write("CARD1:BOGUS")
    expect("error queue bit", converter.read_stb() & 0x04, 0x04)
    expect("the error", converter.query("SYST:ERR?"), '-113,"Undefined header"')
    expect("no error queue bit", converter.read_stb() & 0x04, 0)
    converter.write("*IDN?")
    expect("message available bit", converter.read_stb() & 0x10, 0x10)
    converter.clear()
    # The 488.2 status chain in a serial poll: a command error sets ESR bit 5, which *ESE passes
    # to Status Byte bit 5, which *SRE passes to the summary bit 6.
    converter.write("*CLS;*ESE 32;*SRE 32")
    expect("nothing to report yet", converter.read_stb() & 0x60, 0)
    converter.write("CARD1:BOGUS")
    expect("ESB and the summary bit", converter.read_stb() & 0x60, 0x60)
    expect("the event register", converter.query("*ESR?"), "32")
    converter.write("*CLS;*ESE 0;*SRE 0")

    # Device clear drops the unread answer: the next query gets its own.
    converter.clear()
    expect("no message after clear", converter.read_stb() & 0x10, 0)
    converter.timeout = 500
    expect_visa_error("nothing to read after clear", converter.read, pyvisa.constants.StatusCode.error_timeout)
    converter.timeout = 3000
    expect("the next query gets its own answer", converter.query("SYST:VERS?"), "1999.0")

    # One lock for both transports.
    raw = Raw(raw_address)
    converter.lock_excl(timeout=1000)
    expect("raw client cannot take it", raw.query("SYST:LOCK:REQ?"), "0")
    expect("raw client sees who has it", raw.query("SYST:LOCK:OWN?").startswith('"'), True)
    raw.send("CARD1:CHAN1:LEV 3.0")
    expect("raw setting refused", raw.query("SYST:ERR?"), '-203,"Command protected"')
    expect("raw query still answers", raw.query("CARD1:CHAN1:LEV?"), "2.5")
    converter.write("CARD1:CHAN1:LEV 2.0")
    expect("the holder sets", converter.query("CARD1:CHAN1:LEV?"), "2.0")
    converter.unlock()
    expect("raw client takes it", raw.query("SYST:LOCK:REQ?"), "1")
    # PyVISA-py reports a refused write as an I/O error, whatever VXI-11 error came back.
    expect_visa_error("VXI-11 setting refused while the raw client holds it",
                      lambda: converter.write("CARD1:CHAN1:LEV 3.3"), pyvisa.constants.StatusCode.error_io)
    expect("VXI-11 query still answers", converter.query("CARD1:CHAN1:LEV?"), "2.0")
    expect_visa_error("VXI-11 lock waits, then gives up",
                      lambda: converter.lock_excl(timeout=300), pyvisa.constants.StatusCode.error_resource_locked)
    raw.close()  # the lock goes with its connection
    converter.lock_excl(timeout=2000)
    converter.unlock()
    converter.close()
    print("VXI-11 session passed")


if __name__ == "__main__":
    main()
