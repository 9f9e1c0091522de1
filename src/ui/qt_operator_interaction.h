#pragma once
#include "support/operator_interaction.h"

// The operator's boxes, prompts and dialogs with Qt Widgets.
class QtOperatorInteraction : public OperatorInteraction {
 public:
  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) override;
  void ShowPlainMessage(const std::string& text) override;
  void SetWaitCursor(bool waiting) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initialText) override;
  std::optional<int32_t> AskColor(void* owner, int32_t color) override;
  void ProcessPendingMessages() override;
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override;
  void SystemBeep() override;
  BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) override;

  // True while ProcessPendingMessages runs: a handler (an FPGA load) is on the stack below it.
  static bool ProcessingPendingMessages();
};

// 24-bit colours with red in the lowest byte, as the options store keeps them.
class QColor;
QColor ToQColor(int32_t color);
int32_t FromQColor(const QColor& color);
