#pragma once
// The VXI-11 channels as the station holds them. Their code, with the RPC library it needs, is a
// module loaded when VXI-11 starts: a program that never serves VXI-11 never maps that library
// (nor the Kerberos libraries it brings).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "remote/remote_settings.h"
#include "remote/vxi11_service.h"

class Vxi11Transport {
 public:
  virtual ~Vxi11Transport() = default;
  // Listens on the settings' address and registers with the portmapper; false (one log line, the
  // channels closed) when either fails.
  virtual bool Start(const kx24::remote::RemoteSettings& settings) = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
  virtual int CorePort() const = 0;
  virtual int AbortPort() const = 0;
  virtual size_t Links() const = 0;
  virtual bool SettingWaits() const = 0;
  // What the clients' limits count, from the address ("" for all): a core connection from its
  // accept, and each of its links past the first. Abort connections are bounded by the links.
  virtual size_t Clients(const std::string& address) const = 0;
  // Each link's client as the lock names it ("ADDRESS:PORT link N").
  virtual std::vector<std::string> Peers() const = 0;
};

inline constexpr const char* kVxi11Module = "Kx24UDCvtVxi11.so";
inline constexpr const char* kVxi11ModuleEntry = "Kx24CreateVxi11Transport";
// The module's entry point: a new transport the caller owns.
using Vxi11TransportFactory = Vxi11Transport* (*)(kx24::remote::Vxi11Environment* environment);

// The transport from the module beside the program; nullptr with the loader's reason.
std::unique_ptr<Vxi11Transport> LoadVxi11Transport(kx24::remote::Vxi11Environment environment,
                                                   std::string* problem);
