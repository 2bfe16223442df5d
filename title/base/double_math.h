// Double-precision maths of the base library, as the main CPU's floating-point
// instructions call them. No side effects, no failure reports.
#pragma once

#include <cstdint>

namespace title::base {

double CosineDouble(double x);
double SineDouble(double x);
double TangentDouble(double x);
// base to the power exponent; an exponent of 0.0 gives 1.0.
double PowerDouble(double base, double exponent);
// The largest integral value not above x, from the 64-bit truncation of x. NaN, infinities,
// both zeros and values of magnitude 2^52 and more come back unchanged.
double FloorDouble(double x);
// The smallest integral value not below x (the ceiling), from the 64-bit truncation of x;
// the same values come back unchanged as for FloorDouble. (-0.5 gives +0.0.)
double RoundDoubleToInteger(double x);
// 1 when x is a NaN (exponent bits all set, fraction not zero), else 0.
uint32_t IsNanDouble(double x);

}  // namespace title::base
