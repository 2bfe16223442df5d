// Floating-point digit generation of the formatted-output engine (e, E, f, F, g, G, a, A).
// Exposed for the engine and its tests; other modules format through format.h.
#pragma once

#include <array>
#include <cstdint>

namespace title::base {

// Digits a run can hold: every integer digit of the largest double (309) fits; fraction
// digits beyond the room left are not generated and the engine appends zeros instead.
inline constexpr int32_t kDigitAreaSize = 309;

// The digits of one conversion. `digits[0]` is the spare position for a rounding carry;
// generation starts at index 1.
struct DigitRun {
  std::array<char, kDigitAreaSize + 1> digits{};
  int32_t first = 1;            // index of the first digit
  int32_t end = 1;              // one past the last digit
  int32_t exponent = 0;         // exponent generator: the decimal exponent
  int32_t integer_digits = 0;   // fixed generator: digits before the point
  int32_t fraction_digits = 0;  // in: the precision; out: fraction digits written
};

// 1 when x is neither a NaN nor an infinity.
int32_t IsFiniteValue(double x);
// 1 when x is an infinity.
int32_t CheckFloatSpecial(double x);
// base to the power n by repeated squaring; 1 / base^|n| for negative n.
double FormatFloatHelper(double base, int32_t n);

// Digits of x (finite, not negative) in exponent form with run.fraction_digits digits after
// the first. Returns the digit count, or -1 for g and G when the fixed form is to be used.
int32_t GenerateExponentDigits(double x, char letter, DigitRun& run);
// Digits of x (finite, not negative) in fixed form. Returns the digit count.
int32_t GenerateFixedDigits(double x, DigitRun& run);

}  // namespace title::base
