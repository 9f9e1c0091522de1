#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/network_interfaces.h"
#include "web/web_routes.h"

namespace kx24::web {
namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// What the server keeps per connection, from its start to its close.
struct ConnectionState {
  double started = 0.0;
  bool requested = false;  // a complete request came in
  std::string localAddress;
  int localPort = 0;
};

enum MHD_Result CountHeader(void* total, enum MHD_ValueKind, const char* key, const char* value) {
  *static_cast<size_t*>(total) += std::strlen(key) + (value != nullptr ? std::strlen(value) : 0) + 4;
  return MHD_YES;
}

enum MHD_Result Queue(MHD_Connection* connection, const WebResponse& page) {
  MHD_Response* response = MHD_create_response_from_buffer(
      page.body.size(), const_cast<char*>(page.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  if (!page.contentType.empty())
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, page.contentType.c_str());
  if (!page.allow.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, page.allow.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  // The pages load their script and style from the station only, and are not framed elsewhere.
  MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(page.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

const char* RefusalText(Refusal kind) {
  switch (kind) {
    case Refusal::NotAllowed:
      return "not an allowed client";
    case Refusal::TooMany:
      return "too many connections";
    case Refusal::TooLarge:
      return "request too large";
    case Refusal::Malformed:
      return "malformed request";
    case Refusal::TimedOut:
      return "request not finished in time";
  }
  return "";
}

struct HttpServer::Callbacks {
  static enum MHD_Result Accept(void* self, const sockaddr* address, socklen_t) {
    auto* server = static_cast<HttpServer*>(self);
    // The same list, addresses and networks, as the SCPI transports ask.
    if (!server->limits_.allowedClients.Allows(platform::NumericAddress(address))) {
      server->Refuse(Refusal::NotAllowed);
      return MHD_NO;
    }
    // At its own limit the library stops accepting and clients wait in the backlog; a client
    // past MaxClients is told at once instead, by a close.
    if (server->connections_ >= server->limits_.maxClients) {
      server->Refuse(Refusal::TooMany);
      return MHD_NO;
    }
    return MHD_YES;
  }

  static void Notify(void* self, MHD_Connection* connection, void** context,
                     enum MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      ++server->connections_;
      auto* state = new ConnectionState;
      state->started = Seconds();
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info != nullptr) {
        state->localAddress = platform::LocalAddress(info->connect_fd);
        state->localPort = LocalPort(info->connect_fd);
      }
      *context = state;
      return;
    }
    auto* state = static_cast<ConnectionState*>(*context);
    *context = nullptr;
    if (state == nullptr) return;
    --server->connections_;
    // A connection that never completed a request and was closed by the timeout: a header that
    // never ended. (A browser's unused spare connection also times out, but after no bytes at all
    // the library closes it the same way; both hold a slot that long, so both count.)
    if (!state->requested && Seconds() - state->started >= server->limits_.timeoutSeconds - 0.5)
      server->Refuse(Refusal::TimedOut);
    delete state;
  }

  static void Log(void* self, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* server = static_cast<HttpServer*>(self);
    if (std::strstr(text, "connection limit") != nullptr) {
      server->Refuse(Refusal::TooMany);
    } else if (std::strstr(text, "Error processing request") != nullptr) {
      const bool tooLarge = std::strstr(text, "431") != nullptr || std::strstr(text, "413") != nullptr ||
                            std::strstr(text, "414") != nullptr;
      server->Refuse(tooLarge ? Refusal::TooLarge : Refusal::Malformed);
    }
  }

  static enum MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, size_t*, void**) {
    auto* server = static_cast<HttpServer*>(self);
    server->requests_.fetch_add(1);
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* state = info != nullptr ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
    if (state != nullptr) state->requested = true;
    size_t size = std::strlen(url) + std::strlen(method) + 12;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CountHeader, &size);
    if (size > server->limits_.maxRequestBytes) {
      server->Refuse(Refusal::TooLarge);
      WebResponse refusal;
      refusal.status = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
      refusal.contentType = "text/plain; charset=utf-8";
      refusal.body = "Request too large\n";
      return Queue(connection, refusal);
    }
    WebRequest request;
    request.method = method;
    request.path = url;
    request.https = server->https_;
    if (state != nullptr) {
      request.localAddress = state->localAddress;
      request.localPort = state->localPort;
    }
    const std::shared_ptr<const StationSnapshot> snapshot = server->Current();
    static const StationSnapshot kNothingYet;
    return Queue(connection, Respond(request, snapshot != nullptr ? *snapshot : kNothingYet));
  }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(int listeningFd, const HttpLimits& limits, const TlsFiles* tls, std::string& problem) {
  Stop();
  limits_ = limits;
  connections_ = 0;
  https_ = tls != nullptr;
  if (tls != nullptr) tls_ = *tls;
  // The library needs room for the request and its own response headers; the 8 KiB limit on the
  // request itself is checked in the handler, so that it is exact.
  const size_t memory = limits.maxRequestBytes * 2 + 4096;
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  if (https_) flags |= MHD_USE_TLS;
  // Options a TLS-less server must not be given are replaced by MHD_OPTION_ARRAY's end marker.
  MHD_OptionItem tlsOptions[] = {
      {https_ ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(tls_.certificate.c_str())},
      {https_ ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(tls_.key.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  daemon_ = MHD_start_daemon(
      flags, 0, &Callbacks::Accept, this, &Callbacks::Answer, this, MHD_OPTION_LISTEN_SOCKET, listeningFd,
      MHD_OPTION_CONNECTION_LIMIT, limits.maxClients + 1, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      limits.perAddress, MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::Log, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Notify, this, MHD_OPTION_ARRAY, tlsOptions, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    // The library has closed the socket it was given.
    problem = https_ ? "the library refused the certificate or key, or could not start"
                     : "the library could not start";
    return false;
  }
  return true;
}

void HttpServer::Stop() {
  if (daemon_ == nullptr) return;
  MHD_stop_daemon(daemon_);  // joins its thread and closes the listening socket
  daemon_ = nullptr;
}

void HttpServer::Publish(std::shared_ptr<const StationSnapshot> snapshot) {
  std::lock_guard<std::mutex> hold(snapshotLock_);
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const StationSnapshot> HttpServer::Current() {
  std::lock_guard<std::mutex> hold(snapshotLock_);
  return snapshot_;
}

void HttpServer::Refuse(Refusal kind) {
  refusals_[static_cast<size_t>(kind)].fetch_add(1);
  refusalsTotal_.fetch_add(1);
}

std::array<uint64_t, kRefusalKinds> HttpServer::TakeRefusals() {
  std::array<uint64_t, kRefusalKinds> taken{};
  for (size_t kind = 0; kind < taken.size(); ++kind) taken[kind] = refusals_[kind].exchange(0);
  return taken;
}

}  // namespace kx24::web
