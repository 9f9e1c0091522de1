/*
 * Reads and writes typed values in profile-style settings files through the platform's profile
 * calls, and supplies the file helpers the settings code uses: existence checks, copying, backups,
 * line reading and name listing. Each read returns false and leaves the caller's value alone when
 * the key is absent or its text does not convert, so callers can preset defaults. Numbers are
 * written as fixed-width text. CommitIniFile then syncs the file's folder and flushes the C
 * streams so that the replaced files are durable.
 */
#include "settings_file/settings_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "support/file_prompts.h"
#include "support/formatting.h"

namespace {

constexpr size_t kReadBufferSize = 1024;
constexpr size_t kCopyBlockSize = 8192;
// Longest backup path accepted; a longer one means no backup is written at all.
constexpr size_t kMaxPathLength = 259;

bool ReadPresent(const std::string& file, const std::string& section, const std::string& key,
                 std::string& text) {
  // kMissingValue is passed as the default, so a key counts as present only when its text differs
  // from it; a key whose stored text equals it reads as absent.
  text = platform::GetProfileString(file, section, key, kMissingValue, kReadBufferSize);
  return text != kMissingValue;
}

bool Write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& text) {
  return platform::WriteProfileString(file, section, key, text);
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle OpenFile(const std::string& path, const char* mode) {
  return FileHandle(std::fopen(platform::ResolvePath(path).c_str(), mode), &std::fclose);
}

bool IsTrailingJunk(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

bool ReadIniText(const std::string& file, const std::string& section, const std::string& key,
                 std::string& value) {
  std::string text;
  if (!ReadPresent(file, section, key, text)) return false;
  value = text;
  return true;
}

bool ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int32_t& value) {
  std::string text;
  int32_t converted = 0;
  // value changes only after the conversion succeeds, so a bad entry keeps whatever the caller
  // preset.
  if (!ReadPresent(file, section, key, text) || !TextToInt(text, converted, 10)) return false;
  value = converted;
  return true;
}

bool ReadIniIntBase(const std::string& file, const std::string& section, const std::string& key, int base,
                    uint32_t& value) {
  std::string text;
  uint32_t converted = 0;
  if (!ReadPresent(file, section, key, text) || !TextToUInt(text, converted, base)) return false;
  value = converted;
  return true;
}

bool ReadIniDouble(const std::string& file, const std::string& section, const std::string& key,
                   double& value) {
  std::string text;
  double converted = 0;
  if (!ReadPresent(file, section, key, text) || !TextToDouble(text, converted)) return false;
  value = converted;
  return true;
}

bool ReadIniYesNo(const std::string& file, const std::string& section, const std::string& key, bool& value) {
  std::string text;
  if (!ReadPresent(file, section, key, text)) return false;
  // Only the exact text YES is true; "yes", "Y" or any other present text reads as false, and the
  // call still returns true.
  value = text == "YES";
  return true;
}

std::string IniIntText(int32_t value) { return FixedText(16, 0, value); }

std::string IniIntBaseText(int base, uint32_t value) {
  // The bits are reinterpreted as signed for the formatting helpers. The widths fit any 32-bit
  // value: 0xFFFFFFFF is 8 hex digits, 11 octal digits or 32 binary digits.
  const int32_t bits = static_cast<int32_t>(value);
  switch (base) {
    case 16:
      return HexText(bits, 8, false);
    case 8:
      return OctText(bits, 11, false);
    case 2:
      return BinText(bits, 32);
    // Any other base is written as decimal text.
    default:
      return FixedText(16, 0, value);
  }
}

std::string IniDoubleText(double value) { return FixedText(18, 9, value); }

bool WriteIniText(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
  return Write(file, section, key, value);
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int32_t value) {
  return Write(file, section, key, IniIntText(value));
}

bool WriteIniIntBase(const std::string& file, const std::string& section, const std::string& key, int base,
                     uint32_t value) {
  return Write(file, section, key, IniIntBaseText(base, value));
}

bool WriteIniDouble(const std::string& file, const std::string& section, const std::string& key,
                    double value) {
  if (!std::isfinite(value)) return false;  // "Nan" would not read back as a number
  return Write(file, section, key, IniDoubleText(value));
}

bool WriteIniYesNo(const std::string& file, const std::string& section, const std::string& key, bool value) {
  return Write(file, section, key, YesNoText(value));
}

bool CommitIniFile(const std::string& file) {
  // The result of this empty write is what CommitIniFile reports; the folder sync and the stream
  // flush run whatever it returns.
  const bool accepted = platform::WriteProfileString(file, "", "", "");
  // Each write already replaced the file; this makes the renames themselves durable.
  platform::SyncFolderOf(platform::ResolvePath(file));
  std::fflush(nullptr);
  return accepted;
}

bool PathExists(const std::string& path) { return platform::Exists(platform::ResolvePath(path)); }

bool FolderExists(const std::string& path) { return platform::IsFolder(platform::ResolvePath(path)); }

void CopyFileContents(const std::string& source, const std::string& target) {
  FileHandle in = OpenFile(source, "rb");
  // If the source or the target cannot be opened, the copy ends without a word and the target is
  // not created or left as it was.
  if (!in) return;
  FileHandle out = OpenFile(target, "wb");
  if (!out) return;
  char block[kCopyBlockSize];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, in.get());
    if (got > 0) std::fwrite(block, 1, got, out.get());
    // A short read means end of file or an error; either one stops the loop after writing the
    // bytes it got.
    if (got < sizeof block) break;
  }
}

