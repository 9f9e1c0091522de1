#!/usr/bin/env bash
# Window churn on a real display (a private Xvfb with openbox): card setup windows opened through
# the menus (Setup > Card Setup > card) and closed with the close box (the window manager's close,
# alt+F4), cycling over six simulated cards; beside it, on the same display and in turns, the
# anchor bench/bare_qt_churn doing the same cycles with windows of the same shape. Reports each
# one's RSS growth per 1000 cycles after the warm-up, and the ratio.
# KX_CHURN_HEAPTRACK=1 runs the program under heaptrack and prints where its heap grew.
# Usage: churn_bench.sh BUILD_FOLDER [CYCLES] [WARMUP]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
export LC_ALL=C
build=$1
cycles=${2:-1000}
warmup=${3:-100}
for tool in Xvfb openbox xdotool; do
  command -v "$tool" > /dev/null || { echo "churn benchmark skipped: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
server= manager= program= anchor=
cleanup() {
  for pid in $program $anchor $manager $server; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
source "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
source "$(dirname "$0")/desktop_lib.sh"
start_display "$scratch"
openbox --sm-disable > /dev/null 2>&1 &
manager=$!
sleep 1

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 6
wrapper=()
if [ -n "${KX_CHURN_HEAPTRACK:-}" ]; then wrapper=(heaptrack -o "$scratch/heaptrack"); fi
(cd "$folder" && exec "${wrapper[@]}" ./Kx24UDCvt > "$scratch/program.out" 2>&1) &
program=$!
until grep -q "START UP COMPLETE" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null; do sleep 0.1; done
"$build/bench/bare_qt_churn" 6 > /dev/null 2>&1 &
anchor=$!

pid_of() {  # the process whose windows and memory count: under heaptrack, the program it started
  [ -z "${KX_CHURN_HEAPTRACK:-}" ] || [ "$1" != "$program" ] && { echo "$1"; return; }
  local candidate deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    for candidate in $(pgrep -x Kx24UDCvt); do
      [ "$(readlink "/proc/$candidate/cwd")" = "$folder" ] && { echo "$candidate"; return; }
    done
    sleep 0.2
  done
  return 1
}
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

program_pid=$(pid_of "$program")
program_main=$(main_window "$program_pid" "Kx24UDCvt")
anchor_main=$(main_window "$anchor" "Bare churn anchor")
program_card="Setup File ->"
anchor_card="Bare Card"
program_rss=() anchor_rss=()
for ((n = 1; n <= cycles; n++)); do
  card=$(((n - 1) % 6))
  cycle "$program_pid" "$program_main" "$program_card" "$card"
  cycle "$anchor" "$anchor_main" "$anchor_card" "$card"
  if [ "$n" -eq "$warmup" ] || [ "$n" -eq "$cycles" ]; then
    program_rss+=("$(rss_kib "$program_pid")")
    anchor_rss+=("$(rss_kib "$anchor")")
  fi
  if ((n % 100 == 0)); then echo "churn ${n} cycles: RSS program $(rss_kib "$program_pid") KiB, anchor $(rss_kib "$anchor") KiB"; fi
done
measured=$((cycles - warmup))
per_thousand() { echo "scale=1; ($2 - $1) * 1000 / $measured" | bc; }
p_growth=$(per_thousand "${program_rss[0]}" "${program_rss[1]}")
a_growth=$(per_thousand "${anchor_rss[0]}" "${anchor_rss[1]}")
echo "window churn, ${cycles} open/close cycles (menus, then the close box), growth measured over the last ${measured}:"
printf '  %-34s %12s %12s\n' "" program anchor
printf '  %-34s %12s %12s\n' "RSS after the warm-up (KiB)" "${program_rss[0]}" "${anchor_rss[0]}"
printf '  %-34s %12s %12s\n' "RSS at the end (KiB)" "${program_rss[1]}" "${anchor_rss[1]}"
printf '  %-34s %12s %12s   goal: program <= anchor\n' "growth per 1000 cycles (KiB)" "$p_growth" "$a_growth"
if [ -n "${KX_CHURN_HEAPTRACK:-}" ]; then
  kill -TERM "$program_pid"
  wait "$program" 2> /dev/null || true
  program=
  heaptrack_print -f "$(ls "$scratch"/heaptrack*.zst "$scratch"/heaptrack*.gz 2> /dev/null | head -n1)" \
    --print-leaks 1 --print-peaks 0 --print-allocators 0 --print-temporary 0 2> /dev/null | head -n 80
fi
