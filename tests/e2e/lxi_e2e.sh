#!/usr/bin/env bash
# The program found and driven as LXI instruments are, by clients no one here wrote, over a private
# network: the program in one network namespace with its own rpcbind and avahi-daemon, the clients
# in another (PyVISA's VXI-11 INSTR resource, lxi-tools, avahi-browse), joined by a veth pair on
# 192.0.2.0/24. The program runs on a private Xvfb with openbox, so that a real operator box can be
# open while clients work. Root only; skipped elsewhere.
# Usage: lxi_e2e.sh BUILD_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
source "$here/netns_lib.sh"
build=$1
if ! why=$(netns_usable); then
  echo "SKIPPED: $why"
  exit 0
fi
for tool in lxi avahi-browse Xvfb openbox xdotool xprop; do
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c "import pyvisa, pyvisa_py" 2> /dev/null || { echo "SKIPPED: PyVISA is not installed"; exit 0; }

scratch=$(mktemp -d)
trap 'netns_teardown; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
netns_setup "$scratch" || { echo "FAILED: the private network could not be made"; exit 1; }
start_bus station && start_avahi station kx24-station && start_rpcbind station ||
  { echo "FAILED: the station's daemons did not start"; exit 1; }
start_bus client && start_avahi client kx24-client || { echo "FAILED: the client's daemons did not start"; exit 1; }

folder=$scratch/program
cmake --install "$build" --prefix "$folder" > /dev/null
write_simulation_file "$folder" 2
log=$folder/SYSTEM/ERLOGS/Kx24UDCvt.Log
mkdir -p -m 700 "$scratch/runtime"
# The display lives in the station's network namespace: X's abstract socket is per namespace.
on_side station bash -c 'exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$1/display"' _ "$scratch" > "$scratch/xvfb.log" 2>&1 &
netns_remember $!
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$scratch/display")
station() { on_side station env DISPLAY="$display" "$@"; }
station openbox --sm-disable > "$scratch/openbox.log" 2>&1 &
netns_remember $!
for _ in $(seq 50); do station xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window && break; sleep 0.1; done
unset QT_QPA_PLATFORM
station env XDG_RUNTIME_DIR="$scratch/runtime" \
  bash -c "cd '$folder' && echo \$\$ > '$scratch/program.pid' && exec ./Kx24UDCvt --remote=0.0.0.0:5025" > "$scratch/program.txt" 2>&1 &
program=$!  # ip netns exec waits for the program and passes its exit status on
for _ in $(seq 300); do grep -q "announced on the network as" "$log" 2> /dev/null && break; sleep 0.1; done
check "the program registers VXI-11 with rpcbind" grep -q "VXI-11 on 0.0.0.0, core port" "$log"
check "the program announces itself" grep -q "announced on the network as 'Kx24UDCvt on kx24-station'" "$log"
# The windowed program loaded the VXI-11 module, and with it the RPC library, when VXI-11 started.
check "VXI-11 serving: its module and RPC library are mapped" \
  bash -c "grep -q Kx24UDCvtVxi11.so /proc/\$(cat '$scratch/program.pid')/maps && grep -q libtirpc /proc/\$(cat '$scratch/program.pid')/maps"
check "rpcbind knows the core channel" bash -c "ip netns exec '$netns_tag-client' rpcinfo -p $station_ip | grep -qE '395183 +1 +tcp'"

client() { on_side client env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket "$@"; }
check "a PyVISA INSTR session: query, write, status byte, clear during a wait, lock" \
  client /usr/bin/python3 "$here/vxi11_session.py" "$station_ip" "$station_ip:5025"
# An operator box open on the station: queries answer, settings wait, a leaving or cleared
# client's settings never run.
main=$(station xdotool search --pid "$(cat "$scratch/program.pid")" --onlyvisible --name "Kx24UDCvt" | head -n1)
station xdotool windowactivate --sync "$main" 2> /dev/null
station xdotool mousemove --window "$main" 330 10 click 1  # About
for _ in $(seq 50); do station xdotool search --onlyvisible --name '^About$' > /dev/null 2>&1 && break; sleep 0.1; done
box_open() { station xdotool search --onlyvisible --name '^About$' > /dev/null 2>&1; }
check "the about box is open" box_open
client /usr/bin/python3 "$here/vxi11_dialog.py" "$station_ip" "$station_ip:5025" "$scratch/closed" > "$scratch/dialog.txt" 2>&1 &
session=$!
for _ in $(seq 300); do grep -q "WAITING" "$scratch/dialog.txt" && break; kill -0 "$session" 2> /dev/null || break; sleep 0.1; done
station xdotool key Return
for _ in $(seq 50); do station xdotool search --onlyvisible --name '^About$' > /dev/null 2>&1 || break; sleep 0.1; done
touch "$scratch/closed"
wait "$session"
check "with a box open: queries answer, settings wait, a leaving or cleared client's never run" grep -q "dialog session passed" "$scratch/dialog.txt" || cat "$scratch/dialog.txt"

