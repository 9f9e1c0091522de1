#!/usr/bin/env bash
# The installed program as an unattended station: without a display it says so and leaves with its
# own code; with --headless it picks the offscreen platform itself, answers its boxes, serves remote
# control, and speaks systemd's notify protocol to a manager's socket that this script listens on.
# The card that fails to open sits on a fixture PCI tree (root, private mount namespace).
# Usage: station_e2e.sh BUILD_FOLDER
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
  [ -n "${server:-}" ] && kill "$server" 2> /dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET WATCHDOG_USEC WATCHDOG_PID JOURNAL_STREAM
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Without a display and without --headless: one line, the documented code, and not Qt's abort.
folder=$scratch/nodisplay
cmake --install "$build" --prefix "$folder" > /dev/null
(cd "$folder" && exec ./Kx24UDCvt > out.txt 2> err.txt)
check "no display: exit code 5" test $? -eq 5
check "no display: one line that names --headless" \
  bash -c "[ \$(wc -l < '$folder/err.txt') -eq 1 ] && grep -q -- '--headless' '$folder/err.txt'"
(cd "$folder" && DISPLAY=:97531 exec ./Kx24UDCvt > out.txt 2> err2.txt)
check "display that cannot be opened: exit code 5" test $? -eq 5
check "display that cannot be opened: one line, no abort text" \
  bash -c "[ \$(wc -l < '$folder/err2.txt') -eq 1 ] && grep -q ':97531' '$folder/err2.txt' && ! grep -qi 'reinstalling' '$folder/err2.txt'"
check "no display: no log was started" test ! -s "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log"

if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2> /dev/null; then
  echo "SKIPPED: the headless station over a fixture bus needs root here (unshare -m)"
  finish
  exit $?
fi
source "$here/fixture_bus_lib.sh"

