/*
 * Each prompt records its request, then takes the front answer of its queue. An empty queue adds a
 * test failure and returns the cancel value: nullopt, or Cancel for questions. Tones and pauses
 * become text lines in played. Captions and Showed search the recorded boxes.
 */
#include "test_support/recording.h"

#include <gtest/gtest.h>

void ScriptedOperator::ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) {
  boxes.push_back({caption, text, icon});
}

std::optional<std::string> ScriptedOperator::AskFileName(const FileDialogRequest& request) {
  fileRequests.push_back(request);
  if (fileAnswers.empty()) {
    // ADD_FAILURE is non-fatal, so the code under test goes on as if the operator cancelled.
    ADD_FAILURE() << "unexpected file prompt: " << request.title;
    return std::nullopt;
  }
  // A queued nullopt also cancels; unlike an empty queue, it fails nothing.
  std::optional<std::string> answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

void RecordingToneOutput::Tone(int frequencyHz, int durationMs) {
  // Tone(440, 100) records "tone 440 100".
  played.push_back("tone " + std::to_string(frequencyHz) + " " + std::to_string(durationMs));
}

void RecordingToneOutput::Pause(int durationMs) { played.push_back("pause " + std::to_string(durationMs)); }

std::vector<std::string> ScriptedOperator::Captions() const {
  std::vector<std::string> captions;
  for (const ShownBox& box : boxes) captions.push_back(box.caption);
  return captions;
}

// Matches a substring of the box text only, not of its caption.
bool ScriptedOperator::Showed(const std::string& words) const {
  for (const ShownBox& box : boxes)
    if (box.text.find(words) != std::string::npos) return true;
  return false;
}

std::optional<std::string> ScriptedOperator::AskText(const std::string& caption, const std::string& prompt,
                                                     const std::string& initialText) {
  textRequests.push_back({caption, prompt, initialText});
  if (textAnswers.empty()) {
    ADD_FAILURE() << "unexpected input box: " << caption << " / " << prompt;
    return std::nullopt;
  }
  std::optional<std::string> answer = textAnswers.front();
  textAnswers.pop_front();
  return answer;
}

// Colour dialogs record no request; only the answer is taken.
std::optional<int32_t> ScriptedOperator::AskColor(void*, int32_t) {
  if (colorAnswers.empty()) {
    ADD_FAILURE() << "unexpected colour dialog";
    return std::nullopt;
  }
  std::optional<int32_t> answer = colorAnswers.front();
  colorAnswers.pop_front();
  return answer;
}

BoxAnswer ScriptedOperator::AskYesNoCancel(const std::string& caption, const std::string& text) {
  // The question is recorded as "caption: text" before the answer is taken, so unexpected
  // questions are kept too.
  questions.push_back(caption + ": " + text);
  if (questionAnswers.empty()) {
    ADD_FAILURE() << "unexpected question: " << text;
    return BoxAnswer::Cancel;
  }
  const BoxAnswer answer = questionAnswers.front();
  questionAnswers.pop_front();
  return answer;
}
