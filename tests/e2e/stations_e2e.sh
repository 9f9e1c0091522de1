#!/usr/bin/env bash
# Many stations: three headless stations, each in its own network namespace with its own station
# folder and Avahi daemon, joined by a bridge (192.0.2.0/24, inside the namespaces only), and the
# controller example in a fourth. It finds them, applies a setup to all and reads it back; a
# station killed with SIGKILL in the middle is reported while the others finish; restarted, it
# comes back with its last state. A real Prometheus in the controller's host scrapes the three
# stations' /metrics through the target file the controller writes, and sees the killed one down.
# Root only (network namespaces); skipped with a message otherwise.
# Usage: stations_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
controller=$top/tools/station_controller.py
if [ "$(id -u)" -ne 0 ] || ! ip netns add "kxprobe$$" 2> /dev/null; then
  echo "SKIPPED: the stations' private networks need root (ip netns)"
  exit 0
fi
ip netns delete "kxprobe$$"
for tool in avahi-daemon avahi-browse dbus-daemon nsenter; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c "import pyvisa, pyvisa_py" 2> /dev/null || { echo "SKIPPED: python3-pyvisa(-py) is not installed"; exit 0; }
# The controller reads each station's error queue and questionable status with the commands the
# remote-control reference lists; a tree without them cannot run it.
if ! grep -q 'SYSTem:ERRor:ALL?' "$top/docs/remote-control.md" \
  || ! grep -q 'STATus:QUEStionable' "$top/docs/remote-control.md"; then
  echo "SKIPPED: this tree's remote control has no SYSTem:ERRor:ALL? or STATus:QUEStionable? yet"
  exit 0
