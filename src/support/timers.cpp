/*
 * Carries one wall-clock reading forward with the monotonic counter. Restart takes the counter
 * frequency, the counter value and the time of day together, and each reading adds the ticks
 * counted since then. Ctimerclass puts its readings behind a timed lock; bormulttimerclass reads
 * without one.
 */
#include "support/timers.h"

#include <chrono>

#include "support/calendar.h"

double ElapsedSecondsOfYear(double startTime, int64_t startCount, int64_t nowCount, double tickPeriod) {
  int64_t difference = nowCount - startCount;
  // The tick count is the absolute distance, so a counter below the start count still moves time
  // forward: start 100 and now 90 give 10 ticks.
  if (difference < 0) difference = startCount - nowCount;
  return startTime + static_cast<double>(difference) * tickPeriod;
}

void Ctimeclass::Restart() {
  tickPeriod_ = 1.0 / static_cast<double>(source_.CounterFrequency());
  startCount_ = source_.CounterTicks();
  startTime_ = SecondsOfYear(source_.Now());
}

double Ctimeclass::Reading() const {
  return ElapsedSecondsOfYear(startTime_, startCount_, source_.CounterTicks(), tickPeriod_);
}

Ctimerclass::Ctimerclass(const platform::TimeSource& source) : Ctimeclass(source) { Restart(); }

double Ctimerclass::GetTime() {
  // A reading tries the lock at once, then waits up to 30 ms for it; after that the caller gets
  // -1.0 instead of blocking.
  if (!lock_.try_lock() && !lock_.try_lock_for(std::chrono::milliseconds(30))) return -1.0;
  const double reading = Reading();
  lock_.unlock();
  return reading;
}

bormulttimerclass::bormulttimerclass(const platform::TimeSource& source) : Ctimeclass(source) { Restart(); }
