#pragma once
// Rate-limited log lines per client address: a script that sends settings in a loop, or makes and
// ends links in a loop, would otherwise grow the log by hundreds of megabytes an hour. The limit
// belongs to the address, not to a connection or a link, so a new connection or link does not
// bring a new burst. A few lines at once are written, then about one a second; the lines left out
// are counted, and one line says how many when the address pauses, once a minute while it does
// not, when its last client goes, and when remote control stops.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kx24::remote {

// A burst of this many lines is written at once, then one more per second (about 100 bytes a
// second, 360 KB an hour, for an address that never stops).
inline constexpr double kSettingLinesBurst = 5.0;
inline constexpr double kSettingLinesPerSecond = 1.0;
// While lines are being left out, their count is written at least this often.
inline constexpr double kSkippedReportSeconds = 60.0;
// The count is written when a client goes at most this often per address, so that clients that
// come and go in a loop do not log a count each.
inline constexpr double kSkippedOnLeaveSeconds = 5.0;

class AddressLog {
 public:
  using Clock = std::function<double()>;  // seconds, monotonic
  // kind names the lines in the count ("setting", "connection"); burst and perSecond the rate.
  explicit AddressLog(std::string kind, Clock clock = MonotonicSeconds, double burst = kSettingLinesBurst,
                      double perSecond = kSettingLinesPerSecond);
  // Writes the counts still open.
  ~AddressLog();
  AddressLog(const AddressLog&) = delete;
  AddressLog& operator=(const AddressLog&) = delete;

  // Writes the line with the number, or counts it when the address is over its rate. label names
  // the client in the count's line ("Remote " + label + ": N setting lines not written ...").
  void Write(const std::string& address, const std::string& label, const std::string& line, int32_t number);
  // A client of the address went: its count is written, unless one was written moments ago.
  void Left(const std::string& address);
  // Writes every open count, and forgets addresses that have paused.
  void Flush();
  // Writes every open count and forgets every address: remote control starts or stops.
  void Restart();
  uint64_t Skipped(const std::string& address) const;

  static double MonotonicSeconds();

 private:
  struct Address {
    double tokens = 0;
    double lastRefill = 0;
    uint64_t skipped = 0;
    double skippingSince = 0;
    double lastCount = -1e9;
    std::string label;
  };
  void Refill(Address& address, double now) const;
  void WriteSkipped(Address& address, double now);
  void ForgetPaused(double now);

  std::string kind_;
  Clock clock_;
  double burst_;
  double perSecond_;
  std::map<std::string, Address> addresses_;
};

// The setting lines of every client, and the connection lines (connected, link opened, closed,
// refused) of every client, each limited per address.
AddressLog& SettingLines();
AddressLog& ConnectionLines();
// Refused connections: one line a minute per address, the others counted.
AddressLog& RefusalLines();
// Flush, or Restart, all three.
void FlushRemoteLines();
void RestartRemoteLines();

// The lines of one remote client's settings: "Remote " + client + ": " + text, limited per the
// client's address ("ADDRESS:PORT" or "ADDRESS:PORT link N").
class SettingLog {
 public:
  explicit SettingLog(AddressLog& lines = SettingLines()) : lines_(lines) {}
  // The client went: its address's count is written (see AddressLog::Left).
  ~SettingLog();
  SettingLog(const SettingLog&) = delete;
  SettingLog& operator=(const SettingLog&) = delete;

  void Write(const std::string& client, const std::string& text, int32_t number);

 private:
  AddressLog& lines_;
  std::string address_;
};

// The client address of a peer written "ADDRESS:PORT" or "ADDRESS:PORT link N".
std::string ClientAddress(const std::string& client);

}  // namespace kx24::remote
