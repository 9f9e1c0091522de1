#include "support/background_call.h"

#include <chrono>
#include <future>

#include "support/operator_interaction.h"

namespace {

// Long enough to leave the core to the work, short enough for the 10 ms master timer.
constexpr std::chrono::milliseconds kServePause{5};

}  // namespace

bool CallWhileServingEvents(const std::function<bool()>& work) {
  std::future<bool> result = std::async(std::launch::async, work);
  while (result.wait_for(kServePause) != std::future_status::ready) Operator().ProcessPendingMessages();
  return result.get();
}
