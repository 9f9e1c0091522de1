#pragma once
// Numeric program data as SCPI clients send it: decimal numbers with exponents and units with SI
// prefixes ("4.8 MHz", "4800kHz", "4.8e6"), MINimum, MAXimum and DEFault, and on integer
// settings the non-decimal forms #H (hex), #Q (octal) and #B (binary). A value finer than the
// setting's step is rounded to the nearest step, halves away from zero, before its range is checked.
#include <string>

namespace kx24::remote {

enum class NumericUnit { None, Hertz };

struct NumericRule {
  double minimum;
  double maximum;
  double byDefault;
  double step;  // 1 for integers
  NumericUnit unit = NumericUnit::None;

  bool Integer() const { return step == 1.0 && unit == NumericUnit::None; }
};

// The value of a setting's parameter, in the rule's unit, rounded and within range; otherwise
// the error: -104 no number, -131 a unit this setting does not know, -138 a unit on a unitless
// setting, -222 out of range.
int NumericValue(const std::string& text, const NumericRule& rule, double& value);

// The parameter of a query form ("FREQ? MAX"): MINimum, MAXimum or DEFault; -224 for anything else.
int QueryLimit(const std::string& text, const NumericRule& rule, double& value);

// Rounds to a multiple of step, halves away from zero. A value that is a decimal half step
// ("3.35" for 0.1) counts as the half, although its binary form may lie a little below.
double RoundToStep(double value, double step);

}  // namespace kx24::remote
