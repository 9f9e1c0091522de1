#!/usr/bin/env python3
"""Times the master timer by the watchdog pings it sends, as the service manager receives them.

Usage: watchdog_gaps.py SOCKET SECONDS
Binds SOCKET as the notify socket (the program runs with NOTIFY_SOCKET=SOCKET and a short
WATCHDOG_USEC, so its master timer pings at half that interval), listens for SECONDS and prints
"longest-gap S pings N" and then the five longest gaps, each as "gap S ending HH:MM:SS.mmm"
(local wall-clock time, to be matched against the error log). A ping comes only from a master
timer tick, so the gap between two pings bounds how long the window's thread was stalled.
"""
import os
import socket
import sys
import time

from longest_gaps import LongestGaps


def wall_clock_text(moment):
    return time.strftime("%H:%M:%S", time.localtime(moment)) + f".{int(moment % 1 * 1000):03d}"


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    if os.path.exists(path):
        os.unlink(path)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    sock.settimeout(0.5)
    end = time.monotonic() + seconds
    last, pings, gaps = None, 0, LongestGaps()
    while time.monotonic() < end:
        try:
            message = sock.recv(4096)
        except socket.timeout:
            continue
        if b"WATCHDOG=1" not in message.split(b"\n"):
            continue
        now = time.monotonic()
        pings += 1
        if last is not None:
            gaps.add(now - last, time.time())
        last = now
    gaps.print_report("pings", pings, wall_clock_text)


if __name__ == "__main__":
    main()
