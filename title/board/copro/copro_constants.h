// Float constants of the geometry coprocessor that the title image would supply. Ours, chosen
// here; the arc-tangent coefficients come from tools/atan_fit (atan_coefficients.h). The
// command and list-operation numbering comes with the title's values (zqr_title.json).
#pragma once

#include <cstdint>

#include "title/board/copro/atan_coefficients.h"
#include "title/board/copro/copro.h"

namespace title::board {

// --- float constants (ours) ------------------------------------------------------------------

inline constexpr float kCoproPi = 3.14159265358979323846f;          // 0x40490FDB
inline constexpr float kCoproHalfPi = 1.57079632679489661923f;      // 0x3FC90FDB
inline constexpr float kCoproMinusHalfPi = -1.57079632679489661923f;
inline constexpr float kCoproMinusOne = -1.0f;
// 65536 / (2 pi): radians to 16-bit angle units.
inline constexpr float kCoproAngleUnitsPerRadian = 10430.378350470453f;
// The Hermite interpolation's time scale KA (it scales only the tangents) and slope factor
// KB (2.0 gives the standard cubic Hermite basis).
inline constexpr float kCoproHermiteTimeScale = 1.0f;
inline constexpr float kCoproHermiteSlopeFactor = 2.0f;
inline constexpr float kCoproMinusPi = -3.14159265358979323846f;
inline constexpr double kCoproDoubleTwo = 2.0;
// Their product turns angle units into radians (2 pi / 65536); the first step is exact.
inline constexpr float kCoproTangentScaleA = 1.0f / 65536.0f;
inline constexpr float kCoproTangentScaleB = 6.28318530717958647692f;
// Motion samples: no samples once the fastest tracked point moved 1000 units (squared), and
// at most 64 samples per item (the smallest step 1/64).
inline constexpr float kCoproMaxSampleTravelSquared = 1.0e6f;
inline constexpr float kCoproMinSampleStep = 1.0f / 64.0f;
// The sphere grid: cells of 32 units, coordinate 0 in cell 32, so the grid spans -1024 to
// 1024; set-1 extents must lie in grid coordinates 0 to 64.
inline constexpr float kCoproGridScale = 1.0f / 32.0f;
inline constexpr float kCoproGridOffset = 32.0f;
inline constexpr float kCoproGridCellBias = 0.0f;
inline constexpr float kCoproGridLimit = 64.0f;
// The round distance of the projected-point test is the plain length.
inline constexpr float kCoproRoundDistanceFactor = 1.0f;
// A probe farther than this from a set's sphere 13 tests none of its spheres.
inline constexpr float kCoproSphereFarDistance = 100.0f;
// The box query's floor and top levels and the touch value written for an exact zero.
inline constexpr float kCoproBoxFloorLevel = 0.0f;
inline constexpr float kCoproBoxTopLevel = 2.0f;
inline constexpr float kCoproBoxTouchValue = 1.0f / 1024.0f;
// The clearance the box query starts each face with (no sphere near it).
inline constexpr float kBoxNoSphere = 100.0f;

// --- the box query's data words (ours) -------------------------------------------------------
// Its parameters (the half width is kBoundaryHalfWidthWord, copro.h) and the chosen set's point
// table.
inline constexpr uint32_t kBoxLevelAWord = 0x800;  // the floor height
inline constexpr uint32_t kBoxLevelBWord = 0x801;
inline constexpr uint32_t kBoxSetBaseWord = 0x803;
inline constexpr uint32_t kBoxHeightWord = 0x804;
// Its 18 result words, pushed in this order: five sphere masks, the top, four overhangs, four
// escapes and four clearances (one per face: +x, -x, +z, -z).
inline constexpr uint32_t kBoxHitLowWord = 0x805;
inline constexpr uint32_t kBoxHitLowTopWord = 0x806;
inline constexpr uint32_t kBoxBelowAWord = 0x807;
inline constexpr uint32_t kBoxBelowBWord = 0x808;
inline constexpr uint32_t kBoxOutsideWord = 0x809;
inline constexpr uint32_t kBoxTopWord = 0x80A;
inline constexpr uint32_t kBoxOverhangWord = 0x80B;
inline constexpr uint32_t kBoxEscapeWord = 0x80F;
inline constexpr uint32_t kBoxClearanceWord = 0x813;
// The words a query on set 0 also clears.
inline constexpr uint32_t kBoxSet0ClearedFirstWord = 0x817;
inline constexpr uint32_t kBoxSet0ClearedLastWord = 0x826;

}  // namespace title::board
