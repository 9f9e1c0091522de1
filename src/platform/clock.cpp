/*
 * Connects TimeSource to the system clocks: one immutable instance reports wall time through
 * LocalTimeNow and counter ticks through MonotonicNanoseconds, so its frequency is fixed at one
 * billion per second.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {
namespace {

class SystemTimeSource final : public TimeSource {
 public:
  LocalTime Now() const override { return LocalTimeNow(); }
  int64_t CounterTicks() const override { return MonotonicNanoseconds(); }
  int64_t CounterFrequency() const override { return 1000000000; }
};

}  // namespace

const TimeSource& SystemTime() {
  static const SystemTimeSource source;
  return source;
}

LocalTime LocalTimeNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts;
  localtime_r(&now.tv_sec, &parts);
  // struct tm counts years from 1900 and months from 0; nanoseconds are truncated to whole
  // milliseconds.
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

int64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace platform
