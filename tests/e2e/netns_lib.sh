# Private networks for the end-to-end scripts: two network namespaces, "station" (the program) and
# "client", joined by a veth pair with addresses from the documentation range 192.0.2.0/24 that
# exist only inside them, so that no packet leaves the machine. Each side has its own /run (a
# scratch folder bound over it), so that its daemons (dbus-daemon, avahi-daemon, rpcbind) never
# meet another run's. Root only: callers check netns_usable first.
#
#   netns_setup SCRATCH        makes both sides; sets station_ip, client_ip
#   on_side station|client CMD runs CMD inside that side (its network, its /run, its host name)
#   start_bus SIDE             a dbus-daemon for the side's avahi-daemon and its clients
#   start_avahi SIDE NAME      avahi-daemon with the mDNS host name NAME
#   start_rpcbind SIDE         the portmapper
#   netns_teardown             ends what was started and deletes the namespaces

source "$(dirname "${BASH_SOURCE[0]}")/daemon_conf_lib.sh"

netns_usable() {  # why not, on stdout, when the namespaces cannot be made here
  if [ "$(id -u)" -ne 0 ]; then echo "needs root (network namespaces)"; return 1; fi
  for tool in ip unshare dbus-daemon avahi-daemon rpcbind; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; return 1; }
  done
  return 0
}

netns_setup() {
  netns_scratch=$1
  netns_tag=kx$$
  station_ip=192.0.2.1
  client_ip=192.0.2.2
  netns_pids=()
  ip netns add "$netns_tag-station" && ip netns add "$netns_tag-client" || return 1
  ip link add "$netns_tag-s" netns "$netns_tag-station" type veth peer name "$netns_tag-c" netns "$netns_tag-client" || return 1
  ip -n "$netns_tag-station" addr add "$station_ip/24" broadcast 192.0.2.255 dev "$netns_tag-s"
  ip -n "$netns_tag-client" addr add "$client_ip/24" broadcast 192.0.2.255 dev "$netns_tag-c"
  for side in station client; do
    ip -n "$netns_tag-$side" link set lo up
    ip -n "$netns_tag-$side" link set "$netns_tag-${side:0:1}" up multicast on
    mkdir -p "$netns_scratch/$side-run/dbus" "$netns_scratch/$side-run/avahi-daemon" "$netns_scratch/$side-run/rpcbind"
  done
}

on_side() {  # side, command...: the command runs in the side's network with the side's /run
  local side=$1
  shift
  ip netns exec "$netns_tag-$side" unshare --mount --uts --propagation private -- \
    bash -c 'mount --bind "$1" /run && hostname "$2" && shift 2 && exec "$@"' side "$netns_scratch/$side-run" "kx24-$side" "$@"
}

netns_remember() { netns_pids+=("$1"); }

start_bus() {
  local side=$1
  write_bus_config "$netns_scratch/$side-bus.conf"
  on_side "$side" dbus-daemon --nofork --nopidfile --config-file="$netns_scratch/$side-bus.conf" > "$netns_scratch/$side-bus.log" 2>&1 &
  netns_remember $!
  for _ in $(seq 50); do [ -S "$netns_scratch/$side-run/dbus/system_bus_socket" ] && return 0; sleep 0.1; done
  return 1
}

start_avahi() {
  local side=$1
  write_avahi_config "$netns_scratch/$side-avahi.conf" "$2" "$netns_tag-${side:0:1}"
  on_side "$side" avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$netns_scratch/$side-avahi.conf" > "$netns_scratch/$side-avahi.log" 2>&1 &
  netns_remember $!
  for _ in $(seq 100); do grep -q "Server startup complete" "$netns_scratch/$side-avahi.log" 2> /dev/null && return 0; sleep 0.1; done
  return 1
}

start_rpcbind() {
  on_side "$1" rpcbind -f -w > "$netns_scratch/$1-rpcbind.log" 2>&1 &
  netns_remember $!
  for _ in $(seq 50); do [ -S "$netns_scratch/$1-run/rpcbind.sock" ] && return 0; sleep 0.1; done
  return 1
}

netns_teardown() {
  local pid
  for pid in "${netns_pids[@]}"; do kill -TERM "$pid" 2> /dev/null; done
  for pid in "${netns_pids[@]}"; do wait "$pid" 2> /dev/null; done
  # Anything still inside the namespaces (the program, a client) goes with them.
  for side in station client; do
    for pid in $(ip netns pids "$netns_tag-$side" 2> /dev/null); do kill -KILL "$pid" 2> /dev/null; done
    ip netns delete "$netns_tag-$side" 2> /dev/null
  done
  return 0
}