fi
scratch=$(mktemp -d)
source "$here/station_net_lib.sh"
stations=(s1 s2 s3)
declare -A program
prometheus=
cleanup() {
  local name
  [ -n "$prometheus" ] && kill -KILL "$prometheus" 2> /dev/null
  for name in "${stations[@]}"; do [ -n "${program[$name]:-}" ] && kill -KILL "${program[$name]}" 2> /dev/null; done
  net_cleanup
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET JOURNAL_STREAM

net_start || { echo "FAILED: the hub namespace"; exit 1; }
number=11
for name in "${stations[@]}"; do
  net_add_host "$name" "$number" || { echo "FAILED: host $name"; exit 1; }
  number=$((number + 1))
  folder=$scratch/$name
  cmake --install "$build" --prefix "$folder" > /dev/null
  write_simulation_file "$folder" 2
  # Off in the file: --headless turns it on, at the file's address and port.
  printf '[REMOTE]\r\nEnabled=NO\r\nAddress=0.0.0.0\r\nPort=5025\r\n' > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
  mkdir -p -m 700 "$scratch/runtime-$name"
done
net_add_host ctl 20 || { echo "FAILED: host ctl"; exit 1; }

log_of() { cat "$scratch/$1/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null; }
start_station() {  # name; the last run's log goes first, so that nothing of it is taken for this run's
  rm -f "$scratch/$1/SYSTEM/ERLOGS/Kx24UDCvt.Log"
  nsenter -t "$(host_pid "$1")" -m -u -n env XDG_RUNTIME_DIR="$scratch/runtime-$1" bash -c \
    "cd '$scratch/$1' && exec ./Kx24UDCvt --headless > console.txt 2>&1" &
  program[$1]=$!
}
this_run_says() {  # name, text: this run of the station has logged the text
  log_of "$1" | awk '/PROGRAM START/ {run = ""} {run = run $0 "\n"} END {printf "%s", run}' \
    | grep -qF "$2"
}
wait_for_line() {  # name, text
  local deadline=$((SECONDS + 60))
  until this_run_says "$1" "$2"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
wait_listening() { wait_for_line "$1" "Remote control listening on 0.0.0.0:5025"; }
control() {  # output file, controller arguments...: runs in the controller's host
  local out=$1
  shift
  nsenter -t "$(host_pid ctl)" -m -u -n /usr/bin/python3 "$controller" --timeout 10 "$@" > "$out" 2> "$out.err"
}

for name in "${stations[@]}"; do start_station "$name"; done
for name in "${stations[@]}"; do
  check "$name: headless station serves remote control from its file's address" wait_listening "$name"
done

# Discovery through the Avahi daemons, where the program announces itself.
if grep -q '_scpi-raw._tcp' "$top/docs/remote-control.md"; then
  # Each station's own daemon has its name on the network once it has probed it; until then no
  # browser can find it, however long it looks.
  for name in "${stations[@]}"; do
    check "$name: announced by DNS-SD" wait_for_line "$name" "Remote control announced on the network as"
  done
  where=(--discover 8)
else
  echo "NOTE: this tree does not announce stations by DNS-SD yet; the controller takes a list"
  where=(--station 192.0.2.11 --station 192.0.2.12 --station 192.0.2.13)
fi

setup=(--set "CARD1:CHAN1:FREQ 4.8 MHz" --set "CARD1:CHAN1:LEV 2.5" --set "CARD2:CHAN1:FREQ 6100 kHz")
targets=()
[ "${where[0]}" = --discover ] && targets=(--prometheus-targets "$scratch/targets.json")
control "$scratch/round1.txt" "${where[@]}" "${setup[@]}" "${targets[@]}"
check "round 1: every station answered without errors" test $? -eq 0
check "round 1: one line per station" test "$(grep -c . "$scratch/round1.txt")" -eq 3
for number in 11 12 13; do
  check "round 1: 192.0.2.$number read back" bash -c \
    "grep '^192.0.2.$number:5025 OK ' '$scratch/round1.txt' | grep -q 'C1.1=[A-Z]*/4800000Hz/2.5 .*C2.1=[A-Z]*/6100000Hz/' "
done
check "round 1: error queues empty" bash -c "[ \$(grep -c 'errors=0,\"No error\"' '$scratch/round1.txt') -eq 3 ]"

# Prometheus scrapes the stations the controller found, from its target file.
query() {  # PromQL: the query API's answer, from the controller's host
  nsenter -t "$(host_pid ctl)" -m -u -n curl -s --max-time 5 -G "http://127.0.0.1:9090/api/v1/query" \
    --data-urlencode "query=$1"
}
results() {  # PromQL, count: the query answers that many series
  query "$1" | /usr/bin/python3 -c "import json, sys; sys.exit(len(json.load(sys.stdin)['data']['result']) != int(sys.argv[1]))" "$2"
}
wait_results() {  # PromQL, count
  local deadline=$((SECONDS + 60))
  until results "$1" "$2" 2> /dev/null; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
targets_complete() {
  /usr/bin/python3 -c "
import json, sys
groups = json.load(open(sys.argv[1]))
assert sorted(g['targets'][0] for g in groups) == ['192.0.2.11:80', '192.0.2.12:80', '192.0.2.13:80'], groups
assert all(g['labels']['model'] == 'Kx24UDCvt' and g['labels']['serial'] == '0' and g['labels']['station'].startswith('Kx24UDCvt on ') for g in groups), groups
" "$scratch/targets.json" 2> "$scratch/targets-check.txt"
}
if [ ${#targets[@]} -gt 0 ] && command -v prometheus > /dev/null; then
  # On a loaded machine a browse may end before a station's services resolve: the controller
  # runs again, as a site's timer would.
  for _ in 1 2; do
    targets_complete && break
    control "$scratch/rediscover.txt" --discover 8 "${targets[@]}"
  done
  check "the target file names the three stations' web interfaces with their labels" targets_complete
  printf 'global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n  - job_name: kx24\n    file_sd_configs:\n      - files: [%s]\n        refresh_interval: 1s\n' \
    "$scratch/targets.json" > "$scratch/prometheus.yml"
  nsenter -t "$(host_pid ctl)" -m -u -n prometheus --config.file="$scratch/prometheus.yml" \
    --storage.tsdb.path="$scratch/tsdb" --web.listen-address=127.0.0.1:9090 > "$scratch/prometheus.log" 2>&1 &
  prometheus=$!
  check "Prometheus scrapes all three stations" wait_results 'up{job="kx24"} == 1' 3
  check "its query API returns each station's channel frequencies" \
    wait_results 'kx24_channel_output_frequency_hertz{card="1",channel="1"} == 4800000' 3
  check "... and the second card's" wait_results 'kx24_channel_output_frequency_hertz{card="2",channel="1"} == 6100000' 3
else
  echo "NOTE: no Prometheus here, or the stations were not discovered: the scrape is not tested"
fi

# Station 2 closes in order and starts again: its state is saved as usual, and found again.
kill -TERM "${program[s2]}"
wait "${program[s2]}"
check "s2: clean close" test $? -eq 0
start_station s2
check "s2: back after an orderly restart" wait_listening s2

# Round 2: many settings to all three; station 2 is killed while they arrive.
for i in $(seq 1 20000); do
  echo "CARD1:CHAN1:FREQ $((5000 + i % 5000)) kHz"
  echo "CARD1:CHAN1:LEV 3.$((i % 10))"
done > "$scratch/round2.scpi"
echo "CARD1:CHAN1:FREQ 7.7 MHz" >> "$scratch/round2.scpi"
control "$scratch/round2.txt" --station 192.0.2.11 --station 192.0.2.12 --station 192.0.2.13 \
  --settings "$scratch/round2.scpi" &
run=$!
# The log keeps a burst of each client's settings: the first of them says the run has begun.
settings_seen() { log_of s2 | grep -q 'Remote 192.0.2.20:[0-9]*: CARD1:CHAN1:'; }
deadline=$((SECONDS + 30))
until settings_seen || [ $SECONDS -ge $deadline ]; do sleep 0.02; done
kill -KILL "${program[s2]}"
{ wait "${program[s2]}"; } 2> /dev/null
wait "$run"
check "round 2: the controller says a station did not answer" test $? -eq 2
check "round 2: station 2 reported as not answering" grep -q '^192.0.2.12:5025 NOT ANSWERING' "$scratch/round2.txt"
if [ -n "$prometheus" ]; then
  check "Prometheus sees the killed station down" wait_results 'up{instance="192.0.2.12:80"} == 0' 1
  check "... and the others up" wait_results 'up{job="kx24"} == 1' 2
fi
for number in 11 13; do
  check "round 2: 192.0.2.$number finished" bash -c \
    "grep -q '^192.0.2.$number:5025 OK C1.1=[A-Z]*/7700000Hz/3.0 ' '$scratch/round2.txt'"
done

# Restarted, station 2 comes back with the state it kept: that of its orderly close, or a round 2
# setting it had taken a second or more before the kill. Card 2, which round 2 leaves alone,
# keeps round 1's frequency either way.
start_station s2
check "s2: back after SIGKILL" wait_listening s2
control "$scratch/after.txt" --station 192.0.2.12
check "s2: answers again" test $? -eq 0
check "s2: the state it kept before the kill" bash -c \
  "grep -qE '^192.0.2.12:5025 OK C1.1=[A-Z]*/[0-9]+000Hz/(2.5|3.[0-9]) .*C2.1=[A-Z]*/6100000Hz/' '$scratch/after.txt'"

for name in "${stations[@]}"; do
  kill -TERM "${program[$name]}"
  wait "${program[$name]}"
  check "$name: clean end" test $? -eq 0
done
[ -n "$prometheus" ] && kill -TERM "$prometheus" && wait "$prometheus" 2> /dev/null
prometheus=
[ "$failed" -eq 0 ] || for f in "$scratch"/*.txt "$scratch"/*.json; do echo "== $f"; cat "$f"; done
finish
