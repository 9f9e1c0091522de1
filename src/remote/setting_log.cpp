/*
 * Rate-limits remote log lines per client address with a token bucket. Each address may write a
 * burst of lines, then perSecond more; lines beyond that are only counted and later reported as
 * one summary line. AddressLog keeps a bucket per key, drops paused ones once 64 are held, and
 * writes pending counts on Flush or its destruction. Three shared instances (setting, connection,
 * refused connection) are function statics, flushed or restarted together. SettingLog ties a
 * session to the setting log and remembers its last address, so its destruction can report that
 * address's skipped lines through Left.
 */
#include "remote/setting_log.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24::remote {
namespace {

// Addresses kept past this many are forgotten once they have paused (their burst full again, no
// count open): a forgotten address and a paused one are the same to the limit.
constexpr size_t kAddressesKept = 64;

}  // namespace

AddressLog::AddressLog(std::string kind, Clock clock, double burst, double perSecond)
    : kind_(std::move(kind)), clock_(std::move(clock)), burst_(burst), perSecond_(perSecond) {}

AddressLog::~AddressLog() { Flush(); }

double AddressLog::MonotonicSeconds() { return static_cast<double>(platform::MonotonicNanoseconds()) * 1e-9; }

void AddressLog::Refill(Address& address, double now) const {
  // Tokens grow by the elapsed seconds times perSecond, capped at the burst. With burst 1 and 1/60
  // a second, an address that wrote 30 s ago holds 0.5 token and is skipped; after 60 s it holds 1
  // and writes.
  address.tokens = std::min(burst_, address.tokens + (now - address.lastRefill) * perSecond_);
  address.lastRefill = now;
}

void AddressLog::Write(const std::string& key, const std::string& label, const std::string& line,
                       int32_t number) {
  const double now = clock_();
  // The trim runs before the key is added, so the arriving address, if it was paused, may be
  // dropped and come back with a full burst, which is the same to the limit.
  if (addresses_.size() >= kAddressesKept) ForgetPaused(now);
  auto [found, added] = addresses_.try_emplace(key);
  Address& address = found->second;
  if (added) {
    address.tokens = burst_;
    address.lastRefill = now;
  }
  // The label is replaced on each line, so a summary names the client that wrote last.
  address.label = label;
  Refill(address, now);
  if (address.tokens < 1.0) {
    if (address.skipped == 0) address.skippingSince = now;
    ++address.skipped;
    // While lines keep being refused, a count still comes out every kSkippedReportSeconds instead
    // of waiting for a pause.
    if (now - address.skippingSince >= kSkippedReportSeconds) WriteSkipped(address, now);
    return;
  }
  // The count comes once the address has paused long enough to fill its burst again, or once a
  // minute while it keeps going, not before every line let through.
  if (address.skipped > 0 &&
      (address.tokens >= burst_ || now - address.skippingSince >= kSkippedReportSeconds))
    WriteSkipped(address, now);
  address.tokens -= 1.0;
  ErrLogInfo(line, number, false);
}

void AddressLog::Left(const std::string& key) {
  const auto found = addresses_.find(key);
  if (found == addresses_.end() || found->second.skipped == 0) return;
  const double now = clock_();
  // A count written shortly before is not repeated when the client leaves.
  if (now - found->second.lastCount >= kSkippedOnLeaveSeconds) WriteSkipped(found->second, now);
}

void AddressLog::Flush() {
  const double now = clock_();
  for (auto& [key, address] : addresses_)
    if (address.skipped > 0) WriteSkipped(address, now);
  // After the counts are written, no address has skipped lines, so every bucket that is full again
  // is dropped.
  ForgetPaused(now);
}

void AddressLog::Restart() {
  Flush();
  addresses_.clear();
}

uint64_t AddressLog::Skipped(const std::string& key) const {
  const auto found = addresses_.find(key);
  return found == addresses_.end() ? 0 : found->second.skipped;
}

void AddressLog::WriteSkipped(Address& address, double now) {
  ErrLogInfo("Remote " + address.label + ": " + std::to_string(address.skipped) + " " + kind_ +
                 " lines not written in " + CFormat("%.1f", now - address.skippingSince) + " s (at most " +
                 (perSecond_ >= 1.0 ? CFormat("%.0f", perSecond_) + " a second"
                                    : CFormat("%.0f", perSecond_ * 60.0) + " a minute") +
                 " are logged)",
             0, false);
  address.skipped = 0;
  // The next span of skipped lines is measured from this report.
  address.skippingSince = now;
  address.lastCount = now;
}

void AddressLog::ForgetPaused(double now) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    // Refilling first lets a bucket that has filled since its last line count as paused.
    Refill(it->second, now);
    const bool paused = it->second.skipped == 0 && it->second.tokens >= burst_;
    it = paused ? addresses_.erase(it) : std::next(it);
  }
}

AddressLog& SettingLines() {
  static AddressLog lines("setting");
  return lines;
}

AddressLog& ConnectionLines() {
  static AddressLog lines("connection");
  return lines;
}

AddressLog& RefusalLines() {
  // Refused connections get one line at a time and one more a minute, on the monotonic clock.
  static AddressLog lines("refused connection", AddressLog::MonotonicSeconds, 1.0, 1.0 / 60.0);
  return lines;
}

void FlushRemoteLines() {
  SettingLines().Flush();
  ConnectionLines().Flush();
  RefusalLines().Flush();
}

void RestartRemoteLines() {
  SettingLines().Restart();
  ConnectionLines().Restart();
  RefusalLines().Restart();
}

SettingLog::~SettingLog() {
  if (!address_.empty()) lines_.Left(address_);
}

void SettingLog::Write(const std::string& client, const std::string& text, int32_t number) {
  address_ = ClientAddress(client);
  // The key drops the port, so all connections from one host share a bucket, while the line and
  // the label keep the whole client text.
  lines_.Write(address_, client, "Remote " + client + ": " + text, number);
}

std::string ClientAddress(const std::string& client) {
  // For example "host:5025 link 3" gives "host"; a peer without a colon is kept whole.
  std::string peer = client.substr(0, client.find(' '));  // "ADDRESS:PORT link N"
  const size_t colon = peer.rfind(':');  // IPv6 addresses hold colons too: the port is after the last
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

}  // namespace kx24::remote
