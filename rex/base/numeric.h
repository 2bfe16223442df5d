// Number conversions defined for every input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace rex {

// Truncation of a float toward zero: NaN gives 0, values outside the s32 range clamp to it.
inline int32_t TruncateToInt32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace rex
