#include "title/base/format_float.h"

#include <cmath>

#include "title/base/base_constants.h"

namespace title::base {
namespace {

// Below this decimal exponent 10^e is not representable as a reciprocal, so scaling goes
// through an intermediate factor of 10^300.
constexpr int32_t kTwoStepExponent = -300;

// Writes the integer digits of the whole number `value` at run.end, most significant first.
// Each digit is the exact remainder by 10, so values beyond 2^53 still give digits 0-9
// (digits beyond a double's precision are not exact).
void WriteIntegerDigits(double value, DigitRun& run) {
  const int32_t start = run.end;
  int32_t pos = start;
  do {
    double q = std::floor(value * 0.1);
    double d = std::fma(-q, 10.0, value);
    if (!(d >= 0.0 && d < 10.0)) {
      // value * 0.1 was rounded across a whole number: take the exact remainder instead.
      d = std::fmod(value, 10.0);
      if (!(d >= 0.0 && d < 10.0)) d = 0.0;
      q = std::floor((value - d) / 10.0);
    }
    run.digits[pos++] = static_cast<char>('0' + static_cast<int>(d));
    value = q;
  } while (value > 0.0 && pos <= kDigitAreaSize);
  for (int32_t a = start, b = pos - 1; a < b; ++a, --b) {
    const char t = run.digits[a];
    run.digits[a] = run.digits[b];
    run.digits[b] = t;
  }
  run.end = pos;
}

// Writes up to run.fraction_digits fraction digits of `fraction` at run.end, then rounds.
// Sets run.fraction_digits to the digits written.
void WriteFractionDigits(double fraction, DigitRun& run) {
  const int32_t precision = run.fraction_digits;
  int32_t remaining = precision;
  while (fraction != 0.0 && remaining != 0 && run.end <= kDigitAreaSize) {
    double whole = 0.0;
    const double scaled = fraction * 10.0;
    fraction = std::modf(scaled, &whole);
    int digit = static_cast<int>(whole);
    if (digit > 9) {
      // fraction * 10 rounded up to 10: keep a 9 and carry the excess onward.
      digit = 9;
      fraction = scaled - 9.0;
    }
    run.digits[run.end++] = static_cast<char>('0' + digit);
    --remaining;
  }
  if (remaining == 0 && fraction != 0.0 && precision != 0) {
    double next = 0.0;
    std::modf(fraction * 10.0, &next);
    if (next > kRoundingThreshold) {
      int32_t k = run.end - 1;
      for (;;) {
        if (run.digits[k] != '9') {
          ++run.digits[k];
          break;
        }
        run.digits[k] = '0';
        if (k == run.first) {
          run.digits[--run.first] = '1';
          break;
        }
        --k;
      }
    }
  }
  run.fraction_digits = precision - remaining;
}

// x / 10^e, in two steps when 10^e itself is out of range.
double ScaleByPowerOfTen(double x, int32_t e) {
  if (e < kTwoStepExponent) {
    return (x * FormatFloatHelper(10.0, -kTwoStepExponent)) /
           FormatFloatHelper(10.0, e - kTwoStepExponent);
  }
  return x / FormatFloatHelper(10.0, e);
}

}  // namespace

int32_t IsFiniteValue(double x) { return (!std::isnan(x) && std::isfinite(x)) ? 1 : 0; }

int32_t CheckFloatSpecial(double x) { return (!std::isnan(x) && !std::isfinite(x)) ? 1 : 0; }

double FormatFloatHelper(double base, int32_t n) {
  double result = 1.0;
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  while (m != 0) {
    if (m & 1u) result *= base;
    m >>= 1;
    if (m != 0) base *= base;
  }
  return n < 0 ? 1.0 / result : result;
}

int32_t GenerateExponentDigits(double x, char letter, DigitRun& run) {
  const bool general = letter == 'g' || letter == 'G';
  run.first = 1;
  run.end = 1;
  if (x == 0.0) {
    if (general) return -1;
    run.digits[run.end++] = '0';
    run.exponent = 0;
    run.fraction_digits = 0;
    return 1;
  }
  int32_t e = static_cast<int32_t>(std::floor(std::log10(x)));
  double m = ScaleByPowerOfTen(x, e);
  // An inexact logarithm can leave m just outside [1, 10); move the exponent by one.
  for (int fix = 0; fix < 2 && (m >= 10.0 || m < 1.0); ++fix) {
    e += m >= 10.0 ? 1 : -1;
    m = ScaleByPowerOfTen(x, e);
  }
  if (general && e >= -4 && e < run.fraction_digits) return -1;
  double whole = 0.0;
  const double fraction = std::modf(m, &whole);
  WriteIntegerDigits(whole, run);
  WriteFractionDigits(fraction, run);
  if (run.first == 0) {
    // The carry made a new leading digit: keep the digit count and raise the exponent.
    --run.end;
    ++e;
  }
  run.exponent = e;
  return run.end - run.first;
}

int32_t GenerateFixedDigits(double x, DigitRun& run) {
  run.first = 1;
  run.end = 1;
  double whole = 0.0;
  const double fraction = std::modf(x, &whole);
  WriteIntegerDigits(whole, run);
  const int32_t point = run.end;
  WriteFractionDigits(fraction, run);
  run.integer_digits = point - run.first;
  return run.end - run.first;
}

}  // namespace title::base
