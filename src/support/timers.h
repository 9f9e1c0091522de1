#pragma once
// Time bases that carry one wall-clock reading forward with the monotonic counter.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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

// The program's time base. Its worker thread only waits for its termination request: Linux
// timers are fine-grained already, so nothing needs the 1 ms wake-ups of a raised timer
// resolution.
class bormulttimerclass : public Ctimeclass {
 public:
  explicit bormulttimerclass(bool startSuspended = false,
                             const platform::TimeSource& source = platform::SystemTime());
  ~bormulttimerclass();
  bormulttimerclass(const bormulttimerclass&) = delete;
  bormulttimerclass& operator=(const bormulttimerclass&) = delete;

  void Resume();  // starts a thread created suspended
  double GetTime() const { return Reading(); }
  bool Running() const { return worker_.joinable(); }

 private:
  void Body();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminate_ = false;
  std::thread worker_;
};

extern bormulttimerclass* gHiresTimer;
