#!/usr/bin/env bash
# A hostile client on the lab network against a headless station with the defaults and systemd's
# default open-files limit (1024): the station in one network namespace with its own rpcbind,
# the client in another with five addresses of its own, joined by a veth pair on 192.0.2.0/24.
# hostile_client.py runs one row per abuse; each must hold. Root only; skipped elsewhere.
# Usage: hostile_e2e.sh BUILD_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
source "$here/netns_lib.sh"
build=$1
if ! why=$(netns_usable); then
  echo "SKIPPED: $why"
  exit 0
fi

scratch=$(mktemp -d)
trap 'netns_teardown; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
netns_setup "$scratch" || { echo "FAILED: the private network could not be made"; exit 1; }
start_rpcbind station || { echo "FAILED: rpcbind did not start"; exit 1; }
addresses=("$client_ip")
for last in 3 4 5 6 7; do
  ip -n "$netns_tag-client" addr add "192.0.2.$last/24" dev "$netns_tag-c"
  addresses+=("192.0.2.$last")
done

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 2
mkdir -p "$folder/SYSTEM/OPTIONS" && printf '[REMOTE]\r\nAnnounce=NO\r\n' > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
mkdir -p -m 700 "$scratch/runtime"
on_side station env XDG_RUNTIME_DIR="$scratch/runtime" \
  bash -c "ulimit -n 1024 && cd '$folder' && echo \$\$ > '$scratch/program.pid' && exec ./Kx24UDCvt --headless --remote=0.0.0.0:5025" > "$scratch/program.txt" 2>&1 &
program=$!
for _ in $(seq 300); do grep -q "VXI-11 on 0.0.0.0, core port" "$log" 2> /dev/null && break; sleep 0.1; done
core=$(grep -o "VXI-11 on 0.0.0.0, core port [0-9]*" "$log" | grep -o "[0-9]*$")
check "the station serves VXI-11" test -n "$core"

# The client holds more than a thousand sockets at once.
on_side client bash -c 'ulimit -n 8192 && exec /usr/bin/python3 "$@"' _ "$here/hostile_client.py" "$station_ip" 5025 \
  "${core:-0}" "$(cat "$scratch/program.pid")" "$folder" "${addresses[@]}" > "$scratch/rows.txt" 2>&1
cat "$scratch/rows.txt"
while read -r line; do
  check "${line#ROW }" test "${line##*: }" = ok
done < <(grep "^ROW " "$scratch/rows.txt")
check "every row ran" test "$(grep -c '^ROW ' "$scratch/rows.txt")" -eq 9
check "the station still answers" bash -c "ip netns exec '$netns_tag-client' lxi scpi -a $station_ip -p 5025 -r '*IDN?' | grep -q KX-24"

kill -TERM "$(cat "$scratch/program.pid")" 2> /dev/null
wait "$program"
ended=$?
check "clean end (exit $ended)" test "$ended" -eq 0
finish
