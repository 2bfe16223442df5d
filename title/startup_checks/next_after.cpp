/*
 * Steps a float to its neighbour by adding or subtracting one in its bit pattern; NaN, equal and
 * zero inputs are answered beforehand.
 */
#include "title/startup_checks/next_after.h"

#include <bit>
#include <cstdint>

namespace title::startup_checks {

float NextAfterFloat(float x, float y) {
  const uint32_t xb = std::bit_cast<uint32_t>(x);
  const uint32_t yb = std::bit_cast<uint32_t>(y);
  const auto is_nan = [](uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0; };
  if (is_nan(xb)) return x;
  if (is_nan(yb)) return y;
  if (x == y) return x;
  if (x == 0.0f) return std::bit_cast<float>(y < 0.0f ? 0x80000001u : 0x00000001u);
  // Moving away from zero raises the pattern: 1 towards 2 goes from 0x3F800000 to 0x3F800001.
  const bool away = (x < y) != (x < 0.0f);
  if (!away) return std::bit_cast<float>(xb - 1u);
  const uint32_t m = xb & 0x7FFFFFFFu;
  if (m + 1u >= 0x7F800000u) return x >= 0.0f ? kNextAfterOverflow : -kNextAfterOverflow;
  return std::bit_cast<float>((xb & 0x80000000u) | (m + 1u));
}

}  // namespace title::startup_checks
