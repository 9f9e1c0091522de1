/*
 * Every box and prompt gets a fixed answer on the spot, and each answer becomes one log line built
 * by AutomaticAnswerLine and written through ErrLogLine.
 */
#include "support/automatic_answers.h"

#include "support/error_log.h"

namespace {

// A box's text may carry CR LF of its own (the "CrLf" log calls); the log line stays one line.
std::string OneLine(const std::string& text) {
  // Each run of CR and LF becomes a single space and trailing spaces are removed, so "a\r\nb\r\n"
  // becomes "a b".
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void Record(const std::string& kind, const std::string& caption, const std::string& text,
            const std::string& answer) {
  ErrLogLine(AutomaticAnswerLine(kind, caption, text, answer), 0);
}

}  // namespace

// An empty text drops its part: kind "QUESTION", caption "Save?" and answer "YES" give "HEADLESS
// QUESTION [Save?]  -> ANSWERED YES".
std::string AutomaticAnswerLine(const std::string& kind, const std::string& caption, const std::string& text,
                                const std::string& answer) {
  const std::string shown = OneLine(text);
  return "HEADLESS " + kind + " [" + OneLine(caption) + "]" + (shown.empty() ? "" : " " + shown) +
         "  -> ANSWERED " + answer;
}

AutomaticAnswers::AutomaticAnswers(OperatorInteraction& toolkit) : toolkit_(toolkit) {}

void AutomaticAnswers::ShowMessage(const std::string& caption, const std::string& text, BoxIcon) {
  Record("BOX", caption, text, "OK");
}

// A plain message has no caption of its own, so the program's title is put in the brackets.
void AutomaticAnswers::ShowPlainMessage(const std::string& text) { Record("BOX", kProgramTitle, text, "OK"); }

// Yes is the box's default button, the one Enter presses.
BoxAnswer AutomaticAnswers::AskYesNoCancel(const std::string& caption, const std::string& text) {
  Record("QUESTION", caption, text, "YES");
  return BoxAnswer::Yes;
}

std::optional<std::string> AutomaticAnswers::AskText(const std::string& caption, const std::string& prompt,
                                                     const std::string&) {
  // nullopt is the cancelled answer; the initial text is ignored.
  Record("PROMPT", caption, prompt, "CANCEL");
  return std::nullopt;
}

std::optional<int32_t> AutomaticAnswers::AskColor(void*, int32_t) {
  Record("PROMPT", "Color", "", "CANCEL");
  return std::nullopt;
}

std::optional<std::string> AutomaticAnswers::AskFileName(const FileDialogRequest& request) {
  // The dialog's title and filter text are what the line shows.
  Record("PROMPT", request.title, request.filterText, "CANCEL");
  return std::nullopt;
}
