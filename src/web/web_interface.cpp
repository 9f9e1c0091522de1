/*
 * Runs the web interface as two HttpServer members, plain HTTP and HTTPS, which share the
 * settings' address, the client limits and the latest snapshot. Start stops whatever runs, then
 * StartOne binds a listener, hands a duplicate of its descriptor to a server and logs the outcome.
 * HTTPS is tried only when a certificate or key is named and both files can be read. Publish
 * shares each snapshot with both servers and keeps it in last_, so a server started later answers
 * from it at once. Refusal counts are drained from the servers and logged as one summed line, at
 * most every kRefusalLogSeconds.
 */
#include "web/web_interface.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "platform/tcp_socket.h"
#include "support/error_log.h"

namespace kx24::web {
namespace {

constexpr int kFirstUnprivilegedPort = 1024;

// Reads in binary mode so the PEM bytes arrive unchanged; false only when the file cannot be
// opened.
bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream whole;
  whole << file.rdbuf();
  text = whole.str();
  return true;
}

// A relative path names a file in the program folder, as every other path the program keeps.
std::string ProgramPath(const std::string& path) {
  // An absolute path is returned as is; a relative one is joined to StartDir() and resolved.
  if (!path.empty() && path[0] == '/') return path;
  return platform::ResolvePath(platform::JoinPath(StartDir(), path));
}

std::string Scheme(const TlsFiles* tls) { return tls != nullptr ? "https" : "http"; }

}  // namespace

WebInterface::WebInterface() = default;

WebInterface::~WebInterface() { Stop(); }

bool WebInterface::Start(const remote::RemoteSettings& settings, const HttpLimits& given) {
  // Stopping first lets a second Start with new settings close the old listeners and zero both
  // ports.
  Stop();
  if (!settings.http) return false;
  HttpLimits limits = given;
  // The client count and allowlist always come from the remote settings, overriding whatever the
  // given limits held.
  limits.maxClients = static_cast<unsigned>(settings.maxClients);
  limits.allowedClients = settings.allowedClients;
  bool any = StartOne(settings, settings.httpPort, limits, nullptr, http_, httpPort_);
  // HTTPS is skipped without a warning only when both names are empty; naming just one still goes
  // on to the reads below.
  if (settings.httpsCertificate.empty() && settings.httpsKey.empty()) return any;
  TlsFiles tls;
  if (!ReadWhole(ProgramPath(settings.httpsCertificate), tls.certificate) ||
      !ReadWhole(ProgramPath(settings.httpsKey), tls.key)) {
    ErrLogWarning("Web interface: no HTTPS, the certificate " + settings.httpsCertificate + " or the key " +
                      settings.httpsKey + " cannot be read",
                  0, false);
    return any;
  }
  // StartOne stands before || so it runs even when HTTP already succeeded.
  any = StartOne(settings, settings.httpsPort, limits, &tls, https_, httpsPort_) || any;
  return any;
}

bool WebInterface::StartOne(const remote::RemoteSettings& settings, int port, const HttpLimits& limits,
                            const TlsFiles* tls, HttpServer& server, int& boundPort) {
  const std::string where = settings.address + ":" + std::to_string(port);
  platform::TcpListener listener;
  std::string problem;
  if (!listener.Listen(settings.address, port, problem)) {
    std::string line = "Web interface (" + Scheme(tls) + ") cannot listen on " + where + ": " + problem;
    // The hint is added only for ports 1 through 1023.
    if (port > 0 && port < kFirstUnprivilegedPort)
      line += "; a port below 1024 needs CAP_NET_BIND_SERVICE (the system unit grants it) or another " +
              std::string(tls != nullptr ? "HttpsPort" : "HttpPort") + " in Kx24Remote.opt";
    ErrLogWarning(line + "; remote control serves on", 0, false);
    return false;
  }
  // The port actually bound is recorded; HttpPort, HttpsPort and Services report this value.
  boundPort = listener.Port();
  // The server takes a descriptor of its own and closes it when it stops.
  const int fd = dup(listener.Descriptor());
  // Closing the listener leaves the socket open through the duplicate, which the server now owns.
  listener.Close();
  if (fd < 0 || !server.Start(fd, limits, tls, problem)) {
    ErrLogWarning("Web interface (" + Scheme(tls) + ") cannot start on " + where + ": " + problem, 0, false);
    // Zeroed so the port getters and Services report nothing for a server that did not start.
    boundPort = 0;
    return false;
  }
  // A server started after earlier polls answers from the last snapshot instead of waiting for the
  // next Publish.
  if (last_) server.Publish(last_);
  ErrLogInfo("Web interface listening on " + Scheme(tls) + "://" + settings.address + ":" +
                 std::to_string(boundPort) + "/",
             0, false);
  return true;
}

void WebInterface::Stop() {
  // Returns early when neither server runs, so a repeated Stop, including the one in the
  // destructor, logs nothing.
  if (!Running()) return;
  http_.Stop();
  https_.Stop();
  httpPort_ = 0;
  httpsPort_ = 0;
  ErrLogInfo("Web interface stopped", 0, false);
}

bool WebInterface::Running() const { return http_.Running() || https_.Running(); }

void WebInterface::Publish(StationSnapshot snapshot, double nowSeconds) {
  // Set before the snapshot becomes a shared const object, which cannot be changed afterwards.
  snapshot.webRefusals = http_.RefusalsTotal() + https_.RefusalsTotal();
  last_ = std::make_shared<const StationSnapshot>(std::move(snapshot));
  http_.Publish(last_);
  https_.Publish(last_);
  LogRefusals(nowSeconds);
}

void WebInterface::LogRefusals(double nowSeconds) {
  for (HttpServer* server : {&http_, &https_}) {
    // The counts taken from each server are added per kind to pending_, which keeps them across
    // calls until a line is written.
    const std::array<uint64_t, kRefusalKinds> taken = server->TakeRefusals();
    for (size_t kind = 0; kind < taken.size(); ++kind) pending_[kind] += taken[kind];
  }
  uint64_t total = 0;
  for (uint64_t count : pending_) total += count;
  // lastRefusalLog_ starts at -1e18, so the first refusal is logged at once. For example, after a
  // line at t=100, refusals at t=130 wait, and at t=160 all of them appear in one line.
  if (total == 0 || nowSeconds - lastRefusalLog_ < kRefusalLogSeconds) return;
  std::string line =
      "Web interface refused " + std::to_string(total) + (total == 1 ? " connection" : " connections");
  std::string kinds;
  for (size_t kind = 0; kind < pending_.size(); ++kind)
    if (pending_[kind] > 0)
      kinds += (kinds.empty() ? "" : ", ") + std::string(RefusalText(static_cast<Refusal>(kind))) + ": " +
               std::to_string(pending_[kind]);
  ErrLogInfo(line + " (" + kinds + "); the next such line comes a minute later at the earliest", 0, false);
  // Cleared only after a line is written, so no refusal counted in between is lost.
  pending_ = {};
  lastRefusalLog_ = nowSeconds;
}

std::vector<remote::DnsSdService> WebInterface::Services(const std::string& identity) const {
  // Without a running HTTP server nothing is advertised, even when HTTPS runs.
  if (httpPort_ == 0) return {};
  return {{"_http._tcp", httpPort_, {"txtvers=1", "path=/"}},
          {"_lxi._tcp", httpPort_, remote::LxiTxtRecords(identity)}};
}

}  // namespace kx24::web