void BackupFile(const std::string& path) {
  // With no source file, no backup is made and any older backup is left as it was.
  if (!PathExists(path)) return;
  // A backup left under another case ("Kx24Options.opt.bak") is the one replaced.
  const std::string backup = platform::ResolvePath(platform::ResolvePath(path) + ".BAK");
  // A backup path longer than 259 characters is skipped, leaving any older backup in place.
  if (backup.size() > kMaxPathLength) return;
  // Replaced whole, so that a crash never leaves a torn backup.
  std::string bytes;
  // If the source cannot be read, the old backup is kept.
  if (platform::ReadWholeFile(platform::ResolvePath(path), bytes))
    platform::ReplaceFileAtomically(backup, bytes);
}

bool ReadTextLine(std::FILE* stream, std::string& text, size_t bufferSize) {
  text.clear();
  // At most bufferSize - 1 bytes are taken per call. With bufferSize 5, "abcdefg\n" gives "abcd"
  // and leaves "efg\n" for the next call; a size below 2 leaves no room for any byte.
  if (stream == nullptr || bufferSize < 2) return false;
  int c = EOF;
  while (text.size() < bufferSize - 1 && (c = std::getc(stream)) != EOF) {
    if (c == '\r') {  // CR LF is one line end, as a text-mode reader sees it: the CR takes no room
      const int next = std::getc(stream);
      // A CR without an LF after it stays in the line as an ordinary byte, and the byte that
      // follows is pushed back for the next read.
      if (next == '\n')
        c = next;
      else if (next != EOF)
        std::ungetc(next, stream);
    }
    text += static_cast<char>(c);
    if (c == '\n') break;
  }
  // False only when no byte was read at all, at end of file. A blank line still gives true: "
  // \r\n" becomes "  \n", then trims to an empty string.
  if (text.empty()) return false;
  // The line is C text: a NUL byte ends it.
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  while (!text.empty() && IsTrailingJunk(text.back())) text.pop_back();
  text = RemoveCrLf(text);
  return true;
}

void WriteTextLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Lines end in LF alone; ReadTextLine accepts that and CR LF alike.
  std::fputc('\n', stream);
}

void ListFileStems(const std::string& folder, const std::string& extension, std::vector<std::string>& stems) {
  stems.clear();
  // A leading dot is dropped, so ".cfg" and "cfg" both match "*.cfg".
  const std::string bare = (!extension.empty() && extension.front() == '.') ? extension.substr(1) : extension;
  for (const std::string& name : platform::ListMatching(folder, "*." + bare)) stems.push_back(FileStem(name));
}

std::string WithUpperCaseFileName(const std::string& path) {
  // Only the part after the last '/' is upper-cased, and only ASCII a to z: "dir/Kx24.opt" becomes
  // "dir/KX24.OPT". A path with backslashes alone has no '/' and is upper-cased whole.
  const size_t cut = path.find_last_of('/');
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + name;
}
