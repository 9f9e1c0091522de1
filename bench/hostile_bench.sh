#!/usr/bin/env bash
# Remote control under a hostile client, over a private network (root): *IDN? round trips over
# both transports (lxi benchmark), then a flood of link cycles (create_link, a setting,
# destroy_link) against the log's growth and the station's memory. Not a test: figures to read.
# Usage: hostile_bench.sh BUILD_FOLDER [CYCLES] [REQUESTS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib.sh"
source "$here/../tests/e2e/netns_lib.sh"
build=$1
cycles=${2:-20000}
requests=${3:-3000}
if ! why=$(netns_usable); then
  echo "Hostile-client benchmark skipped: $why"
  exit 0
fi
command -v lxi > /dev/null || { echo "Hostile-client benchmark skipped: lxi-tools is not installed"; exit 0; }
scratch=$(mktemp -d)
trap 'netns_teardown; rm -rf "$scratch"' EXIT
netns_setup "$scratch" && start_rpcbind station || { echo "Hostile-client benchmark: the network did not start"; exit 1; }

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 1
mkdir -p "$folder/SYSTEM/OPTIONS" && printf '[REMOTE]\r\nAnnounce=NO\r\n' > "$folder/SYSTEM/OPTIONS/Kx24Remote.opt"
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
mkdir -p -m 700 "$scratch/runtime"
on_side station env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" \
  bash -c "cd '$folder' && echo \$\$ > '$scratch/pid' && exec ./Kx24UDCvt --remote=0.0.0.0:5025" > /dev/null 2>&1 &
netns_remember $!
for _ in $(seq 300); do grep -q "VXI-11 on" "$log" 2> /dev/null && break; sleep 0.1; done
core=$(grep -o "core port [0-9]*" "$log" | grep -o "[0-9]*$")
pid=$(cat "$scratch/pid")
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
logs() { cat "$log"* 2> /dev/null | wc -c; }  # the log and any file kept beside it

rate() {  # lxi benchmark options: round trips per second
  on_side client lxi benchmark "$@" -c "$requests" 2> /dev/null | grep -o 'Result: [0-9.]*' | awk '{print $2}'
}
vxi=$(rate -a "$station_ip")
raw=$(rate -r -a "$station_ip" -p 5025)
echo "*IDN? round trips per second ($requests requests each, over a veth pair): VXI-11 $vxi, raw socket $raw"

rss_before=$(rss)
log_before=$(logs)
per_second=$(on_side client /usr/bin/python3 "$here/link_flood.py" "$station_ip" "$core" "$cycles")
sleep 1
echo "$cycles link cycles ($per_second a second): the log grew by $(( $(logs) - log_before )) bytes (goal under 256 KiB)," \
  "RSS $rss_before KiB before, $(rss) KiB after (goal flat)"
rss_mid=$(rss)
on_side client /usr/bin/python3 "$here/link_flood.py" "$station_ip" "$core" "$cycles" > /dev/null
echo "  a second flood of $cycles: RSS $(rss) KiB after (against $rss_mid after the first)"
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
echo "  the log's account of both floods, at the close:"
grep -a "192.0.2.2" "$log" | grep -a "not written" | sed 's/^/    /'
echo "  lines of the client's address in all: $(grep -ac "192.0.2.2" "$log")"
