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

// The matrix unit.
inline constexpr uint8_t kCoproResetMatrixStackCommand = 0x20;
inline constexpr uint8_t kCoproPushMatrixCommand = 0x21;
inline constexpr uint8_t kCoproPopMatrixCommand = 0x22;
inline constexpr uint8_t kCoproSetIdentityRotationCommand = 0x23;
inline constexpr uint8_t kCoproClearTranslationCommand = 0x24;
inline constexpr uint8_t kCoproSetTranslationCommand = 0x25;
inline constexpr uint8_t kCoproGetTranslationCommand = 0x26;
inline constexpr uint8_t kCoproGetMatrixRow1Command = 0x27;
inline constexpr uint8_t kCoproGetMatrixRow2Command = 0x28;
inline constexpr uint8_t kCoproReadRow0Command = 0x29;
inline constexpr uint8_t kCoproLoadMatrixCommand = 0x2A;
inline constexpr uint8_t kCoproReadMatrixCommand = 0x2B;
inline constexpr uint8_t kCoproLoadRotationCommand = 0x2C;
inline constexpr uint8_t kCoproReadRotationCommand = 0x2D;
inline constexpr uint8_t kCoproInvertMatrixCommand = 0x2E;
inline constexpr uint8_t kCoproPostMultiplyMatrixCommand = 0x2F;
inline constexpr uint8_t kCoproMultiplyMatrixCommand = 0x30;
inline constexpr uint8_t kCoproTranslateCommand = 0x31;
inline constexpr uint8_t kCoproScaleCommand = 0x32;
inline constexpr uint8_t kCoproRotateXCommand = 0x33;
inline constexpr uint8_t kCoproRotateYCommand = 0x34;
inline constexpr uint8_t kCoproRotateZCommand = 0x35;
inline constexpr uint8_t kCoproRotateZYXCommand = 0x36;
inline constexpr uint8_t kCoproPushPlacementCommand = 0x37;
inline constexpr uint8_t kCoproLoadTableMatrixCommand = 0x38;
inline constexpr uint8_t kCoproPreMultiplyTableMatrixCommand = 0x39;
inline constexpr uint8_t kCoproStoreTableMatrixCommand = 0x3A;
inline constexpr uint8_t kCoproOffsetTableTranslationsCommand = 0x3B;
inline constexpr uint8_t kCoproStoreSlotMatrixCommand = 0x3C;
inline constexpr uint8_t kCoproLoadSlotMatrixCommand = 0x3D;
inline constexpr uint8_t kCoproPreMultiplySlotMatrixCommand = 0x3E;
inline constexpr uint8_t kCoproPostMultiplySlotMatrixCommand = 0x3F;
inline constexpr uint8_t kCoproLoadMatrixFromSharedRamCommand = 0x40;
inline constexpr uint8_t kCoproStoreMatrixToSharedRamCommand = 0x41;
inline constexpr uint8_t kCoproReadDataWordCommand = 0x42;
inline constexpr uint8_t kCoproWriteDataWordCommand = 0x43;
inline constexpr uint8_t kCoproNormalizeRow0XZCommand = 0x44;
inline constexpr uint8_t kCoproNormalizeRow2XZCommand = 0x45;
inline constexpr uint8_t kCoproMatrixToAnglesCommand = 0x46;
inline constexpr uint8_t kCoproComposeAnglesXYZCommand = 0x47;
inline constexpr uint8_t kCoproComposeAnglesZXYCommand = 0x48;
inline constexpr uint8_t kCoproLoadMatrixRotatedYCommand = 0x49;
inline constexpr uint8_t kCoproRotatedOffsetCommand = 0x4A;
inline constexpr uint8_t kCoproComposeTableMatrixCommand = 0x4B;
inline constexpr uint8_t kCoproBuildProjectionSlotsCommand = 0x4C;
inline constexpr uint8_t kCoproSolveTwoJointReachCommand = 0x4D;
inline constexpr uint8_t kCoproEmitMatrixDrawCommand = 0x4E;
inline constexpr uint8_t kCoproStoreCurrentMatrixCommand = 0x4F;

