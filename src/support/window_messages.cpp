/*
 * Keeps the installed receiver of the program's window messages. Until a receiver is installed, or
 * after nullptr is installed, messages go to one that drops them.
 */
#include "support/window_messages.h"

#include <atomic>

namespace {

class NoReceiver final : public WindowMessages {
 public:
  void Send(uint32_t, intptr_t, intptr_t) override {}
  void Post(uint32_t, intptr_t, intptr_t) override {}
};

std::atomic<WindowMessages*> gReceiver{nullptr};

}  // namespace

WindowMessages& MainWindowMessages() {
  static NoReceiver none;
  WindowMessages* receiver = gReceiver.load();
  return receiver != nullptr ? *receiver : none;
}

void InstallMainWindowMessages(WindowMessages* receiver) { gReceiver.store(receiver); }
