// The single-precision value next to x in the direction of y.
#pragma once

namespace zqr::checks {

// Returned, with the sign of x, when a step away from zero leaves the finite range.
inline constexpr float kNextAfterOverflow = __builtin_huge_valf();

float NextAfterFloat(float x, float y);

}  // namespace zqr::checks