answer=$(client lxi scpi -a "$station_ip" "*IDN?" 2>&1)
check "lxi scpi over VXI-11 answers *IDN? (got '$answer')" test "$answer" = "KX-24,Kx24UDCvt,0,2.12"
found=$(client timeout 20 lxi discover -t 3 2>&1)
check "lxi discover (VXI-11 broadcast) finds the program" grep -q "Found \"KX-24,Kx24UDCvt,0,2.12\" on address $station_ip" <<< "$found"
echo "$found" > "$scratch/discover.txt"
found=$(client timeout 20 lxi discover -m -t 3 2>&1)
check "lxi discover -m (mDNS) finds the program" grep -q "Kx24UDCvt on kx24-station" <<< "$found"
echo "$found" > "$scratch/discover-m.txt"
browsed=$(client timeout 20 avahi-browse -rpt _scpi-raw._tcp 2>&1)
echo "$browsed" > "$scratch/browse.txt"
check "avahi-browse shows the raw socket with the LXI TXT records" \
  bash -c 'grep "^=" <<< "$1" | grep -F "Kx24UDCvt\032on\032kx24-station" | grep "192.0.2.1;5025;" | grep "\"txtvers=1\"" | grep "\"Manufacturer=KX-24\"" | grep "\"Model=Kx24UDCvt\"" | grep "\"SerialNumber=0\"" | grep -q "\"FirmwareVersion=2.12\""' _ "$browsed"
browsed=$(client timeout 20 avahi-browse -rpt _vxi-11._tcp 2>&1)
check "avahi-browse shows VXI-11 on the portmapper's port" bash -c 'grep "^=" <<< "$1" | grep -q "192.0.2.1;111;"' _ "$browsed"
browsed=$(client timeout 20 avahi-browse -rpt _lxi._tcp 2>&1)
echo "$browsed" > "$scratch/browse-lxi.txt"
# txtvers comes first among an LXI service's records.
check "avahi-browse shows the web interface as _lxi._tcp, txtvers first" \
  bash -c 'grep "^=" <<< "$1" | grep -F "Kx24UDCvt\032on\032kx24-station" | grep "192.0.2.1;80;" | grep -q ";\"txtvers=1\" \"Manufacturer=KX-24\" \"Model=Kx24UDCvt\" \"SerialNumber=0\" \"FirmwareVersion=2.12\"$"' _ "$browsed"
browsed=$(client timeout 20 avahi-browse -rpt _http._tcp 2>&1)
check "avahi-browse shows the welcome page as _http._tcp with its path" \
  bash -c 'grep "^=" <<< "$1" | grep "192.0.2.1;80;" | grep -q ";\"txtvers=1\" \"path=/\"$"' _ "$browsed"
