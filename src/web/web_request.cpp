/*
 * Works out how a client reached the station. Reached matches the request's local address against
 * the snapshot's interfaces. It fills in the address, netmask, MAC, interface name, base URL and
 * VISA address strings the pages show, and uses fixed defaults where the snapshot has no value.
 */
#include "web/web_request.h"

namespace kx24::web {
namespace {

// Prefers an exact address match, then the first interface that is not loopback, then the first
// interface of any kind.
const platform::NetworkInterface* InterfaceFor(const StationSnapshot& snapshot, const std::string& address) {
  for (const platform::NetworkInterface& interface : snapshot.interfaces)
    if (interface.address == address) return &interface;
  // A wildcard or an address the list does not hold: the first interface on a network.
  for (const platform::NetworkInterface& interface : snapshot.interfaces)
    if (!interface.loopback) return &interface;
  // Returns nullptr only when the snapshot lists no interfaces.
  return snapshot.interfaces.empty() ? nullptr : &snapshot.interfaces.front();
}

}  // namespace

ReachedStation Reached(const StationSnapshot& snapshot, const WebRequest& request) {
  ReachedStation reached;
  const platform::NetworkInterface* interface = InterfaceFor(snapshot, request.localAddress);
  reached.address = !request.localAddress.empty() ? request.localAddress
                    : interface != nullptr        ? interface->address
                                                  : "127.0.0.1";
  if (interface != nullptr) {
    reached.netmask = interface->netmask;
    reached.mac = interface->mac;
    reached.interfaceName = interface->name;
  }
  // The defaults fill gaps both when no interface was found and when the interface left a field
  // empty.
  if (reached.netmask.empty()) reached.netmask = "255.0.0.0";
  if (reached.mac.empty()) reached.mac = "00:00:00:00:00:00";
  const bool v6 = reached.address.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + reached.address + "]" : reached.address;
  const int standardPort = request.https ? 443 : 80;
  reached.baseUrl = std::string(request.https ? "https://" : "http://") + host +
                    (request.localPort == standardPort ? "" : ":" + std::to_string(request.localPort)) + "/";
  // VXI-11 comes first, then the raw socket string, and only the port published in the snapshot is
  // used for it.
  if (snapshot.vxi11) reached.addressStrings.push_back("TCPIP::" + reached.address + "::INSTR");
  if (snapshot.scpiPort > 0)
    reached.addressStrings.push_back("TCPIP::" + reached.address + "::" + std::to_string(snapshot.scpiPort) +
                                     "::SOCKET");
  return reached;
}

}  // namespace kx24::web
