/*
 * Runs the operator's number prompts. Each prompt shows the range in its caption and fills the
 * edit box from the current value. The typed text is read as "0x" hexadecimal, as e-notation or as
 * a number in the prompt's base, and the result is forced into the range with the warning signal.
 * Cancel and an unchanged answer both give back the current text, so the value is then only
 * range-checked. PromptInteger serves both integer types by passing their values as 32-bit
 * patterns.
 */
#include "support/value_prompts.h"

#include "support/formatting.h"
#include "support/operator_interaction.h"
#include "support/speaker.h"

namespace {

// The value in the prompt's base, with leading "0", "x", "o" and "0" characters removed. Base 10
// is signed decimal for both prompts.
std::string CurrentValueText(uint32_t bits, int base) {
  std::string text;
  switch (base) {
    case 2:
      text = BinText(static_cast<int32_t>(bits), 32);
      break;
    case 8:
      text = OctText(static_cast<int32_t>(bits), 32, true);
      break;
    case 16:
      text = HexText(static_cast<int32_t>(bits), 32, true);
      break;
    default:
      return FixedText(16, 0, static_cast<int32_t>(bits));
  }
  // Each character is trimmed in turn: a text of the form 0x001F loses its leading 0, then the x,
  // then the padding zeros, leaving 1F. A value of zero trims to empty and comes back as "0".
  for (char c : {'0', 'x', 'o', '0'}) text = TrimLeading(c, text);
  return text.empty() ? "0" : text;
}

// Byte-exact: see docs/compatibility.md#box-texts
std::string RangeText(uint32_t bits, bool isSigned, int base) {
  if (base == 16) return HexText(static_cast<int32_t>(bits), 8, true);
  return isSigned ? FixedText(16, 0, static_cast<int32_t>(bits)) : FixedText(16, 0, bits);
}

// The typed text as a 32-bit pattern; false when it does not read.
bool ReadIntegerText(const std::string& text, bool isSigned, int base, uint32_t& bits) {
  // A "0x" prefix is read as hexadecimal whatever the prompt's base. Signed prompts read through
  // int32_t, so a negative value keeps its bit pattern.
  if (text.rfind("0x", 0) == 0) {
    if (isSigned) {
      int32_t value = 0;
      if (!TextToInt(text, value, 16)) return false;
      bits = static_cast<uint32_t>(value);
    } else if (!TextToUInt(text, bits, 16)) {
      return false;
    }
    return true;
  }
  double scientific = 0;
  // Any other text holding e or E is taken as e-notation before the base is tried, and it is
  // rounded to an integer: 1.5e2 gives 150.
  if (ReadENotation(text, scientific)) {
    bits = static_cast<uint32_t>(RoundToInt(scientific));
    return true;
  }
  if (isSigned) {
    int32_t value = 0;
    if (!TextToInt(text, value, base)) return false;
    bits = static_cast<uint32_t>(value);
    return true;
  }
  return TextToUInt(text, bits, base);
}

// What the operator typed: the edit text, or the current-value text after Cancel.
std::string AskValueText(const std::string& caption, const std::string& prompt, const std::string& initial,
                         const std::string& currentText, bool* cancelled) {
  const std::optional<std::string> typed = Operator().AskText(caption, prompt, initial);
  if (cancelled != nullptr) *cancelled = !typed.has_value();
  return typed.value_or(currentText);
}

template <typename Number>
bool PromptInteger(const std::string& prompt, Number& value, ValueRange<Number> range, int base,
                   bool* cancelled) {
  const Number minimum = range.minimum;
  const Number maximum = range.maximum;
  constexpr bool isSigned = std::is_signed_v<Number>;
  // Base -16 asks in hexadecimal with the edit box prefilled with "0x" and the current value;
  // every other base starts with an empty box.
  const bool prefill = base == -16;
  if (prefill) base = 16;
  const std::string caption = "Input Range " + RangeText(static_cast<uint32_t>(minimum), isSigned, base) +
                              " - " + RangeText(static_cast<uint32_t>(maximum), isSigned, base);
  const std::string currentText = CurrentValueText(static_cast<uint32_t>(value), base);
  const std::string text =
      AskValueText(caption, prompt, prefill ? "0x" + currentText : "", currentText, cancelled);
  // Cancel and an unchanged OK both give the current text, so nothing is parsed again; the value
  // is still range-checked below.
  if (text != currentText) {
    uint32_t bits = 0;
    if (!ReadIntegerText(text, isSigned, base, bits)) return false;
    value = static_cast<Number>(bits);
  }
  // The check runs in double, so signed and unsigned ends compare without wrapping. An unsigned
  // value of 4000000000 against a maximum of 100 counts as over and is forced into the range.
  if (!InRange(static_cast<double>(value), static_cast<double>(minimum), static_cast<double>(maximum))) {
    SpeakerWarning();
    value = static_cast<Number>(
        ClampToRange(static_cast<double>(minimum), static_cast<double>(maximum), static_cast<double>(value)));
  }
  return true;
}

}  // namespace

