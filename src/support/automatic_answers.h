#pragma once
// The operator of an unattended station: every box is answered at once with its default button
// and every prompt is cancelled, so that a box can never hold the program (and the remote settings
// that wait behind it) until someone comes to a screen. Each box and its answer go to the error
// log, beside the line the box's caller wrote itself.
#include "support/operator_interaction.h"

class AutomaticAnswers final : public OperatorInteraction {
 public:
  // The toolkit still runs the event loop: pending events, the cursor and the screen are its.
  explicit AutomaticAnswers(OperatorInteraction& toolkit);

  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) override;
  void ShowPlainMessage(const std::string& text) override;
  BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initialText) override;
  std::optional<int32_t> AskColor(void* owner, int32_t color) override;
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override;
  void SystemBeep() override {}
  void SetWaitCursor(bool waiting) override { toolkit_.SetWaitCursor(waiting); }
  void ProcessPendingMessages() override { toolkit_.ProcessPendingMessages(); }

 private:
  OperatorInteraction& toolkit_;
};

// The log line for a box answered without an operator: caption, text (line ends folded) and answer.
std::string AutomaticAnswerLine(const std::string& kind, const std::string& caption, const std::string& text,
                                const std::string& answer);
