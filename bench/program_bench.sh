#!/usr/bin/env bash
# The installed program with six simulated cards, offscreen: time from process start to
# "START UP COMPLETE", CPU used while idle, and peak memory against a bare Qt window.
# Usage: program_bench.sh BUILD_FOLDER [IDLE_SECONDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
build=$1
idle=${2:-60}
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A failing command here would end the script early under set -e: pkill may find nothing.
trap 'pkill -KILL -f "$scratch/" 2>/dev/null || true; rm -rf "$scratch"' EXIT
folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 6
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

start=$(date +%s.%N)
(cd "$folder" && exec ./Kx24UDCvt > /dev/null 2>&1) &
pid=$!
until grep -q "START UP COMPLETE" "$log" 2>/dev/null; do sleep 0.005; done
ready=$(date +%s.%N)
# The sleeps the start-up prescribes with simulated cards: first show 100 ms, then 100 + 100 ms.
echo "start-up to START UP COMPLETE: $(echo "$ready - $start" | bc) s (prescribed sleeps 0.300 s; goal under 0.700 s)"

before=$(cpu_ticks $pid)
sleep "$idle"
after=$(cpu_ticks $pid)
echo "idle CPU over ${idle} s: $(echo "scale=3; 100 * ($after - $before) / $ticks / $idle" | bc) % of one core (goal under 1 %)"
program_peak=$(peak_kib $pid)
kill -TERM $pid
wait $pid || true

"$build/bench/bare_qt_window" > /dev/null 2>&1 &
bare=$!
sleep 5
bare_peak=$(peak_kib $bare)
{ kill -KILL $bare; wait $bare; } 2>/dev/null || true
echo "peak RSS: program ${program_peak} KiB, bare Qt window ${bare_peak} KiB, ratio $(echo "scale=2; $program_peak / $bare_peak" | bc) (goal at most 1.30)"
