# Configuration files for the private daemons of the network end-to-end scripts and benchmarks,
# shared by netns_lib.sh (two sides on a veth pair) and station_net_lib.sh (hosts on a bridge).

# file: a system bus for one private host, where its avahi-daemon and every client may talk.
write_bus_config() {
  cat > "$1" << 'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true"/>
    <allow receive_requested_reply="true"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
CONF
}

# file, mDNS host name, interface: an Avahi daemon on that interface only, IPv4, no wide area,
# and a rate limit loose enough for tests that browse repeatedly.
write_avahi_config() {
  cat > "$1" << CONF
[server]
host-name=$2
use-ipv4=yes
use-ipv6=no
allow-interfaces=$3
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
}
