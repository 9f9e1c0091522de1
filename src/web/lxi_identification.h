#pragma once
// The LXI identification document (schema 2.0) that /lxi/identification serves: the same maker,
// model, serial and firmware as *IDN?, and the network identity on the address the client reached.
#include <string>

#include "web/station_snapshot.h"
#include "web/web_request.h"

namespace kx24::web {

inline constexpr const char* kLxiIdentificationNamespace =
    "http://lxistandard.org/schemas/InstrumentIdentification/2.0";
inline constexpr const char* kLxiVersion = "1.5";
inline constexpr const char* kDescription = "KX-24 up/down-converter station";

std::string LxiIdentification(const StationSnapshot& snapshot, const WebRequest& request);

}  // namespace kx24::web
