/*
 * Escapes text for HTML, XML, JSON and Prometheus labels, and formats numbers for those formats.
 * HtmlEscaped and JsonString walk the input one UTF-8 sequence at a time through Utf8Length. Each
 * invalid byte becomes U+FFFD and the walk moves on by a single byte, so a bad byte never swallows
 * the valid text after it. Numbers use CFormat with %.15g or %.1f; the functions differ in how
 * they write values that are not finite.
 */
#include "web/web_text.h"

#include <cmath>

#include "support/formatting.h"

namespace kx24::web {
namespace {

// The length of the UTF-8 sequence that starts at text[i], 0 when it is not a valid one.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  // ASCII returns before any bounds check, since it needs no continuation bytes.
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up would pass
  // U+10FFFF, so both fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return 0;
  // A sequence cut off at the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  // Reading text[i + 1] is in range here, because length is at least 2 and passed the bounds
  // check.
  const auto second = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      // For example, "\xFFA" becomes U+FFFD followed by "A".
      escaped += "\xEF\xBF\xBD";  // U+FFFD: the page's encoding stays valid
      ++i;
      continue;
    }
    // Only the first byte is switched on; multi-byte sequences fall to default and are copied
    // whole.
    const char c = text[i];
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        // Control characters other than tab and line ends are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          escaped += "\xEF\xBF\xBD";
        else
          escaped.append(text, i, length);
    }
    i += length;
  }
  return escaped;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      json += "\\ufffd";
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      json += CFormat("\\u%04x", c);
    } else if (c == '<') {
      json += "\\u003c";  // no "</script>" however the document is embedded
    } else {
      json.append(text, i, length);
    }
    i += length;
  }
  return json + "\"";
}

// Works byte by byte without UTF-8 checks; only backslash, quote and line feed are changed.
std::string LabelValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '"')
      value += "\\\"";
    else if (c == '\n')
      value += "\\n";
    else
      value += c;
  }
  return value;
}

std::string JsonNumber(double value) {
  // JSON has no literal for NaN or infinity, hence null.
  if (!std::isfinite(value)) return "null";
  // Whole numbers print without a decimal point, e.g. 4800000 gives "4800000".
  return CFormat("%.15g", value);
}

std::string SampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return CFormat("%.15g", value);
}

// For example, 4800000 Hz gives "4800.0"; a value that is not finite shows as "-", as the script
// shows null.
std::string KiloHertz(double hz) { return std::isfinite(hz) ? CFormat("%.1f", hz / 1000.0) : "-"; }

std::string OneDecimal(double value) { return std::isfinite(value) ? CFormat("%.1f", value) : "-"; }

}  // namespace kx24::web
