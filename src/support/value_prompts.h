#pragma once
// The prompts through which the operator types every number: the allowed range in the caption,
// plain numbers, "0x" hexadecimal and e-notation accepted, the result forced into the range with
// the warning signal.
#include <cstdint>
#include <string>

// False only when the typed text could not be read (the value is then untouched). Cancel and an
// unchanged OK return true with the value unchanged, clamped into the range.
bool PromptInt(const std::string& prompt, int32_t& value, int32_t maximum, int32_t minimum, int base,
               bool* cancelled = nullptr);
bool PromptUInt(const std::string& prompt, uint32_t& value, uint32_t maximum, uint32_t minimum, int base,
                bool* cancelled = nullptr);
bool PromptDouble(const std::string& prompt, double& value, int decimals, double maximum, double minimum);
// True and the chosen colour when the operator confirms.
bool PromptColor(void* owner, int32_t& color);

// Parts of the prompts, for tests.
std::string PromptDoubleText(double value, int decimals);
// mantissa x 10^exponent when the text holds "e" or "E"; false when it holds neither.
bool ReadENotation(const std::string& text, double& value);
