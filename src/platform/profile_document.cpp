/*
 * Keeps a profile file as a list of lines, each holding its original text and line end, so
 * Serialize returns the parsed bytes unchanged except where an edit touched them. Parse splits the
 * bytes, and Classify tags each line and records its trimmed name and value. Get and the edits
 * find entries through FindSection, SectionEnd and FindKey, matching names without regard to case.
 * Write checks the argument rules and hands off to DeleteSection, DeleteKey or SetKey, which edit
 * lines_ in place.
 */
#include "platform/profile_document.h"

#include "platform/paths.h"

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names given by callers lose only spaces, while names read from the file lose spaces, tabs and
// vertical tabs.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  // Only a matching pair is removed: 'abc' gives abc, while a one-character value, or one opened
  // with one kind of quote and closed with the other, stays whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A line end inside a name or value would open new lines, even sections, in the file.
bool HoldsLineEnd(std::optional<std::string_view> text) {
  return text && text->find_first_of("\r\n") != std::string_view::npos;
}

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

}  // namespace

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
  ProfileDocument document;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    document.byteOrderMark_ = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  size_t start = 0;
  while (start < bytes.size()) {
    size_t stop = start;
    while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    size_t next = stop;
    if (next < bytes.size()) {
      // CR followed by LF is one line end of two bytes, and a lone CR or LF is one byte. Example:
      // "a\r\nb\rc" gives a with CR LF, b with CR and c with no end. A final line end adds no
      // empty line.
      next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
    }
    document.lines_.push_back(Classify(std::string(bytes.substr(start, stop - start)),
                                       std::string(bytes.substr(stop, next - stop))));
    start = next;
  }
  return document;
}

ProfileDocument::Line ProfileDocument::Classify(std::string text, std::string end) {
  Line line;
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.empty()) {
    line.kind = Kind::Blank;
  } else if (trimmed.front() == ';') {
    line.kind = Kind::Comment;
  } else if (trimmed.front() == '[') {
    line.kind = Kind::Section;
    // The name runs from after '[' to the first ']', or to the end when there is none; text after
    // ']' is ignored.
    std::string_view name = trimmed.substr(1);
    name = name.substr(0, name.find(']'));
    line.name = std::string(TrimBlanks(name));
  } else if (const size_t equals = text.find('='); equals != std::string::npos) {
    line.kind = Kind::Key;
    const std::string_view whole = text;
    line.name = std::string(TrimBlanks(whole.substr(0, equals)));
    line.value = std::string(TrimBlanks(whole.substr(equals + 1)));
  }
  line.text = std::move(text);
  line.end = std::move(end);
  return line;
}

std::optional<size_t> ProfileDocument::FindSection(std::string_view section) const {
  section = TrimSpaces(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Section && SameName(lines_[i].name, section)) return i;
  return std::nullopt;
}

size_t ProfileDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
  return i;
}

std::optional<size_t> ProfileDocument::FindKey(size_t header, std::string_view key) const {
  key = TrimSpaces(key);
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].kind == Kind::Key && SameName(lines_[i].name, key)) return i;
  return std::nullopt;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section, std::string_view key) const {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return std::nullopt;
  const std::optional<size_t> line = FindKey(*header, key);
  if (!line) return std::nullopt;
  return std::string(Unquote(lines_[*line].value));
}

void ProfileDocument::EndLastLine() {
  // Without this, a line appended after a last line that has no end would be joined to it in the
  // serialised bytes.
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = kLineEnd;
}

ProfileEdit ProfileDocument::Write(std::optional<std::string_view> section,
                                   std::optional<std::string_view> key,
                                   std::optional<std::string_view> value) {
  // Line ends are checked before the commit case, and a missing section fails before anything is
  // looked up.
  if (!section || HoldsLineEnd(section) || HoldsLineEnd(key) || HoldsLineEnd(value))
    return ProfileEdit::Failed;
  if (section->empty() && key && key->empty() && value && value->empty())
    return ProfileEdit::Unchanged;  // the commit call
  if (!key) return DeleteSection(*section);
  if (!value) return DeleteKey(*section, *key);
  return SetKey(*section, *key, *value);
}

ProfileEdit ProfileDocument::DeleteSection(std::string_view section) {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return ProfileEdit::Unchanged;
  const size_t end = SectionEnd(*header);
  // Drops the header and the section's key lines but keeps its comments, blanks and other lines,
  // which then belong to the section before it, or to none.
  std::vector<Line> kept(lines_.begin(), lines_.begin() + static_cast<long>(*header));
  for (size_t i = *header + 1; i < end; ++i)
    if (lines_[i].kind != Kind::Key) kept.push_back(std::move(lines_[i]));
  kept.insert(kept.end(), std::make_move_iterator(lines_.begin() + static_cast<long>(end)),
              std::make_move_iterator(lines_.end()));
  lines_ = std::move(kept);
  return ProfileEdit::Changed;
}

ProfileEdit ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
  const std::optional<size_t> header = FindSection(section);
  if (!header) return ProfileEdit::Unchanged;
  const std::optional<size_t> line = FindKey(*header, key);
  if (!line) return ProfileEdit::Unchanged;
  lines_.erase(lines_.begin() + static_cast<long>(*line));
  return ProfileEdit::Changed;
}

ProfileEdit ProfileDocument::SetKey(std::string_view section, std::string_view key, std::string_view value) {
  const std::optional<size_t> header = FindSection(section);
  if (!header) {
    EndLastLine();
    // A missing section is appended at the end of the file together with its key, both ending in
    // CR LF.
    lines_.push_back(Classify("[" + std::string(TrimSpaces(section)) + "]", std::string(kLineEnd)));
    lines_.push_back(
        Classify(std::string(TrimSpaces(key)) + "=" + std::string(value), std::string(kLineEnd)));
    return ProfileEdit::Changed;
  }
  if (const std::optional<size_t> line = FindKey(*header, key)) {
    Line& existing = lines_[*line];
    // The stored value is trimmed and keeps its quotes, so a new value x does not match a stored
    // "x" and the line is rewritten.
    if (existing.value == value) return ProfileEdit::Unchanged;
    // Keeps the key's spelling from the file and its line end but drops the blanks around '='; "
    // Width = 640" set to 800 becomes Width=800.
    existing = Classify(existing.name + "=" + std::string(value), std::move(existing.end));
    return ProfileEdit::Changed;
  }
  size_t insertAfter = *header;
  // The new key goes after the section's last key line, or right after the header when there is
  // none, so trailing comments and blanks stay below it.
  for (size_t i = *header + 1; i < SectionEnd(*header); ++i)
    if (lines_[i].kind == Kind::Key) insertAfter = i;
  // If that line was the file's last and had no end, it gets CR LF so the inserted line starts on
  // a line of its own.
  if (lines_[insertAfter].end.empty()) lines_[insertAfter].end = kLineEnd;
  lines_.insert(lines_.begin() + static_cast<long>(insertAfter) + 1,
                Classify(std::string(TrimSpaces(key)) + "=" + std::string(value), std::string(kLineEnd)));
  return ProfileEdit::Changed;
}

std::string ProfileDocument::Serialize() const {
  // The byte order mark is written back only when the parsed bytes began with one.
  std::string bytes = byteOrderMark_ ? std::string(kUtf8Bom) : std::string();
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += line.end;
  }
  return bytes;
}

}  // namespace platform
