#!/usr/bin/env bash
# Runs a Qt Test program on a private Xvfb with the openbox window manager, where windows have
# frames whose extents arrive after they are shown. Skipped where the machine has neither.
# Usage: window_manager_run.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
for tool in Xvfb openbox; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
server=
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

start_display "$scratch"
# openbox runs its start-up command once it manages windows: a window shown before that would
# never be framed.
openbox --sm-disable --startup "touch $scratch/managing" > "$scratch/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 100); do [ -e "$scratch/managing" ] && break; sleep 0.1; done
QT_QPA_PLATFORM=xcb "$@"
