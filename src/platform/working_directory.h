#pragma once
// The process's working directory. The program changes it only through ChangeDirectory, which
// remembers the folder it set, so that returning to the start folder before every log line costs
// a comparison instead of a system call.
#include <string>

namespace platform {

// chdir; false (and nothing remembered) when the folder cannot be entered.
bool ChangeDirectory(const std::string& folder);
// The folder the last successful ChangeDirectory entered; before any, the one the process
// started in.
std::string DirectoryLastEntered();
// Enters the folder unless it is the one last entered.
void EnterDirectory(const std::string& folder);

}  // namespace platform
