#!/usr/bin/env python3
"""The service manager's side of systemd's notify protocol: binds the datagram socket a service
finds in $NOTIFY_SOCKET and writes each message it receives to a file, one line each, with the
monotonic time it arrived ("12.345 READY=1|STATUS=..."). Ends after the given seconds.
Usage: notify_listener.py SOCKET_PATH OUTPUT_FILE SECONDS"""
import os
import socket
import sys
import time

path, output, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind(path)
# Credentials as systemd asks for them, so that a sender's pid is known (and logged).
listener.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
end = time.monotonic() + seconds
with open(output, "a", buffering=1) as out:
    while time.monotonic() < end:
        listener.settimeout(max(0.05, end - time.monotonic()))
        try:
            message, ancillary, _, _ = listener.recvmsg(4096, socket.CMSG_SPACE(12))
        except socket.timeout:
            continue
        sender = 0
        for level, kind, data in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                sender = int.from_bytes(data[0:4], "little")
        text = message.decode(errors="replace").strip("\n").replace("\n", "|")
        out.write(f"{time.monotonic():.3f} {sender} {text}\n")
os.unlink(path)
