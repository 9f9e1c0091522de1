#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/window_messages.h"

// Records the window messages sent and posted to the main window as "send M W L" / "post M W L";
// onSend, when set, is called with each message sent, before the call returns.
class RecordingMessages : public WindowMessages {
 public:
  void Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    received.push_back("send " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam));
    if (onSend) onSend(message, wParam, lParam);
  }
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    received.push_back("post " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam));
  }
  std::vector<std::string> received;
  std::function<void(uint32_t message, intptr_t wParam, intptr_t lParam)> onSend;
};