# Two cards; the first opens without communication, so start-up shows its error box.
tree=$(make_tree station 3 4)
folder=$(install_folder station "[Card0]"$'\r\n'"OpenFails=YES"$'\r\n')
port=$(/usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
notices=$scratch/notices.txt
touch "$notices"
/usr/bin/python3 "$here/notify_listener.py" "$scratch/notify" "$notices" 120 &
children+=($!)
for _ in $(seq 50); do [ -S "$scratch/notify" ] && break; sleep 0.1; done
# A display exists, but the station must not use it.
start_display "$scratch"
# The watchdog asks for a ping every half second (half of WATCHDOG_USEC).
NOTIFY_SOCKET=$scratch/notify WATCHDOG_USEC=1000000 unshare -m --propagation private bash -c \
  "mount --bind '$tree' /sys/bus/pci && cd '$folder' && exec ./Kx24UDCvt --headless --remote=127.0.0.1:$port > console.txt 2> stderr.txt" &
program=$!
children+=("$program")

ready_seen() { grep -q " $program READY=1" "$notices"; }
wait_until() {  # seconds, command
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
check "headless: READY=1 from the program itself" wait_until 40 ready_seen
# Read at once: READY must not come before start-up (and remote control) are complete.
check "READY comes after start-up has completed" bash -c "grep -q 'START UP COMPLETE' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "READY comes after remote control listens" bash -c "grep -q 'Remote control listening on 127.0.0.1:$port' '$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log'"
check "STATUS names the card count and where it listens" \
  grep -q "READY=1|STATUS=2 cards, remote control on 127.0.0.1:$port" "$notices"
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
# No widget toolkit, no window system, no fonts: the station runs on the core alone.
for library in libQt6Widgets libQt6Gui libX11 libxcb libfontconfig Kx24UDCvtWindows; do
  check "headless: $library not mapped" bash -c "! grep -q '$library' /proc/$program/maps"
done
check "headless: VXI-11 started, so its RPC library is mapped" grep -q "libtirpc" "/proc/$program/maps"
check "the box's own log line is there as before" grep -aqE "^000001  .*  No Comm with the Card DCM for card 1"$'\r'"\$" "$log"
check "the box and its automatic answer are logged" \
  grep -aqF "HEADLESS BOX [ERROR] No Comm with the Card DCM for card 1  -> ANSWERED OK" "$log"
check "no window on the display" bash -c "! xdotool search --name 'Kx24|Loading|Group' > /dev/null 2>&1"
check "the journal's lines: an error with <3>" grep -qE "^<3>000001 .*No Comm with the Card DCM for card 1\$" "$folder/stderr.txt"
check "the journal's lines: the rest with <6>" grep -qE "^<6>000000 .*START UP COMPLETE" "$folder/stderr.txt"
check "remote settings are served" /usr/bin/python3 - "$port" << 'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
f = s.makefile("rw", newline="\n")
def query(line):
    f.write(line + "\n"); f.flush()
    return f.readline().strip()
f.write("CARD2:CHAN1:FREQ 5.2 MHz\n"); f.flush()
assert query("*IDN?").startswith("KX-24,Kx24UDCvt,"), "identity"
assert float(query("CARD2:CHAN1:FREQ?")) == 5.2e6, "frequency read back"
assert query("SYST:ERR?").startswith("0,"), "no error"
PY

# Liveness: pings while idle, none while the user-interface thread is held, then again.
pings() { grep -c " $program WATCHDOG=1" "$notices"; }
before=$(pings)
sleep 3
idle=$(($(pings) - before))
check "watchdog pings every half second while idle ($idle in 3 s)" test "$idle" -ge 4 -a "$idle" -le 8
kill -STOP "$program"
sleep 0.3
held=$(pings)
sleep 3
check "no ping while the program is held" test "$(pings)" -eq "$held"
kill -CONT "$program"
sleep 1.5
check "pings again once it runs" test "$(pings)" -gt "$held"

# Alive through an image load: the emulator makes the second card's next load take 6 s. Queries
# are answered and the watchdog is pinged meanwhile; a setting waits for the load's end.
printf '[Card1]\r\nLoadDelayMs=6000\r\n' >> "$folder/rtQ90024P2.ini"
sleep 0.5
before=$(pings)
check "during a load: queries answered, a setting waits, pings go on" /usr/bin/python3 - "$port" << 'PY'
import socket, sys, time
def client():
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
    return s.makefile("rw", newline="\n")
def query(f, line):
    f.write(line + "\n"); f.flush()
    return f.readline().strip()
# One client starts the load; its own later lines keep their order behind it, so another asks.
loader, other = client(), client()
loader.write("CARD2:FPGA:REL\n"); loader.flush()
deadline = time.monotonic() + 5
while int(query(other, "STAT:OPER:COND?")) & 512 == 0:
    assert time.monotonic() < deadline, "the load never began"
    time.sleep(0.05)
started = time.monotonic()
assert query(other, "*IDN?").startswith("KX-24,Kx24UDCvt,"), "identity during the load"
assert time.monotonic() - started < 1, "the query waited for the load"
other.write("CARD2:CHAN1:LEV 1.5\n"); other.flush()
answer = query(other, "CARD2:CHAN1:LEV?")
assert time.monotonic() - started > 4, "the setting did not wait for the load"
assert float(answer) == 1.5, answer
assert int(query(loader, "STAT:OPER:COND?")) & 512 == 0, "the load is over"
assert query(loader, "SYST:ERR?").startswith("0,"), "the reload reported no error"
PY
check "pings went on through the load ($(($(pings) - before)) in about 6 s)" test $(($(pings) - before)) -ge 8

# A stray hang-up (a closed terminal, a reload by habit) leaves an unattended station running.
kill -HUP "$program"
sleep 1
check "SIGHUP: the station runs on" kill -0 "$program"
check "SIGHUP: one line says why it was ignored" grep -aq "Hang-up signal ignored" "$log"

kill -TERM "$program"
wait "$program"
check "SIGTERM: clean end" test $? -eq 0
check "STOPPING=1 at the close" grep -q " $program STOPPING=1" "$notices"
check "the close ran in order" bash -c "tail -n 2 '$log' | grep -qF 'PROGRAM END'"
check "the last state holds what the client set" \
  grep -q "CarrierOutHz=5200000.000000000" "$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last1"

finish
