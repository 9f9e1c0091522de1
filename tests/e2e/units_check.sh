#!/usr/bin/env bash
# The package's systemd units as systemd reads them: systemd-analyze verify finds no error or
# warning in either (the launcher's path points at a stand-in, the manual page at the source's).
# Usage: units_check.sh SOURCE_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
units=$1/packaging/systemd
if ! command -v systemd-analyze > /dev/null || ! command -v man > /dev/null; then
  echo "SKIPPED: systemd-analyze or man is not installed"
  exit 0
fi
scratch=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/man/man1" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cp "$1/packaging/deb/kx24udcvt.1" "$scratch/man/man1/"
printf '#!/bin/sh\n' > "$scratch/bin/kx24udcvt"
chmod +x "$scratch/bin/kx24udcvt"

verify() {  # unit file, kind (system or user): silent and successful
  mkdir -p "$scratch/$2"
  sed "s|/usr/bin/kx24udcvt|$scratch/bin/kx24udcvt|" "$1" > "$scratch/$2/kx24udcvt.service"
  local options=()
  [ "$2" = user ] && options=(--user)
  local out status
  out=$(cd "$scratch/$2" && XDG_RUNTIME_DIR=$scratch/runtime MANPATH=$scratch/man \
    systemd-analyze verify "${options[@]}" ./kx24udcvt.service 2>&1)
  status=$?
  [ -z "$out" ] || echo "$out"
  [ $status -eq 0 ] && [ -z "$out" ]
}

check "the system unit verifies" verify "$units/kx24udcvt.system.service" system
check "the user unit verifies" verify "$units/kx24udcvt.user.service" user
# The checker itself: a unit with a mistake in it must fail.
sed 's/^WatchdogSec=30$/WatchdogSec=thirty/' "$units/kx24udcvt.system.service" > "$scratch/broken.service"
refused() { ! verify "$@" > /dev/null; }
check "a broken unit is caught" refused "$scratch/broken.service" broken
for unit in "$units"/kx24udcvt.*.service; do
  name=$(basename "$unit")
  check "$name: Type=notify" grep -qx 'Type=notify' "$unit"
  check "$name: a watchdog" grep -qE '^WatchdogSec=[0-9]+' "$unit"
  check "$name: restarted on failure" grep -qx 'Restart=on-failure' "$unit"
  check "$name: headless" grep -qx 'ExecStart=/usr/bin/kx24udcvt --headless' "$unit"
  check "$name: descriptors for remote control's limits" grep -qx 'LimitNOFILE=4096' "$unit"
  check "$name: ten quick restarts fit the start limit" \
    awk -F= '/^StartLimitBurst=/ {burst = $2} END {exit !(burst > 10)}' "$unit"
  check "$name: other system calls fail with EPERM, not SIGSYS" grep -qx 'SystemCallErrorNumber=EPERM' "$unit"
done
# The sandbox as systemd rates it, from the file alone (the booted check is systemd_e2e.sh).
exposure() {
  mkdir -p "$scratch/rated"
  sed "s|/usr/bin/kx24udcvt|$scratch/bin/kx24udcvt|" "$units/kx24udcvt.system.service" > "$scratch/rated/kx24udcvt.service"
  local level
  level=$(cd "$scratch/rated" && MANPATH=$scratch/man systemd-analyze security --offline=true --no-pager ./kx24udcvt.service 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "system unit exposure: ${level:-?}"
  awk -v level="${level:-99}" 'BEGIN {exit !(level <= 2.0)}'
}
check "the system unit's exposure is at most 2.0" exposure
check "the system unit gives the high priority the program asks for" grep -qx 'Nice=-10' "$units/kx24udcvt.system.service"
check "the system unit runs as its own user in /var/lib/kx24udcvt" \
  bash -c "grep -qx 'User=kx24udcvt' '$units/kx24udcvt.system.service' && grep -qx 'Environment=KX24_STATION=/var/lib/kx24udcvt' '$units/kx24udcvt.system.service'"
finish
