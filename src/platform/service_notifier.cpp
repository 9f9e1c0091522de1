/*
 * Sends sd_notify messages only when $NOTIFY_SOCKET is set, and throttles watchdog pings. The
 * constructor fixes once whether messages go out and the watchdog interval, and every public call
 * passes through Send.
 */
#include "platform/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace platform {

namespace {

bool EnvironmentHas(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

ServiceNotifier::ServiceNotifier() : active_(EnvironmentHas("NOTIFY_SOCKET")) {
  uint64_t interval = 0;
  if (active_ && sd_watchdog_enabled(0, &interval) > 0) watchdogUs_ = interval;
}

void ServiceNotifier::Send(const std::string& state) const {
  // Failures are not the program's to act on: the service manager decides what a silent
  // service means.
  if (active_) sd_notify(0, state.c_str());
}

void ServiceNotifier::Ready(const std::string& status) { Send("READY=1\nSTATUS=" + status); }

void ServiceNotifier::Status(const std::string& status) { Send("STATUS=" + status); }

void ServiceNotifier::Stopping() { Send("STOPPING=1\nSTATUS=Closing"); }

void ServiceNotifier::Alive(double nowSeconds) {
  if (watchdogUs_ == 0) return;
  // Half the interval in seconds: 10,000,000 microseconds gives 5. A ping is skipped only when one
  // went out under half an interval ago; a first call or a clock that went backwards pings at
  // once.
  const double half = static_cast<double>(watchdogUs_) / 2e6;
  if (lastPing_ >= 0 && nowSeconds - lastPing_ < half && nowSeconds >= lastPing_) return;
  lastPing_ = nowSeconds;
  Send("WATCHDOG=1");
}

bool StartedAsService() { return EnvironmentHas("NOTIFY_SOCKET") || EnvironmentHas("JOURNAL_STREAM"); }

}  // namespace platform
