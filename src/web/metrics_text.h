#pragma once
// The station's metrics in the Prometheus text format 0.0.4, from a snapshot: no card is asked
// during a scrape.
#include <string>

#include "web/station_snapshot.h"

namespace kx24::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StationSnapshot& snapshot);

}  // namespace kx24::web
