/*
 * Builds the operator's open and save file dialogs and checks the name that comes back.
 * AskOpenFileName and AskSaveFileName differ only in the dialog kind they pass to AskFileName.
 * AskFileName reduces the extension to the part after its first dot, builds the title and filter
 * from it, and proposes the stem of the current path as the starting name. It rejects a chosen
 * name that holds a line break.
 */
#include "support/file_prompts.h"

#include <optional>

#include "platform/paths.h"
#include "support/operator_interaction.h"

namespace {

// FileStem looks only at the first 259 characters of a path, before any blanks are trimmed.
constexpr size_t kMaxPathLength = 259;

std::string NormalisedExtension(const std::string& extension) {
  // Everything up to and including the first dot is dropped, so "*.Kx24" and ".Kx24" both give
  // "Kx24"; a text without a dot is kept whole.
  const size_t dot = extension.find('.');
  return dot == std::string::npos ? extension : extension.substr(dot + 1);
}

// Byte-exact: see docs/compatibility.md#box-texts
bool AskFileName(FileDialogKind kind, void* owner, const std::string& initialFolder,
                 const std::string& extension, const std::string& currentPath, std::string& chosenPath) {
  FileDialogRequest request;
  request.kind = kind;
  request.owner = owner;
  request.title = kind == FileDialogKind::Open ? "Open File" : "Save File";
  request.initialFolder = initialFolder;
  request.extension = NormalisedExtension(extension);
  request.filterText = "File Type (*." + request.extension + ")";
  request.filterPattern = "*." + request.extension;
  request.proposedName = FileStem(currentPath);
  const std::optional<std::string> chosen = Operator().AskFileName(request);
  // A cancelled dialog returns false and leaves chosenPath unchanged.
  if (!chosen) return false;
  // The name is recorded in settings files, where a line break would open new lines.
  if (chosen->find_first_of("\r\n") != std::string::npos) {
    Operator().ShowMessage("ERROR", "A file name cannot hold a line break", BoxIcon::Error);
    return false;
  }
  chosenPath = *chosen;
  return true;
}

}  // namespace

std::string FileStem(const std::string& path) {
  std::string name = path.substr(0, kMaxPathLength);
  const size_t first = name.find_first_not_of(" \t\r\n\v\f");
  // A path that is empty or all blanks gives an empty stem.
  if (first == std::string::npos) return "";
  name = name.substr(first, name.find_last_not_of(" \t\r\n\v\f") - first + 1);
  name = platform::NameOf(name);
  // The name is cut at its first dot, so "setup.old.Kx24" gives "setup" and a name that starts
  // with a dot gives "".
  return name.substr(0, name.find('.'));
}

bool AskOpenFileName(void* owner, const std::string& initialFolder, const std::string& extension,
                     const std::string& currentPath, std::string& chosenPath) {
  return AskFileName(FileDialogKind::Open, owner, initialFolder, extension, currentPath, chosenPath);
}

bool AskSaveFileName(void* owner, const std::string& initialFolder, const std::string& extension,
                     const std::string& currentPath, std::string& chosenPath) {
  return AskFileName(FileDialogKind::Save, owner, initialFolder, extension, currentPath, chosenPath);
}
