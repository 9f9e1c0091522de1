#pragma once
// The station's web interface: HTTP on HttpPort and, with a certificate and key, HTTPS on
// HttpsPort, both from Kx24Remote.opt and on with remote control unless Http=NO. The station's
// thread starts and stops it, publishes a snapshot after each poll, and writes its log lines
// (refusals at most once a minute). Toolkit-free.
#include <memory>
#include <string>
#include <vector>

#include "remote/dns_sd.h"
#include "remote/remote_settings.h"
#include "web/http_server.h"
#include "web/station_snapshot.h"
#include "web/web_transport.h"

namespace kx24::web {

// Refusals are summed into one log line at most this often.
inline constexpr double kRefusalLogSeconds = 60.0;

class WebInterface final : public WebTransport {
 public:
  WebInterface();
  ~WebInterface() override;
  WebInterface(const WebInterface&) = delete;
  WebInterface& operator=(const WebInterface&) = delete;

  // Listens as the settings say and logs where, or why not; false when no listener runs. The
  // remote control's transports are not affected by a failure here.
  bool Start(const remote::RemoteSettings& settings) override { return Start(settings, HttpLimits{}); }
  bool Start(const remote::RemoteSettings& settings, const HttpLimits& limits);
  void Stop() override;
  bool Running() const override;
  int HttpPort() const override { return httpPort_; }
  int HttpsPort() const override { return httpsPort_; }

  // On the station's thread after each poll: the next requests are answered from this. nowSeconds
  // is monotonic; it paces the refusals' log line.
  void Publish(StationSnapshot snapshot, double nowSeconds) override;
  // The last snapshot published, for the next one to carry the network facts over.
  const StationSnapshot* Last() const override { return last_.get(); }

  // The DNS-SD services of the web interface: _http._tcp and _lxi._tcp on the HTTP port.
  std::vector<remote::DnsSdService> Services(const std::string& identity) const override;

 private:
  bool StartOne(const remote::RemoteSettings& settings, int port, const HttpLimits& limits,
                const TlsFiles* tls, HttpServer& server, int& boundPort);
  void LogRefusals(double nowSeconds);

  HttpServer http_;
  HttpServer https_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::shared_ptr<const StationSnapshot> last_;
  std::array<uint64_t, kRefusalKinds> pending_{};
  double lastRefusalLog_ = -1e18;
};

}  // namespace kx24::web
