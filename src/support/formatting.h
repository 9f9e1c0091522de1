#pragma once
// The program's number texts and parsers. Their output is also the format of every settings
// file, so each function is exact to the byte. Numbers always use "." whatever the locale.
#include <cstdint>
#include <string>

// Formatting
std::string YesNoText(bool flag);
// Fixed point with 18 significant digits, then cut to maxLength characters; "Nan" when the
// value cannot be formatted.
std::string FixedText(int maxLength, int decimals, double value);
std::string HexText(int32_t value, int width, bool prefix);
std::string OctText(int32_t value, int width, bool prefix);
std::string NibbleText(char digit);
std::string BinText(int32_t value, int bits);
std::string NumberText(double value, int width, int decimals);

// printf "%0*d" and "%0*.*f" appended to a text: the hot paths' shortcut around printf, with the
// same digits (both round the exact binary value).
void AppendZeroPadded(std::string& text, int64_t value, int width);
void AppendFixedZeroPadded(std::string& text, double value, int width, int decimals);

// printf in the C locale, whatever locale the toolkit has set.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parsing: true only when the whole text was consumed. The value converted so far is stored
// even when the result is false ("12abc" stores 12). TextToDouble reads decimal numbers only:
// "inf", "nan", hexadecimal floats and values beyond the double range store 0 and fail.
bool TextToDouble(const std::string& text, double& value);
bool TextToUInt(const std::string& text, uint32_t& value, int base);
bool TextToInt(const std::string& text, int32_t& value, int base);
// TextToUInt that also fails when the number does not fit in 32 bits, rather than saturating.
bool TextToUInt32(const std::string& text, uint32_t& value, int base);

// Text edits
std::string PadLeft(int width, char fill, const std::string& text);
std::string PadRight(int width, char fill, const std::string& text);
std::string RemoveChar(char character, const std::string& text);
std::string RemoveCrLf(const std::string& text);
std::string TrimLeading(char character, const std::string& text);
// Also trims the caller's variable.
std::string TrimTrailing(std::string& text, char character);
std::string TextBefore(const std::string& text, const std::string& separator);
std::string TextAfter(const std::string& text, const std::string& separator);

// Numeric functions
int32_t FloorToInt(double x);
int32_t CeilToInt(double x);
int32_t RoundToInt(double x);  // a tie goes to the floor
double PowOrZero(double base, double exponent);
bool BitIsSet(uint32_t value, int bit);
uint32_t SetBit(uint32_t value, int bit);
uint32_t ClearBit(uint32_t value, int bit);
// NaN gives the lower bound.
double ClampToRange(double boundA, double boundB, double value);
bool InRange(double value, double boundA, double boundB);
