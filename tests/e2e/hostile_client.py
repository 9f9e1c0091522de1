#!/usr/bin/python3
"""A hostile client on the lab network, from several addresses: one row per way of abusing remote
control that once worked. Each row prints "ROW name: ok" or "ROW name: FAILED why".

Usage: hostile_client.py STATION RAW_PORT CORE_PORT PID FOLDER ADDRESS...
(PID: the program's, for its descriptors and memory in /proc; FOLDER: its program folder; the
addresses: this side's, the first two for the rows that need two clients.)
"""
import os
import socket
import struct
import subprocess
import sys
import time

station, raw_port, core_port, pid, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
addresses = sys.argv[6:]
log = os.path.join(folder, "SYSTEM/ERLOGS/Kx24UDCvt.Log")
setups = os.path.join(folder, "USER/SETUPFILES")
CORE, ABORT = 0x0607AF, 0x0607B0
CREATE_LINK, DEVICE_WRITE, DEVICE_READ, DEVICE_UNLOCK, DESTROY_LINK, DEVICE_ABORT = 10, 11, 12, 19, 23, 1
failures = 0


def row(name, problem):
    global failures
    if problem:
        failures += 1
        print(f"ROW {name}: FAILED {problem}", flush=True)
    else:
        print(f"ROW {name}: ok", flush=True)


def connect(port, source, receive_buffer=0):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:  # before the connection: the window offered is small from the start
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(5)
    sock.bind((source, 0))
    sock.connect((station, port))
    return sock


def closed_by_peer(sock, wait=5.0):
    """True once the program has closed the connection (EOF or reset)."""
    sock.settimeout(wait)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def descriptors():
    return len(os.listdir(f"/proc/{pid}/fd"))


def rss_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def log_size():
    return os.path.getsize(log)


def log_text():
    with open(log, encoding="latin-1") as f:
        return f.read()


def xdr_string(text):
    data = text if isinstance(text, bytes) else text.encode("latin-1")
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


