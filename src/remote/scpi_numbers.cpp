/*
 * Turns the text of one numeric SCPI parameter into a value under a NumericRule. NumericValue
 * takes the MIN, MAX and DEF words as they are; otherwise it reads either a #H, #Q or #B whole
 * number (integer rules only) or a decimal number whose unit, if any, scales it. It then rounds
 * the value to the rule's step and checks it against the range. QueryLimit accepts only the three
 * words. Every routine reports failures as ScpiErrorCode values and writes its out value only on
 * success.
 */
#include "remote/scpi_numbers.h"

#include <cctype>
#include <cmath>
#include <optional>

#include "remote/scpi_commands.h"
#include "support/formatting.h"

namespace kx24::remote {
namespace {

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// MINimum, MAXimum or DEFault in long or short form.
std::optional<double> Limit(const std::string& text, const NumericRule& rule) {
  const std::string word = Upper(text);
  if (word == "MIN" || word == "MINIMUM") return rule.minimum;
  if (word == "MAX" || word == "MAXIMUM") return rule.maximum;
  if (word == "DEF" || word == "DEFAULT") return rule.byDefault;
  return std::nullopt;
}

// The length of the decimal number at the start: sign, digits with an optional point, and an
// exponent when digits follow its E. 0 when there is none.
size_t DecimalLength(const std::string& text) {
  // Blanks are allowed before the E and after it, so "4.8 E6" is one number. Worked examples: "4.8
  // MHz" gives 3, since M is no E; "4.8e6" gives 5; "1E" gives 1, leaving "E" to be read as a
  // unit.
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t digits = 0;
  while (at < text.size() && Digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && Digit(text[at])) ++at, ++digits;
  }
  // A lone sign or point, such as "+" or ".", is no number, and Decimal turns the 0 into -104.
  if (digits == 0) return 0;
  size_t exponent = at;
  while (exponent < text.size() && (text[exponent] == ' ' || text[exponent] == '\t')) ++exponent;
  if (exponent < text.size() && (text[exponent] == 'E' || text[exponent] == 'e')) {
    size_t mark = exponent + 1;
    while (mark < text.size() && (text[mark] == ' ' || text[mark] == '\t')) ++mark;
    if (mark < text.size() && (text[mark] == '+' || text[mark] == '-')) ++mark;
    size_t end = mark;
    while (end < text.size() && Digit(text[end])) ++end;
    if (end > mark && Digit(text[end - 1])) return end;
  }
  return at;
}

// #H1F, #Q17, #B1010: an unsigned whole number.
int NonDecimal(const std::string& text, double& value) {
  // The text needs "#", a base letter and at least one digit, so "#H" alone is -104.
  if (text.size() < 3) return kDataTypeError;
  const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  const int radix = base == 'H' ? 16 : base == 'Q' ? 8 : base == 'B' ? 2 : 0;
  if (radix == 0) return kDataTypeError;
  double number = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // A letter past F gets the radix as its digit value, so it always fails the next check, as
    // does "2" under #B. Example: "#H1F" gives 1, then 1*16+15 = 31.
    const int digit = Digit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : radix;
    if (digit >= radix) return kDataTypeError;
    number = number * radix + digit;
  }
  value = number;
  return kNoError;
}

// The factor of a unit for the rule, or the error.
int UnitFactor(const std::string& unit, const NumericRule& rule, double& factor) {
  factor = 1.0;
  if (unit.empty()) return kNoError;
  // This check comes before the rule's unit is looked at, so "5 %" is -104 even on a unitless
  // setting.
  for (char c : unit)
    if (!std::isalpha(static_cast<unsigned char>(c))) return kDataTypeError;
  if (rule.unit == NumericUnit::None) return kSuffixNotAllowed;
  // MHZ is megahertz, as SCPI reads it for frequencies (and MAHZ likewise).
  static const std::pair<const char*, double> kHertz[] = {
      {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"MAHZ", 1e6}, {"GHZ", 1e9}};
  const std::string upper = Upper(unit);
  for (const auto& [name, scale] : kHertz)
    if (upper == name) {
      factor = scale;
      return kNoError;
    }
  // A word that is no hertz unit, on a hertz rule, lands here.
  return kInvalidSuffix;
}

int Decimal(const std::string& text, const NumericRule& rule, double& value) {
  const size_t length = DecimalLength(text);
  if (length == 0) return kDataTypeError;
  // The blanks that DecimalLength let through before and after the E are dropped, so the
  // conversion sees "4.8E6".
  std::string number;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t') number += text[i];
  std::string unit = text.substr(length);
  const size_t first = unit.find_first_not_of(" \t");
  unit = first == std::string::npos ? "" : unit.substr(first);
  double factor = 1.0;
  if (const int error = UnitFactor(unit, rule, factor); error != kNoError) return error;
  double parsed = 0;
  // A number of the right form that does not convert lies beyond the double range.
  if (!TextToDouble(number, parsed)) return kDataOutOfRange;
  value = parsed * factor;
  // A number that converts but overflows once scaled, such as 1e308 GHz, becomes infinite and is
  // refused as out of range.
  return std::isfinite(value) ? kNoError : kDataOutOfRange;
}

}  // namespace

double RoundToStep(double value, double step) {
  const double steps = value / step;
  // The nudge pushes an exact decimal half step whose binary quotient lies just below the half
  // (3.35 / 0.1 may give 33.4999…) over it, so it rounds to 34 steps, 3.4. The nudge takes the
  // quotient's sign, so negative halves also round away from zero.
  const double nudge = 1e-9 * (steps < 0 ? -1.0 : 1.0);
  return std::round(steps + nudge) * step;
}

int NumericValue(const std::string& text, const NumericRule& rule, double& value) {
  // The limit words skip rounding and the range check; the rule's own values are used as they
  // stand.
  if (const std::optional<double> limit = Limit(text, rule)) {
    value = *limit;
    return kNoError;
  }
  double number = 0;
  int error = kNoError;
  if (!text.empty() && text[0] == '#')
    error = rule.Integer() ? NonDecimal(text, number) : kDataTypeError;
  else
    error = Decimal(text, rule, number);
  if (error != kNoError) return error;
  // Rounding comes before the range check, so a value just outside can round into it: with minimum
  // 0 and step 1, "-0.4" rounds to -0.0, which is not below 0 and is accepted.
  number = RoundToStep(number, rule.step);
  if (number < rule.minimum || number > rule.maximum) return kDataOutOfRange;
  value = number;
  return kNoError;
}

int QueryLimit(const std::string& text, const NumericRule& rule, double& value) {
  const std::optional<double> limit = Limit(text, rule);
  // A number is refused here too: a query takes only the three words.
  if (!limit) return kIllegalParameterValue;
  value = *limit;
  return kNoError;
}

}  // namespace kx24::remote
