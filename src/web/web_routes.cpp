/*
 * Maps a request to one of seven fixed paths and builds the body from the snapshot. Any other path
 * gets a plain-text 404, and any method other than GET and HEAD on a known path gets a 405. All
 * work here is a pure function of the request and the snapshot.
 */
#include "web/web_routes.h"

#include "web/lxi_identification.h"
#include "web/metrics_text.h"
#include "web/status_json.h"
#include "web/welcome_page.h"

namespace kx24::web {
namespace {

// Status stays at the default 200 and allow stays empty.
WebResponse Page(std::string contentType, std::string body) {
  WebResponse response;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

// Errors are plain text with a trailing line feed.
WebResponse Error(int status, const char* text) {
  WebResponse response = Page("text/plain; charset=utf-8", std::string(text) + "\n");
  response.status = status;
  return response;
}

}  // namespace

WebResponse Respond(const WebRequest& request, const StationSnapshot& snapshot) {
  const std::string& path = request.path;
  // Paths must match exactly, so a trailing slash, different case or a query left in the path
  // gives 404.
  const bool known = path == "/" || path == "/index.html" || path == "/status.json" ||
                     path == "/lxi/identification" || path == "/metrics" || path == "/welcome.js" ||
                     path == "/welcome.css";
  // The path is checked before the method, so a POST to an unknown path gets 404, not 405.
  if (!known) return Error(404, "Not found");
  // HEAD builds the same response as GET here, body included.
  if (request.method != "GET" && request.method != "HEAD") {
    WebResponse response = Error(405, "Only GET and HEAD: the web interface changes nothing");
    response.allow = "GET, HEAD";
    return response;
  }
  if (path == "/" || path == "/index.html")
    return Page("text/html; charset=utf-8", WelcomePage(snapshot, request));
  if (path == "/status.json") return Page("application/json", StatusJson(snapshot));
  if (path == "/lxi/identification")
    return Page("application/xml; charset=utf-8", LxiIdentification(snapshot, request));
  if (path == "/metrics") return Page(kMetricsContentType, MetricsText(snapshot));
  if (path == "/welcome.js") return Page("text/javascript; charset=utf-8", WelcomeScript());
  // Only /welcome.css can reach this line, because every other known path has returned above.
  return Page("text/css; charset=utf-8", WelcomeStyle());
}

}  // namespace kx24::web
