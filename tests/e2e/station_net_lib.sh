# Private networks of stations for the end-to-end scripts and benchmarks (root only): network
# namespaces joined by a bridge in a hub namespace, with addresses from 192.0.2.0/24 that exist
# only inside them. Each host is a holder process in its own network, mount and UTS namespaces,
# with a tmpfs on /run (so that its daemons' runtime files stay its own), a host name, a D-Bus
# system bus and an Avahi daemon. Programs run inside a host with
# `nsenter -t "$(host_pid NAME)" -m -u -n COMMAND` (started with &, $! is the command's pid).
# Needs $scratch. Call `net_cleanup` on exit.

source "$(dirname "${BASH_SOURCE[0]}")/daemon_conf_lib.sh"

net_prefix=kx$$
net_hosts=()
net_daemons=()

net_start() {  # makes the hub namespace with its bridge
  ip netns add "${net_prefix}hub" || return 1
  ip -n "${net_prefix}hub" link add br0 type bridge || return 1
  ip -n "${net_prefix}hub" link set br0 up
  ip -n "${net_prefix}hub" link set lo up
  write_bus_config "$scratch/bus.conf"
}

# name, last byte of its address: a host on the bridge; its holder's pid goes to host_<name>.
net_add_host() {
  local name=$1 address=192.0.2.$2 namespace=${net_prefix}$1 folder=$scratch/host-$1
  mkdir -p "$folder"
  ip netns add "$namespace" || return 1
  ip link add "${net_prefix}$1" type veth peer name eth0 netns "$namespace" || return 1
  ip link set "${net_prefix}$1" netns "${net_prefix}hub"
  ip -n "${net_prefix}hub" link set "${net_prefix}$1" master br0 up
  ip -n "$namespace" addr add "$address/24" dev eth0
  ip -n "$namespace" link set eth0 up
  ip -n "$namespace" link set lo up
  ip -n "$namespace" route add 224.0.0.0/4 dev eth0
  write_avahi_config "$folder/avahi.conf" "$1" eth0
  # The holder keeps the namespaces; its daemons' pids are written where this script sees them.
  ip netns exec "$namespace" unshare -m -u --propagation private bash -c "
    mount -t tmpfs tmpfs /run && mkdir -p /run/dbus /run/avahi-daemon && hostname $1
    dbus-daemon --config-file='$scratch/bus.conf' --nofork --nopidfile > '$folder/dbus.log' 2>&1 &
    echo \$! > '$folder/dbus.pid'
    for _ in \$(seq 50); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
    avahi-daemon -f '$folder/avahi.conf' --no-drop-root --no-chroot --no-rlimits > '$folder/avahi.log' 2>&1 &
    echo \$! > '$folder/avahi.pid'
    exec sleep 3600" &
  local holder=$!
  printf -v "host_$1" '%s' "$holder"
  net_hosts+=("$namespace")
  net_daemons+=("$holder")
  for _ in $(seq 50); do [ -s "$folder/avahi.pid" ] && break; sleep 0.1; done
  net_daemons+=("$(cat "$folder/dbus.pid")" "$(cat "$folder/avahi.pid")")
}

host_pid() {  # name: the pid that holds the host's namespaces, for nsenter -t
  local holder_var=host_$1
  echo "${!holder_var}"
}

net_cleanup() {
  local pid namespace
  for pid in "${net_daemons[@]}"; do kill "$pid" 2> /dev/null; done
  # Whatever still runs inside a host (a program a failed check left) goes with it.
  for namespace in "${net_hosts[@]}"; do
    for pid in $(ip netns pids "$namespace" 2> /dev/null); do kill -KILL "$pid" 2> /dev/null; done
    ip netns delete "$namespace" 2> /dev/null
  done
  ip netns delete "${net_prefix}hub" 2> /dev/null
  return 0
}
