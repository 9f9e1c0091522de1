#pragma once
// One HTTP (or HTTPS) listener on libmicrohttpd, in the library's own thread. That thread reads
// nothing of the station: it renders the pages from the last snapshot the station's thread
// published, so a request never waits for the station and never touches a card.
//
// Limits: a request over 8 KiB is refused (431), a header that does not end within the timeout
// is dropped, at most 4 connections per address and maxClients in all; clients outside
// allowedClients (when it is not empty) are closed at once. Refusals are counted by kind for the
// caller to log; this thread never writes the log.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/allowed_clients.h"
#include "web/station_snapshot.h"

struct MHD_Daemon;

namespace kx24::web {

struct HttpLimits {
  size_t maxRequestBytes = 8192;  // request line and headers
  unsigned perAddress = 4;
  unsigned maxClients = 8;
  unsigned timeoutSeconds = 10;  // a connection silent this long, headers unfinished or idle, is closed
  remote::AllowedClients allowedClients;  // no entries: any
};

enum class Refusal { NotAllowed, TooMany, TooLarge, Malformed, TimedOut };
inline constexpr int kRefusalKinds = 5;
const char* RefusalText(Refusal kind);

struct TlsFiles {
  std::string certificate;  // PEM texts, not paths
  std::string key;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves on the listening socket (the server takes it over); tls: HTTPS with this certificate.
  // False with the library's reason.
  bool Start(int listeningFd, const HttpLimits& limits, const TlsFiles* tls, std::string& problem);
  void Stop();
  bool Running() const { return daemon_ != nullptr; }

  // From the station's thread: what the next requests are answered from.
  void Publish(std::shared_ptr<const StationSnapshot> snapshot);
  // Refusals by kind since the last call.
  std::array<uint64_t, kRefusalKinds> TakeRefusals();
  uint64_t RefusalsTotal() const { return refusalsTotal_.load(); }
  uint64_t Requests() const { return requests_.load(); }

  // For libmicrohttpd's callbacks.
  struct Callbacks;

 private:
  void Refuse(Refusal kind);
  std::shared_ptr<const StationSnapshot> Current();

  MHD_Daemon* daemon_ = nullptr;
  HttpLimits limits_;
  bool https_ = false;
  TlsFiles tls_;  // the library reads the texts while it runs
  std::mutex snapshotLock_;
  std::shared_ptr<const StationSnapshot> snapshot_;
  std::array<std::atomic<uint64_t>, kRefusalKinds> refusals_{};
  std::atomic<uint64_t> refusalsTotal_{0};
  std::atomic<uint64_t> requests_{0};
  unsigned connections_ = 0;  // open now; the library's thread alone counts them
};

}  // namespace kx24::web
