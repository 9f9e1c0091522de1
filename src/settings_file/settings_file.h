#pragma once
// Typed access to the program's INI settings files, and the small file helpers their writers
// share. A reader leaves its output untouched when it returns false, so callers pre-load the
// default and ignore the result.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "support/file_prompts.h"  // FileStem, which ListFileStems applies

// Byte-exact: see docs/compatibility.md#settings-files
// Returned by the profile layer for an absent section or key.
inline constexpr const char* kMissingValue = "BOGUS SECTION or KEY";

bool ReadIniText(const std::string& file, const std::string& section, const std::string& key,
                 std::string& value);
bool ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int32_t& value);
bool ReadIniIntBase(const std::string& file, const std::string& section, const std::string& key, int base,
                    uint32_t& value);
bool ReadIniDouble(const std::string& file, const std::string& section, const std::string& key,
                   double& value);
bool ReadIniYesNo(const std::string& file, const std::string& section, const std::string& key, bool& value);

// Writers return false and change nothing for a value that would not read back: a text holding
// CR or LF, a double that is not finite.
bool WriteIniText(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int32_t value);
// base 2, 8 or 16; any other base writes unsigned decimal.
bool WriteIniIntBase(const std::string& file, const std::string& section, const std::string& key, int base,
                     uint32_t value);
bool WriteIniDouble(const std::string& file, const std::string& section, const std::string& key,
                    double value);
bool WriteIniYesNo(const std::string& file, const std::string& section, const std::string& key, bool value);
// Holds a series of writes to one file and replaces the file once (see platform::ProfileBatch):
// the bulk savers use it so that a crash in the middle leaves the old file or the new one.
using IniFileBatch = platform::ProfileBatch;

// After the last write of a series: everything written so far is on disk when it returns.
bool CommitIniFile(const std::string& file);

// The stored text of each typed value.
std::string IniIntText(int32_t value);
std::string IniIntBaseText(int base, uint32_t value);
std::string IniDoubleText(double value);

bool PathExists(const std::string& path);
bool FolderExists(const std::string& path);
void CopyFileContents(const std::string& source, const std::string& target);
// Copies an existing file to the same path + ".BAK".
void BackupFile(const std::string& path);

// One line of at most bufferSize - 1 characters (a longer line comes in pieces), trailing blanks
// and control characters and every CR and LF removed. False with an empty text at end of file.
bool ReadTextLine(std::FILE* stream, std::string& text, size_t bufferSize);
void WriteTextLine(std::FILE* stream, const std::string& text);

// The chosen path with its file name in upper case; the folders keep their spelling.
std::string WithUpperCaseFileName(const std::string& path);

// The stems of the folder's entries named *.extension, without regard to case.
void ListFileStems(const std::string& folder, const std::string& extension, std::vector<std::string>& stems);
