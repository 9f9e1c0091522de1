#!/usr/bin/env bash
# The chaos run: the installed program over six emulated cards on a fixture PCI bus, with seeded
# random fault rules in the stand-in's settings changing every minute, a remote client sending
# settings, recalls and queries at 50 commands a second, a card setup window opened and closed
# every few seconds, and the boxes that failed loads raise answered as an operator would; all on a
# private Xvfb with openbox, in private mount and network namespaces (root). Reports crashes, the
# longest gap of the master timer (timed by the watchdog pings its ticks send over the service
# manager's notify protocol), the longest stand-still of the status display (read off the main
# caption's clock, which stands still by design while a load and its boxes wait), log growth per
# hour, RSS and descriptor growth after the first five minutes, and whether every settings and
# setup file parses and holds finite, in-range values at the end.
# KX_CHAOS_DISK=1 adds a disk-heavy job beside the program (the master-timer gap goal is then 0.5 s).
# Usage: chaos_bench.sh BUILD_FOLDER [SECONDS] [SEED]
set -euo pipefail
export LC_ALL=C
build=$(realpath "$1")
seconds=${2:-3600}
seed=${3:-2512}
here=$(realpath "$(dirname "$0")")
if [ -z "${KX_CHAOS_INSIDE:-}" ]; then
  for tool in Xvfb openbox xdotool python3; do
    command -v "$tool" > /dev/null || { echo "chaos run skipped: $tool is not installed"; exit 0; }
  done
  if [ "$(id -u)" -ne 0 ] || ! unshare -m -n --propagation private true 2> /dev/null; then
    echo "chaos run skipped: private mount and network namespaces need root here"
    exit 0
  fi
  KX_CHAOS_INSIDE=1 exec unshare -m -n --propagation private bash "$0" "$build" "$seconds" "$seed"
fi
ip link set lo up
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
server= manager= program= jobs_started=()
cleanup() {
  for pid in "${jobs_started[@]}" $program $manager $server; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
source "$here/../tests/e2e/e2e_lib.sh"
source "$here/../tests/e2e/fixture_bus_lib.sh"
source "$here/desktop_lib.sh"
start_display "$scratch"
openbox --sm-disable > /dev/null 2>&1 &
manager=$!
sleep 1

tree=$(make_tree pci 1 2 3 4 5 6)
mount --bind "$tree" /sys/bus/pci
folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
settings=$folder/rtQ90024P2.ini
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log

RANDOM=$seed
write_rules() {  # healthy | random: the stand-in's settings, replaced whole as an editor would
  local card rules=""
  for card in 0 1 2 3 4 5; do
    rules+="[Card$card]\r\nImageLoaded=YES\r\n"
    [ $((card % 2)) -eq 1 ] && rules+="Dual=YES\r\n"
    [ "$1" = healthy ] && continue
    case $((RANDOM % 10)) in
      0) rules+="FailCalls=Q900Api_GetKx24StatusValues\r\nFailProbability=0.$((RANDOM % 9 + 1))\r\n" ;;
      1) rules+="StatusGarbage=YES\r\n" ;;
      2) rules+="VanishAfterSeconds=$((RANDOM % 50))\r\n" ;;
      3) rules+="FailCalls=*\r\nFailProbability=0.0$((RANDOM % 9 + 1))\r\n" ;;
      4) rules+="FailCalls=Q900Api_UserDoTotalSetupNonDac,Q900Api_UserSetScale\r\n" ;;
      5) rules+="LoadFailsAtPercent=$((RANDOM % 100))\r\nFailCalls=Q900ApiDtrd_IsThisFpgaMcsLoaded\r\nFailProbability=0.2\r\n" ;;
      6) rules+="FailCalls=Q900ApiOpenCard,Q900ApiDtrd_GetFpgaInfo\r\nFailAfterCalls=$((RANDOM % 500))\r\n" ;;
      *) ;;  # healthy this minute
    esac
  done
  printf "[Emulator]\r\nLoadMicrosecondsPerByte=1\r\nSeed=$RANDOM\r\n$rules" > "$settings.new"
  mv "$settings.new" "$settings"
}
write_rules healthy

# As under the service manager with a 0.2 s watchdog: every master timer tick past 0.1 s pings.
notify=$scratch/notify
(cd "$folder" && NOTIFY_SOCKET=$notify WATCHDOG_USEC=200000 exec ./Kx24UDCvt --remote > "$scratch/program.out" 2>&1) &
program=$!
deadline=$((SECONDS + 60))
until grep -q "START UP COMPLETE" "$log" 2> /dev/null; do
  [ $SECONDS -lt $deadline ] || { echo "the program did not start"; exit 1; }
  sleep 0.2
done
main=$(main_window "$program" "Kx24UDCvt")
started=$SECONDS
python3 "$here/watchdog_gaps.py" "$notify" "$seconds" > "$scratch/ticks" &
ticker=$!
jobs_started+=($ticker)

# The operator: answers every box the program raises (failed loads, failed opens, save questions).
boxes=$scratch/boxes
: > "$boxes"
(
  while :; do
    for window in $(xdotool search --all --onlyvisible --pid "$program" --name '^(ERROR|WARNING|INFO|SAVE)$' 2> /dev/null); do
      xdotool windowactivate --sync "$window" key Return 2> /dev/null && echo "$window" >> "$boxes"
    done
    sleep 0.5
  done
) &
jobs_started+=($!)
# The faults: new rules every minute.
(
  while :; do
    sleep 60
    write_rules random
  done
) &
jobs_started+=($!)
# A card setup window opened through the menus and closed with its close box, every
# KX_CHAOS_WINDOW_SECONDS (5 s; 0: never, to tell the toolkit's share of the RSS growth from the rest).
windows_cycled=$scratch/windows
: > "$windows_cycled"
window_seconds=${KX_CHAOS_WINDOW_SECONDS:-5}
if [ "$window_seconds" -gt 0 ]; then
  (
    n=0
    while :; do
      sleep "$window_seconds"
      cycle "$program" "$main" "Setup File ->" $((n % 6)) 2> /dev/null && echo ok >> "$windows_cycled"
      n=$((n + 1))
    done
  ) &
  jobs_started+=($!)
