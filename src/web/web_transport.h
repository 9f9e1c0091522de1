#pragma once
// The web interface as the station holds it. Its HTTP server, with libmicrohttpd and the TLS
// library that comes with it, is a module loaded when the web interface starts: a program that
// never serves the pages never maps those libraries.
#include <string>
#include <vector>

#include "remote/dns_sd.h"
#include "remote/remote_settings.h"
#include "web/station_snapshot.h"

namespace kx24::web {

class WebTransport {
 public:
  virtual ~WebTransport() = default;
  // Listens as the settings say and logs where, or why not; false when no listener runs.
  virtual bool Start(const remote::RemoteSettings& settings) = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
  virtual int HttpPort() const = 0;
  virtual int HttpsPort() const = 0;
  // On the station's thread after each poll; nowSeconds is monotonic.
  virtual void Publish(StationSnapshot snapshot, double nowSeconds) = 0;
  // The last snapshot published (nullptr before the first).
  virtual const StationSnapshot* Last() const = 0;
  // The DNS-SD services of the web interface.
  virtual std::vector<remote::DnsSdService> Services(const std::string& identity) const = 0;
};

inline constexpr const char* kWebModule = "Kx24UDCvtWeb.so";
inline constexpr const char* kWebModuleEntry = "Kx24CreateWebTransport";
// The module's entry point: a new transport the caller owns.
using WebTransportFactory = WebTransport* (*)();

}  // namespace kx24::web
