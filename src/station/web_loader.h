#pragma once
// Loads the web interface's module beside the program (see web/web_transport.h).
#include <memory>
#include <string>

#include "web/web_transport.h"

// The transport from the module; nullptr with the loader's reason.
std::unique_ptr<kx24::web::WebTransport> LoadWebTransport(std::string* problem);
