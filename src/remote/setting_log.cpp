#include "remote/setting_log.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24::remote {

SettingLog::SettingLog(Clock clock) : clock_(std::move(clock)), lastRefill_(clock_()) {}

SettingLog::~SettingLog() {
  if (skipped_ > 0) WriteSkipped(clock_());
}

double SettingLog::MonotonicSeconds() { return static_cast<double>(platform::MonotonicNanoseconds()) * 1e-9; }

void SettingLog::Write(const std::string& client, const std::string& text, int32_t number) {
  const double now = clock_();
  client_ = client;
  tokens_ = std::min(kSettingLinesBurst, tokens_ + (now - lastRefill_) * kSettingLinesPerSecond);
  lastRefill_ = now;
  if (tokens_ < 1.0) {
    if (skipped_ == 0) skippingSince_ = now;
    ++skipped_;
    if (now - skippingSince_ >= kSkippedReportSeconds) WriteSkipped(now);
    return;
  }
  // The count comes once the client has paused long enough to fill its burst again, or once a
  // minute while it keeps going, not before every line let through.
  if (skipped_ > 0 && (tokens_ >= kSettingLinesBurst || now - skippingSince_ >= kSkippedReportSeconds))
    WriteSkipped(now);
  tokens_ -= 1.0;
  ErrLogInfo("Remote " + client + ": " + text, number, false);
}

void SettingLog::WriteSkipped(double now) {
  ErrLogInfo("Remote " + client_ + ": " + std::to_string(skipped_) + " setting lines not written in " +
                 CFormat("%.1f", now - skippingSince_) + " s (at most " +
                 CFormat("%.0f", kSettingLinesPerSecond) + " a second are logged)",
             0, false);
  skipped_ = 0;
  skippingSince_ = now;
}

}  // namespace kx24::remote
