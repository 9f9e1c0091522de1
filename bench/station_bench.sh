#!/usr/bin/env bash
# Many stations, side by side in one run (root only: private networks):
# - settings per second the station controller reaches against three headless stations at once,
#   against one of them alone, alternated over several rounds (goal at least 2.5x);
# - peak RSS of a headless station against the windowed program (Xvfb with openbox), the same
#   two simulated cards.
# Usage: station_bench.sh BUILD_FOLDER [SETTINGS_PER_STATION] [ROUNDS]
set -uo pipefail
build=$1
count=${2:-3000}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v avahi-daemon > /dev/null; then
  echo "station bench SKIPPED: needs root (network namespaces) and avahi-daemon"
  exit 0
fi
scratch=$(mktemp -d)
source "$top/tests/e2e/e2e_lib.sh"
source "$top/tests/e2e/station_net_lib.sh"
stations=(s1 s2 s3)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null; done
  [ -n "${server:-}" ] && kill "$server" 2> /dev/null
  [ -n "${manager:-}" ] && kill "$manager" 2> /dev/null
  net_cleanup
  rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET JOURNAL_STREAM

install_station() {  # folder
  cmake --install "$build" --prefix "$1" > /dev/null
  write_simulation_file "$1" 2
  printf '[REMOTE]\r\nEnabled=NO\r\nAddress=0.0.0.0\r\nPort=5025\r\n' > "$1/SYSTEM/OPTIONS/Kx24Remote.opt"
}
wait_log() {  # folder, text
  for _ in $(seq 600); do grep -q "$2" "$1/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null && return 0; sleep 0.1; done
  return 1
}
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

net_start
number=11
for name in "${stations[@]}"; do
  net_add_host "$name" "$number"
  number=$((number + 1))
  install_station "$scratch/$name"
  mkdir -p -m 700 "$scratch/runtime-$name"
  nsenter -t "$(host_pid "$name")" -m -u -n env XDG_RUNTIME_DIR="$scratch/runtime-$name" bash -c \
    "cd '$scratch/$name' && exec ./Kx24UDCvt --headless > /dev/null 2>&1" &
  pids+=($!)
done
net_add_host ctl 20
for name in "${stations[@]}"; do wait_log "$scratch/$name" "Remote control listening on 0.0.0.0:5025" || exit 1; done

rate() {  # mode, count, hosts...
  nsenter -t "$(host_pid ctl)" -m -u -n /usr/bin/python3 "$here/station_rate.py" "$top/tools" "$@"
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# All three stations and the controller share this machine's cores, where a site gives each
# station its own PC: the pipelined rate is bound by the stations' processing, the confirmed one
# by round trips.
cpu_ticks() { local pid total=0; for pid in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat"))); done; echo $total; }
for mode in pipelined confirmed; do
  n=$count
  [ "$mode" = confirmed ] && n=$((count / 4))
  one=() three=() station_ticks=0 controller_cpu=0 settings=0
  for _ in $(seq "$rounds"); do
    one+=("$(rate "$mode" "$n" 192.0.2.11 | cut -d' ' -f1)")
    before=$(cpu_ticks "${pids[@]}")
    read -r r cpu < <(rate "$mode" "$n" 192.0.2.11 192.0.2.12 192.0.2.13)
    three+=("$r")
    station_ticks=$((station_ticks + $(cpu_ticks "${pids[@]}") - before))
    controller_cpu=$(echo "$controller_cpu + $cpu" | bc)
    settings=$((settings + 3 * n))
  done
  m1=$(median "${one[@]}")
  m3=$(median "${three[@]}")
  echo "$mode settings/s, one station: ${one[*]} (median $m1)"
  echo "$mode settings/s, three stations at once: ${three[*]} (median $m3)"
  echo "$mode: three stations against one: $(echo "scale=2; $m3 / $m1" | bc)x (goal at least 2.5x; $(nproc) cores shared by all four hosts)"
  echo "$mode: CPU per setting with three stations: stations $(echo "scale=1; 1000000 * $station_ticks / $(getconf CLK_TCK) / $settings" | bc) us, controller $(echo "scale=1; 1000000 * $controller_cpu / $settings" | bc) us"
done
headless_peak=$(peak_kib "${pids[0]}")
for pid in "${pids[@]}"; do kill -TERM "$pid"; wait "$pid"; done
pids=()

# Peak RSS: a headless station alone (it has served the runs above, so measure a fresh one that
# served nothing, as the windowed one) and the windowed program on a display, same cards.
install_station "$scratch/headless"
install_station "$scratch/windowed"
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
(cd "$scratch/headless" && exec ./Kx24UDCvt --headless > /dev/null 2>&1) &
pids+=($!)
wait_log "$scratch/headless" "START UP COMPLETE"
sleep 5
fresh_headless=$(peak_kib "${pids[0]}")
kill -TERM "${pids[0]}"
wait "${pids[0]}"
start_display "$scratch"
openbox > /dev/null 2>&1 &
manager=$!
sleep 0.5
(cd "$scratch/windowed" && exec ./Kx24UDCvt --remote > /dev/null 2>&1) &
pids=($!)
wait_log "$scratch/windowed" "START UP COMPLETE"
sleep 5
windowed=$(peak_kib "${pids[0]}")
kill -TERM "${pids[0]}"
wait "${pids[0]}"
echo "peak RSS: headless ${fresh_headless} KiB (after the runs above: ${headless_peak} KiB), windowed on Xvfb+openbox ${windowed} KiB, ratio $(echo "scale=2; $fresh_headless / $windowed" | bc)"
