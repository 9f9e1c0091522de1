#pragma once
// What the window tests share: a program folder tree, a power-off that does nothing, and an
// operator that answers from queues and records what it was shown.
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "platform/working_directory.h"
#include "support/operator_interaction.h"
#include "test_support/temp_folder.h"

inline void MakeProgramTree(const TempFolder& folder) {
  for (const char* sub : {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN",
                          "USER/SETUPFILES", "USERTOOLS"})
    folder.MakeFolder(sub);
}

// A program folder of its own, entered, with named objects apart from any other run. Its end
// leaves the folder.
struct ProgramSandbox {
  ProgramSandbox() {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    MakeProgramTree(folder);
    platform::ChangeDirectory(folder.path());
  }
  ~ProgramSandbox() { platform::ChangeDirectory("/"); }
  TempFolder folder;
  TempFolder runtime;
};

class NoPower : public SystemPower {
 public:
  bool PowerOff() override { return true; }
};

// Prompts take the next queued answer (an empty queue cancels); boxes and file-dialog titles are
// recorded.
class QueuedAnswers : public OperatorInteraction {
 public:
  void ShowMessage(const std::string&, const std::string& text, BoxIcon) override { shown.push_back(text); }
  std::optional<std::string> AskFileName(const FileDialogRequest& request) override {
    titles.push_back(request.title);
    return Next(files);
  }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return Next(texts);
  }
  std::optional<int32_t> AskColor(void*, int32_t) override { return color; }
  BoxAnswer AskYesNoCancel(const std::string&, const std::string& text) override {
    shown.push_back(text);
    return answer;
  }
  void SystemBeep() override { ++beeps; }

  std::deque<std::optional<std::string>> files, texts;
  std::optional<int32_t> color;
  BoxAnswer answer = BoxAnswer::Cancel;
  std::vector<std::string> shown, titles;
  int beeps = 0;

 private:
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<std::string> next = queue.front();
    queue.pop_front();
    return next;
  }
};
