// The demo title's and the tests' numbering of the coprocessor's commands and list operations,
// with each command's parameter count (= the handler's pops). The program reads the title's own
// numbering from its values file; tests and the demo title's board program use this one.
#pragma once

#include <cstdint>

#include "title/board/copro/copro.h"

namespace test::copro {

using title::board::CoproHandler;

// --- command numbers (the demo title's) ------------------------------------------------------------------

inline constexpr uint8_t kCoproAddCommand = 0x01;
// Numbers 0x01 to 0x04 take two parameters each, so one use is three words: the command, then both
// operands.
inline constexpr uint8_t kCoproSubCommand = 0x02;
inline constexpr uint8_t kCoproMulCommand = 0x03;
inline constexpr uint8_t kCoproDivCommand = 0x04;
// Numbers 0x05 to 0x08 take a single parameter, so the second word completes the command and a
// third belongs to the next one.
inline constexpr uint8_t kCoproIntToFloatCommand = 0x05;
inline constexpr uint8_t kCoproFloatToIntCommand = 0x06;
inline constexpr uint8_t kCoproInverseSqrtCommand = 0x07;
inline constexpr uint8_t kCoproSqrtCommand = 0x08;
// Four parameters here against six for 0x0A, so a caller that changes from one to the other must
// also change how many words it sends.
inline constexpr uint8_t kCoproLinearInterpolateCommand = 0x09;
inline constexpr uint8_t kCoproHermiteInterpolateCommand = 0x0A;
// Numbers 0x0B to 0x0F have no row and keep the table's value-initialised entry. A new command can
// take one of them without moving an existing number.
inline constexpr uint8_t kCoproSetAccumulatorCommand = 0x10;
// The count is 0, so the command word is complete by itself. A higher count would hold the command
// back until that many words had come.
inline constexpr uint8_t kCoproPushAccumulatorCommand = 0x11;
// Numbers 0x12 to 0x15 follow the order of 0x01 to 0x04, each 0x11 higher, but take one parameter
// instead of two.
inline constexpr uint8_t kCoproAccumulateAddCommand = 0x12;
inline constexpr uint8_t kCoproAccumulateSubCommand = 0x13;
inline constexpr uint8_t kCoproAccumulateMulCommand = 0x14;
inline constexpr uint8_t kCoproAccumulateDivCommand = 0x15;
// The entries of a command list have their own numbering further down: 1 selects CoproAdd as a
// command but CoproListLoadMatrices as a list operation.
inline constexpr uint8_t kCoproRunCommandListCommand = 0x18;

// The matrix unit.
inline constexpr uint8_t kCoproResetMatrixStackCommand = 0x20;
// Numbers 0x20 to 0x24 take no parameters, so the word sent after one of them begins a new
// command.
inline constexpr uint8_t kCoproPushMatrixCommand = 0x21;
inline constexpr uint8_t kCoproPopMatrixCommand = 0x22;
inline constexpr uint8_t kCoproSetIdentityRotationCommand = 0x23;
inline constexpr uint8_t kCoproClearTranslationCommand = 0x24;
// Three parameters go in, while the reading counterpart 0x26 declares none: words that come back
// are not counted in the rows. Run learns their number from the reception's value instead.
inline constexpr uint8_t kCoproSetTranslationCommand = 0x25;
inline constexpr uint8_t kCoproGetTranslationCommand = 0x26;
inline constexpr uint8_t kCoproGetMatrixRow1Command = 0x27;
inline constexpr uint8_t kCoproGetMatrixRow2Command = 0x28;
inline constexpr uint8_t kCoproReadRow0Command = 0x29;
// Takes 12 parameters, 13 words with the command, where 0x2C takes 9. With only 9 sent, this
// command is still collecting, and the next three words are taken as its remaining parameters.
inline constexpr uint8_t kCoproLoadMatrixCommand = 0x2A;
inline constexpr uint8_t kCoproReadMatrixCommand = 0x2B;
inline constexpr uint8_t kCoproLoadRotationCommand = 0x2C;
inline constexpr uint8_t kCoproReadRotationCommand = 0x2D;
inline constexpr uint8_t kCoproInvertMatrixCommand = 0x2E;
// Has the same count of 12 as 0x30, so mixing up the two numbers shows only in the results and not
// as a command that fails to complete.
inline constexpr uint8_t kCoproPostMultiplyMatrixCommand = 0x2F;
inline constexpr uint8_t kCoproMultiplyMatrixCommand = 0x30;
inline constexpr uint8_t kCoproTranslateCommand = 0x31;
inline constexpr uint8_t kCoproScaleCommand = 0x32;
inline constexpr uint8_t kCoproRotateXCommand = 0x33;
inline constexpr uint8_t kCoproRotateYCommand = 0x34;
inline constexpr uint8_t kCoproRotateZCommand = 0x35;
// Takes three parameters at once where 0x33 to 0x35 take one each, so 4 words are sent instead of
// 6.
inline constexpr uint8_t kCoproRotateZYXCommand = 0x36;
// Nine parameters, while the plain push at 0x21 has none, so one cannot replace the other without
// changing the words that follow.
inline constexpr uint8_t kCoproPushPlacementCommand = 0x37;
inline constexpr uint8_t kCoproLoadTableMatrixCommand = 0x38;
inline constexpr uint8_t kCoproPreMultiplyTableMatrixCommand = 0x39;
inline constexpr uint8_t kCoproStoreTableMatrixCommand = 0x3A;
// Six parameters, although 0x38 to 0x3A before it take two and 0x3C to 0x3F after it take one. A
// count cannot be inferred from neighbouring numbers.
inline constexpr uint8_t kCoproOffsetTableTranslationsCommand = 0x3B;
inline constexpr uint8_t kCoproStoreSlotMatrixCommand = 0x3C;
inline constexpr uint8_t kCoproLoadSlotMatrixCommand = 0x3D;
inline constexpr uint8_t kCoproPreMultiplySlotMatrixCommand = 0x3E;
inline constexpr uint8_t kCoproPostMultiplySlotMatrixCommand = 0x3F;
// One parameter takes the place of the twelve matrix words that 0x2A needs, and the same holds for
// the store at 0x41.
inline constexpr uint8_t kCoproLoadMatrixFromSharedRamCommand = 0x40;
inline constexpr uint8_t kCoproStoreMatrixToSharedRamCommand = 0x41;
inline constexpr uint8_t kCoproReadDataWordCommand = 0x42;
// Two parameters against one for the read at 0x42, so a write is three words long and a read two.
inline constexpr uint8_t kCoproWriteDataWordCommand = 0x43;
inline constexpr uint8_t kCoproNormalizeRow0XZCommand = 0x44;
inline constexpr uint8_t kCoproNormalizeRow2XZCommand = 0x45;
inline constexpr uint8_t kCoproMatrixToAnglesCommand = 0x46;
// Both 0x47 and 0x48 take nine parameters, so the number alone tells the two angle orders apart.
inline constexpr uint8_t kCoproComposeAnglesXYZCommand = 0x47;
inline constexpr uint8_t kCoproComposeAnglesZXYCommand = 0x48;
inline constexpr uint8_t kCoproLoadMatrixRotatedYCommand = 0x49;
inline constexpr uint8_t kCoproRotatedOffsetCommand = 0x4A;
inline constexpr uint8_t kCoproComposeTableMatrixCommand = 0x4B;
inline constexpr uint8_t kCoproBuildProjectionSlotsCommand = 0x4C;
// The highest count in the table: 17 parameters, 18 words with the command. If a test passes
// fewer, Run returns an empty vector because the command is still collecting.
inline constexpr uint8_t kCoproSolveTwoJointReachCommand = 0x4D;
inline constexpr uint8_t kCoproEmitMatrixDrawCommand = 0x4E;
// Fills the last place of the block 0x20 to 0x4F, in which all 48 numbers have a row. A further
// matrix command needs a number outside it.
inline constexpr uint8_t kCoproStoreCurrentMatrixCommand = 0x4F;

// Vector, angle and point commands.
inline constexpr uint8_t kCoproSineCommand = 0x50;
inline constexpr uint8_t kCoproCosineCommand = 0x51;
inline constexpr uint8_t kCoproTangentCommand = 0x52;
// The scaled forms 0x53 and 0x54 take two parameters, the unscaled 0x50 and 0x51 only one.
inline constexpr uint8_t kCoproScaledSineCommand = 0x53;
inline constexpr uint8_t kCoproScaledCosineCommand = 0x54;
inline constexpr uint8_t kCoproArcSineCommand = 0x55;
inline constexpr uint8_t kCoproVectorAngleCommand = 0x56;
inline constexpr uint8_t kCoproDirectionAngleCommand = 0x57;
inline constexpr uint8_t kCoproSolveTriangleCommand = 0x58;
// Six parameters make two triples. The two-component form at 0x5A takes four, and sending it six
// would leave two words to be read as commands.
inline constexpr uint8_t kCoproDotProduct3Command = 0x59;
inline constexpr uint8_t kCoproDotProduct2Command = 0x5A;
inline constexpr uint8_t kCoproDistance3Command = 0x5B;
inline constexpr uint8_t kCoproVector2DistanceCommand = 0x5C;
inline constexpr uint8_t kCoproVector2LengthCommand = 0x5D;
inline constexpr uint8_t kCoproVector3LengthCommand = 0x5E;
inline constexpr uint8_t kCoproNormalize3Command = 0x5F;
inline constexpr uint8_t kCoproNormalizeVector2Command = 0x60;
// Three parameters, one more than the two-component commands 0x5D and 0x60.
inline constexpr uint8_t kCoproRotate2Command = 0x61;
inline constexpr uint8_t kCoproVectorAdd3Command = 0x62;
inline constexpr uint8_t kCoproVector3DifferenceCommand = 0x63;
inline constexpr uint8_t kCoproScaleVector3Command = 0x64;
inline constexpr uint8_t kCoproTransformPointCommand = 0x65;
// Numbers 0x67 to 0x7F have no row, which leaves room to extend this block before the fixed 0x80.
inline constexpr uint8_t kCoproInverseTransformPointCommand = 0x66;

// Motion samples; 0x80 is fixed by the reception's group rule.
inline constexpr uint8_t kCoproEmitMotionSamplesCommand = 0x80;
// Numbers 0x81 to 0x86 take one parameter or none, against the nine of 0x80.
inline constexpr uint8_t kCoproClearSampleCountersCommand = 0x81;
inline constexpr uint8_t kCoproSavePreviousTableCommand = 0x82;
inline constexpr uint8_t kCoproApplySampleMatrixCommand = 0x83;
inline constexpr uint8_t kCoproAgeMotionSamplesCommand = 0x84;
inline constexpr uint8_t kCoproReadMotionSampleCommand = 0x85;
inline constexpr uint8_t kCoproClearMotionSamplesCommand = 0x86;

// Sphere sets, point tables and collision.
inline constexpr uint8_t kCoproSelectPointTableCommand = 0x90;
// Four parameters, while the table selection at 0x90 takes one.
inline constexpr uint8_t kCoproStorePointCommand = 0x91;
inline constexpr uint8_t kCoproSweptSphereBroadPhaseCommand = 0x92;
// Seven parameters against four for the broad phase at 0x92, so the two stages cannot be fed the
// same list of words.
inline constexpr uint8_t kCoproSweptSphereContactsCommand = 0x93;
inline constexpr uint8_t kCoproClassifyProjectedPointsCommand = 0x94;
inline constexpr uint8_t kCoproCountPointsOutsideCommand = 0x95;
inline constexpr uint8_t kCoproBoundaryTestCommand = 0x96;
inline constexpr uint8_t kCoproProbeSphereSetsCommand = 0x97;
// The highest number in use, so the command table must have at least 153 entries for the build to
// succeed.
inline constexpr uint8_t kCoproRotateSphereSetsCommand = 0x98;

// One row of the command table: number, handler, parameter count (= the handler's pops).
struct CoproCommandRow {
  // Used directly as the table index, so 0x98 fills entry 152.
  uint8_t number;
  CoproHandler handler;
  // Must change together with the handler. Too high, and the command goes on collecting after its
  // last real parameter; too low, and the handler is due before all its words have come.
  int32_t parameterCount;
};

// The order of rows does not matter, since the builder places each by its number, but the numbers
// must differ: of two equal ones the later row would win without a diagnostic. A new constant has
// no effect until it has a row here.
inline constexpr CoproCommandRow kCoproCommandRows[] = {
    {kCoproAddCommand, &title::board::CoproAdd, 2},
    {kCoproSubCommand, &title::board::CoproSub, 2},
    {kCoproMulCommand, &title::board::CoproMul, 2},
    {kCoproDivCommand, &title::board::CoproDiv, 2},
    {kCoproIntToFloatCommand, &title::board::CoproIntToFloat, 1},
    {kCoproFloatToIntCommand, &title::board::CoproFloatToInt, 1},
    {kCoproInverseSqrtCommand, &title::board::CoproInverseSqrt, 1},
    {kCoproSqrtCommand, &title::board::CoproSqrt, 1},
    {kCoproLinearInterpolateCommand, &title::board::CoproLinearInterpolate, 4},
    {kCoproHermiteInterpolateCommand, &title::board::CoproHermiteInterpolate, 6},
    {kCoproSetAccumulatorCommand, &title::board::CoproSetAccumulator, 1},
    {kCoproPushAccumulatorCommand, &title::board::CoproPushAccumulator, 0},
    {kCoproAccumulateAddCommand, &title::board::CoproAccumulateAdd, 1},
    {kCoproAccumulateSubCommand, &title::board::CoproAccumulateSub, 1},
    {kCoproAccumulateMulCommand, &title::board::CoproAccumulateMul, 1},
    {kCoproAccumulateDivCommand, &title::board::CoproAccumulateDiv, 1},
    {kCoproRunCommandListCommand, &title::board::RunCoproCommandList, 1},
    {kCoproResetMatrixStackCommand, &title::board::ResetMatrixStack, 0},
    {kCoproPushMatrixCommand, &title::board::CoproPushMatrix, 0},
    {kCoproPopMatrixCommand, &title::board::CoproPopMatrix, 0},
    {kCoproSetIdentityRotationCommand, &title::board::CoproSetIdentityRotation, 0},
    {kCoproClearTranslationCommand, &title::board::CoproClearTranslation, 0},
    {kCoproSetTranslationCommand, &title::board::CoproSetTranslation, 3},
    {kCoproGetTranslationCommand, &title::board::CoproGetTranslation, 0},
    {kCoproGetMatrixRow1Command, &title::board::CoproGetMatrixRow1, 0},
    {kCoproGetMatrixRow2Command, &title::board::CoproGetMatrixRow2, 0},
    {kCoproReadRow0Command, &title::board::CoproReadRow0, 0},
    {kCoproLoadMatrixCommand, &title::board::CoproLoadMatrix, 12},
    {kCoproReadMatrixCommand, &title::board::CoproReadMatrix, 0},
    {kCoproLoadRotationCommand, &title::board::CoproLoadRotation, 9},
    {kCoproReadRotationCommand, &title::board::CoproReadRotation, 0},
    {kCoproInvertMatrixCommand, &title::board::CoproInvertMatrix, 0},
    {kCoproPostMultiplyMatrixCommand, &title::board::CoproPostMultiplyMatrix, 12},
    {kCoproMultiplyMatrixCommand, &title::board::CoproMultiplyMatrix, 12},
    {kCoproTranslateCommand, &title::board::CoproTranslate, 3},
    {kCoproScaleCommand, &title::board::CoproScale, 3},
    {kCoproRotateXCommand, &title::board::CoproRotateX, 1},
    {kCoproRotateYCommand, &title::board::CoproRotateY, 1},
    {kCoproRotateZCommand, &title::board::CoproRotateZ, 1},
    {kCoproRotateZYXCommand, &title::board::CoproRotateZYX, 3},
    {kCoproPushPlacementCommand, &title::board::CoproPushPlacement, 9},
    {kCoproLoadTableMatrixCommand, &title::board::CoproLoadTableMatrix, 2},
    {kCoproPreMultiplyTableMatrixCommand, &title::board::CoproPreMultiplyTableMatrix, 2},
    {kCoproStoreTableMatrixCommand, &title::board::CoproStoreTableMatrix, 2},
    {kCoproOffsetTableTranslationsCommand, &title::board::CoproOffsetTableTranslations, 6},
    {kCoproStoreSlotMatrixCommand, &title::board::CoproStoreSlotMatrix, 1},
    {kCoproLoadSlotMatrixCommand, &title::board::CoproLoadSlotMatrix, 1},
    {kCoproPreMultiplySlotMatrixCommand, &title::board::CoproPreMultiplySlotMatrix, 1},
    {kCoproPostMultiplySlotMatrixCommand, &title::board::CoproPostMultiplySlotMatrix, 1},
    {kCoproLoadMatrixFromSharedRamCommand, &title::board::CoproLoadMatrixFromSharedRam, 1},
    {kCoproStoreMatrixToSharedRamCommand, &title::board::CoproStoreMatrixToSharedRam, 1},
    {kCoproReadDataWordCommand, &title::board::CoproReadDataWord, 1},
    {kCoproWriteDataWordCommand, &title::board::CoproWriteDataWord, 2},
    {kCoproNormalizeRow0XZCommand, &title::board::CoproNormalizeRow0XZ, 0},
    {kCoproNormalizeRow2XZCommand, &title::board::CoproNormalizeRow2XZ, 0},
    {kCoproMatrixToAnglesCommand, &title::board::CoproMatrixToAngles, 0},
    {kCoproComposeAnglesXYZCommand, &title::board::CoproComposeAnglesXYZ, 9},
    {kCoproComposeAnglesZXYCommand, &title::board::CoproComposeAnglesZXY, 9},
    {kCoproLoadMatrixRotatedYCommand, &title::board::CoproLoadMatrixRotatedY, 2},
    {kCoproRotatedOffsetCommand, &title::board::CoproRotatedOffset, 7},
    {kCoproComposeTableMatrixCommand, &title::board::CoproComposeTableMatrix, 7},
    {kCoproBuildProjectionSlotsCommand, &title::board::CoproBuildProjectionSlots, 2},
    {kCoproSolveTwoJointReachCommand, &title::board::CoproSolveTwoJointReach, 17},
    {kCoproEmitMatrixDrawCommand, &title::board::CoproEmitMatrixDraw, 8},
    {kCoproStoreCurrentMatrixCommand, &title::board::CoproStoreCurrentMatrix, 1},
    {kCoproSineCommand, &title::board::CoproSine, 1},
    {kCoproCosineCommand, &title::board::CoproCosine, 1},
    {kCoproTangentCommand, &title::board::CoproTangent, 1},
    {kCoproScaledSineCommand, &title::board::CoproScaledSine, 2},
    {kCoproScaledCosineCommand, &title::board::CoproScaledCosine, 2},
    {kCoproArcSineCommand, &title::board::CoproArcSine, 1},
    {kCoproVectorAngleCommand, &title::board::CoproVectorAngle, 2},
    {kCoproDirectionAngleCommand, &title::board::CoproDirectionAngle, 4},
    {kCoproSolveTriangleCommand, &title::board::CoproSolveTriangle, 3},
    {kCoproDotProduct3Command, &title::board::CoproDotProduct3, 6},
    {kCoproDotProduct2Command, &title::board::CoproDotProduct2, 4},
    {kCoproDistance3Command, &title::board::CoproDistance3, 6},
    {kCoproVector2DistanceCommand, &title::board::CoproVector2Distance, 4},
    {kCoproVector2LengthCommand, &title::board::CoproVector2Length, 2},
    {kCoproVector3LengthCommand, &title::board::CoproVector3Length, 3},
    {kCoproNormalize3Command, &title::board::CoproNormalize3, 3},
    {kCoproNormalizeVector2Command, &title::board::CoproNormalizeVector2, 2},
    {kCoproRotate2Command, &title::board::CoproRotate2, 3},
    {kCoproVectorAdd3Command, &title::board::CoproVectorAdd3, 6},
    {kCoproVector3DifferenceCommand, &title::board::CoproVector3Difference, 6},
    {kCoproScaleVector3Command, &title::board::CoproScaleVector3, 4},
    {kCoproTransformPointCommand, &title::board::CoproTransformPoint, 3},
    {kCoproInverseTransformPointCommand, &title::board::CoproInverseTransformPoint, 3},
    {kCoproEmitMotionSamplesCommand, &title::board::CoproEmitMotionSamples, 9},
    {kCoproClearSampleCountersCommand, &title::board::CoproClearSampleCounters, 1},
    {kCoproSavePreviousTableCommand, &title::board::CoproSavePreviousTable, 1},
    {kCoproApplySampleMatrixCommand, &title::board::CoproApplySampleMatrix, 1},
    {kCoproAgeMotionSamplesCommand, &title::board::CoproAgeMotionSamples, 0},
    {kCoproReadMotionSampleCommand, &title::board::CoproReadMotionSample, 1},
    {kCoproClearMotionSamplesCommand, &title::board::CoproClearMotionSamples, 0},
    {kCoproSelectPointTableCommand, &title::board::CoproSelectPointTable, 1},
    {kCoproStorePointCommand, &title::board::CoproStorePoint, 4},
    {kCoproSweptSphereBroadPhaseCommand, &title::board::CoproSweptSphereBroadPhase, 4},
    {kCoproSweptSphereContactsCommand, &title::board::CoproSweptSphereContacts, 7},
    {kCoproClassifyProjectedPointsCommand, &title::board::CoproClassifyProjectedPoints, 6},
    {kCoproCountPointsOutsideCommand, &title::board::CoproCountPointsOutside, 3},
    {kCoproBoundaryTestCommand, &title::board::CoproBoundaryTest, 5},
    {kCoproProbeSphereSetsCommand, &title::board::CoproProbeSphereSets, 4},
    {kCoproRotateSphereSetsCommand, &title::board::CoproRotateSphereSets, 5},
};

// --- list operation numbers (the demo title's) -----------------------------------------------------------

inline constexpr uint16_t kCoproStopListOperation = 0;
// List operations run from 0 to 5 without a gap and are 16 bits wide, unlike the 8-bit command
// numbers.
inline constexpr uint16_t kCoproLoadMatricesListOperation = 1;
inline constexpr uint16_t kCoproSetBoundaryModeListOperation = 2;
inline constexpr uint16_t kCoproSetChasePositionListOperation = 3;
inline constexpr uint16_t kCoproLoadBoundaryBlockListOperation = 4;
// The next free operation number is 6. As with commands, it needs a row below before the table
// knows it.
inline constexpr uint16_t kCoproChaseTargetListOperation = 5;

// Carries no parameter count, unlike a command row, so the number of words an operation consumes
// is not recorded in this table.
struct CoproListOperationRow {
  uint16_t number;
  // Has the same type as a command handler, so the compiler accepts a command's function here by
  // mistake.
  CoproHandler operation;
};

// Number 0 has a real row, so a zero operation number selects StopCoproCommandList and not an
// unfilled entry.
inline constexpr CoproListOperationRow kCoproListOperationRows[] = {
    {kCoproStopListOperation, &title::board::StopCoproCommandList},
    {kCoproLoadMatricesListOperation, &title::board::CoproListLoadMatrices},
    {kCoproSetBoundaryModeListOperation, &title::board::CoproListSetBoundaryMode},
    {kCoproSetChasePositionListOperation, &title::board::CoproListSetChasePosition},
    {kCoproLoadBoundaryBlockListOperation, &title::board::CoproListLoadBoundaryBlock},
    {kCoproChaseTargetListOperation, &title::board::CoproListChaseTarget},
};

// The tables built from the rows above.
const title::board::CoproCommandTable& StandardCoproCommandTable();
// Both tables have static storage, so the addresses that CoproHarness puts in its state stay valid
// while tests run.
const title::board::CoproListOperationTable& StandardCoproListOperationTable();

// The demo title's and the tests' coprocessor constants: the rule values, and the title's own
// chosen for our board program (no samples past 1000 units of travel, at most 64 per item; a
// sphere grid of 32-unit cells over -1024 to 1024; the far distance 100; the box query's floor
// 0, top 2 and touch value 1/1024).
const title::board::CoproConstants& StandardCoproConstants();

}  // namespace test::copro
