#pragma once
// What the machine says about its network, for an instrument's identification: its host name, the
// addresses of its interfaces with their masks and hardware addresses, and the default gateway.
#include <string>
#include <vector>

struct sockaddr;

namespace platform {

struct NetworkInterface {
  std::string name;     // "eth0"
  std::string address;  // numeric IPv4 "192.0.2.1"
  std::string netmask;  // "255.255.255.0"
  std::string mac;      // "02:00:00:00:00:01"; empty when the interface has none
  bool loopback = false;
};

std::string HostName();
// Every interface with an IPv4 address, in the order the system lists them.
std::vector<NetworkInterface> NetworkInterfaces();
// The IPv4 default route's gateway ("0.0.0.0" when there is none); routes are read from
// routeFile, /proc/net/route on the machine.
std::string DefaultGateway(const std::string& routeFile = "/proc/net/route");
// The numeric address ("192.0.2.1", "2001:db8::1"); an IPv4 peer of a dual-stack socket
// ("::ffff:192.0.2.1") shows as the IPv4 address it is. Empty for another family.
std::string NumericAddress(const sockaddr* address);
// The numeric local address of a connected socket; empty when it cannot be had.
std::string LocalAddress(int fd);

}  // namespace platform
