/*
 * Breaks one program-message line into ScpiCommand values and supplies the helpers that compare
 * and read their parts. ParseProgramMessage first scans the whole line for characters out of place
 * (-101), then splits it at semicolons outside quotes. It hands each piece to ParseCommand, which
 * separates the header nodes from the comma-split parameters. A non-common command's nodes, minus
 * the last, become the path that the next unrooted command starts from. A broken piece anywhere
 * rejects the whole line with -102. MatchesMnemonic and UnquotedString work on the parsed result.
 */
#include "remote/scpi_parser.h"

#include <cctype>

namespace kx24::remote {
namespace {

// Only blanks and tabs are trimmed; an all-blank text gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits at the separator outside quoted strings; nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitOutsideQuotes(const std::string& text, char separator) {
  // Starting with one empty part means an empty text gives one empty part and a trailing separator
  // gives a trailing empty part, which the callers treat as errors.
  std::vector<std::string> parts(1);
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      // A doubled quote inside a string closes it and reopens it at once, so it stays inside; the
      // quote characters themselves stay in the parts.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  if (quote != 0) return std::nullopt;
  return parts;
}

// Nine digits always fit an int, so std::stoi cannot overflow; a longer suffix is marked
// kSuffixTooLong for the caller to judge.
constexpr size_t kMaxSuffixDigits = 9;

std::optional<ScpiNode> ParseNode(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // Only trailing digits form the suffix: "CHANnel12" gives "CHANNEL" and 12, "CHAN007" gives 7,
  // and "CH1A" fails because its digit stays in the mnemonic.
  size_t digits = text.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  ScpiNode node;
  node.mnemonic = Upper(text.substr(0, digits));
  for (char c : node.mnemonic)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  if (digits < text.size())
    node.suffix = text.size() - digits > kMaxSuffixDigits ? kSuffixTooLong : std::stoi(text.substr(digits));
  return node;
}

bool Control(char c) {
  // Tab is the only allowed byte below 0x20; DEL and every byte from 0x80 up count as control
  // characters.
  return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || static_cast<unsigned char>(c) >= 0x7F;
}

bool HeaderCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '*' || c == '?';
}

bool ParameterCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '\t' || c == '+' || c == '-' ||
         c == '.' || c == '#' || c == '_' || c == ',' || c == '"' || c == '\'';
}

// A character that has no place where it stands: a control character anywhere, in a header
// anything but letters, digits and the header's marks, in parameters outside quoted strings
// anything but what numbers, words and separators are made of.
bool InvalidCharacter(const std::string& line) {
  enum class Place { BeforeHeader, Header, Parameters } place = Place::BeforeHeader;
  char quote = 0;
  for (char c : line) {
    // Control characters are checked before the quote state, so they are refused inside quoted
    // strings too.
    if (Control(c)) return true;
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    // Each semicolon outside quotes starts a new command, so the scan returns to looking for a
    // header. Blanks before a header leave the place unchanged, and the first blank after one
    // switches to parameters.
    if (c == ';') {
      place = Place::BeforeHeader;
    } else if (c == '"' || c == '\'') {
      quote = c;  // a quote in a header is a syntax error the parser reports
      if (place == Place::BeforeHeader) place = Place::Header;
    } else if (place == Place::Parameters) {
      // For example "FREQ 5%" fails on "%", and a ":" or "?" after the header's blank fails here
      // as well.
      if (!ParameterCharacter(c)) return true;
    } else if (blank) {
      if (place == Place::Header) place = Place::Parameters;
    } else {
      place = Place::Header;
      if (!HeaderCharacter(c)) return true;
    }
  }
  return false;
}

