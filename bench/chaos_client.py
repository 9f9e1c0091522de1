#!/usr/bin/env python3
"""The remote client of the chaos run: settings, recalls and queries at a steady rate.

Usage: chaos_client.py PORT SECONDS RATE SEED CARDS
Sends RATE commands a second for SECONDS over one connection to 127.0.0.1:PORT, reconnecting when
the program drops it. Every query is answered or times out (bounded); prints one summary line:
"commands N answers A timeouts T reconnects R longest-answer S".
"""
import random
import socket
import sys
import time


def main():
    port, seconds, rate, seed, cards = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = random.Random(seed)
    end = time.monotonic() + seconds
    sent = answers = timeouts = reconnects = 0
    longest = 0.0
    conn = None
    buffer = b""
    saved = []
    while time.monotonic() < end:
        if conn is None:
            try:
                conn = socket.create_connection(("127.0.0.1", port), timeout=5)
                conn.settimeout(10)
                buffer = b""
            except OSError:
                reconnects += 1
                time.sleep(1)
                continue
        card = rng.randint(1, cards)
        channel = 1
        kind = rng.random()
        if kind < 0.35:
            line, query = f"CARD{card}:CHAN{channel}:FREQ {rng.randint(5, 10000)} kHz", False
        elif kind < 0.55:
            line, query = f"CARD{card}:CHAN{channel}:LEV {rng.randint(10, 40) / 10:.1f}", False
        elif kind < 0.58:
            name = f"CHAOS_{card}_{rng.randint(0, 3)}"
            line, query = f'CARD{card}:SET:SAVE "{name}"', False
            saved.append((card, name))
        elif kind < 0.60 and saved:
            card, name = rng.choice(saved)
            line, query = f'CARD{card}:SET:REC "{name}"', False
        elif kind < 0.80:
            line, query = f"CARD{card}:CHAN{channel}:STAT?", True
        else:
            line, query = rng.choice([f"CARD{card}:CHAN{channel}:FREQ?", "SYST:ERR?", "*IDN?",
                                      f"CARD{card}:FPGA:LOAD?"]), True
        started = time.monotonic()
        try:
            conn.sendall(line.encode() + b"\n")
            sent += 1
            if query:
                while b"\n" not in buffer:
                    chunk = conn.recv(4096)
                    if not chunk:
                        raise ConnectionError("closed")
                    buffer += chunk
                _, buffer = buffer.split(b"\n", 1)
                answers += 1
                longest = max(longest, time.monotonic() - started)
        except socket.timeout:
            timeouts += 1
            conn.close()
            conn = None
            continue
        except OSError:
            reconnects += 1
            conn = None
            continue
        time.sleep(max(0.0, 1.0 / rate - (time.monotonic() - started)))
    print(f"commands {sent} answers {answers} timeouts {timeouts} reconnects {reconnects} longest-answer {longest:.3f}")


if __name__ == "__main__":
    main()
