#pragma once
// The prompts through which the operator types every number: the allowed range in the caption,
// plain numbers, "0x" hexadecimal and e-notation accepted, the result forced into the range with
// the warning signal.
#include <cstdint>
#include <string>

// The ends of a prompt's range, named, so that they cannot be swapped unnoticed.
template <typename Number>
struct ValueRange {
  Number minimum;
  Number maximum;
};

// False only when the typed text could not be read (the value is then untouched). Cancel and an
// unchanged OK return true with the value unchanged, clamped into the range.
bool PromptInt(const std::string& prompt, int32_t& value, ValueRange<int32_t> range, int base,
               bool* cancelled = nullptr);
bool PromptUInt(const std::string& prompt, uint32_t& value, ValueRange<uint32_t> range, int base,
                bool* cancelled = nullptr);
bool PromptDouble(const std::string& prompt, double& value, int decimals, ValueRange<double> range);

// What a rule asks the operator to type. The rule describes the prompt and takes the answer; the
// window runs it with Ask in between, so that no rule opens a prompt itself.
struct IntPrompt {
  std::string title;
  int32_t value;  // the starting value; the answer after Ask
  ValueRange<int32_t> range;
};
struct UIntPrompt {
  std::string title;
  uint32_t value;
  ValueRange<uint32_t> range;
};
struct DoublePrompt {
  std::string title;
  double value;
  int decimals;
  ValueRange<double> range;
};
// Runs the prompt (decimal entry, "0x" hexadecimal accepted) and leaves the answer in its value;
// the result as PromptInt's: false only for a typed text that could not be read.
bool Ask(IntPrompt& prompt);
bool Ask(UIntPrompt& prompt);
bool Ask(DoublePrompt& prompt);
// True and the chosen colour when the operator confirms.
bool PromptColor(void* owner, int32_t& color);

// Parts of the prompts, for tests.
std::string PromptDoubleText(double value, int decimals);
// mantissa x 10^exponent when the text holds "e" or "E"; false when it holds neither.
bool ReadENotation(const std::string& text, double& value);
