#!/usr/bin/env python3
"""Watches the main window's caption clock, which the master timer's 0.2 s duty sets.

Usage: caption_gaps.py WINDOW SECONDS
Reads the caption about ten times a second and prints "longest-gap S readings N": the largest step
of the caption's own clock between two readings taken less than half a second apart, so that a
stall of the program counts and a stall of this watcher does not; then the five longest, each as
"gap S ending HH:MM:SS.mmm" (the caption's own clock, as the error log stamps its lines). The
caption stands still whenever status polling does: while an FPGA load and the boxes it raises wait.
"""
import re
import subprocess
import sys
import time

from longest_gaps import LongestGaps

CLOCK = re.compile(r"(\d{3}):(\d{2}):(\d{2}):(\d{2}\.\d{3})")


def caption_seconds(window):
    try:
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return None
    match = CLOCK.search(name)
    if not match:
        return None
    day, hour, minute, second = match.groups()
    return int(day) * 86400 + int(hour) * 3600 + int(minute) * 60 + float(second)


def clock_text(clock):
    hours, rest = divmod(clock % 86400, 3600)
    return f"{int(hours):02d}:{int(rest // 60):02d}:{rest % 60:06.3f}"


def main():
    window, seconds = sys.argv[1], float(sys.argv[2])
    end = time.monotonic() + seconds
    readings, gaps = 0, LongestGaps()
    last_clock, last_seen = None, None
    while time.monotonic() < end:
        clock = caption_seconds(window)
        now = time.monotonic()
        if clock is not None:
            readings += 1
            if last_clock is not None and now - last_seen < 0.5 and clock != last_clock:
                gaps.add(clock - last_clock, clock)
            if clock != last_clock:
                last_clock = clock
            last_seen = now
        time.sleep(0.1)
    gaps.print_report("readings", readings, clock_text)


if __name__ == "__main__":
    main()
