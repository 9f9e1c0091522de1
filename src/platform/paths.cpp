/*
 * Maps the program's Windows-style paths onto a case-sensitive file system. NormalisePath reduces
 * a path to "/"-joined parts with "." dropped and ".." applied textually; ResolvePath walks those
 * parts, swapping each for its on-disk spelling found by a folder scan until one is missing.
 * ListMatching resolves its folder the same way before filtering entries by pattern. Case folding
 * covers ASCII letters only.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Repeated or leading separators yield no empty parts: "/a//b/" gives "a" and "b".
std::vector<std::string> SplitParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoreCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::vector<std::string> ReadFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  // An empty folder means the current one, which ResolvePath passes for the first part of a
  // relative path.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

// The entry of folder whose name equals part without regard to case, or "" when none does.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& part) {
  std::vector<std::string> names = ReadFolderNames(folder);
  // readdir gives no order, so sorting makes the choice among several case-insensitive matches
  // repeatable; the exact pass runs first so an exact entry beats a case variant.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (name == part) return name;
  for (const std::string& name : names)
    if (EqualsIgnoreCase(name, part)) return name;
  return "";
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string NormalisePath(const std::string& path) {
  const bool absolute = !path.empty() && IsSeparator(path.front());
  std::vector<std::string> kept;
  for (const std::string& part : SplitParts(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." cancels the last kept part; in a relative path with nothing to cancel it is kept,
      // above an absolute root it is dropped: "a/../../b" gives "../b", "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  if (kept.empty()) return absolute ? "/" : ".";
  std::string result;
  for (const std::string& part : kept) {
    if (absolute || !result.empty()) result += '/';
    result += part;
  }
  return result;
}

std::string ResolvePath(const std::string& path) {
  struct stat info;
  // lstat, so a dangling symbolic link still counts as existing and is returned as given.
  if (!path.empty() && lstat(path.c_str(), &info) == 0) return path;

  const std::string normal = NormalisePath(path);
  // NormalisePath returns at least "." or "/", so front() always has a character.
  const bool absolute = normal.front() == '/';
  std::string resolved = absolute ? "/" : "";
  bool searching = true;
  for (const std::string& part : SplitParts(normal)) {
    std::string spelled = part;
    // A folder scan never lists "..", so it is not looked up; once a part is missing nothing below
    // it can exist, so scanning stops.
    if (searching && part != "..") {
      const std::string found = FindEntryIgnoringCase(resolved, part);
      if (found.empty())
        searching = false;
      else
        spelled = found;
    }
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    resolved += spelled;
  }
  return resolved.empty() ? "." : resolved;
}

std::string JoinPath(const std::string& folder, const std::string& relative) {
  return NormalisePath(folder + "/" + relative);
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // FNM_NOESCAPE: a "\" in a pattern is a plain character, as in Windows patterns.
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

std::vector<std::string> ListMatching(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> matches;
  for (std::string& name : ReadFolderNames(ResolvePath(folder)))
    if (MatchesPattern(pattern, name)) matches.push_back(std::move(name));
  std::sort(matches.begin(), matches.end(), LessIgnoreCase);
  return matches;
}

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsFolder(const std::string& resolvedPath) {
  struct stat info;
  return stat(resolvedPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& resolvedPath) {
  struct stat info;
  return stat(resolvedPath.c_str(), &info) == 0;
}

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink does not terminate its result, so the string is built from the returned length.
  if (length <= 0) return "./";
  std::string folder(path, static_cast<size_t>(length));
  // Cutting after the last "/" keeps the trailing separator: "/opt/x/prog" gives "/opt/x/".
  return folder.substr(0, folder.find_last_of('/') + 1);
}

}  // namespace platform
