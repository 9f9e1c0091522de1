#pragma once
// The log lines of one remote client's settings, rate-limited: a script that sends settings in a
// loop would otherwise grow the log by hundreds of megabytes an hour. A few lines at once are
// written, then about one a second; the lines left out are counted, and one line says how many
// when the client pauses, once a minute while it does not, and when it goes.
#include <cstdint>
#include <functional>
#include <string>

namespace kx24::remote {

// A burst of this many lines is written at once, then one more per second (about 100 bytes a
// second, 360 KB an hour, for a client that never stops).
inline constexpr double kSettingLinesBurst = 5.0;
inline constexpr double kSettingLinesPerSecond = 1.0;
// While lines are being left out, their count is written at least this often.
inline constexpr double kSkippedReportSeconds = 60.0;

class SettingLog {
 public:
  using Clock = std::function<double()>;  // seconds, monotonic
  explicit SettingLog(Clock clock = MonotonicSeconds);
  // Writes the count of the lines left out since the last line.
  ~SettingLog();
  SettingLog(const SettingLog&) = delete;
  SettingLog& operator=(const SettingLog&) = delete;

  // "Remote " + client + ": " + text, with the number, or counted when the client is over its rate.
  void Write(const std::string& client, const std::string& text, int32_t number);
  uint64_t Skipped() const { return skipped_; }

  static double MonotonicSeconds();

 private:
  void WriteSkipped(double now);

  Clock clock_;
  double tokens_ = kSettingLinesBurst;
  double lastRefill_;
  uint64_t skipped_ = 0;
  double skippingSince_ = 0.0;
  std::string client_;
};

}  // namespace kx24::remote
