#pragma once
// The service manager's notification protocol (systemd's sd_notify): readiness, status text,
// liveness pings for its watchdog, and the beginning of the close. Without $NOTIFY_SOCKET (not
// started by systemd as Type=notify) every call does nothing.
#include <cstdint>
#include <string>

namespace platform {

class ServiceNotifier {
 public:
  // Reads the watchdog interval systemd gives ($WATCHDOG_USEC, for this process's $WATCHDOG_PID).
  ServiceNotifier();

  bool Active() const { return active_; }
  // 0 when no watchdog was asked for.
  uint64_t WatchdogMicroseconds() const { return watchdogUs_; }

  void Ready(const std::string& status);
  void Status(const std::string& status);
  void Stopping();
  // Called from the user-interface thread's timer: a ping at most every half watchdog interval,
  // so a thread that stops ticking stops the pings. nowSeconds is any monotonic clock.
  void Alive(double nowSeconds);

 private:
  void Send(const std::string& state) const;

  bool active_ = false;
  uint64_t watchdogUs_ = 0;
  double lastPing_ = -1;
};

// True when systemd started the program as a service (a notify socket or the journal on its
// standard streams): its log lines then belong in the journal too.
bool StartedAsService();

}  // namespace platform
