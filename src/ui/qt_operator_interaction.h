#pragma once
#include "station/event_loop_interaction.h"

// The operator's boxes, prompts and dialogs with Qt Widgets.
class QtOperatorInteraction : public EventLoopInteraction {
 public:
  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) override;
  void ShowPlainMessage(const std::string& text) override;
  void SetWaitCursor(bool waiting) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initialText) override;
  std::optional<int32_t> AskColor(void* owner, int32_t color) override;
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override;
  void SystemBeep() override;
  BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) override;
};

// 24-bit colours with red in the lowest byte, as the options store keeps them.
class QColor;
QColor ToQColor(int32_t color);
int32_t FromQColor(const QColor& color);
