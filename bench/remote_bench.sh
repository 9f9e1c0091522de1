#!/usr/bin/env bash
# Remote control's rate against a bare QTcpServer, measured side by side in one run by a client no
# one here wrote (lxi benchmark: *IDN? round trips) and by a small client of ours (a FREQ set and
# a FREQ? query per round trip).
# Usage: remote_bench.sh BUILD_FOLDER [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
build=$1
seconds=${2:-10}
command -v lxi > /dev/null || { echo "remote benchmark skipped: lxi-tools is not installed"; exit 0; }
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# A failing command here would end the script early under set -e: each may find nothing to do.
trap 'pkill -KILL -f "$scratch/" 2>/dev/null || true; pkill -KILL -f "$build/bench/bare_scpi_server" 2>/dev/null || true; rm -rf "$scratch"' EXIT
free_port() { /usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
idn_rate() { lxi benchmark -r -a 127.0.0.1 -p "$1" -c 2000 2>/dev/null | grep -o 'Result: [0-9.]*' | awk '{print $2}'; }

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 1
port=$(free_port)
(cd "$folder" && exec ./Kx24UDCvt "--remote=127.0.0.1:$port" > /dev/null 2>&1) &
program=$!
until grep -q "Remote control listening" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; do sleep 0.1; done
bare_port=$(free_port)
"$build/bench/bare_scpi_server" "$bare_port" > /dev/null 2>&1 &
bare=$!
sleep 0.5
# Both run side by side and are measured in turns, three rounds; the best round of each counts,
# so that a burst of load from elsewhere on the machine does not decide the ratio.
best() { printf '%s\n' "$@" | sort -g | tail -1; }
program_idns=() bare_idns=() program_freqs=() bare_freqs=()
for round in 1 2 3; do
  program_idns+=("$(idn_rate "$port")")
  bare_idns+=("$(idn_rate "$bare_port")")
  program_freqs+=("$(/usr/bin/python3 "$(dirname "$0")/remote_rate.py" "$port" "$seconds")")
  bare_freqs+=("$(/usr/bin/python3 "$(dirname "$0")/remote_rate.py" "$bare_port" "$seconds")")
done
program_idn=$(best "${program_idns[@]}")
bare_idn=$(best "${bare_idns[@]}")
program_freq=$(best "${program_freqs[@]}")
bare_freq=$(best "${bare_freqs[@]}")
kill -TERM "$program" && wait "$program" || true
kill -KILL "$bare" 2>/dev/null || true

echo "remote control over loopback (round trips per second):"
echo "  *IDN? (lxi benchmark, 2000 requests): program $program_idn, bare QTcpServer $bare_idn, ratio $(echo "scale=2; $program_idn / $bare_idn" | bc) (goal at least 0.8)"
echo "  rounds: program ${program_idns[*]}; bare ${bare_idns[*]}"
echo "  FREQ set + FREQ? (${seconds} s): program $program_freq, bare QTcpServer $bare_freq, ratio $(echo "scale=2; $program_freq / $bare_freq" | bc)"
