#pragma once
// Windows-style paths on a case-sensitive file system.
//
// The program builds paths such as start folder + "\SYSTEM\ERLOGS\" + "Kx24UDCvt.Log" while the
// files on disk may carry another case. Every file access below the toolkit goes through
// ResolvePath so that an existing entry is found without regard to case, and a new one is
// created under the spelling the program gave.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits on "\" and "/", drops empty and "." parts and resolves ".." textually. A leading
// separator keeps the path absolute. "\" is taken as a separator: only use this on paths the
// program builds itself.
std::string NormalisePath(const std::string& path);

// The path as it exists on disk: an exact match per part wins, otherwise the one entry that is
// equal without regard to ASCII case (the first in sorted order when several are). From the
// first part that has no match on, the given spelling is kept (the path to create). A path that
// exists exactly as given is returned unchanged, so Linux names holding "\" still work.
std::string ResolvePath(const std::string& path);

// Joins a folder and a Windows-style relative path, then normalises.
std::string JoinPath(const std::string& folder, const std::string& relative);

// "*" and "?" patterns matched without regard to case ("*.Exe" matches "tool.exe").
bool MatchesPattern(const std::string& pattern, const std::string& name);

// Names of the entries of a folder that match the pattern, sorted without regard to case.
// Includes folders, as the Windows listing with every attribute does. Empty when the folder
// cannot be read.
std::vector<std::string> ListMatching(const std::string& folder, const std::string& pattern);

// The folder part and the name part of a path; "\" , "/" and ":" all separate.
std::string FolderOf(const std::string& path);
// The folder of the running program's own file, links followed, with a trailing "/" ("./" when
// the system does not say).
std::string ExecutableFolder();
std::string NameOf(const std::string& path);

bool IsFolder(const std::string& resolvedPath);
bool Exists(const std::string& resolvedPath);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
