#!/usr/bin/env python3
"""Checks every settings and setup file of a program folder after a run.

Usage: check_settings_files.py FOLDER
Each file must parse as the program's INI files do (sections, key=value lines, blank lines), every
number in it must be finite, and the setup fields must lie in their ranges. Prints
"files N bad M" and one line per fault; exits 1 when any file is bad.
"""
import math
import os
import re
import sys

SUFFIXES = (".kx24", ".last", ".opt", ".pos", ".cfg")
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^[+-]?(nan|inf|infinity)$", re.IGNORECASE)
RANGES = {
    "carrierouthz": (5000.0, 65535e6),
    "carrierinhz": (5000.0, 65535e6),
    "scale": (1.0, 4.0),
    "dacgain": (0.0, 1.0),
    "freqseltype": (0, 16),
}


def settings_files(folder):
    for root, _, names in os.walk(folder):
        for name in names:
            lower = name.lower()
            if lower.endswith(SUFFIXES) or re.search(r"\.last\d$", lower):
                yield os.path.join(root, name)


def faults_of(path):
    faults = []
    with open(path, "rb") as file:
        text = file.read().decode("latin-1")
    for number, line in enumerate(text.replace("\r\n", "\n").split("\n"), 1):
        line = line.strip()
        if not line or line.startswith(";") or (line.startswith("[") and line.endswith("]")):
            continue
        if "=" not in line:
            faults.append(f"line {number} does not parse: {line[:60]!r}")
            continue
        key, value = (part.strip() for part in line.split("=", 1))
        if NUMBER.match(value):
            number_value = float(value)
            if not math.isfinite(number_value):
                faults.append(f"line {number}: {key} is not finite: {value}")
                continue
            low_high = RANGES.get(key.lower())
            if low_high and not low_high[0] <= number_value <= low_high[1]:
                faults.append(f"line {number}: {key}={value} out of {low_high}")
    return faults


def main():
    files = list(settings_files(sys.argv[1]))
    bad = 0
    for path in files:
        faults = faults_of(path)
        if faults:
            bad += 1
            for fault in faults:
                print(f"  {os.path.relpath(path, sys.argv[1])}: {fault}")
    print(f"files {len(files)} bad {bad}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
