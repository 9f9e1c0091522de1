#!/usr/bin/env bash
# Remote control of the installed program by clients no one here wrote: PyVISA with its
# pure-Python backend (Debian's python3) runs a station session, lxi-tools sends a query.
# Usage: remote_e2e.sh BUILD_FOLDER
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
build=$1
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=offscreen
if ! /usr/bin/python3 -c "import pyvisa, pyvisa_py" 2> /dev/null || ! command -v lxi > /dev/null; then
  echo "SKIPPED: python3-pyvisa, python3-pyvisa-py or lxi-tools is not installed"
  exit 0
fi
scratch=$(mktemp -d)
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
trap 'pkill -KILL -f "$scratch/" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 2
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
port=$(/usr/bin/python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")

(cd "$folder" && exec ./Kx24UDCvt "--remote=127.0.0.1:$port" > console.txt 2>&1) &
program=$!
deadline=$((SECONDS + 30))
until grep -qF "Remote control listening on 127.0.0.1:$port" "$log" 2>/dev/null; do
  [ $SECONDS -lt "$deadline" ] || break
  sleep 0.1
done
check "the program listens where it was told" grep -qF "Remote control listening on 127.0.0.1:$port" "$log"
check "the settings file holds what is in force" bash -c "grep -q 'Enabled=YES' '$folder/SYSTEM/OPTIONS/Kx24Remote.opt' && grep -q 'Port=$port' '$folder/SYSTEM/OPTIONS/Kx24Remote.opt'"
check "a PyVISA session" /usr/bin/python3 "$here/remote_session.py" "$port"
check "lxi scpi in raw TCP mode" bash -c "[ \"\$(lxi scpi -a 127.0.0.1 -p $port -r '*IDN?')\" = 'KX-24,Kx24UDCvt,0,2.12' ]"
# Setting lines are limited per client address (a burst of 5, then one a second): the second
# session's are counted, not written, and the count is logged at the close.
check "each setting is logged with the client and the card" grep -qE "^000002 .*Remote 127.0.0.1:[0-9]+: CARD2:CHAN1:MODE UP" "$log"
kill -TERM "$program"
wait "$program"
check "clean end" test $? -eq 0
state=$folder/SYSTEM/HARDWARECONFIGURATION/Kx24LastState.last
check "the last state holds what the client set (card 1)" grep -q "CarrierOutHz=4800000.000000000" "${state}0"
check "the last state holds what the client set (card 2)" bash -c "grep -q 'CarrierOutHz=1234000.000000000' '${state}1' && grep -q 'Scale=3.400000000' '${state}1'"
check "the setup file was saved in the setup folder" test -f "$folder/USER/SETUPFILES/STATION_A.KX24"
check "the connections were logged" bash -c "grep -q 'Remote client 127.0.0.1:[0-9]* connected' '$log' && grep -q 'Remote control stopped' '$log'"
check "the settings left out were counted" grep -qE "Remote 127.0.0.1:[0-9]+: [0-9]+ setting lines not written" "$log"

finish
