/*
 * Wraps the standard library's cosine, sine, tangent and power, and works out floor, ceiling and a
 * NaN test by hand. Both rounding functions first return what PassesThrough picks out, since
 * casting a NaN or a value beyond int64_t is undefined.
 */
#include "title/base/double_math.h"

#include <bit>
#include <cmath>

namespace title::base {
namespace {

// True when x has no fractional part to remove: NaN, infinity, either zero, or |x| >= 2^52.
bool PassesThrough(double x) {
  const double magnitude = std::fabs(x);
  return !(magnitude < 4503599627370496.0) || x == 0.0;
}

}  // namespace

double CosineDouble(double x) { return std::cos(x); }
double SineDouble(double x) { return std::sin(x); }
double TangentDouble(double x) { return std::tan(x); }

double PowerDouble(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  return std::pow(base, exponent);
}

double FloorDouble(double x) {
  if (PassesThrough(x)) return x;
  // The cast moves towards zero, so only negative fractions need the step down: -2.5 gives -2,
  // then -3.
  const double t = static_cast<double>(static_cast<int64_t>(x));
  return t > x ? t - 1.0 : t;
}

double RoundDoubleToInteger(double x) {
  if (PassesThrough(x)) return x;
  const double t = static_cast<double>(static_cast<int64_t>(x));
  return t < x ? t + 1.0 : t;
}

uint32_t IsNanDouble(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const bool exponent_all_set = ((bits >> 52) & 0x7FF) == 0x7FF;
  const bool fraction_set = (bits & 0xFFFFFFFFFFFFFull) != 0;
  return exponent_all_set && fraction_set ? 1u : 0u;
}

}  // namespace title::base
