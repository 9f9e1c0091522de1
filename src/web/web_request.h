#pragma once
// One request as the pages see it, and the station's address as that client reached it: the
// identification and the welcome page name the address, the interface and the instrument
// address strings the client can use.
#include <string>
#include <vector>

#include "web/station_snapshot.h"

namespace kx24::web {

struct WebRequest {
  std::string method = "GET";
  std::string path = "/";    // as sent, without the query
  std::string localAddress;  // the station's address on the client's connection
  int localPort = 80;
  bool https = false;
};

struct WebResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string allow;  // for 405: the methods a resource takes
};

// The station's network identity on the address a client reached.
struct ReachedStation {
  std::string address;  // numeric
  std::string netmask;
  std::string mac;
  std::string interfaceName;
  std::string baseUrl;                      // "http://192.0.2.1/" (the port when not the scheme's own)
  std::vector<std::string> addressStrings;  // VISA resource strings, VXI-11 first
};

ReachedStation Reached(const StationSnapshot& snapshot, const WebRequest& request);

}  // namespace kx24::web
