#pragma once
// Which page answers a request: GET and HEAD only (no page changes anything), every other method
// 405, an unknown path 404. The server's thread calls this with a snapshot it holds.
#include "web/station_snapshot.h"
#include "web/web_request.h"

namespace kx24::web {

WebResponse Respond(const WebRequest& request, const StationSnapshot& snapshot);

}  // namespace kx24::web
