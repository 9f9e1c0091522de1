#pragma once
// Stand-ins for the operator and the speaker that record what the code under test did.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/tone_output.h"
#include "support/operator_interaction.h"

struct ShownBox {
  std::string caption;
  std::string text;
  BoxIcon icon;
};

// Answers file prompts from a queue (an empty answer means cancel) and fails the test on a
// prompt it has no answer for.
class ScriptedOperator : public OperatorInteraction {
 public:
  ScriptedOperator() { InstallOperatorInteraction(this); }
  ~ScriptedOperator() override { InstallOperatorInteraction(nullptr); }

  void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) override;
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initialText) override;
  std::optional<int32_t> AskColor(void* owner, int32_t color) override;
  void SystemBeep() override { ++beeps; }
  BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) override;
  void SetWaitCursor(bool waiting) override { waitCursor.push_back(waiting); }
  // Captions of the boxes shown, in order.
  std::vector<std::string> Captions() const;
  // Whether a box whose text holds the words was shown.
  bool Showed(const std::string& words) const;

  std::vector<ShownBox> boxes;
  std::vector<FileDialogRequest> fileRequests;
  std::deque<std::optional<std::string>> fileAnswers;
  struct TextRequest {
    std::string caption, prompt, initialText;
  };
  std::vector<TextRequest> textRequests;
  std::deque<std::optional<std::string>> textAnswers;  // nothing: the operator cancels
  std::deque<std::optional<int32_t>> colorAnswers;
  std::deque<BoxAnswer> questionAnswers;
  std::vector<std::string> questions;
  int beeps = 0;
  std::vector<bool> waitCursor;
};

// Records tones and pauses as "tone F D" and "pause D"; plays nothing.
class RecordingToneOutput : public platform::ToneOutput {
 public:
  RecordingToneOutput() { platform::InstallToneOutput(this); }
  ~RecordingToneOutput() override { platform::InstallToneOutput(nullptr); }

  void Tone(int frequencyHz, int durationMs) override;
  void Pause(int durationMs) override;

  std::vector<std::string> played;
};
