#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/background_call.h"
#include "test_support/recording.h"

namespace {

// Counts the pending-message passes the waiting thread makes.
class CountingOperator : public ScriptedOperator {
 public:
  void ProcessPendingMessages() override { ++passes; }
  std::atomic<int> passes{0};
};

}  // namespace

TEST(CallWhileServingEvents, ServesEventsUntilTheWorkEndsAndGivesItsResult) {
  CountingOperator counting;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  for (bool expected : {true, false}) {
    SCOPED_TRACE(expected);
    counting.passes = 0;
    const bool result = CallWhileServingEvents([&] {
      worker = std::this_thread::get_id();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return expected;
    });
    EXPECT_EQ(result, expected);
    // The caller's thread kept serving its events while the work ran elsewhere.
    EXPECT_GE(counting.passes, 5);
    EXPECT_NE(worker, caller);
  }
}