identification=$(client curl -s --max-time 10 http://$station_ip/lxi/identification)
check "the identification over the network names the station's address" \
  grep -q "<IPAddress>$station_ip</IPAddress>" <<< "$identification"
check "... and its VXI-11 address string" grep -q "<InstrumentAddressString>TCPIP::$station_ip::INSTR<" <<< "$identification"

# A peer that vanishes without a word (its link goes down: no FIN, no reset) frees its slots:
# keepalive finds it gone within a minute.
client /usr/bin/python3 -c '
import socket, sys, time, pyvisa
raw = socket.create_connection((sys.argv[1], 5025))
link = pyvisa.ResourceManager("@py").open_resource("TCPIP0::%s::INSTR" % sys.argv[1])
print("HOLDING", flush=True)
time.sleep(300)' "$station_ip" > "$scratch/holder.txt" 2>&1 &
for _ in $(seq 100); do grep -q HOLDING "$scratch/holder.txt" 2> /dev/null && break; sleep 0.1; done
held=$(grep -c "Remote client 192.0.2.2:[0-9]* connected\|opened VXI-11 link" "$log")
ip -n "$netns_tag-client" link set "$netns_tag-c" down
vanished() { [ "$(grep -c "Remote client 192.0.2.2:[0-9]* left\|(VXI-11) left" "$log")" -ge "$1" ]; }
before=$(grep -c "Remote client 192.0.2.2:[0-9]* left\|(VXI-11) left" "$log")
for _ in $(seq 75); do vanished $((before + 2)) && break; sleep 1; done
check "a vanished peer's raw connection and VXI-11 link are freed within a minute" vanished $((before + 2))
ip -n "$netns_tag-client" link set "$netns_tag-c" up
[ "$held" -gt 0 ] || echo "(the holder did not connect)"

# A second station on the same host (a user's beside the system's) leaves the first's VXI-11
# registration alone, even when it closes.
registered() { ip netns exec "$netns_tag-client" rpcinfo -p $station_ip | awk '$1 == 395183 && $3 == "tcp" {print $4}'; }
first_port=$(registered)
second=$scratch/second
cmake --install "$build" --prefix "$second" > /dev/null
write_simulation_file "$second" 1
mkdir -p -m 700 "$scratch/runtime-second"
on_side station env XDG_RUNTIME_DIR="$scratch/runtime-second" \
  bash -c "cd '$second' && echo \$\$ > '$scratch/second.pid' && exec ./Kx24UDCvt --headless --remote=0.0.0.0:5026" \
  > "$scratch/second.txt" 2>&1 &
second_pid=$!
second_log=$second/SYSTEM/ERLOGS/Kx24UDCvt.Log
for _ in $(seq 300); do grep -q "VXI-11 off" "$second_log" 2> /dev/null && break; sleep 0.1; done
check "a second station: VXI-11 off, the first holds the registration" \
  grep -q "VXI-11 off, another program of this host has VXI-11 registered (core port $first_port)" "$second_log"
check "the first station's registration stands" test "$(registered)" = "$first_port"
kill -TERM "$(cat "$scratch/second.pid")" 2> /dev/null
wait "$second_pid"
check "... and stands once the second has closed" test "$(registered)" = "$first_port"

kill -TERM "$(cat "$scratch/program.pid")" 2> /dev/null
wait "$program"
ended=$?
check "clean end (exit $ended)" test "$ended" -eq 0
check "VXI-11 withdrawn from rpcbind at the close" bash -c "! ip netns exec '$netns_tag-client' rpcinfo -p $station_ip | grep -qE '395183 +1 +tcp'"
browsed=$(client timeout 10 avahi-browse -pt _scpi-raw._tcp 2>&1)
check "the announcement is withdrawn at the close" bash -c '! grep -qF "Kx24UDCvt\032on\032kx24-station" <<< "$1"' _ "$browsed"
browsed=$(client timeout 10 avahi-browse -pt _lxi._tcp 2>&1)
check "the LXI service is withdrawn at the close" bash -c '! grep -qF "Kx24UDCvt\032on\032kx24-station" <<< "$1"' _ "$browsed"
check "the log tells both" bash -c "grep -q 'VXI-11 stopped' '$log' && grep -q 'no longer announced' '$log'"

# On the client's side there is no portmapper and, for this program, no reachable Avahi daemon:
# one line each, and the raw socket still serves.
other=$scratch/other
cmake --install "$build" --prefix "$other" > /dev/null
write_simulation_file "$other" 1
on_side client env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
  bash -c "cd '$other' && echo \$\$ > '$scratch/other.pid' && exec ./Kx24UDCvt --remote=0.0.0.0:5025" > "$scratch/other.txt" 2>&1 &
lone=$!
other_log=$other/SYSTEM/ERLOGS/Kx24UDCvt.Log
for _ in $(seq 300); do grep -q "not announced" "$other_log" 2> /dev/null && break; sleep 0.1; done
check "no portmapper: one line, VXI-11 off" bash -c "[ \$(grep -c 'VXI-11 off, no portmapper answers' '$other_log') -eq 1 ]"
check "no Avahi daemon: one line" bash -c "[ \$(grep -c 'not announced on the network' '$other_log') -eq 1 ]"
answer=$(on_side station lxi scpi -a "$client_ip" -p 5025 -r "*IDN?" 2>&1)
check "the raw socket still serves (got '$answer')" test "$answer" = "KX-24,Kx24UDCvt,0,2.12"
kill -TERM "$(cat "$scratch/other.pid")" 2> /dev/null
wait "$lone"
check "clean end without the daemons" test $? -eq 0
finish
