#!/usr/bin/python3
"""A client that makes and ends VXI-11 links in a loop, a setting on each: the log and the memory
of the station must not grow with the cycles.
Usage: link_flood.py STATION CORE_PORT CYCLES"""
import socket
import struct
import sys
import time

station, port, cycles = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sock = socket.create_connection((station, port))
xid = 0


def call(procedure, arguments):
    global xid
    xid += 1
    body = struct.pack(">10I", xid, 0, 2, 0x0607AF, 1, procedure, 0, 0, 0, 0) + arguments
    sock.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
    reply = b""
    while True:
        mark = struct.unpack(">I", receive(4))[0]
        reply += receive(mark & 0x7FFFFFFF)
        if mark & 0x80000000:
            return reply[24:]  # after the header, the verifier and the accept status


def receive(count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed by the station")
        data += chunk
    return data


setting = b"CARD1:CHAN1:LEV 2.5\n"
start = time.monotonic()
for _ in range(cycles):
    lid = struct.unpack(">i", call(10, struct.pack(">iII", 7, 0, 0) + struct.pack(">I", 5) + b"inst0\0\0\0")[4:8])[0]
    call(11, struct.pack(">iIIiI", lid, 1000, 0, 8, len(setting)) + setting + b"\0" * (-len(setting) % 4))
    call(23, struct.pack(">i", lid))
print(f"{cycles / (time.monotonic() - start):.0f}")
