#pragma once
// SCPI-1999 program messages as test-and-measurement clients send them: commands separated by
// ";", headers of colon-separated mnemonics in long or short form with numeric suffixes, a "?"
// for queries, parameters separated by ",". The parser knows no command; it splits and matches.
#include <optional>
#include <string>
#include <vector>

namespace kx24::remote {

inline constexpr int kNoSuffix = -1;
inline constexpr int kSuffixTooLong = -2;  // more digits than any suffix has

struct ScpiNode {
  std::string mnemonic;  // upper case, without its suffix
  int suffix = kNoSuffix;
};

struct ScpiCommand {
  bool common = false;  // "*IDN?" and the like: mnemonic in nodes[0], with the star
  std::vector<ScpiNode> nodes;
  bool query = false;
  std::vector<std::string> parameters;  // trimmed; quoted strings keep their quotes
};

// Splits one line (without its line end) into commands. A command after ";" continues from the
// previous command's path unless it starts with ":" or "*". Nothing when the syntax is broken;
// error then holds -101 (a character that has no place there) or -102.
std::optional<std::vector<ScpiCommand>> ParseProgramMessage(const std::string& line, int* error = nullptr);

// True when the typed node matches the long form ("FREQuency": upper-case letters are the short
// form): the short or the long form, without regard to case.
bool MatchesMnemonic(const std::string& typed, const char* pattern);

// A quoted string parameter without its quotes ("" inside stands for one quote); nothing when the
// parameter is not a quoted string.
std::optional<std::string> UnquotedString(const std::string& parameter);

}  // namespace kx24::remote