bool ReadENotation(const std::string& text, double& value) {
  size_t at = text.find('e');
  if (at == std::string::npos) at = text.find('E');
  if (at == std::string::npos) return false;
  double mantissa = 0;
  double exponent = 0;
  // The two parse results are not checked; whatever TextToDouble leaves in mantissa and exponent
  // is used.
  TextToDouble(text.substr(0, at), mantissa);
  TextToDouble(text.substr(at + 1), exponent);
  value = mantissa * PowOrZero(10, exponent);
  return true;
}

std::string PromptDoubleText(double value, int decimals) {
  std::string text = FixedText(16, decimals, value);
  if (text.find('.') == std::string::npos) return text;
  std::string fraction = TextAfter(text, ".");
  // Trailing zeros of the fraction are dropped, but at least one digit is kept: 2.500 gives 2.5,
  // and 3.000 gives "3." and then 3.0.
  text = TextBefore(text, ".") + "." + TrimTrailing(fraction, '0');
  if (text.back() == '.') text += "0";
  return text;
}

bool PromptInt(const std::string& prompt, int32_t& value, ValueRange<int32_t> range, int base,
               bool* cancelled) {
  return PromptInteger(prompt, value, range, base, cancelled);
}

bool PromptUInt(const std::string& prompt, uint32_t& value, ValueRange<uint32_t> range, int base,
                bool* cancelled) {
  return PromptInteger(prompt, value, range, base, cancelled);
}

bool PromptDouble(const std::string& prompt, double& value, int decimals, ValueRange<double> range) {
  const double minimum = range.minimum;
  const double maximum = range.maximum;
  const std::string current = PromptDoubleText(value, decimals);
  const std::string caption = "Input Value between " + PromptDoubleText(minimum, decimals) + " & " +
                              PromptDoubleText(maximum, decimals);
  // Cancel gives the current text as well, so the value stays as it is and is only clamped.
  const std::string text = Operator().AskText(caption, prompt, current).value_or(current);
  if (text != current) {
    double typed = 0;
    // E-notation is tried before a plain decimal reading.
    if (!ReadENotation(text, typed) && !TextToDouble(text, typed)) return false;
    value = typed;
  }
  if (!InRange(value, minimum, maximum)) {
    SpeakerWarning();
    value = ClampToRange(minimum, maximum, value);
  }
  return true;
}

// Each Ask asks in base 10 and passes no cancel flag, so the caller cannot tell Cancel from an
// unchanged OK.
bool Ask(IntPrompt& prompt) { return PromptInt(prompt.title, prompt.value, prompt.range, 10); }

bool Ask(UIntPrompt& prompt) { return PromptUInt(prompt.title, prompt.value, prompt.range, 10); }

bool Ask(DoublePrompt& prompt) {
  return PromptDouble(prompt.title, prompt.value, prompt.decimals, prompt.range);
}

bool PromptColor(void* owner, int32_t& color) {
  const std::optional<int32_t> chosen = Operator().AskColor(owner, color);
  // When no colour is chosen, the colour is left untouched and the result is false.
  if (!chosen) return false;
  color = *chosen;
  return true;
}