// Vector, angle and point commands.
inline constexpr uint8_t kCoproSineCommand = 0x50;
inline constexpr uint8_t kCoproCosineCommand = 0x51;
inline constexpr uint8_t kCoproTangentCommand = 0x52;
inline constexpr uint8_t kCoproScaledSineCommand = 0x53;
inline constexpr uint8_t kCoproScaledCosineCommand = 0x54;
inline constexpr uint8_t kCoproArcSineCommand = 0x55;
inline constexpr uint8_t kCoproVectorAngleCommand = 0x56;
inline constexpr uint8_t kCoproDirectionAngleCommand = 0x57;
inline constexpr uint8_t kCoproSolveTriangleCommand = 0x58;
inline constexpr uint8_t kCoproDotProduct3Command = 0x59;
inline constexpr uint8_t kCoproDotProduct2Command = 0x5A;
inline constexpr uint8_t kCoproDistance3Command = 0x5B;
inline constexpr uint8_t kCoproVector2DistanceCommand = 0x5C;
inline constexpr uint8_t kCoproVector2LengthCommand = 0x5D;
inline constexpr uint8_t kCoproVector3LengthCommand = 0x5E;
inline constexpr uint8_t kCoproNormalize3Command = 0x5F;
inline constexpr uint8_t kCoproNormalizeVector2Command = 0x60;
inline constexpr uint8_t kCoproRotate2Command = 0x61;
inline constexpr uint8_t kCoproVectorAdd3Command = 0x62;
inline constexpr uint8_t kCoproVector3DifferenceCommand = 0x63;
inline constexpr uint8_t kCoproScaleVector3Command = 0x64;
inline constexpr uint8_t kCoproTransformPointCommand = 0x65;
inline constexpr uint8_t kCoproInverseTransformPointCommand = 0x66;

// Motion samples; 0x80 is fixed by the reception's group rule.
inline constexpr uint8_t kCoproEmitMotionSamplesCommand = 0x80;
inline constexpr uint8_t kCoproClearSampleCountersCommand = 0x81;
inline constexpr uint8_t kCoproSavePreviousTableCommand = 0x82;
inline constexpr uint8_t kCoproApplySampleMatrixCommand = 0x83;
inline constexpr uint8_t kCoproAgeMotionSamplesCommand = 0x84;
inline constexpr uint8_t kCoproReadMotionSampleCommand = 0x85;
inline constexpr uint8_t kCoproClearMotionSamplesCommand = 0x86;

