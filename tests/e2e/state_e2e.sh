#!/usr/bin/env bash
# The state kept at every change: a headless station with simulated cards takes settings from a
# PyVISA client, is killed with SIGKILL after its *OPC? answer and the keeper's second, and comes
# back with those settings; a burst of settings leaves the last one in the files; the orderly
# close still writes the files as it always has.
# Usage: state_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
scratch=$(mktemp -d)
program=
cleanup() {
  if [ -n "$program" ]; then
    kill -KILL "$program" 2> /dev/null
    wait "$program" 2> /dev/null
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY NOTIFY_SOCKET WATCHDOG_USEC WATCHDOG_PID
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if ! /usr/bin/python3 -c "import pyvisa, pyvisa_py" 2> /dev/null; then
  echo "SKIPPED: PyVISA with its pure-Python backend is not installed (python3-pyvisa, python3-pyvisa-py)"
  exit 0
fi

folder=$scratch/station
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 2
port=$(/usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
printf '[REMOTE]\r\nEnabled=YES\r\nAddress=127.0.0.1\r\nPort=%s\r\nVxi11=NO\r\nAnnounce=NO\r\n' "$port" \
  > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
state=$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last

log_file() { stat -c %i "$log" 2> /dev/null; }

start_station() {  # returns once this run's log (the last run's moved aside) says start-up is complete
  local before
  before=$(log_file)
  (cd "$folder" && exec ./Kx24UDCvt --headless > console.txt 2> stderr.txt) &
  program=$!
  local deadline=$((SECONDS + 40))
  until [ "$(log_file)" != "$before" ] && grep -aq "START UP COMPLETE" "$log" 2> /dev/null; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

kill_station() {  # as a power cut would: no close at all
  kill -KILL "$program"
  wait "$program" 2> /dev/null
  program=
}

client() {  # python statements, with query(text) and write(text) over the raw socket
  /usr/bin/python3 - "$port" "$1" << 'PY'
import sys
import pyvisa
port, script = int(sys.argv[1]), sys.argv[2]
instrument = pyvisa.ResourceManager("@py").open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
instrument.read_termination = instrument.write_termination = "\n"
instrument.timeout = 10000
query = lambda text: instrument.query(text).strip()
write = instrument.write
exec(script)
PY
}

check "first start" start_station
check "settings acknowledged by *OPC?" client '
write("CARD1:CHAN1:FREQ 4.321 MHz;LEV 3.3")
write("CARD2:CHAN1:MODE UP;FREQ 600 kHz")
assert query("*OPC?") == "1"'
# The keeper's promise: a setting acknowledged is in the files within a second.
sleep 1.5
check "the state file holds the setting before any close" grep -q "CarrierOutHz=4321000.000000000" "${state}0"
kill_station
check "the killed station left no close in its log" bash -c "! tail -n 1 '$log' | grep -aq 'PROGRAM END'"
check "restart after the kill" start_station
check "the settings survived the kill" client '
assert query("CARD1:CHAN1:FREQ?;LEV?") == "4321000;3.3", query("CARD1:CHAN1:FREQ?;LEV?")
assert query("CARD2:CHAN1:MODE?;FREQ?") == "UP;600000", query("CARD2:CHAN1:MODE?;FREQ?")'

# Fifty settings in a burst: the files end with the last.
check "a burst of 50 settings" client '
for n in range(50):
    write(f"CARD1:CHAN1:FREQ {1000 + n} kHz")
assert query("*OPC?") == "1"'
sleep 1.5
check "the last of the burst is in the state file" grep -q "CarrierOutHz=1049000.000000000" "${state}0"
kill_station
check "restart after the second kill" start_station
check "the burst's last setting survived" client 'assert query("CARD1:CHAN1:FREQ?") == "1049000"'

# The orderly close writes the files as before, after the keeper has stopped.
check "a setting before the close" client 'write("CARD1:CHAN1:LEV 1.7"); assert query("*OPC?") == "1"'
kill -TERM "$program"
wait "$program"
check "SIGTERM: clean end" test $? -eq 0
program=
check "the close ran in order" bash -c "tail -n 2 '$log' | grep -aqF 'PROGRAM END'"
check "the close wrote the last setting" grep -q "Scale=1.700000000" "${state}0"
check "the list names both cards' files" bash -c "grep -q 'NumCards=2' '$state' && grep -q 'SetupFileName=.*Kx24LastState.last1' '$state'"

finish
