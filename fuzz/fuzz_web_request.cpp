// Any request line, as the HTTP library hands its parts to the handler (method, path without the
// query, the station's address on the connection), and any text in the snapshot's outside fields
// (a designation, a setup file, a client, a log line) give a well-formed answer: a known status,
// the outside text escaped in every format, the page's own script the only one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "web/status_json.h"
#include "web/web_routes.h"

namespace {

// The input's parts, split at NUL bytes.
std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < count)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(count);
  return parts;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = Parts(data, size, 5);
  kx24::web::WebRequest request;
  request.method = parts[0];
  request.path = parts[1].substr(0, parts[1].find('?'));  // the library keeps the query apart
  request.localAddress = parts[2];
  request.localPort = size > 0 ? data[0] * 257 : 80;
  request.https = (size & 1) != 0;
  kx24::web::StationSnapshot snapshot;
  kx24::web::SetIdentity(snapshot, "KX-24,Kx24UDCvt,0,2.12");
  snapshot.hostname = parts[3];
  kx24::web::CardSnapshot card;
  card.designation = parts[4];
  card.setupFile = parts[3];
  kx24::web::ChannelSnapshot channel;
  channel.statusLevel = parts[4];
  card.channels.push_back(channel);
  snapshot.cards.push_back(card);
  snapshot.clients = {parts[2], parts[4]};
  snapshot.lockHolder = parts[3];
  snapshot.logLines = {parts[4]};

  const kx24::web::WebResponse response = kx24::web::Respond(request, snapshot);
  if (response.status != 200 && response.status != 404 && response.status != 405) std::abort();
  if (response.status == 200 && response.contentType.rfind("text/html", 0) == 0) {
    // The page's markup is its own: the one script element, no element from the outside texts.
    if (Count(response.body, "<script") != 1 || Count(response.body, "<img") != 0) std::abort();
    if (Count(response.body, "<pre") != 1 || Count(response.body, "</pre>") != 1) std::abort();
  }
  const std::string json = kx24::web::StatusJson(snapshot);
  for (char c : json)
    if (c == '<' || (static_cast<unsigned char>(c) < 0x20 && c != '\n')) std::abort();
  return 0;
}
