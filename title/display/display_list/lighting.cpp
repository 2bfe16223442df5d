// Polygon lighting, in single precision with the fused steps written out.
#include <cmath>
#include <cstdint>

#include "title/base/fused_path.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "title/display/display_values.h"

namespace title::display {

namespace {

// Squarings of the specular base for each exponent code (0: no term).
uint32_t SpecularSquarings(uint32_t code) {
  if (code >= 7) return 3;
  if (code >= 4) return 2;
  if (code >= 2) return 1;
  return 0;
}

// Truncation toward zero into a signed 64-bit value (a NaN gives the most negative value,
// values beyond the range saturate); the low eight bits of that.
uint8_t LowByteOfTruncation(float v) {
  int64_t i;
  if (std::isnan(v)) {
    i = INT64_MIN;
  } else if (v >= 9.2233720368547758e18f) {
    i = INT64_MAX;
  } else if (v <= -9.2233720368547758e18f) {
    i = INT64_MIN;
  } else {
    i = static_cast<int64_t>(v);
  }
  return static_cast<uint8_t>(static_cast<uint64_t>(i) & 0xFFu);
}

}  // namespace

namespace fused_library {
#include "title/display/display_list/lighting_fused.inc"
}  // namespace fused_library

ZQR_FMA3_BEGIN
namespace fused_fma3 {
#include "title/display/display_list/lighting_fused.inc"
}  // namespace fused_fma3
ZQR_FMA3_END

uint8_t ComputeLightIntensity(const LightingEntry& entry, const Vec3& n, const Vec3& l, uint8_t specular, float facing) {
  return ZQR_FUSED_CALL(ComputeLightIntensity(entry, n, l, specular, facing));
}

}  // namespace title::display
