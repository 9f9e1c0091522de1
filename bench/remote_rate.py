"""Round trips per second of "FREQ <value>" followed by "FREQ?" over one connection.

Usage: /usr/bin/python3 remote_rate.py PORT SECONDS
"""
import socket
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
connection = socket.create_connection(("127.0.0.1", port))
reader = connection.makefile("rb")
count = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    khz = 1000 + count % 9000
    connection.sendall(f"CARD1:CHAN1:FREQ {khz} kHz\nCARD1:CHAN1:FREQ?\n".encode())
    reader.readline()
    count += 1
print(f"{count / (time.monotonic() - start):.1f}")
