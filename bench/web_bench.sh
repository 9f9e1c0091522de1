#!/usr/bin/env bash
# The web interface, two figures, each against an anchor in the same run:
#  1. /metrics scrapes per second against a bare libmicrohttpd server answering a fixed text of the
#     same size (same client, same connections; goal at least 0.5x);
#  2. the station's CPU and its master timer's longest gap (timed by its watchdog pings) while a
#     browser holds the live page open and Prometheus scrapes every second, against the same
#     station with Http=NO (goal: no measurable change in the longest gap, CPU at most +2 % of a
#     core).
# Usage: web_bench.sh BUILD_FOLDER [SECONDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
build=$1
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
for tool in chromium prometheus; do
  command -v "$tool" > /dev/null || { echo "web benchmark skipped: $tool is missing"; exit 0; }
done
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
free_port() { python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_station() {  # name, Http (YES/NO): sets station_pid, http_port, notify
  local folder=$scratch/$1
  cmake --install "$build" --prefix "$folder" > /dev/null
  write_simulation_file "$folder" 6
  http_port=$(free_port)
  printf '[REMOTE]\r\nHttp=%s\r\nHttpPort=%s\r\n' "$2" "$http_port" > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
  notify=$scratch/$1.notify
  # The watchdog asks for a ping at every tick (10 ms): the pings time the master timer.
  (cd "$folder" && NOTIFY_SOCKET=$notify WATCHDOG_USEC=20000 exec ./Kx24UDCvt --headless \
    --remote=127.0.0.1:$(free_port) > /dev/null 2>&1) &
  station_pid=$!
  pids+=("$station_pid")
  until grep -q "START UP COMPLETE" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null; do sleep 0.05; done
  sleep 1
}

stop_station() {
  kill -TERM "$station_pid"
  wait "$station_pid" || true
}

# 1. Scrapes per second.
start_station rate YES
size=$(curl -s "http://127.0.0.1:$http_port/metrics" | wc -c)
station_rate=$("$build/bench/http_scrape_rate" "$http_port" /metrics 5 2)
bare_port=$(free_port)
"$build/bench/bare_http_server" "$bare_port" "$size" &
bare=$!
pids+=("$bare")
sleep 0.3
bare_rate=$("$build/bench/http_scrape_rate" "$bare_port" /metrics 5 2)
kill -TERM "$bare"
wait "$bare" || true
stop_station
echo "/metrics ($size bytes, six cards): $station_rate scrapes/s; bare libmicrohttpd, same size: $bare_rate/s;" \
  "ratio $(echo "scale=2; $station_rate / $bare_rate" | bc) (goal at least 0.5)"

# 2. Idle CPU and master-timer gaps, watched and not.
measure() {  # name, Http, watched (yes/no): prints "cpu% longest-gap"
  start_station "$1" "$2"
  local browser= prometheus=
  if [ "$3" = yes ]; then
    chromium --headless --no-sandbox --disable-gpu --user-data-dir="$scratch/$1-profile" \
      "http://127.0.0.1:$http_port/" > /dev/null 2>&1 &
    browser=$!
    pids+=("$browser")
    printf 'global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: kx24\n    static_configs:\n      - targets: ["127.0.0.1:%s"]\n' \
      "$http_port" > "$scratch/$1-prometheus.yml"
    prometheus --config.file="$scratch/$1-prometheus.yml" --storage.tsdb.path="$scratch/$1-tsdb" \
      --web.listen-address=127.0.0.1:$(free_port) > "$scratch/$1-prometheus.log" 2>&1 &
    prometheus=$!
    pids+=("$prometheus")
    sleep 3
  fi
  python3 "$here/watchdog_gaps.py" "$notify" "$seconds" > "$scratch/$1-gaps" &
  local gaps=$!
  local before
  before=$(cpu_ticks "$station_pid")
  wait "$gaps"
  local after
  after=$(cpu_ticks "$station_pid")
  [ -n "$browser" ] && kill -TERM "$browser" && wait "$browser" 2> /dev/null
  [ -n "$prometheus" ] && kill -TERM "$prometheus" && wait "$prometheus" 2> /dev/null
  stop_station
  echo "$(echo "scale=2; 100 * ($after - $before) / $ticks / $seconds" | bc) $(awk '/^longest-gap/ {print $2}' "$scratch/$1-gaps")"
}
read -r off_cpu off_gap <<< "$(measure off NO no)"
read -r on_cpu on_gap <<< "$(measure on YES yes)"
echo "over $seconds s, six cards: server off: CPU $off_cpu % of a core, longest master-timer gap $off_gap s;"
echo "  browser on the live page and Prometheus every second: CPU $on_cpu %, longest gap $on_gap s"
echo "  (goals: CPU at most +2 % of a core, no measurable change in the longest gap)"
