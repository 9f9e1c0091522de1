#pragma once
// Where remote control listens: SYSTEM\OPTIONS\Kx24Remote.opt, section REMOTE, and the
// command-line option --remote[=[ADDRESS:]PORT], which turns it on and is written to the file.
#include <optional>
#include <string>
#include <vector>

#include "remote/allowed_clients.h"

namespace kx24::remote {

inline constexpr const char* kRemoteFile = "\\SYSTEM\\OPTIONS\\Kx24Remote.opt";
inline constexpr int kDefaultPort = 5025;

struct RemoteSettings {
  bool enabled = false;  // off unless asked for
  std::string address = "127.0.0.1";
  int port = kDefaultPort;
  AllowedClients allowedClients;  // empty: any client that can reach the address
  bool vxi11 = true;              // the VXI-11 channels beside the raw socket
  int vxi11Port = 0;              // the core channel's port; 0: the system picks one
  bool announce = true;           // DNS-SD through the system's Avahi daemon
  int maxClients = 8;             // raw-socket connections and VXI-11 links together
  int maxClientsPerAddress = 4;   // of those, from one client address
  int idleTimeoutMinutes = 10;    // a client silent this long is closed; 0: never
  bool http = true;               // the web interface, with remote control
  int httpPort = 80;              // as LXI asks; below 1024 needs CAP_NET_BIND_SERVICE
  std::string httpsCertificate;   // both set: HTTPS on httpsPort too
  std::string httpsKey;
  int httpsPort = 443;
};

// Logs each malformed AllowedClients entry (it lets no client in).
RemoteSettings ReadRemoteSettings();
void WriteRemoteSettings(const RemoteSettings& settings);

// Applies "--remote", "--remote=PORT" or "--remote=ADDRESS:PORT" from the program's arguments;
// false when an option was given but is malformed (problem says why).
bool ApplyRemoteOption(const std::vector<std::string>& arguments, RemoteSettings& settings, bool& given,
                       std::string& problem);

bool ClientAllowed(const RemoteSettings& settings, const std::string& address);

}  // namespace kx24::remote
