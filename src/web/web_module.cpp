// The web module's entry point: the HTTP server over libmicrohttpd, built on the program's own
// copy of the core and the pages.
#include "web/web_interface.h"

extern "C" kx24::web::WebTransport* Kx24CreateWebTransport() { return new kx24::web::WebInterface(); }
