#!/usr/bin/env bash
# A headless station against the windowed program (Xvfb with openbox), the same two simulated cards,
# alternated over several rounds in one run: time from process start to "START UP COMPLETE"
# (against the sleeps start-up prescribes) and peak RSS once started. Goal: headless peak RSS at
# most 0.5x the windowed program's.
# Usage: headless_bench.sh BUILD_FOLDER [ROUNDS]
set -uo pipefail
build=$1
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/e2e/e2e_lib.sh"
scratch=$(mktemp -d)
manager=
cleanup() {
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2> /dev/null
  [ -n "$manager" ] && kill "$manager" 2> /dev/null
  [ -n "${server:-}" ] && kill "$server" 2> /dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM NOTIFY_SOCKET JOURNAL_STREAM
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
start_display "$scratch"
openbox > /dev/null 2>&1 &
manager=$!
sleep 0.5

peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

run_once() {  # mode (headless or windowed): prints seconds to start-up and peak KiB
  local folder=$scratch/$1 arguments=()
  rm -rf "$folder"
  cmake --install "$build" --prefix "$folder" > /dev/null
  write_simulation_file "$folder" 2
  [ "$1" = headless ] && arguments=(--headless)
  local log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log start ready peak
  start=$(date +%s.%N)
  (cd "$folder" && exec ./Kx24UDCvt "${arguments[@]}" > /dev/null 2>&1) &
  pid=$!
  until grep -q "START UP COMPLETE" "$log" 2> /dev/null; do sleep 0.005; done
  ready=$(date +%s.%N)
  sleep 3  # the first status polls and repaints
  peak=$(peak_kib "$pid")
  kill -TERM "$pid"
  wait "$pid"
  pid=
  echo "$(echo "$ready - $start" | bc) $peak"
}

headless_s=() headless_kib=() windowed_s=() windowed_kib=()
for _ in $(seq "$rounds"); do
  read -r s k < <(run_once headless)
  headless_s+=("$s") headless_kib+=("$k")
  read -r s k < <(run_once windowed)
  windowed_s+=("$s") windowed_kib+=("$k")
done
hs=$(median "${headless_s[@]}") ws=$(median "${windowed_s[@]}")
hk=$(median "${headless_kib[@]}") wk=$(median "${windowed_kib[@]}")
echo "start-up to START UP COMPLETE (median of $rounds; prescribed sleeps 0.300 s): headless $hs s, windowed $ws s"
echo "peak RSS (median of $rounds): headless $hk KiB, windowed $wk KiB, ratio $(echo "scale=2; $hk / $wk" | bc) (goal at most 0.50)"
