#include "station/event_loop_interaction.h"

#include <cstdio>

#include <QCoreApplication>

// Without a screen nobody can answer: boxes go to standard error, questions and prompts are
// cancelled (a headless station puts its automatic answers in front of this).
void EventLoopInteraction::ShowMessage(const std::string& caption, const std::string& text, BoxIcon) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

BoxAnswer EventLoopInteraction::AskYesNoCancel(const std::string& caption, const std::string& text) {
  ShowMessage(caption, text, BoxIcon::Information);
  return BoxAnswer::Cancel;
}

std::optional<std::string> EventLoopInteraction::AskText(const std::string&, const std::string&,
                                                         const std::string&) {
  return std::nullopt;
}

std::optional<int32_t> EventLoopInteraction::AskColor(void*, int32_t) { return std::nullopt; }

std::optional<std::string> EventLoopInteraction::AskFileName(const FileDialogRequest&) {
  return std::nullopt;
}

void EventLoopInteraction::ProcessPendingMessages() {
  ++pendingMessageDepth_;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  --pendingMessageDepth_;
}
