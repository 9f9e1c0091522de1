#pragma once
// The part of the operator interaction that the event loop itself provides: letting waiting
// events run while long work holds the thread. A headless station has only this part (its boxes
// are answered automatically); the windows' interaction adds the boxes and dialogs.
#include "station/nested_loops.h"
#include "support/operator_interaction.h"

class EventLoopInteraction : public OperatorInteraction {
 public:
  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) override;
  BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initialText) override;
  std::optional<int32_t> AskColor(void* owner, int32_t color) override;
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override;
  void SystemBeep() override {}
  // Repaints and timers only: an operator's click here could start what deletes the objects the
  // caller below is using.
  void ProcessPendingMessages() override;
  // True while ProcessPendingMessages runs: a handler (an FPGA load) is on the stack below it.
  bool ProcessingPendingMessages() const { return pendingMessageDepth_ > 0; }

 private:
  int pendingMessageDepth_ = 0;
};

// The nested loops of a station without windows: only the pending-message passes.
class EventLoopNestedLoops final : public NestedLoops {
 public:
  explicit EventLoopNestedLoops(const EventLoopInteraction& interaction) : interaction_(interaction) {}
  bool Running() const override { return interaction_.ProcessingPendingMessages(); }
  void CancelInnermost() override {}

 private:
  const EventLoopInteraction& interaction_;
};
