#!/usr/bin/env bash
# The state kept at every change, in one run:
# - writes of each last-state file while a client sets a frequency 50 times a second (goal at
#   most one of each file a second);
# - remote settings per second (FREQ and FREQ? round trips) with state-at-change on against off,
#   two headless stations side by side, alternated over several rounds (goal at least 0.9x).
# Usage: state_bench.sh BUILD_FOLDER [SECONDS] [ROUNDS]
set -uo pipefail
build=$1
seconds=${2:-20}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$top/tests/e2e/e2e_lib.sh"
scratch=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET JOURNAL_STREAM

free_port() { /usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
declare -A port
start_station() {  # name, value of KX24_STATE_AT_CHANGE
  local folder=$scratch/$1
  cmake --install "$build" --prefix "$folder" > /dev/null
  write_simulation_file "$folder" 2
  port[$1]=$(free_port)
  printf '[REMOTE]\r\nEnabled=YES\r\nAddress=127.0.0.1\r\nPort=%s\r\nVxi11=NO\r\nAnnounce=NO\r\n' "${port[$1]}" \
    > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
  mkdir -p -m 700 "$scratch/runtime-$1"
  (cd "$folder" && KX24_STATE_AT_CHANGE=$2 XDG_RUNTIME_DIR=$scratch/runtime-$1 exec ./Kx24UDCvt --headless \
    > /dev/null 2>&1) &
  pids+=($!)
  for _ in $(seq 400); do
    grep -q "Remote control listening" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null && return 0
    sleep 0.1
  done
  echo "state bench: station $1 did not start" >&2
  return 1
}
start_station on YES || exit 1
start_station off NO || exit 1

echo "state-file writes, a client setting a frequency 50 times a second for $seconds s:"
/usr/bin/python3 "$here/state_writes.py" "${port[on]}" "$scratch/on/SYSTEM/HARDWARECONFIGURATION" 50 "$seconds" \
  | sed 's/^/  /'

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
on=() off=()
for _ in $(seq "$rounds"); do
  on+=("$(/usr/bin/python3 "$here/remote_rate.py" "${port[on]}" 3)")
  off+=("$(/usr/bin/python3 "$here/remote_rate.py" "${port[off]}" 3)")
done
m_on=$(median "${on[@]}")
m_off=$(median "${off[@]}")
echo "remote settings/s, state at change on: ${on[*]} (median $m_on)"
echo "remote settings/s, state at change off: ${off[*]} (median $m_off)"
echo "on against off: $(echo "scale=2; $m_on / $m_off" | bc)x (goal at least 0.9x)"
for pid in "${pids[@]}"; do
  kill -TERM "$pid"
  wait "$pid"
done
pids=()
