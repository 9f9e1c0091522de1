#pragma once
// What the core asks of the operator: message boxes, file-name prompts, the system beep.
//
// The windows implement it with the toolkit; tests install a scripted implementation that answers
// from a queue and records what was shown. Without either, boxes go to standard error and
// prompts are cancelled.
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kProgramTitle = "Kx24UDCvt";

enum class BoxIcon { Information, Warning, Error };
enum class FileDialogKind { Open, Save };
enum class BoxAnswer { Yes, No, Cancel };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  void* owner = nullptr;
  std::string title;  // "Open File" or "Save File"
  std::string initialFolder;
  std::string extension;      // default extension, without a dot
  std::string filterText;     // "File Type (*.ext)"
  std::string filterPattern;  // "*.ext"
  std::string proposedName;
};

class OperatorInteraction {
 public:
  virtual ~OperatorInteraction() = default;
  // A modal box with an OK button; returns when the operator has closed it.
  virtual void ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) = 0;
  // A question box with Yes, No and Cancel.
  virtual BoxAnswer AskYesNoCancel(const std::string& caption, const std::string& text) = 0;
  // A plain information box with the program's title as caption.
  virtual void ShowPlainMessage(const std::string& text) {
    ShowMessage(kProgramTitle, text, BoxIcon::Information);
  }
  // The hourglass while long work blocks the user-interface thread.
  virtual void SetWaitCursor(bool /*waiting*/) {}
  // A single-line input box: the typed text, or nothing when the operator cancelled.
  virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                             const std::string& initialText) = 0;
  // The colour picker (red in the lowest byte): the chosen colour, or nothing when cancelled.
  virtual std::optional<int32_t> AskColor(void* owner, int32_t color) = 0;
  // Lets the toolkit handle the events that are waiting.
  virtual void ProcessPendingMessages() {}
  // The chosen path, or nothing when the operator cancelled.
  virtual std::optional<std::string> AskFileName(const FileDialogRequest& request) = 0;
  // The system's exclamation sound.
  virtual void SystemBeep() = 0;
};

// Installed rather than handed down: the error log's boxes come from every layer and thread, and
// they go to whichever interaction runs (the windows', the headless answers, a test's script).
OperatorInteraction& Operator();
// Installs the implementation (nullptr puts the console fall-back back). The caller keeps it.
void InstallOperatorInteraction(OperatorInteraction* implementation);
