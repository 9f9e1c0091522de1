/*
 * Implements the test doubles. ScriptedOperator records every message box and file request, and it
 * answers file prompts from a queue of scripted replies. RecordingToneOutput writes each tone and
 * pause as text such as "tone 800 50", so tests can compare the played sequence as strings.
 */
#include "test_support/recording.h"

#include <gtest/gtest.h>

void ScriptedOperator::ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) {
  boxes.push_back({caption, text, icon});
}

std::optional<std::string> ScriptedOperator::AskFileName(const FileDialogRequest& request) {
  fileRequests.push_back(request);
  // An unscripted prompt fails the running test but still returns nullopt, as a cancel would, so
  // the test goes on.
  if (fileAnswers.empty()) {
    ADD_FAILURE() << "unexpected file prompt: " << request.title;
    return std::nullopt;
  }
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

void RecordingToneOutput::Tone(int frequencyHz, int durationMs) {
  played.push_back("tone " + std::to_string(frequencyHz) + " " + std::to_string(durationMs));
}

void RecordingToneOutput::Pause(int durationMs) { played.push_back("pause " + std::to_string(durationMs)); }

std::vector<std::string> ScriptedOperator::Captions() const {
  std::vector<std::string> captions;
  for (const ShownBox& box : boxes) captions.push_back(box.caption);
  return captions;
}

bool ScriptedOperator::Showed(const std::string& words) const {
  for (const ShownBox& box : boxes)
    if (box.text.find(words) != std::string::npos) return true;
  return false;
}
