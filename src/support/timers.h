#pragma once
// Time bases that carry one wall-clock reading forward with the monotonic counter.
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

// Start time + |counter now - start count| x tick period.
double ElapsedSecondsOfYear(double startTime, int64_t startCount, int64_t nowCount, double tickPeriod);

// The common part of both time bases: a reading of the time of day at the last restart and the
// counter value then.
class Ctimeclass {
 public:
  explicit Ctimeclass(const platform::TimeSource& source = platform::SystemTime()) : source_(source) {}
  void Restart();
  double Reading() const;  // no lock

 protected:
  const platform::TimeSource& source_;
  double tickPeriod_ = 0;
  int64_t startCount_ = 0;
  double startTime_ = 0;
};

// The error log's stopwatch; readings are serialised by a lock with a 30 ms bound.
class Ctimerclass : public Ctimeclass {
 public:
  explicit Ctimerclass(const platform::TimeSource& source = platform::SystemTime());
  // Seconds of the year now, or -1.0 when the lock could not be had within 30 ms.
  double GetTime();
  // The lock that guards readings (tests hold it to see the 30 ms bound).
  std::timed_mutex& ReadingLock() { return lock_; }

 private:
  std::timed_mutex lock_;
};

// The program's time base. It has no thread: the original's thread only kept a raised timer
// resolution alive with 1 ms wake-ups, and Linux timers are fine-grained already.
class bormulttimerclass : public Ctimeclass {
 public:
  explicit bormulttimerclass(const platform::TimeSource& source = platform::SystemTime());
  double GetTime() const { return Reading(); }
};
