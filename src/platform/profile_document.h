#pragma once
// A line-preserving model of a Windows profile (INI) file.
//
// Reads what Windows writes (CR LF, LF or CR line ends, blanks around "=", quoted values,
// ";" comments, a UTF-8 byte order mark) and applies WritePrivateProfileString's edits while
// keeping every other byte of the file as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ProfileEdit { Failed, Unchanged, Changed };

class ProfileDocument {
 public:
  static ProfileDocument Parse(std::string_view bytes);

  // The value of key in the first section of that name, or nothing when either is absent.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // WritePrivateProfileString's rules: a missing value deletes the key, a missing key deletes
  // the section, a missing section fails, and "", "", "" only commits. A name or value holding a
  // CR or LF fails and changes nothing.
  ProfileEdit Write(std::optional<std::string_view> section, std::optional<std::string_view> key,
                    std::optional<std::string_view> value);

  std::string Serialize() const;

 private:
  enum class Kind { Blank, Comment, Section, Key, Other };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", "\r" or "" on a last line without one
    Kind kind = Kind::Other;
    std::string name;   // section name or key, trimmed
    std::string value;  // key value, trimmed, quotes kept
  };

  static Line Classify(std::string text, std::string end);
  std::optional<size_t> FindSection(std::string_view section) const;
  size_t SectionEnd(size_t header) const;
  std::optional<size_t> FindKey(size_t header, std::string_view key) const;
  void EndLastLine();
  ProfileEdit DeleteSection(std::string_view section);
  ProfileEdit DeleteKey(std::string_view section, std::string_view key);
  ProfileEdit SetKey(std::string_view section, std::string_view key, std::string_view value);

  bool byteOrderMark_ = false;
  std::vector<Line> lines_;
};

}  // namespace platform
