// The boundary block with its clamps, and the chase step of the command lists.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {
namespace {

// Copies a block of boundary parameters from shared memory into coprocessor data memory, and
// clamps points against the spheres, lines and planes held there. Geometry is read back by word
// index at each call, so the block must be loaded before a clamp that relies on it. The sphere
// clamp does its own centring here and leaves the length test to a fused step, while the functions
// at the end only forward to the fused builds.
CoproPoint DataPoint(CoproState& c, uint32_t w) { return {DataFloat(c, w), DataFloat(c, w + 1), DataFloat(c, w + 2)}; }
void SetDataPoint(CoproState& c, uint32_t w, const CoproPoint& p) {
  SetDataFloat(c, w, p.x);
  SetDataFloat(c, w + 1, p.y);
  SetDataFloat(c, w + 2, p.z);
}

// p := centre + clamp(p - centre) when the clamp scaled the vector.
void ClampAroundCentre(CoproState& copro, CoproPoint& p, uint32_t sphere_word) {
  // Five consecutive words describe the sphere: centre at +0 to +2, radius at +3, limit at +4.
  const CoproPoint centre = DataPoint(copro, sphere_word);
  CoproPoint v{p.x - centre.x, p.y - centre.y, p.z - centre.z};
  // On a nonzero result p is not rewritten, so it avoids the rounding of subtracting and re-adding
  // the centre.
  if (ClampVectorLength(copro, v, sphere_word + 4, sphere_word + 3) == 0) {
    p = {centre.x + v.x, centre.y + v.y, centre.z + v.z};
  }
}

}  // namespace

void ClampPointToSphere(CoproState& copro, CoproPoint& p) { ClampAroundCentre(copro, p, kClampSphereBWord); }

void CoproListLoadBoundaryBlock(CoproState& copro) {
  const uint32_t n = static_cast<uint32_t>(copro.nextParameterIndex);
  for (uint32_t k = 0; k < 30; ++k) SetDataWord(copro, kTargetPlaneWord + k, SharedWord(copro, n + k));
  copro.nextParameterIndex = static_cast<int32_t>(n + 30);
  // The list position moves by 31, one more than the 30 parameters consumed.
  SetDataWord(copro, kListPositionWord, DataWord(copro, kListPositionWord) + 31);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_chase_fused.inc"
#include "title/base/fused_builds.inc"

void ClampPointToLine(CoproState& copro, CoproPoint& p, uint32_t line_word) { ZQR_FUSED_CALL(ClampPointToLine(copro, p, line_word)); }
uint32_t ClampVectorLength(CoproState& copro, CoproPoint& v, uint32_t limit_word, uint32_t radius_word) { return ZQR_FUSED_CALL(ClampVectorLength(copro, v, limit_word, radius_word)); }
void ClampPointToBoundary(CoproState& copro, CoproPoint& p) { ZQR_FUSED_CALL(ClampPointToBoundary(copro, p)); }
void ApplyTargetPlane(CoproState& copro, CoproPoint& q) { ZQR_FUSED_CALL(ApplyTargetPlane(copro, q)); }
void CoproListChaseTarget(CoproState& copro) { ZQR_FUSED_CALL(CoproListChaseTarget(copro)); }

}  // namespace title::board
