#pragma once
// The LXI welcome page: the instrument's identity, its address strings, and the station's status
// (cards, channels, remote clients, lock, last log lines). A plain page that reads well without
// JavaScript and on a phone; with JavaScript it polls /status.json once a second and updates its
// fields in place (the script and the style are served beside it, so that the page can forbid
// inline script).
#include <string>

#include "web/station_snapshot.h"
#include "web/web_request.h"

namespace kx24::web {

std::string WelcomePage(const StationSnapshot& snapshot, const WebRequest& request);
// /welcome.js and /welcome.css.
const std::string& WelcomeScript();
const std::string& WelcomeStyle();

}  // namespace kx24::web
