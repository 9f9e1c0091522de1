#!/usr/bin/env bash
# The DNS-SD announcement follows the Avahi daemon: a headless station started before its host's
# avahi-daemon is announced once the daemon starts; a daemon restarted under the running station
# (as `systemctl restart avahi-daemon` and every upgrade of it do) is told of the station again
# within seconds; the loss is a warning. A browser on a second host checks each announcement.
# Both hosts live in private network namespaces on a bridge (192.0.2.0/24, inside them only),
# each with its own D-Bus system bus and avahi-daemon. Root only; skipped with a message otherwise.
# Usage: dns_sd_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ] || ! ip netns add "kxprobe$$" 2> /dev/null; then
  echo "SKIPPED: the private networks need root (ip netns)"
  exit 0
fi
ip netns delete "kxprobe$$"
for tool in avahi-daemon avahi-browse dbus-daemon nsenter; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
scratch=$(mktemp -d)
source "$here/station_net_lib.sh"
program=
avahi=
cleanup() {
  [ -n "$program" ] && kill -KILL "$program" 2> /dev/null
  if [ -n "$avahi" ]; then
    kill "$avahi" 2> /dev/null
    wait "$avahi" 2> /dev/null
  fi
  net_cleanup
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET WATCHDOG_USEC JOURNAL_STREAM

net_start || { echo "FAILED: the hub namespace"; exit 1; }
net_add_host st 11 || { echo "FAILED: host st"; exit 1; }
net_add_host cl 20 || { echo "FAILED: host cl"; exit 1; }
folder=$scratch/station
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 1
printf '[REMOTE]\r\nEnabled=YES\r\nAddress=0.0.0.0\r\nPort=5025\r\nVxi11=NO\r\n' > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
mkdir -p -m 700 "$scratch/runtime"
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log

on_host() {  # name, command...
  local name=$1
  shift
  nsenter -t "$(host_pid "$name")" -m -u -n "$@"
}
count_of() {
  local n
  n=$(grep -acF -- "$1" "$log" 2> /dev/null)
  echo "${n:-0}"
}
wait_count() {  # text, count: the log holds the text that many times (at most 60 s)
  local deadline=$((SECONDS + 60))
  until [ "$(count_of "$1")" -ge "$2" ]; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
running() {  # pid: alive and not a zombie (the first daemon's parent, the host's holder, never reaps it)
  [ -r "/proc/$1/status" ] && ! grep -qs '^State:.*Z' "/proc/$1/status"
}
stop_avahi() {  # the station host's daemon, as systemd stops it
  local pid=${avahi:-$(cat "$scratch/host-st/avahi.pid")}
  kill -TERM "$pid"
  for _ in $(seq 100); do running "$pid" || break; sleep 0.1; done
  [ -n "$avahi" ] && wait "$avahi" 2> /dev/null
  avahi=
}
start_avahi() {  # the station host's daemon; returns once it has started up
  local started=$scratch/avahi-$SECONDS.log
  # nsenter itself, not a function's subshell, so that $! is the daemon.
  nsenter -t "$(host_pid st)" -m -u -n avahi-daemon -f "$scratch/host-st/avahi.conf" --no-drop-root --no-chroot \
    --no-rlimits > "$started" 2>&1 &
  avahi=$!
  for _ in $(seq 100); do grep -qs "Server startup complete" "$started" && return 0; sleep 0.1; done
  return 1
}
browsed() {  # the station is found by a browser on the other host
  on_host cl timeout 10 avahi-browse -rpt _scpi-raw._tcp 2> /dev/null \
    | grep '^=' | grep -F 'Kx24UDCvt\032on\032st' | grep -q ';192.0.2.11;5025;'
}
announced=("Remote control announced on the network as 'Kx24UDCvt on st'")

# The station starts while its host has no Avahi daemon. JOURNAL_STREAM makes it write its lines
# with their priorities to standard error, as under systemd.
stop_avahi
nsenter -t "$(host_pid st)" -m -u -n env XDG_RUNTIME_DIR="$scratch/runtime" JOURNAL_STREAM=0:0 bash -c \
  "cd '$folder' && exec ./Kx24UDCvt --headless > console.txt 2> stderr.txt" &
program=$!
check "started without a daemon" wait_count "START UP COMPLETE" 1
check "one line: no daemon, announced once it starts" wait_count "no Avahi daemon runs; announced once it starts" 1
check "avahi starts after the station" start_avahi
began=$SECONDS
check "announced once the daemon runs" wait_count "${announced[0]}" 1
echo "announced $((SECONDS - began)) s after the daemon started"
check "a browser on the network finds it" browsed

# The daemon restarts under the running station.
stop_avahi
check "the loss is a warning" wait_count "the Avahi daemon went away" 1
check "the loss reaches the journal as a warning" grep -q "^<4>.*the Avahi daemon went away" "$folder/stderr.txt"
check "avahi starts again" start_avahi
began=$SECONDS
check "announced again after the restart" wait_count "${announced[0]}" 2
echo "announced again $((SECONDS - began)) s after the daemon restarted"
check "the return is logged" grep -qF "the Avahi daemon is back" "$log"
check "a browser finds it again" browsed

# Twice more, quickly, as an upgrade's stop and start do: still one loss line per loss.
for round in 3 4; do
  stop_avahi
  start_avahi
  check "announced after restart $round" wait_count "${announced[0]}" "$round"
done
check "one warning per loss" test "$(count_of "the Avahi daemon went away")" -le 3
check "a browser finds it at the end" browsed

kill -TERM "$program"
wait "$program"
check "clean end (exit $?)" test $? -eq 0
program=
check "withdrawn at the close" grep -qF "no longer announced as 'Kx24UDCvt on st'" "$log"
finish
