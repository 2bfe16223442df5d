// Values of the geometry coprocessor that the title image would supply: the command and
// list-operation numbers with their parameter counts, and the float constants. All ours,
// chosen here; the arc-tangent coefficients come from tools/atan_fit (atan_coefficients.h).
// Tests install their own tables where a number matters to them.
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

// --- command numbers (ours) ------------------------------------------------------------------

inline constexpr uint8_t kCoproAddCommand = 0x01;
inline constexpr uint8_t kCoproSubCommand = 0x02;
inline constexpr uint8_t kCoproMulCommand = 0x03;
inline constexpr uint8_t kCoproDivCommand = 0x04;
inline constexpr uint8_t kCoproIntToFloatCommand = 0x05;
inline constexpr uint8_t kCoproFloatToIntCommand = 0x06;
inline constexpr uint8_t kCoproInverseSqrtCommand = 0x07;
inline constexpr uint8_t kCoproSqrtCommand = 0x08;
inline constexpr uint8_t kCoproLinearInterpolateCommand = 0x09;
inline constexpr uint8_t kCoproHermiteInterpolateCommand = 0x0A;
inline constexpr uint8_t kCoproSetAccumulatorCommand = 0x10;
inline constexpr uint8_t kCoproPushAccumulatorCommand = 0x11;
inline constexpr uint8_t kCoproAccumulateAddCommand = 0x12;
inline constexpr uint8_t kCoproAccumulateSubCommand = 0x13;
inline constexpr uint8_t kCoproAccumulateMulCommand = 0x14;
inline constexpr uint8_t kCoproAccumulateDivCommand = 0x15;
inline constexpr uint8_t kCoproRunCommandListCommand = 0x18;

// One row of the command table: number, handler, parameter count (= the handler's pops).
struct CoproCommandRow {
  uint8_t number;
  CoproHandler handler;
  int32_t parameterCount;
};

inline constexpr CoproCommandRow kCoproCommandRows[] = {
    {kCoproAddCommand, &CoproAdd, 2},
    {kCoproSubCommand, &CoproSub, 2},
    {kCoproMulCommand, &CoproMul, 2},
    {kCoproDivCommand, &CoproDiv, 2},
    {kCoproIntToFloatCommand, &CoproIntToFloat, 1},
    {kCoproFloatToIntCommand, &CoproFloatToInt, 1},
    {kCoproInverseSqrtCommand, &CoproInverseSqrt, 1},
    {kCoproSqrtCommand, &CoproSqrt, 1},
    {kCoproLinearInterpolateCommand, &CoproLinearInterpolate, 4},
    {kCoproHermiteInterpolateCommand, &CoproHermiteInterpolate, 6},
    {kCoproSetAccumulatorCommand, &CoproSetAccumulator, 1},
    {kCoproPushAccumulatorCommand, &CoproPushAccumulator, 0},
    {kCoproAccumulateAddCommand, &CoproAccumulateAdd, 1},
    {kCoproAccumulateSubCommand, &CoproAccumulateSub, 1},
    {kCoproAccumulateMulCommand, &CoproAccumulateMul, 1},
    {kCoproAccumulateDivCommand, &CoproAccumulateDiv, 1},
    {kCoproRunCommandListCommand, &RunCoproCommandList, 1},
};

// --- list operation numbers (ours) -----------------------------------------------------------

inline constexpr uint16_t kCoproStopListOperation = 0;

struct CoproListOperationRow {
  uint16_t number;
  CoproHandler operation;
};

inline constexpr CoproListOperationRow kCoproListOperationRows[] = {
    {kCoproStopListOperation, &StopCoproCommandList},
};

}  // namespace title::board
