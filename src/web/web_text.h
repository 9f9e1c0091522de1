#pragma once
// Texts made safe for the formats the web interface writes: every text that comes from a file or
// from the network (a setup's designation, a client's address, a log line) passes through one of
// these on its way into a page.
#include <string>

namespace kx24::web {

// For HTML text and attribute values, and for XML: & < > " ' as character references.
std::string HtmlEscaped(const std::string& text);
// A JSON string literal, quotes included; control characters as \u escapes. Bytes that are not
// UTF-8 become U+FFFD, so that the document stays valid JSON.
std::string JsonString(const std::string& text);
// A Prometheus label value, without its quotes: backslash, quote and line feed escaped.
std::string LabelValue(const std::string& text);
// A number as JSON takes it ("null" for a value that is not finite), in the C locale.
std::string JsonNumber(double value);
// A sample value in the Prometheus text format ("NaN", "+Inf", "-Inf" included).
std::string SampleValue(double value);
// Hz as kHz with one decimal, as the channel panel shows frequencies ("4800.0").
std::string KiloHertz(double hz);
// A level with one decimal ("2.0").
std::string OneDecimal(double value);

}  // namespace kx24::web
