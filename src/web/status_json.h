#pragma once
// /status.json: the whole snapshot as JSON, which the welcome page polls to update itself and
// which scripts may read.
#include <string>

#include "web/station_snapshot.h"

namespace kx24::web {

std::string StatusJson(const StationSnapshot& snapshot);
// "loaded", "loading" or "not loaded", as the pages name a card's FPGA state.
const char* FpgaState(const CardSnapshot& card);

}  // namespace kx24::web