fi
# With KX_CHAOS_DISK=1, a disk-heavy job beside it on the program folder's file system: 256 MiB
# written and synced, then removed, over and over, so that the last-state writes meet a busy disk.
disk_rounds=$scratch/disk-rounds
: > "$disk_rounds"
if [ -n "${KX_CHAOS_DISK:-}" ]; then
  (
    while :; do
      dd if=/dev/zero of="$scratch/disk-load" bs=1M count=256 conv=fsync status=none && echo ok >> "$disk_rounds"
      rm -f "$scratch/disk-load"
    done
  ) &
  jobs_started+=($!)
fi
python3 "$here/chaos_client.py" 5025 "$seconds" 50 "$seed" 6 > "$scratch/client" &
client=$!
python3 "$here/caption_gaps.py" "$main" "$seconds" > "$scratch/gaps" &
watcher=$!

rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
descriptors() { ls "/proc/$1/fd" | wc -l; }
log_bytes() { stat -c %s "$log"; }
baseline_at=$((seconds >= 900 ? 300 : seconds / 3))
base_rss= base_fds= base_log= base_time= crashed=0
while [ $((SECONDS - started)) -lt "$seconds" ]; do
  sleep 10
  if ! kill -0 "$program" 2> /dev/null; then crashed=1; break; fi
  elapsed=$((SECONDS - started))
  if [ -z "$base_rss" ] && [ "$elapsed" -ge "$baseline_at" ]; then
    base_rss=$(rss_kib "$program") base_fds=$(descriptors "$program") base_log=$(log_bytes) base_time=$elapsed
  fi
  if ((elapsed % 60 < 10)); then
    echo "${elapsed} $(rss_kib "$program")" >> "$scratch/rss"
  fi
  if ((elapsed % 300 < 10)); then
    echo "chaos ${elapsed} s: RSS $(rss_kib "$program") KiB, descriptors $(descriptors "$program"), log $(log_bytes) bytes"
  fi
done
end_time=$((SECONDS - started))
end_rss= end_fds=
if [ "$crashed" -eq 0 ]; then end_rss=$(rss_kib "$program") end_fds=$(descriptors "$program"); fi
end_log=$(log_bytes)
wait "$client" 2> /dev/null || true
wait "$watcher" 2> /dev/null || true
wait "$ticker" 2> /dev/null || true
for pid in "${jobs_started[@]}"; do kill "$pid" 2> /dev/null || true; done
jobs_started=()
status="crashed"
if [ "$crashed" -eq 0 ]; then
  write_rules healthy
  kill -TERM "$program"
  status=0
  wait "$program" || status=$?
fi
program=

echo "chaos run, ${end_time} s of the ${seconds} asked (seed ${seed}), six emulated cards, rules changing every minute:"
echo "  crashes                            $crashed (goal 0); exit at the close: $status"
gap_goal=2
[ -z "${KX_CHAOS_DISK:-}" ] || gap_goal=0.5
echo "  longest master-timer gap (s)       $(awk 'NR == 1 {print $2}' "$scratch/ticks") (goal under $gap_goal), $(awk 'NR == 1 {print $4}' "$scratch/ticks") watchdog pings"
[ -z "${KX_CHAOS_DISK:-}" ] || echo "  disk job beside it                 $(wc -l < "$disk_rounds") rounds of 256 MiB written and synced"
echo "  longest status stand-still (s)     $(awk 'NR == 1 {print $2}' "$scratch/gaps"), $(awk 'NR == 1 {print $4}' "$scratch/gaps") caption readings"
echo "  longest master-timer gaps, ending  $(awk 'NR > 1 {printf "%s %s s; ", $4, $2}' "$scratch/ticks")"
echo "  longest stand-stills, ending       $(awk 'NR > 1 {printf "%s %s s; ", $4, $2}' "$scratch/gaps")"
if [ -n "$base_time" ] && [ "$end_time" -gt "$base_time" ]; then
  span=$((end_time - base_time))
  echo "  log growth per hour (bytes)        $(((end_log - base_log) * 3600 / span)) (goal under 1048576), log at the end ${end_log} bytes"
  [ -n "$end_rss" ] && echo "  RSS growth after ${base_time} s (KiB)     $((end_rss - base_rss)) over ${span} s (goal under 256)" \
    && echo "  descriptors                        ${base_fds} then ${end_fds} (goal flat)"
fi
echo "  RSS each minute (s KiB)            $(awk '{printf "%s %s; ", $1, $2}' "$scratch/rss" 2> /dev/null)"
echo "  remote client                      $(cat "$scratch/client")"
echo "  boxes answered                     $(wc -l < "$boxes"), setup windows opened and closed $(wc -l < "$windows_cycled")"
echo "  faults begun / ended in the log    $(grep -c ' fault: ' "$log" || true) / $(grep -c ' fault ended' "$log" || true)"
echo "  log ceiling line                   $(grep -c 'ERROR LOG FULL' "$log" || true)"
echo "  settings and setup files           $(python3 "$here/check_settings_files.py" "$folder" | tail -n1)"
python3 "$here/check_settings_files.py" "$folder" | head -n -1 | head -n 20
