/*
 * Gathers the machine's network facts: getifaddrs gives each IPv4 address and mask, sysfs gives
 * hardware addresses of non-loopback interfaces, and the kernel route table gives the default
 * gateway. Every address passes through NumericAddress, so callers see one numeric form.
 */
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// The hardware address as sysfs shows it; empty for interfaces without one (loopback shows zeros).
std::string HardwareAddress(const std::string& interface) {
  // A missing file leaves the stream failed and mac empty, so such an interface reports no
  // hardware address.
  std::ifstream file("/sys/class/net/" + interface + "/address");
  std::string mac;
  std::getline(file, mac);
  return mac == "00:00:00:00:00:00" ? "" : mac;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  // One byte is held back so the zero-filled buffer stays terminated when a long name is cut
  // short.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::vector<NetworkInterface> NetworkInterfaces() {
  std::vector<NetworkInterface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs gives one entry per address, so an interface with two IPv4 addresses appears
    // twice.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    NetworkInterface interface;
    interface.name = entry->ifa_name;
    interface.address = NumericAddress(entry->ifa_addr);
    if (entry->ifa_netmask != nullptr) interface.netmask = NumericAddress(entry->ifa_netmask);
    interface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    interface.mac = interface.loopback ? "" : HardwareAddress(interface.name);
    found.push_back(std::move(interface));
  }
  freeifaddrs(list);
  return found;
}

std::string DefaultGateway(const std::string& routeFile) {
  std::ifstream file(routeFile);
  std::string line;
  std::getline(file, line);  // the column titles
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string interface;
    unsigned long destination = 0;
    unsigned long gateway = 0;
    fields >> interface >> std::hex >> destination >> gateway;
    // The default route is the line whose destination is 0; a line that fails to parse is skipped
    // rather than ending the search.
    if (!fields || destination != 0) continue;
    in_addr address{};
    address.s_addr = static_cast<in_addr_t>(gateway);  // the file holds it in network order
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
  }
  return "0.0.0.0";
}

std::string NumericAddress(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  std::string numeric = text;
  if (numeric.rfind("::ffff:", 0) == 0 && numeric.find('.') != std::string::npos) numeric = numeric.substr(7);
  return numeric;
}

std::string LocalAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
  return NumericAddress(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace platform
