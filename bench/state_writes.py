"""A client that sets a frequency at a steady rate while the station's last-state files are
watched by inotify: each atomic replace of a file is one rename into the folder (IN_MOVED_TO),
each write in place one IN_CLOSE_WRITE. Prints one line per file: its writes, the most in any
one second, and the writes per second over the run; then the settings sent.

Usage: /usr/bin/python3 state_writes.py PORT FOLDER SETTINGS_PER_SECOND SECONDS
"""
import ctypes
import os
import select
import socket
import struct
import sys
import time

port, folder = int(sys.argv[1]), sys.argv[2]
per_second, seconds = float(sys.argv[3]), float(sys.argv[4])

IN_CLOSE_WRITE, IN_MOVED_TO, IN_NONBLOCK = 0x8, 0x80, 0o4000
libc = ctypes.CDLL("libc.so.6", use_errno=True)
watch = libc.inotify_init1(IN_NONBLOCK)
if watch < 0 or libc.inotify_add_watch(watch, folder.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
    sys.exit(f"inotify: {os.strerror(ctypes.get_errno())}")

writes = {}  # file name: times of its writes


def collect():
    while True:
        try:
            data = os.read(watch, 65536)
        except BlockingIOError:
            return
        at = time.monotonic()
        offset = 0
        while offset < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, offset)
            name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
            offset += 16 + length
            if name.startswith("Kx24LastState.last"):
                writes.setdefault(name, []).append(at)


connection = socket.create_connection(("127.0.0.1", port))
reader = connection.makefile("rb")
start = time.monotonic()
sent = 0
while time.monotonic() - start < seconds:
    due = start + sent / per_second
    while time.monotonic() < due:
        select.select([watch], [], [], max(0.0, due - time.monotonic()))
        collect()
    connection.sendall(f"CARD1:CHAN1:FREQ {1000 + sent % 9000} kHz\n".encode())
    sent += 1
sending = time.monotonic() - start
connection.sendall(b"*OPC?\n")
reader.readline()
time.sleep(1.5)  # the keeper's last second
collect()
elapsed = time.monotonic() - start
for name in sorted(writes):
    times = writes[name]
    most = max(sum(1 for t in times if first <= t < first + 1.0) for first in times)
    print(f"{name}: {len(times)} writes, at most {most} in one second, {len(times) / elapsed:.2f}/s")
print(f"settings sent: {sent} in {sending:.1f} s ({sent / sending:.1f}/s)")
