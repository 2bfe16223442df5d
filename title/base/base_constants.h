// Values of the base library that the title image would supply and that are not known to
// us. Each is our own choice; tests compare against these names, not copies of them.
#pragma once

namespace title::base {

// Text output for a null %s argument, and for a null %ls argument (as UTF-8 after encoding).
// Ours.
inline constexpr char kNullTextPlaceholder[] = "(null)";
inline constexpr char16_t kNullTextPlaceholder16[] = u"(null)";

// Infinity and not-a-number texts of the floating conversions, lower and upper case. Each
// begins with the minus sign, which is left out unless the value is below zero. Ours.
inline constexpr char kInfinityLower[] = "-inf";
inline constexpr char kInfinityUpper[] = "-INF";
inline constexpr char kNotANumberLower[] = "-nan";
inline constexpr char kNotANumberUpper[] = "-NAN";

// The first omitted digit rounds the last digit written up when it is above this. Ours:
// 4, so an omitted 5 or more rounds up.
inline constexpr int kRoundingThreshold = 4;

// SinCos polynomial coefficients: the Taylor coefficients (-1)^k / (2k)! for the cosine
// (powers 0, 2, ..., 22) and (-1)^k / (2k + 1)! for the sine (powers 1, 3, ..., 23), in
// ascending powers. Ours.
inline constexpr float kCosineCoefficients[12] = {
    1.0f,
    -1.0f / 2,
    1.0f / 24,
    -1.0f / 720,
    1.0f / 40320,
    -1.0f / 3628800,
    1.0f / 479001600.0f,
    -1.0f / 87178291200.0f,
    1.0f / 20922789888000.0f,
    -1.0f / 6402373705728000.0f,
    1.0f / 2.43290200817664e18f,
    -1.0f / 1.1240007277776077e21f,
};
inline constexpr float kSineCoefficients[12] = {
    1.0f,
    -1.0f / 6,
    1.0f / 120,
    -1.0f / 5040,
    1.0f / 362880,
    -1.0f / 39916800,
    1.0f / 6227020800.0f,
    -1.0f / 1307674368000.0f,
    1.0f / 355687428096000.0f,
    -1.0f / 121645100408832000.0f,
    1.0f / 5.109094217170944e19f,
    -1.0f / 2.585201673888498e22f,
};

}  // namespace title::base
