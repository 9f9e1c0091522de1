#!/usr/bin/env bash
# The idle cost on a real display: a private Xvfb with the openbox window manager, the installed
# program with six simulated cards and six card setup windows open, and beside it, running at the
# same time on the same display, the anchor bench/bare_qt_display with as many windows. For each:
# CPU, writes to the X connection (strace), voluntary context switches and peak RSS, and the ratios.
# Twice: with the cards up-converting (nothing on the windows changes but the caption's clock) and
# down-converting (each window shows the simulated output level, which changes at every poll).
# Usage: display_bench.sh BUILD_FOLDER [IDLE_SECONDS] [--soak SECONDS]
set -euo pipefail
source "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
export LC_ALL=C
build=$1
idle=${2:-60}
soak=${3:-}
soak_seconds=${4:-3600}
for tool in Xvfb openbox strace; do
  command -v "$tool" > /dev/null || { echo "display benchmark skipped: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
server= manager=
cleanup() {
  pkill -KILL -f "$scratch/" 2>/dev/null || true
  pkill -KILL -f "$build/bench/bare_qt_display" 2>/dev/null || true
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
start_display "$scratch" 1600x1200
openbox --sm-disable > /dev/null 2>&1 &
manager=$!
sleep 1

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 6
{
  printf '[KX24 Startup Banner]\r\nWasVisible=YES\r\n_ScreenPosX=20\r\n_ScreenPosY=20\r\n_ScreenPosWidth=675\r\n_ScreenPosHeight=200\r\n'
  for card in 0 1 2 3 4 5; do
    printf '[KX24 DG Main Area Kx24Num_%d]\r\nWasVisible=YES\r\nCard %d_ScreenPosX=%d\r\nCard %d_ScreenPosY=%d\r\n' \
      "$card" $((card + 1)) $((20 + (card % 3) * 420)) $((card + 1)) $((260 + (card / 3) * 320))
  done
} > "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24Last.pos"

direction_of_cards() {  # YES: up-convert, whose status shows nothing that changes while idle;
  # NO: down-convert, whose output level shows the simulated level, new at every 0.2 s poll
  local card state=$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last
  printf '[KX24_CommonArea]\r\nNumCards=6\r\n' > "$state"
  for card in 0 1 2 3 4 5; do
    printf '[KX24_%d]\r\nSetupFileName=%s\r\n' "$card" "$state$card" >> "$state"
    printf '[UDConverter1_CARD_%d]\r\nModeUpConvert=%s\r\nFreqSelType=0\r\nDacGain=0\r\nCarrierOutHz=70000000\r\nCarrierInHz=5000000\r\nScale=2\r\n' \
      "$card" "$1" > "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last$card"
  done
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
descriptors() { ls "/proc/$1/fd" | wc -l; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
x_writes() {  # pid, seconds: write calls of every thread (the X connection carries nearly all)
  timeout -s INT "$2" strace -c -f -e trace=write,writev,sendmsg -p "$1" -o "$scratch/strace.$1" > /dev/null 2>&1 || true
  awk '$NF == "write" || $NF == "writev" || $NF == "sendmsg" {n += $4} END {print n + 0}' "$scratch/strace.$1"
}
ticks=$(getconf CLK_TCK)

side_by_side() {  # program pid, anchor pid: both measured over the same idle interval, so that
  # the shared machine's load weighs on both alike; the X writes one after the other (strace slows
  # what it traces). Prints "cpu writes wakeups peak" for the program, then for the anchor.
  local pid cpu_before=() cpu_after=() wake_before=() wake_after=()
  sleep 5  # settled
  for pid in "$1" "$2"; do cpu_before+=("$(cpu_ticks "$pid")"); wake_before+=("$(wakeups "$pid")"); done
  sleep "$idle"
  for pid in "$1" "$2"; do cpu_after+=("$(cpu_ticks "$pid")"); wake_after+=("$(wakeups "$pid")"); done
  local i=0
  for pid in "$1" "$2"; do
    echo "$(echo "scale=3; 100 * (${cpu_after[i]} - ${cpu_before[i]}) / $ticks / $idle" | bc) $(x_writes "$pid" 10)" \
      "$((wake_after[i] - wake_before[i])) $(peak_kib "$pid")"
    i=$((i + 1))
  done
}

start_program() {
  (cd "$folder" && exec ./Kx24UDCvt > /dev/null 2>&1) &
  program=$!
  until grep -q "START UP COMPLETE" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2>/dev/null; do sleep 0.05; done
}
stop_program() {
  kill -TERM "$program"
  wait "$program" || true
  rm -f "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log"
}

if [ "$soak" = "--soak" ]; then
  # With the cards down-converting: the windows' texts change at every poll, as on a busy day.
  direction_of_cards NO
  start_program
  start_rss=$(rss_kib "$program")
  start_fds=$(descriptors "$program")
  baseline_rss= baseline_fds=
  for ((elapsed = 30; elapsed <= soak_seconds; elapsed += 30)); do
    sleep 30
    rss=$(rss_kib "$program")
    fds=$(descriptors "$program")
    echo "soak ${elapsed} s: RSS ${rss} KiB, descriptors ${fds}"
    if [ "$elapsed" -ge 300 ] && [ -z "$baseline_rss" ]; then baseline_rss=$rss baseline_fds=$fds; fi
  done
  echo "soak: RSS at start ${start_rss} KiB, descriptors ${start_fds}"
  [ -n "$baseline_rss" ] && echo "soak growth after the first five minutes: RSS $((rss - baseline_rss)) KiB (goal under 256), descriptors $((fds - baseline_fds)) (goal 0)"
  stop_program
  exit 0
fi
direction_of_cards YES
start_program
"$build/bench/bare_qt_display" 7 > /dev/null 2>&1 &
anchor=$!
{ read -r p_cpu p_writes p_wake p_peak; read -r a_cpu a_writes a_wake a_peak; } < <(side_by_side "$program" "$anchor")
stop_program
direction_of_cards NO
start_program
{ read -r d_cpu d_writes d_wake d_peak; read -r b_cpu b_writes b_wake b_peak; } < <(side_by_side "$program" "$anchor")
stop_program
kill -TERM "$anchor" 2>/dev/null; wait "$anchor" 2>/dev/null || true

ratio() { if [ "$2" = 0 ] || [ "$2" = "0" ]; then echo "n/a"; else printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; fi; }
row() {  # title, program figure, anchor figure, goal
  printf '  %-34s %12s %12s %8s %s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}
echo "display run, ${idle} s idle, six card setup windows open (Xvfb + openbox):"
echo " cards up-converting: nothing on the windows changes but the main caption's clock"
printf '  %-34s %12s %12s %8s %s\n' "" program anchor ratio goal
row "CPU (% of a core)" "$p_cpu" "$a_cpu" "<= 1.2"
row "writes to the X connection in 10 s" "$p_writes" "$a_writes" "<= 1.2"
row "voluntary context switches" "$p_wake" "$a_wake" "<= 1.2"
row "peak RSS (KiB)" "$p_peak" "$a_peak" "<= 1.1"
echo " cards down-converting: each window's output level shows the simulated level, new at each poll"
row "CPU (% of a core)" "$d_cpu" "$b_cpu" ""
row "writes to the X connection in 10 s" "$d_writes" "$b_writes" ""
row "voluntary context switches" "$d_wake" "$b_wake" ""
row "peak RSS (KiB)" "$d_peak" "$b_peak" ""
