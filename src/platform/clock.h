#pragma once
// The time sources behind the program's time base: a monotonic high-resolution counter and the
// local time of day. Owners of a time base take a TimeSource so that tests can drive the clock.
#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual LocalTime Now() const = 0;
  virtual int64_t CounterTicks() const = 0;
  virtual int64_t CounterFrequency() const = 0;  // ticks per second
};

// CLOCK_REALTIME with localtime_r, and CLOCK_MONOTONIC in nanoseconds.
const TimeSource& SystemTime();

LocalTime LocalTimeNow();
int64_t MonotonicNanoseconds();

}  // namespace platform