class Rpc:
    """ONC RPC over TCP, one call at a time (or sent ahead with send())."""

    def __init__(self, port, source, program=CORE, receive_buffer=0):
        self.sock = connect(port, source, receive_buffer)
        self.program = program
        self.xid = 0

    def record(self, procedure, arguments=b""):
        self.xid += 1
        body = struct.pack(">10I", self.xid, 0, 2, self.program, 1, procedure, 0, 0, 0, 0) + arguments
        return struct.pack(">I", 0x80000000 | len(body)) + body

    def send(self, data):
        self.sock.sendall(data)

    def reply(self):
        """The accept status and the results of the next reply."""
        body = b""
        while True:
            mark = struct.unpack(">I", self.receive(4))[0]
            body += self.receive(mark & 0x7FFFFFFF)
            if mark & 0x80000000:
                break
        _, _, _, _, length = struct.unpack(">5I", body[:20])
        at = 20 + length + (-length % 4)
        return struct.unpack(">I", body[at:at + 4])[0], body[at + 4:]

    def receive(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("closed by the program")
            data += chunk
        return data

    def call(self, procedure, arguments=b""):
        self.send(self.record(procedure, arguments))
        return self.reply()

    def error(self, procedure, arguments):
        status, results = self.call(procedure, arguments)
        return struct.unpack(">i", results[:4])[0] if status == 0 else -1000 - status

    def create_link(self, device="inst0", lock=0):
        """The error, the link and the abort port."""
        status, results = self.call(CREATE_LINK, struct.pack(">iII", 7, lock, 0) + xdr_string(device))
        if status != 0:
            return -1000 - status, 0, 0
        return struct.unpack(">iiI", results[:12])

    def write(self, lid, data):
        return self.error(DEVICE_WRITE, struct.pack(">iIIi", lid, 1000, 0, 8) + xdr_string(data))

    def read_record(self, lid, timeout=1000):
        return self.record(DEVICE_READ, struct.pack(">iIIiIi", lid, 1024, timeout, 0, 0, 0))

    def read(self, lid):
        self.send(self.read_record(lid))
        status, results = self.reply()
        if status != 0:
            return -1000 - status, b""
        error, _, length = struct.unpack(">iiI", results[:12])
        return error, results[12:12 + length]

    def query(self, lid, text):
        self.write(lid, text + "\n")
        return self.read(lid)[1].decode().strip()

    def close(self):
        self.sock.close()


class Raw:
    def __init__(self, source):
        self.sock = connect(raw_port, source)
        self.buffer = b""

    def line(self, wait=5.0):
        self.sock.settimeout(wait)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed by the program")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def query(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.line()

    def close(self):
        self.sock.close()


def another_connections_link():
    owner = Rpc(core_port, addresses[0])
    error, lid, abort_port = owner.create_link(lock=1)
    if error != 0:
        return f"the owner's link: error {error}"
    level = owner.query(lid, "CARD1:CHAN1:LEV?")
    owner.write(lid, "*IDN?\n")  # an answer waits for its owner
    stranger = Rpc(core_port, addresses[1])
    stranger.create_link()  # an abort connection is taken for an address with a link
    aborter = Rpc(abort_port, addresses[1], ABORT)
    unlock = struct.pack(">i", lid)
    answers = {
        "device_write": stranger.write(lid, "CARD1:CHAN1:LEV 3.3\n"),
        "device_read": stranger.read(lid)[0],
        "device_unlock": stranger.error(DEVICE_UNLOCK, unlock),
        "destroy_link": stranger.error(DESTROY_LINK, unlock),
        "device_abort from another address": aborter.error(DEVICE_ABORT, unlock),
    }
    wrong = {call: error for call, error in answers.items() if error != 4}
    if wrong:
        return f"not error 4: {wrong}"
    if owner.read(lid)[1].decode().strip() != "KX-24,Kx24UDCvt,0,2.12":
        return "the owner lost its answer"
    if owner.query(lid, "CARD1:CHAN1:LEV?") != level:
        return "the stranger set the level"
    if owner.error(DEVICE_UNLOCK, unlock) != 0:
        return "the owner's lock was gone"
    for client in (owner, stranger, aborter):
        client.close()
    return None


def idle_connections():
    before = descriptors()
    working = Raw(addresses[2])  # a client that was there before the flood
    held = []
    for i in range(1100):
        try:
            held.append(connect(core_port, addresses[i % 2]))
        except OSError:
            pass
    time.sleep(1)
    most = descriptors()
    # A newcomer reads why it is not served (every place is held), instead of timing out.
    try:
        newcomer = Raw(addresses[3]).line()
    except OSError as error:
        newcomer = f"no answer ({error})"
    saved = working.query('CARD1:SET:SAVE "FLOOD";:SYST:ERR?')
    written = os.path.exists(os.path.join(setups, "FLOOD.KX24"))
    for sock in held:
        sock.close()
    working.close()
    if most - before > 100:
        return f"{most - before} descriptors held for 1100 idle connections"
    if newcomer != '-310,"System error;too many clients"':
        return f"a newcomer got {newcomer!r}"
    if saved != '0,"No error"' or not written:
        return f"SET:SAVE answered {saved!r} with the file {'written' if written else 'not written'}"
    return None

def linkless_connections_close():
    sock = connect(core_port, addresses[3])
    return None if closed_by_peer(sock, 15) else "a connection without a link still open after 15 s"


def setup_file_failures():
    problems = []
    client = Raw(addresses[2])
    os.makedirs(os.path.join(setups, "FOLDER.KX24"), exist_ok=True)
    outside = os.path.join(folder, "outside.Kx24")
    with open(outside, "w") as f:
        f.write("[UDConverter1_CARD_0]\r\nScale=3.900000000\r\n")
    link = os.path.join(setups, "LINK.KX24")
    if not os.path.islink(link):
        os.symlink(outside, link)
    rows = [
        ('CARD1:SET:REC "LINK"', "-257"),
        ('CARD1:SET:REC "FOLDER"', "-257"),
        ('CARD1:SET:SAVE "FOLDER"', "-257"),
    ]
    protected = subprocess.run(["chattr", "+i", setups], capture_output=True).returncode == 0
    if protected:
        rows.append(('CARD1:SET:SAVE "PROTECTED"', "-258"))
    try:
        for line, code in rows:
            answer = client.query(line + ";:SYST:ERR?")
            if not answer.startswith(code + ","):
                problems.append(f"{line} answered {answer!r}")
    finally:
        if protected:
            subprocess.run(["chattr", "-i", setups])
    if client.query("CARD1:CHAN1:LEV?") == "3.9":
        problems.append("the recall followed the link out of the folder")
    if not protected:
        print("(no immutable folder on this file system: the protected save is not tried)")
    client.close()
    return "; ".join(problems) or None


def link_churn_and_refusals():
    before = log_size()
    client = Rpc(core_port, addresses[4])
    for _ in range(2000):
        _, lid, _ = client.create_link()
        client.write(lid, "CARD1:CHAN1:LEV 2.5\n")
        client.error(DESTROY_LINK, struct.pack(">i", lid))
    holders = [Raw(addresses[4]) for _ in range(3)]  # with the VXI-11 connection: the address's four
    refused = 0
    for _ in range(300):
        try:
            if not Raw(addresses[4]).line().startswith("-310"):
                break
            refused += 1
        except OSError:
            break  # served, or no answer: the limit did not hold
    grown = log_size() - before
    for holder in holders + [client]:
        holder.close()
    if refused != 300:
        return f"{refused} of 300 refused"
    return None if grown < 64 * 1024 else f"the log grew by {grown} bytes"


def empty_fragments():
    before = rss_kib()
    client = Rpc(core_port, addresses[0])
    try:
        client.send(struct.pack(">I", 0) * (2 << 20))  # 8 MiB of empty fragments
    except OSError:
        pass
    gone = closed_by_peer(client.sock)
    grown = rss_kib() - before
    if not gone:
        return "the connection still open"
    return None if grown < 4096 else f"RSS grew by {grown} KiB"


def waiting_calls():
    before = rss_kib()
    client = Rpc(core_port, addresses[0])
    _, lid, _ = client.create_link()
    try:
        client.send(b"".join(client.read_record(lid, 0xFFFFFFFF) for _ in range(2000)))
    except OSError:
        pass
    gone = closed_by_peer(client.sock)
    grown = rss_kib() - before
    if not gone:
        return "2000 waiting reads and the connection still open"
    return None if grown < 4096 else f"RSS grew by {grown} KiB"


def unfinished_lines():
    holders, refusals = [], 0
    for _ in range(8):
        sock = connect(raw_port, addresses[1])
        sock.sendall(b"*ID")
        holders.append(sock)
    time.sleep(1)
    for sock in holders:
        sock.settimeout(0.5)
        try:
            if sock.recv(100).startswith(b"-310"):
                refusals += 1
        except socket.timeout:
            pass
    served = Raw(addresses[3]).query("*IDN?")
    for sock in holders:
        try:
            sock.sendall(b"N")  # a byte now and then
        except OSError:
            pass
    deadline = time.monotonic() + 40
    still = [sock for sock in holders if not closed_by_peer(sock, max(0.1, deadline - time.monotonic()))]
    if refusals != 4:
        return f"{refusals} of 8 refused (4 expected)"
    if served != "KX-24,Kx24UDCvt,0,2.12":
        return f"another address got {served!r}"
    return None if not still else f"{len(still)} unfinished lines still open after 40 s"


def smaller_ones():
    problems = []
    client = Rpc(core_port, addresses[5])
    _, _, abort_port = client.create_link()
    abort = Rpc(abort_port, addresses[5], CORE)  # core calls through the abort port
    status, _ = abort.call(CREATE_LINK, struct.pack(">iII", 7, 0, 0) + xdr_string("inst0"))
    if status != 1:
        problems.append(f"create_link on the abort port: accept status {status}")
    if client.create_link(b"inst0\0evil")[0] != 3:
        problems.append("the name with a NUL was taken")
    if "connected (VXI-11 core channel)" not in log_text():
        problems.append("no connected line for VXI-11")
    silent = Rpc(core_port, addresses[5], receive_buffer=4096)
    _, silent_lid, _ = silent.create_link()
    request = silent.record(DEVICE_WRITE, struct.pack(">iIIi", silent_lid, 1000, 0, 8) + xdr_string("*IDN?\n"))
    request += silent.read_record(silent_lid)
    dropped = False
    silent.sock.settimeout(5)
    try:
        for _ in range(400):  # 200 000 queries, about 13 MB of answers never read
            silent.send(request * 500)
    except socket.timeout:
        dropped = closed_by_peer(silent.sock, 10)  # what it sent before the end, then the end
    except OSError:
        dropped = True
    if not dropped:
        problems.append("a client that does not read was not dropped")
    for sock in (client, abort, silent):
        sock.close()
    return "; ".join(problems) or None


rows = [
    ("1 another connection's link, every call", another_connections_link),
    ("2 1100 idle connections: descriptors, a newcomer, SET:SAVE", idle_connections),
    ("2 a connection without a link is closed", linkless_connections_close),
    ("3+8 setup files: a symbolic link, a folder, a protected folder", setup_file_failures),
    ("4 2000 link cycles and 300 refusals against the log", link_churn_and_refusals),
    ("5 8 MiB of empty fragments against memory", empty_fragments),
    ("6 2000 waiting reads against memory", waiting_calls),
    ("7 one address with eight unfinished lines while another is served", unfinished_lines),
    ("9 abort port, NUL name, connected line, a client that does not read", smaller_ones),
]
only = os.environ.get("KX_HOSTILE_ROWS", "").split()  # row numbers to run; all when empty
for name, run in rows:
    if only and name.split()[0] not in only:
        continue
    try:
        row(name, run())
    except Exception as error:  # the row failed; the others still run
        row(name, f"{type(error).__name__}: {error}")
sys.exit(1 if failures else 0)
