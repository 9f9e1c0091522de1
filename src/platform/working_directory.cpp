#include "platform/working_directory.h"

#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

// The process has one working directory; what it was last set to is as process-wide as it is.
std::mutex gMutex;
bool gKnown = false;
std::string gLastEntered;

std::string AskSystem() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

bool ChangeDirectory(const std::string& folder) {
  std::lock_guard<std::mutex> hold(gMutex);
  if (chdir(folder.c_str()) != 0) return false;
  gLastEntered = folder;
  gKnown = true;
  return true;
}

std::string DirectoryLastEntered() {
  std::lock_guard<std::mutex> hold(gMutex);
  if (!gKnown) {
    gLastEntered = AskSystem();
    gKnown = true;
  }
  return gLastEntered;
}

void EnterDirectory(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(gMutex);
    if (gKnown && gLastEntered == folder) return;
  }
  ChangeDirectory(folder);
}

}  // namespace platform
