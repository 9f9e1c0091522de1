/*
 * Text and number conversions that give the same result in every locale: formatting and the strto*
 * readers run under the C locale, so the decimal point is always '.'. FixedText builds fixed-point
 * text from 18 significant digits with half-up rounding. The zero-padded path scales a double
 * exactly in 128-bit arithmetic and rounds half to even, as printf does, and falls back to printf
 * outside its reach. The integer readers saturate at 32-bit limits, and the float-to-int helpers
 * clamp first and keep the low 32 bits.
 */
#include "support/formatting.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr const char* kNibbleTexts[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                          "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
constexpr int kSignificantDigits = 18;

locale_t CLocale() {
  // Created once on first use and shared by every thread; it is never freed.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Switches the calling thread to the C locale for its lifetime.
class CLocaleScope {
 public:
  // uselocale changes only the calling thread, and the destructor puts back whatever locale that
  // thread had before.
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

std::string VFormat(const char* format, va_list arguments) {
  CLocaleScope cLocale;
  char small[64];
  va_list copy;
  // vsnprintf consumes a va_list, so the first, measuring pass uses a copy and keeps the original
  // for a second pass.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return "";
  // Short results are done in one pass. For a 100-character result, length is 100, the buffer gets
  // 101 bytes for the terminator and is then cut back to 100.
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
  std::string large(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, arguments);
  large.resize(static_cast<size_t>(length));
  return large;
}

// Adds one to a string of decimal digits; true when the carry ran out of the front.
bool IncrementDigits(std::string& digits) {
  // Works from the last digit: "199" becomes "200", and "99" becomes "100" and returns true.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

std::string ScientificText(double value) {
  std::string text = CFormat("%.*E", kSignificantDigits - 1, value);
  const size_t exponent = text.find('E');
  size_t mantissaEnd = exponent;
  while (mantissaEnd > 0 && text[mantissaEnd - 1] == '0') --mantissaEnd;
  if (mantissaEnd > 0 && text[mantissaEnd - 1] == '.') --mantissaEnd;
  return text.substr(0, mantissaEnd) + text.substr(exponent);
}

// Fixed point from the value's first 18 significant digits, rounded half up at the last decimal.
std::string FixedFromSignificantDigits(double value, int decimals) {
  const std::string scientific = CFormat("%.*e", kSignificantDigits - 1, std::fabs(value));
  std::string digits = scientific.substr(0, 1) + scientific.substr(2, kSignificantDigits - 1);
  // pointAt is the number of whole digits: exponent 2 (a value in the hundreds) gives 3.
  int pointAt = std::atoi(scientific.c_str() + scientific.find('e') + 1) + 1;
  // More than 18 whole digits cannot be shown from 18 significant digits, so the value is given in
  // scientific form.
  if (pointAt > kSignificantDigits) return ScientificText(value);
  if (pointAt < 1) {
    // Values below 1 get leading zeros. For 0.05 the exponent is -2 and pointAt is -1, so two
    // zeros go in front and pointAt becomes 1, which gives "0.05…".
    digits.insert(0, static_cast<size_t>(1 - pointAt), '0');
    pointAt = 1;
  }
  const size_t keep = static_cast<size_t>(pointAt) + static_cast<size_t>(decimals);
  if (keep < digits.size()) {
    // Rounds half up on the first digit that is dropped. For 9.96 with 1 decimal, "99" becomes
    // "100" and pointAt grows to 2, which gives "10.0".
    const bool roundUp = digits[keep] >= '5';
    digits.resize(keep);
    if (roundUp && IncrementDigits(digits)) ++pointAt;
  } else {
    digits.append(keep - digits.size(), '0');
  }
  std::string whole = digits.substr(0, static_cast<size_t>(pointAt));
  // Leading zeros are stripped, but at least one whole digit is kept.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  const std::string fraction = digits.substr(static_cast<size_t>(pointAt));
  const bool isZero = digits.find_first_not_of('0') == std::string::npos;
  // The sign is dropped when the rounded result is zero, so -0.004 with 2 decimals gives "0.00".
  std::string text = (value < 0 && !isZero) ? "-" : "";
  text += whole;
  if (decimals > 0) text += "." + fraction;
  return text;
}

// strtoul and strtol as a 32-bit C library has them: results saturate at the 32-bit limits.
bool NegativeText(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  return first != std::string::npos && text[first] == '-';
}

bool Beyond32Bits(const std::string& text, unsigned long converted, bool overflowed) {
  // For negative text, strtoul returns the negated magnitude; 0UL - converted recovers it, so
  // "-4294967296" counts as beyond 32 bits and "-5" does not.
  return overflowed || (NegativeText(text) ? 0UL - converted : converted) > UINT32_MAX;
}

uint32_t SaturateUnsigned(const std::string& text, unsigned long converted, bool overflowed) {
  if (Beyond32Bits(text, converted, overflowed)) return UINT32_MAX;
  if (!NegativeText(text)) return static_cast<uint32_t>(converted);
  // Negative text within range wraps the way a 32-bit strtoul does: "-1" gives 4294967295 and "-5"
  // gives 4294967291.
  return static_cast<uint32_t>(0U - static_cast<uint32_t>(0UL - converted));
}

bool ValidBase(int base) { return base == 0 || (base >= 2 && base <= 36); }

double ClampForInt(double x) {
  if (x < -2147483647.0) return -2147483647.0;
  // Keeps the later conversion to int64_t within range.
  if (x > 4294967295.0) return 4294967295.0;
  return x;
}

int32_t LowWord(double whole) {
  // Only the low 32 bits are kept, so 3000000000.0 gives -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(whole)));
}

}  // namespace

std::string CFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = VFormat(format, arguments);
  va_end(arguments);
  return text;
}

void AppendZeroPadded(std::string& text, int64_t value, int width) {
  char digits[24];
  char* begin = digits + sizeof digits;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN does not overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--begin = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int sign = value < 0 ? 1 : 0;
  while (digits + sizeof digits - begin + sign < width) *--begin = '0';
  if (sign) *--begin = '-';
  text.append(begin, static_cast<size_t>(digits + sizeof digits - begin));
}

namespace {

// value x 10^decimals rounded half to even, computed exactly from the double's binary value as
// printf rounds it. Nothing when the value is out of the fast path's reach.
std::optional<uint64_t> ScaledExactly(double value, int decimals) {
  // NaN fails the value >= 0 test, so negative values, NaN and values of 1e12 or more fall back to
  // printf.
  if (!(value >= 0) || value >= 1e12 || decimals < 0 || decimals > 9) return std::nullopt;
  if (value == 0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction x 2^exponent
  // The 53-bit integer mantissa holds the double's value exactly.
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;  // value = mantissa x 2^-shift
  if (shift <= 0 || shift >= 120) return std::nullopt;
  unsigned __int128 scaled = mantissa;
  // The mantissa is below 2^53 and 10^9 is below 2^30, so the product fits in 128 bits.
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  const unsigned __int128 one = 1;
  uint64_t quotient = static_cast<uint64_t>(scaled >> shift);
  const unsigned __int128 remainder = scaled & ((one << shift) - 1);
  const unsigned __int128 half = one << (shift - 1);
  // Exact ties go to the even quotient, as printf rounds them: 0.125 with 2 decimals is 12.5,
  // which gives 12 and so "0.12".
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

}  // namespace

void AppendFixedZeroPadded(std::string& text, double value, int width, int decimals) {
  if (const std::optional<uint64_t> scaled = ScaledExactly(value, decimals)) {
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    // The whole part takes the width left after the point and decimals: width 9 with 6 decimals
    // leaves 2 whole digits, as in "%09.6f".
    const int wholeWidth = std::max(width - decimals - (decimals > 0 ? 1 : 0), 1);
    AppendZeroPadded(text, static_cast<int64_t>(*scaled / unit), wholeWidth);
    if (decimals > 0) {
      text += '.';
      AppendZeroPadded(text, static_cast<int64_t>(*scaled % unit), decimals);
    }
    return;
  }
  text += CFormat("%0*.*f", width, decimals, value);
}

std::string YesNoText(bool flag) { return flag ? "YES" : "NO"; }

std::string FixedText(int maxLength, int decimals, double value) {
  // Infinity, NaN and an out-of-range count of decimals all give "Nan".
  if (!std::isfinite(value) || decimals < 0 || decimals > 18) return "Nan";
  std::string text = FixedFromSignificantDigits(value, decimals);
  // Text longer than maxLength is cut from the right, which can drop decimals or even whole
  // digits.
  if (text.size() > static_cast<size_t>(std::max(maxLength, 0)))
    text.resize(static_cast<size_t>(std::max(maxLength, 0)));
  return text;
}

std::string HexText(int32_t value, int width, bool prefix) {
  width = std::max(width, 0);
  // PadLeft also cuts to the width, so a value wider than it loses its low digits: 0x1234 at width
  // 2 gives "12".
  const std::string digits = PadLeft(width, '0', CFormat("%0*x", width, static_cast<uint32_t>(value)));
  std::string upper = digits;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
  return prefix ? "0x" + upper : upper;
}

std::string OctText(int32_t value, int width, bool prefix) {
  width = std::max(width, 0);
  const std::string digits = PadLeft(width, '0', CFormat("%0*o", width, static_cast<uint32_t>(value)));
  return prefix ? "o" + digits : digits;
}

std::string NibbleText(char digit) {
  for (int i = 0; i < 16; ++i)
    if (kHexDigits[i] == digit) return kNibbleTexts[i];
  return "0000";
}

std::string BinText(int32_t value, int bits) {
  bits = std::max(bits, 0);
  std::string binary;
  for (char digit : HexText(value, (bits + 3) / 4, false)) binary += NibbleText(digit);
  const size_t wanted = static_cast<size_t>(bits);
  if (binary.size() > wanted) {
    // Surplus leading zeros go first, then the text is cut to bits. For 5 in 6 bits, "00000101"
    // becomes "101" and is then padded back to "000101".
    binary = TrimLeading('0', binary);
    if (binary.size() > wanted) binary.resize(wanted);
  }
  if (binary.size() < wanted) binary = PadLeft(bits, '0', binary);
  return binary;
}

std::string NumberText(double value, int width, int decimals) {
  if (decimals < 0) return "INVALID";
  // "%*.*f" with width - decimals is the format "%" + (width - decimals) + "." + decimals + "f".
  const std::string text = CFormat("%*.*f", width - decimals, decimals, value);
  return text.empty() ? "INVALID" : RemoveChar(' ', text);
}

namespace {

// strtod also reads "inf", "nan" and hexadecimal floats ("0x1p20"), which are no decimal numbers:
// the text must go on, after blanks and a sign, with a decimal digit or a point (or end there).
bool HasDecimalStart(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at >= text.size() || text[at] == '.') return true;
  if (text[at] < '0' || text[at] > '9') return false;
  // A leading "0x" or "0X" is refused, so strtod never reads a hexadecimal float.
  const bool hexPrefix = text[at] == '0' && at + 1 < text.size() && (text[at + 1] | 0x20) == 'x';
  return !hexPrefix;
}

}  // namespace

bool TextToDouble(const std::string& text, double& value) {
  value = 0;  // what a text that does not convert stores
  if (!HasDecimalStart(text)) return false;
  char* stop = nullptr;
  errno = 0;
  const double converted = strtod_l(text.c_str(), &stop, CLocale());
  // An out-of-range result fails and leaves value at 0.
  if (!std::isfinite(converted)) return false;  // beyond the double range ("1e400")
  value = converted;
  // Trailing characters make the call fail, but the leading number is still stored: "12abc" stores
  // 12 and returns false.
  return stop == text.c_str() + text.size();
}

bool TextToUInt(const std::string& text, uint32_t& value, int base) {
  if (!ValidBase(base)) {
    value = 0;
    return false;
  }
  char* stop = nullptr;
  errno = 0;
  const unsigned long converted = strtoul_l(text.c_str(), &stop, base, CLocale());
  // The saturated value is stored even when the call returns false.
  value = SaturateUnsigned(text, converted, errno == ERANGE);
  return stop == text.c_str() + text.size();
}

bool TextToUInt32(const std::string& text, uint32_t& value, int base) {
  if (!TextToUInt(text, value, base)) return false;
  errno = 0;
  // The text is converted again so that a value beyond 32 bits, which TextToUInt only saturates,
  // counts as a failure.
  const unsigned long converted = strtoul_l(text.c_str(), nullptr, base, CLocale());
  return !Beyond32Bits(text, converted, errno == ERANGE);
}

bool TextToInt(const std::string& text, int32_t& value, int base) {
  if (!ValidBase(base)) {
    value = 0;
    return false;
  }
  char* stop = nullptr;
  const long converted = strtol_l(text.c_str(), &stop, base, CLocale());
  // long may be 64 bits wide, so the result is clamped to the int32_t limits.
  value = static_cast<int32_t>(std::clamp<long>(converted, INT32_MIN, INT32_MAX));
  return stop == text.c_str() + text.size();
}

std::string PadLeft(int width, char fill, const std::string& text) {
  const size_t wanted = static_cast<size_t>(std::max(width, 0));
  // Text longer than the width is cut from the right: PadLeft(3, '0', "12345") gives "123".
  if (text.size() >= wanted) return text.substr(0, wanted);
  return std::string(wanted - text.size(), fill) + text;
}

std::string PadRight(int width, char fill, const std::string& text) {
  const size_t wanted = static_cast<size_t>(std::max(width, 0));
  if (text.size() >= wanted) return text.substr(0, wanted);
  return text + std::string(wanted - text.size(), fill);
}

std::string RemoveChar(char character, const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != character) kept += c;
  return kept;
}

std::string RemoveCrLf(const std::string& text) { return RemoveChar('\r', RemoveChar('\n', text)); }

std::string TrimLeading(char character, const std::string& text) {
  const size_t first = text.find_first_not_of(character);
  return first == std::string::npos ? "" : text.substr(first);
}

std::string TrimTrailing(std::string& text, char character) {
  const size_t last = text.find_last_not_of(character);
  // Changes the argument in place and also returns a copy of the result.
  text.resize(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string TextBefore(const std::string& text, const std::string& separator) {
  const size_t at = text.find(separator);
  // A missing separator gives an empty result, not the whole text.
  return at == std::string::npos ? "" : text.substr(0, at);
}

std::string TextAfter(const std::string& text, const std::string& separator) {
  const size_t at = text.find(separator);
  return at == std::string::npos ? "" : text.substr(at + separator.size());
}

int32_t FloorToInt(double x) {
  if (std::isnan(x)) return 0;
  return LowWord(std::floor(ClampForInt(x)));
}

int32_t CeilToInt(double x) {
  if (std::isnan(x)) return 0;
  return LowWord(std::ceil(ClampForInt(x)));
}

int32_t RoundToInt(double x) {
  const int32_t floor = FloorToInt(x);
  const int32_t ceiling = CeilToInt(x);
  // Compared as whole numbers: the 32-bit results may have wrapped.
  const double below = std::floor(ClampForInt(x));
  const double above = std::ceil(ClampForInt(x));
  // Ties go to the floor, so 2.5 gives 2 and -2.5 gives -3.
  return (x - below > above - x) ? ceiling : floor;
}

double PowOrZero(double base, double exponent) {
  // The flags are cleared first, so only errors raised by this pow call are seen.
  std::feclearexcept(FE_ALL_EXCEPT);
  errno = 0;
  const double result = std::pow(base, exponent);
  if (errno != 0 || std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) || !std::isfinite(result))
    return 0;
  return result;
}

// The bit number is masked to 0–31, so bit 33 acts as bit 1.
bool BitIsSet(uint32_t value, int bit) { return (value >> (static_cast<unsigned>(bit) & 31U)) & 1U; }

uint32_t SetBit(uint32_t value, int bit) { return value | (1U << (static_cast<unsigned>(bit) & 31U)); }

uint32_t ClearBit(uint32_t value, int bit) { return value & ~(1U << (static_cast<unsigned>(bit) & 31U)); }

double ClampToRange(double boundA, double boundB, double value) {
  // The bounds may come in either order.
  const double low = std::min(boundA, boundB);
  const double high = std::max(boundA, boundB);
  if (std::isnan(value)) return low;  // no comparison catches NaN
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

bool InRange(double value, double boundA, double boundB) {
  const double low = std::min(boundA, boundB);
  const double high = std::max(boundA, boundB);
  // Both bounds are inclusive, and a NaN value is never in range.
  return value >= low && !(value > high);
}
