#!/usr/bin/env bash
# Remote control that cannot listen says so and recovers: two headless stations, each in its own
# program folder, are given one loopback port. The second cannot listen: its log says why once,
# its status to the service manager names the address, port and reason, and it tries again every
# 10 s without a line per try. Once the first stops, the second takes the port over, logs the
# recovery, tells the service manager, and answers a client.
# Usage: listen_retry_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET WATCHDOG_USEC WATCHDOG_PID JOURNAL_STREAM
port=$(/usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")

notices=$scratch/notices.txt
touch "$notices"
/usr/bin/python3 "$here/notify_listener.py" "$scratch/notify" "$notices" 200 &
children+=($!)
for _ in $(seq 50); do [ -S "$scratch/notify" ] && break; sleep 0.1; done

declare -A pid
start_station() {  # name: a headless station of its own folder and runtime folder on the port
  local folder=$scratch/$1
  cmake --install "$build" --prefix "$folder" > /dev/null
  write_simulation_file "$folder" 1
  printf '[REMOTE]\r\nEnabled=YES\r\nAddress=127.0.0.1\r\nPort=%s\r\nVxi11=NO\r\nAnnounce=NO\r\n' "$port" \
    > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
  mkdir -p -m 700 "$scratch/runtime-$1"
  (cd "$folder" && NOTIFY_SOCKET=$scratch/notify XDG_RUNTIME_DIR=$scratch/runtime-$1 exec ./Kx24UDCvt --headless \
    > console.txt 2> stderr.txt) &
  pid[$1]=$!
  children+=("${pid[$1]}")
}
log_of() { cat "$scratch/$1/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null; }
count_in() { log_of "$1" | grep -acF -- "$2"; }
wait_for() {  # seconds, command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
ready() { grep -q " ${pid[$1]} READY=1" "$notices"; }
says() { log_of "$1" | grep -aqF -- "$2"; }

start_station first
check "the first station is ready" wait_for 40 ready first
check "the first listens" says first "Remote control listening on 127.0.0.1:$port"
start_station second
check "the second station is ready all the same" wait_for 40 ready second
check "the second says once why it cannot listen" \
  test "$(count_in second "Remote control cannot listen on 127.0.0.1:$port: Address already in use")" -eq 1
check "its status names the address, the port and the reason" \
  grep -qF "${pid[second]} READY=1|STATUS=1 card, remote control cannot listen on 127.0.0.1:$port (Address already in use), trying again every 10 s" "$notices"
# Two tries again go by: neither adds a line.
sleep 21
check "the tries again add no line" \
  test "$(count_in second "cannot listen")" -eq 1

kill -TERM "${pid[first]}"
wait "${pid[first]}"
check "the first ends cleanly" test $? -eq 0
stopped=$SECONDS
check "the second takes the port over" wait_for 30 says second "Remote control listening on 127.0.0.1:$port"
echo "the second listened $((SECONDS - stopped)) s after the first stopped"
check "the recovery is logged once" test "$(count_in second "Remote control recovered after ")" -eq 1
check "it counts the tries that failed" bash -c "grep -aqE 'Remote control recovered after [3-9] failed tries to listen' '$scratch/second/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "the service manager hears of it" \
  grep -qF "${pid[second]} STATUS=1 card, remote control on 127.0.0.1:$port" "$notices"
answer=$(/usr/bin/python3 - "$port" << 'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.sendall(b"*IDN?\n")
print(s.makefile().readline().strip())
PY
)
check "the second answers on the port (got '$answer')" test "$answer" = "KX-24,Kx24UDCvt,0,2.12"

kill -TERM "${pid[second]}"
wait "${pid[second]}"
check "the second ends cleanly" test $? -eq 0
finish
