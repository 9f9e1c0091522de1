#!/usr/bin/env bash
# *IDN? round trips over VXI-11 against the raw socket, and the raw socket against a bare
# QTcpServer, measured side by side in one run by lxi benchmark over a private network (root): the
# program and rpcbind in one network namespace, the client in another, joined by a veth pair.
# Usage: lxi_bench.sh BUILD_FOLDER [REQUESTS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib.sh"
source "$here/../tests/e2e/netns_lib.sh"
build=$1
requests=${2:-3000}
if ! why=$(netns_usable); then
  echo "LXI benchmark skipped: $why"
  exit 0
fi
command -v lxi > /dev/null || { echo "LXI benchmark skipped: lxi-tools is not installed"; exit 0; }
scratch=$(mktemp -d)
trap 'netns_teardown; rm -rf "$scratch"' EXIT
netns_setup "$scratch" && start_rpcbind station || { echo "LXI benchmark: the private network did not start"; exit 1; }

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 1
mkdir -p -m 700 "$scratch/runtime"
on_side station env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" \
  bash -c "cd '$folder' && exec ./Kx24UDCvt --remote=0.0.0.0:5025" > /dev/null 2>&1 &
netns_remember $!
for _ in $(seq 300); do grep -q "VXI-11 on" "$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log" 2> /dev/null && break; sleep 0.1; done
on_side station "$build/bench/bare_scpi_server" 5026 > /dev/null 2>&1 &
netns_remember $!
sleep 0.5

# side, lxi benchmark options: round trips per second
rate() {
  local side=$1
  shift
  on_side "$side" lxi benchmark "$@" -c "$requests" 2> /dev/null | grep -o 'Result: [0-9.]*' | awk '{print $2}'
}
# Interleaved twice, so that a change of the machine's load touches every side alike. The bare
# server listens on loopback only: that comparison runs on the station's loopback.
vxi=0 raw=0 vxi_lo=0 raw_lo=0 bare_lo=0
for _ in 1 2; do
  vxi=$(echo "$vxi + $(rate client -a "$station_ip")" | bc)
  raw=$(echo "$raw + $(rate client -r -a "$station_ip" -p 5025)" | bc)
  vxi_lo=$(echo "$vxi_lo + $(rate station -a 127.0.0.1)" | bc)
  raw_lo=$(echo "$raw_lo + $(rate station -r -a 127.0.0.1 -p 5025)" | bc)
  bare_lo=$(echo "$bare_lo + $(rate station -r -a 127.0.0.1 -p 5026)" | bc)
done
half() { echo "scale=1; $1 / 2" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }
echo "*IDN? round trips per second (lxi benchmark, 2 x $requests requests each, interleaved):"
echo "  over a veth pair: VXI-11 $(half "$vxi"), raw socket $(half "$raw"); VXI-11 / raw $(ratio "$vxi" "$raw") (goal at least 0.5)"
echo "  over loopback: VXI-11 $(half "$vxi_lo"), raw socket $(half "$raw_lo"), bare QTcpServer $(half "$bare_lo");" \
  "VXI-11 / raw $(ratio "$vxi_lo" "$raw_lo"), raw / bare $(ratio "$raw_lo" "$bare_lo")"