std::optional<ScpiCommand> ParseCommand(const std::string& text, const std::vector<ScpiNode>& path) {
  // The header ends at the first blank, whatever quotes follow.
  const size_t space = text.find_first_of(" \t");
  std::string header = text.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
  ScpiCommand command;
  // The "?" is taken off before the common and rooted checks, so "*IDN?" and ":CARD1:FREQ?" both
  // work.
  if (!header.empty() && header.back() == '?') {
    command.query = true;
    header.pop_back();
  }
  if (header.empty()) return std::nullopt;
  // Common headers take letters only: no suffix and no further nodes.
  if (header[0] == '*') {
    command.common = true;
    const std::string name = Upper(header.substr(1));
    if (name.empty()) return std::nullopt;
    for (char c : name)
      if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    command.nodes.push_back({"*" + name, -1});
  } else {
    const bool rooted = header[0] == ':';
    if (rooted) header.erase(0, 1);
    // A leading ":" throws away the path carried from the earlier command.
    if (!rooted) command.nodes = path;
    const auto parts = SplitOutsideQuotes(header, ':');
    if (!parts) return std::nullopt;  // a quote left open inside the header
    for (const std::string& part : *parts) {
      const std::optional<ScpiNode> node = ParseNode(part);
      // An empty node, from "CARD::FREQ" or a trailing ":", fails here because ParseNode wants a
      // leading letter.
      if (!node) return std::nullopt;
      command.nodes.push_back(*node);
    }
  }
  if (!rest.empty()) {
    const auto parameters = SplitOutsideQuotes(rest, ',');
    if (!parameters) return std::nullopt;
    for (const std::string& parameter : *parameters) {
      const std::string trimmed = Trim(parameter);
      // An empty parameter, as in "1,,2" or a trailing comma, breaks the command.
      if (trimmed.empty()) return std::nullopt;
      command.parameters.push_back(trimmed);
    }
  }
  return command;
}

}  // namespace

std::optional<std::vector<ScpiCommand>> ParseProgramMessage(const std::string& line, int* error) {
  // The default of -102 means every later failure is reported as a syntax error.
  if (error != nullptr) *error = -102;
  if (InvalidCharacter(line)) {
    if (error != nullptr) *error = -101;
    return std::nullopt;
  }
  const auto pieces = SplitOutsideQuotes(line, ';');
  if (!pieces) return std::nullopt;
  std::vector<ScpiCommand> commands;
  std::vector<ScpiNode> path;
  for (const std::string& piece : *pieces) {
    const std::string text = Trim(piece);
    if (text.empty()) {
      // Only a line that is entirely blank yields no command; an empty piece between or after
      // semicolons ("*CLS;") is an error.
      if (pieces->size() == 1) return commands;  // an empty line
      return std::nullopt;
    }
    std::optional<ScpiCommand> command = ParseCommand(text, path);
    if (!command) return std::nullopt;
    // For example "CARD1:CHAN2:FREQ 5;MODE?" runs MODE under CARD1:CHAN2. A common command leaves
    // the path as it was for the command after it.
    if (!command->common) path.assign(command->nodes.begin(), command->nodes.end() - 1);
    commands.push_back(std::move(*command));
  }
  return commands;
}

// The typed mnemonic must already be upper case, as ParseNode leaves it. Only the two whole forms
// match: for "FREQuency" these are "FREQ" and "FREQUENCY", not "FREQU".
bool MatchesMnemonic(const std::string& typed, const char* pattern) {
  std::string shortForm;
  std::string longForm;
  for (const char* c = pattern; *c != '\0'; ++c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    longForm += upper;
    if (std::isupper(static_cast<unsigned char>(*c))) shortForm += upper;
  }
  return typed == shortForm || typed == longForm;
}

std::optional<std::string> UnquotedString(const std::string& parameter) {
  if (parameter.size() < 2) return std::nullopt;
  const char quote = parameter.front();
  // Both ends must carry the same quote character.
  if ((quote != '"' && quote != '\'') || parameter.back() != quote) return std::nullopt;
  std::string text;
  for (size_t i = 1; i + 1 < parameter.size(); ++i) {
    if (parameter[i] == quote) {
      // The i + 2 bound keeps the closing quote from pairing with a quote before it: "'it''s'"
      // gives it's. A lone quote inside the string refuses the whole parameter.
      if (i + 2 < parameter.size() && parameter[i + 1] == quote)
        ++i;
      else
        return std::nullopt;
    }
    text += parameter[i];
  }
  return text;
}

}  // namespace kx24::remote
