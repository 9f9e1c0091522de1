#pragma once
#include <string>
#include <vector>

#include "support/window_messages.h"

// Records the window messages sent and posted to the main window as "send M W L" / "post M W L".
class RecordingMessages : public WindowMessages {
 public:
  RecordingMessages() { InstallMainWindowMessages(this); }
  ~RecordingMessages() override { InstallMainWindowMessages(nullptr); }
  void Send(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    received.push_back("send " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam));
  }
  void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    received.push_back("post " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam));
  }
  std::vector<std::string> received;
};