// Sphere sets, point tables and collision.
inline constexpr uint8_t kCoproSelectPointTableCommand = 0x90;
inline constexpr uint8_t kCoproStorePointCommand = 0x91;
inline constexpr uint8_t kCoproSweptSphereBroadPhaseCommand = 0x92;
inline constexpr uint8_t kCoproSweptSphereContactsCommand = 0x93;
inline constexpr uint8_t kCoproClassifyProjectedPointsCommand = 0x94;
inline constexpr uint8_t kCoproCountPointsOutsideCommand = 0x95;
inline constexpr uint8_t kCoproBoundaryTestCommand = 0x96;
inline constexpr uint8_t kCoproProbeSphereSetsCommand = 0x97;
inline constexpr uint8_t kCoproRotateSphereSetsCommand = 0x98;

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
    {kCoproResetMatrixStackCommand, &ResetMatrixStack, 0},
    {kCoproPushMatrixCommand, &CoproPushMatrix, 0},
    {kCoproPopMatrixCommand, &CoproPopMatrix, 0},
    {kCoproSetIdentityRotationCommand, &CoproSetIdentityRotation, 0},
    {kCoproClearTranslationCommand, &CoproClearTranslation, 0},
    {kCoproSetTranslationCommand, &CoproSetTranslation, 3},
    {kCoproGetTranslationCommand, &CoproGetTranslation, 0},
    {kCoproGetMatrixRow1Command, &CoproGetMatrixRow1, 0},
    {kCoproGetMatrixRow2Command, &CoproGetMatrixRow2, 0},
    {kCoproReadRow0Command, &CoproReadRow0, 0},
    {kCoproLoadMatrixCommand, &CoproLoadMatrix, 12},
    {kCoproReadMatrixCommand, &CoproReadMatrix, 0},
    {kCoproLoadRotationCommand, &CoproLoadRotation, 9},
    {kCoproReadRotationCommand, &CoproReadRotation, 0},
    {kCoproInvertMatrixCommand, &CoproInvertMatrix, 0},
    {kCoproPostMultiplyMatrixCommand, &CoproPostMultiplyMatrix, 12},
    {kCoproMultiplyMatrixCommand, &CoproMultiplyMatrix, 12},
    {kCoproTranslateCommand, &CoproTranslate, 3},
    {kCoproScaleCommand, &CoproScale, 3},
    {kCoproRotateXCommand, &CoproRotateX, 1},
    {kCoproRotateYCommand, &CoproRotateY, 1},
    {kCoproRotateZCommand, &CoproRotateZ, 1},
    {kCoproRotateZYXCommand, &CoproRotateZYX, 3},
    {kCoproPushPlacementCommand, &CoproPushPlacement, 9},
    {kCoproLoadTableMatrixCommand, &CoproLoadTableMatrix, 2},
    {kCoproPreMultiplyTableMatrixCommand, &CoproPreMultiplyTableMatrix, 2},
    {kCoproStoreTableMatrixCommand, &CoproStoreTableMatrix, 2},
    {kCoproOffsetTableTranslationsCommand, &CoproOffsetTableTranslations, 6},
    {kCoproStoreSlotMatrixCommand, &CoproStoreSlotMatrix, 1},
    {kCoproLoadSlotMatrixCommand, &CoproLoadSlotMatrix, 1},
    {kCoproPreMultiplySlotMatrixCommand, &CoproPreMultiplySlotMatrix, 1},
    {kCoproPostMultiplySlotMatrixCommand, &CoproPostMultiplySlotMatrix, 1},
    {kCoproLoadMatrixFromSharedRamCommand, &CoproLoadMatrixFromSharedRam, 1},
    {kCoproStoreMatrixToSharedRamCommand, &CoproStoreMatrixToSharedRam, 1},
    {kCoproReadDataWordCommand, &CoproReadDataWord, 1},
    {kCoproWriteDataWordCommand, &CoproWriteDataWord, 2},
    {kCoproNormalizeRow0XZCommand, &CoproNormalizeRow0XZ, 0},
    {kCoproNormalizeRow2XZCommand, &CoproNormalizeRow2XZ, 0},
    {kCoproMatrixToAnglesCommand, &CoproMatrixToAngles, 0},
    {kCoproComposeAnglesXYZCommand, &CoproComposeAnglesXYZ, 9},
    {kCoproComposeAnglesZXYCommand, &CoproComposeAnglesZXY, 9},
    {kCoproLoadMatrixRotatedYCommand, &CoproLoadMatrixRotatedY, 2},
    {kCoproRotatedOffsetCommand, &CoproRotatedOffset, 7},
    {kCoproComposeTableMatrixCommand, &CoproComposeTableMatrix, 7},
    {kCoproBuildProjectionSlotsCommand, &CoproBuildProjectionSlots, 2},
    {kCoproSolveTwoJointReachCommand, &CoproSolveTwoJointReach, 17},
    {kCoproEmitMatrixDrawCommand, &CoproEmitMatrixDraw, 8},
    {kCoproStoreCurrentMatrixCommand, &CoproStoreCurrentMatrix, 1},
    {kCoproSineCommand, &CoproSine, 1},
    {kCoproCosineCommand, &CoproCosine, 1},
    {kCoproTangentCommand, &CoproTangent, 1},
    {kCoproScaledSineCommand, &CoproScaledSine, 2},
    {kCoproScaledCosineCommand, &CoproScaledCosine, 2},
    {kCoproArcSineCommand, &CoproArcSine, 1},
    {kCoproVectorAngleCommand, &CoproVectorAngle, 2},
    {kCoproDirectionAngleCommand, &CoproDirectionAngle, 4},
    {kCoproSolveTriangleCommand, &CoproSolveTriangle, 3},
    {kCoproDotProduct3Command, &CoproDotProduct3, 6},
    {kCoproDotProduct2Command, &CoproDotProduct2, 4},
    {kCoproDistance3Command, &CoproDistance3, 6},
    {kCoproVector2DistanceCommand, &CoproVector2Distance, 4},
    {kCoproVector2LengthCommand, &CoproVector2Length, 2},
    {kCoproVector3LengthCommand, &CoproVector3Length, 3},
    {kCoproNormalize3Command, &CoproNormalize3, 3},
    {kCoproNormalizeVector2Command, &CoproNormalizeVector2, 2},
    {kCoproRotate2Command, &CoproRotate2, 3},
    {kCoproVectorAdd3Command, &CoproVectorAdd3, 6},
    {kCoproVector3DifferenceCommand, &CoproVector3Difference, 6},
    {kCoproScaleVector3Command, &CoproScaleVector3, 4},
    {kCoproTransformPointCommand, &CoproTransformPoint, 3},
    {kCoproInverseTransformPointCommand, &CoproInverseTransformPoint, 3},
    {kCoproEmitMotionSamplesCommand, &CoproEmitMotionSamples, 9},
    {kCoproClearSampleCountersCommand, &CoproClearSampleCounters, 1},
    {kCoproSavePreviousTableCommand, &CoproSavePreviousTable, 1},
    {kCoproApplySampleMatrixCommand, &CoproApplySampleMatrix, 1},
    {kCoproAgeMotionSamplesCommand, &CoproAgeMotionSamples, 0},
    {kCoproReadMotionSampleCommand, &CoproReadMotionSample, 1},
    {kCoproClearMotionSamplesCommand, &CoproClearMotionSamples, 0},
    {kCoproSelectPointTableCommand, &CoproSelectPointTable, 1},
    {kCoproStorePointCommand, &CoproStorePoint, 4},
    {kCoproSweptSphereBroadPhaseCommand, &CoproSweptSphereBroadPhase, 4},
    {kCoproSweptSphereContactsCommand, &CoproSweptSphereContacts, 7},
    {kCoproClassifyProjectedPointsCommand, &CoproClassifyProjectedPoints, 6},
    {kCoproCountPointsOutsideCommand, &CoproCountPointsOutside, 3},
    {kCoproBoundaryTestCommand, &CoproBoundaryTest, 5},
    {kCoproProbeSphereSetsCommand, &CoproProbeSphereSets, 4},
    {kCoproRotateSphereSetsCommand, &CoproRotateSphereSets, 5},
};

// --- list operation numbers (ours) -----------------------------------------------------------

inline constexpr uint16_t kCoproStopListOperation = 0;
inline constexpr uint16_t kCoproLoadMatricesListOperation = 1;
inline constexpr uint16_t kCoproSetBoundaryModeListOperation = 2;
inline constexpr uint16_t kCoproSetChasePositionListOperation = 3;
inline constexpr uint16_t kCoproLoadBoundaryBlockListOperation = 4;
inline constexpr uint16_t kCoproChaseTargetListOperation = 5;

struct CoproListOperationRow {
  uint16_t number;
  CoproHandler operation;
};

inline constexpr CoproListOperationRow kCoproListOperationRows[] = {
    {kCoproStopListOperation, &StopCoproCommandList},
    {kCoproLoadMatricesListOperation, &CoproListLoadMatrices},
    {kCoproSetBoundaryModeListOperation, &CoproListSetBoundaryMode},
    {kCoproSetChasePositionListOperation, &CoproListSetChasePosition},
    {kCoproLoadBoundaryBlockListOperation, &CoproListLoadBoundaryBlock},
    {kCoproChaseTargetListOperation, &CoproListChaseTarget},
};

}  // namespace title::board
