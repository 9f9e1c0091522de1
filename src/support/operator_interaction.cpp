/*
 * Resolves which OperatorInteraction serves the whole program: whatever InstallOperatorInteraction
 * last stored, else a built-in console fall-back.
 */
#include "support/operator_interaction.h"

#include <atomic>
#include <cstdio>

namespace {

// The fall-back sends messages to standard error and answers every prompt as if cancelled (no
// value, or Cancel); its beep makes no sound.
class ConsoleInteraction final : public OperatorInteraction {
 public:
  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  std::optional<std::string> AskFileName(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<int32_t> AskColor(void*, int32_t) override { return std::nullopt; }
  BoxAnswer AskYesNoCancel(const std::string&, const std::string&) override { return BoxAnswer::Cancel; }
  void SystemBeep() override {}
};

// Atomic because installing and reading can happen on different threads; nothing here deletes the
// object it points to.
std::atomic<OperatorInteraction*> gInstalled{nullptr};

}  // namespace

OperatorInteraction& Operator() {
  static ConsoleInteraction console;
  OperatorInteraction* installed = gInstalled.load();
  return installed != nullptr ? *installed : console;
}

void InstallOperatorInteraction(OperatorInteraction* implementation) { gInstalled.store(implementation); }
