#pragma once
#include <cmath>

#include "platform/clock.h"

// A clock the test sets by hand; the counter runs in microseconds.
class FakeTime : public platform::TimeSource {
 public:
  platform::LocalTime Now() const override { return now; }
  int64_t CounterTicks() const override { return counter; }
  int64_t CounterFrequency() const override { return 1000000; }

  // Moves both the wall clock's idea of "now" and the counter on.
  void Advance(double seconds) { counter += std::llround(seconds * 1e6); }

  platform::LocalTime now{2023, 12, 8, 14, 5, 9, 0};
  int64_t counter = 5000000;
};
