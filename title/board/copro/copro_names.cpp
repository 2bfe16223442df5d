// The coprocessor's command handlers and list operations by name: the title's values number
// them.
#include <array>
#include <string_view>
#include <utility>

#include "title/board/copro/copro.h"

namespace title::board {
namespace {

// Translates between handler names and function addresses in both directions. The macro turns one
// identifier into a pair of its spelling and its address, so a name cannot drift from its
// function: renaming a handler changes the string callers must look up. Two constant tables hold
// these pairs, one for commands and one for list operations, and the four public functions are
// thin wrappers that choose a table and a direction. Nothing here runs a handler or keeps mutable
// state.
#define ZQR_COPRO(name) std::pair<std::string_view, CoproHandler>{#name, &name}
// The array size is deduced from the entries, so a handler is added with one line. Lookups compare
// the name or the address, so an entry's position carries no number and reordering is harmless
// while entries stay distinct.
constexpr auto kCommandsByName = std::to_array({
    ZQR_COPRO(CoproAdd),
    ZQR_COPRO(CoproSub),
    ZQR_COPRO(CoproMul),
    ZQR_COPRO(CoproDiv),
    ZQR_COPRO(CoproIntToFloat),
    ZQR_COPRO(CoproFloatToInt),
    ZQR_COPRO(CoproInverseSqrt),
    ZQR_COPRO(CoproSqrt),
    ZQR_COPRO(CoproLinearInterpolate),
    ZQR_COPRO(CoproHermiteInterpolate),
    ZQR_COPRO(CoproSetAccumulator),
    ZQR_COPRO(CoproPushAccumulator),
    ZQR_COPRO(CoproAccumulateAdd),
    ZQR_COPRO(CoproAccumulateSub),
    ZQR_COPRO(CoproAccumulateMul),
    ZQR_COPRO(CoproAccumulateDiv),
    ZQR_COPRO(RunCoproCommandList),
    ZQR_COPRO(ResetMatrixStack),
    ZQR_COPRO(CoproPushMatrix),
    ZQR_COPRO(CoproPopMatrix),
    ZQR_COPRO(CoproSetIdentityRotation),
    ZQR_COPRO(CoproClearTranslation),
    ZQR_COPRO(CoproSetTranslation),
    ZQR_COPRO(CoproGetTranslation),
    ZQR_COPRO(CoproGetMatrixRow1),
    ZQR_COPRO(CoproGetMatrixRow2),
    ZQR_COPRO(CoproReadRow0),
    ZQR_COPRO(CoproLoadMatrix),
    ZQR_COPRO(CoproReadMatrix),
    ZQR_COPRO(CoproLoadRotation),
    ZQR_COPRO(CoproReadRotation),
    ZQR_COPRO(CoproInvertMatrix),
    ZQR_COPRO(CoproPostMultiplyMatrix),
    ZQR_COPRO(CoproMultiplyMatrix),
    ZQR_COPRO(CoproTranslate),
    ZQR_COPRO(CoproScale),
    ZQR_COPRO(CoproRotateX),
    ZQR_COPRO(CoproRotateY),
    ZQR_COPRO(CoproRotateZ),
    ZQR_COPRO(CoproRotateZYX),
    ZQR_COPRO(CoproPushPlacement),
    ZQR_COPRO(CoproLoadTableMatrix),
    ZQR_COPRO(CoproPreMultiplyTableMatrix),
    ZQR_COPRO(CoproStoreTableMatrix),
    ZQR_COPRO(CoproOffsetTableTranslations),
    ZQR_COPRO(CoproStoreSlotMatrix),
    ZQR_COPRO(CoproLoadSlotMatrix),
    ZQR_COPRO(CoproPreMultiplySlotMatrix),
    ZQR_COPRO(CoproPostMultiplySlotMatrix),
    ZQR_COPRO(CoproLoadMatrixFromSharedRam),
    ZQR_COPRO(CoproStoreMatrixToSharedRam),
    ZQR_COPRO(CoproReadDataWord),
    ZQR_COPRO(CoproWriteDataWord),
    ZQR_COPRO(CoproNormalizeRow0XZ),
    ZQR_COPRO(CoproNormalizeRow2XZ),
    ZQR_COPRO(CoproMatrixToAngles),
    ZQR_COPRO(CoproComposeAnglesXYZ),
    ZQR_COPRO(CoproComposeAnglesZXY),
    ZQR_COPRO(CoproLoadMatrixRotatedY),
    ZQR_COPRO(CoproRotatedOffset),
    ZQR_COPRO(CoproComposeTableMatrix),
    ZQR_COPRO(CoproBuildProjectionSlots),
    ZQR_COPRO(CoproSolveTwoJointReach),
    ZQR_COPRO(CoproEmitMatrixDraw),
    ZQR_COPRO(CoproStoreCurrentMatrix),
    ZQR_COPRO(CoproSine),
    ZQR_COPRO(CoproCosine),
    ZQR_COPRO(CoproTangent),
    ZQR_COPRO(CoproScaledSine),
    ZQR_COPRO(CoproScaledCosine),
    ZQR_COPRO(CoproArcSine),
    ZQR_COPRO(CoproVectorAngle),
    ZQR_COPRO(CoproDirectionAngle),
    ZQR_COPRO(CoproSolveTriangle),
    ZQR_COPRO(CoproDotProduct3),
    ZQR_COPRO(CoproDotProduct2),
    ZQR_COPRO(CoproDistance3),
    ZQR_COPRO(CoproVector2Distance),
    ZQR_COPRO(CoproVector2Length),
    ZQR_COPRO(CoproVector3Length),
    ZQR_COPRO(CoproNormalize3),
    ZQR_COPRO(CoproNormalizeVector2),
    ZQR_COPRO(CoproRotate2),
    ZQR_COPRO(CoproVectorAdd3),
    ZQR_COPRO(CoproVector3Difference),
    ZQR_COPRO(CoproScaleVector3),
    ZQR_COPRO(CoproTransformPoint),
    ZQR_COPRO(CoproInverseTransformPoint),
    ZQR_COPRO(CoproEmitMotionSamples),
    ZQR_COPRO(CoproClearSampleCounters),
    ZQR_COPRO(CoproSavePreviousTable),
    ZQR_COPRO(CoproApplySampleMatrix),
    ZQR_COPRO(CoproAgeMotionSamples),
    ZQR_COPRO(CoproReadMotionSample),
    ZQR_COPRO(CoproClearMotionSamples),
    ZQR_COPRO(CoproSelectPointTable),
    ZQR_COPRO(CoproStorePoint),
    ZQR_COPRO(CoproSweptSphereBroadPhase),
    ZQR_COPRO(CoproSweptSphereContacts),
    ZQR_COPRO(CoproClassifyProjectedPoints),
    ZQR_COPRO(CoproCountPointsOutside),
    ZQR_COPRO(CoproBoundaryTest),
    ZQR_COPRO(CoproProbeSphereSets),
    ZQR_COPRO(CoproRotateSphereSets),
});
// Kept apart from the commands so that a name resolves only in its own group: StopCoproCommandList
// is found here, while asking FindCoproCommandHandler for it gives null.
constexpr auto kListOperationsByName = std::to_array({
    ZQR_COPRO(StopCoproCommandList),
    ZQR_COPRO(CoproListLoadMatrices),
    ZQR_COPRO(CoproListSetBoundaryMode),
    ZQR_COPRO(CoproListSetChasePosition),
    ZQR_COPRO(CoproListLoadBoundaryBlock),
    ZQR_COPRO(CoproListChaseTarget),
});
#undef ZQR_COPRO

// Linear scan that works for either table, since N is deduced from the argument.
template <size_t N>
CoproHandler Find(const std::array<std::pair<std::string_view, CoproHandler>, N>& table, std::string_view name) {
  for (const auto& [n, handler] : table) {
    // The match is exact and case-sensitive: "CoproAdd" succeeds, while "Add" or "coproadd" falls
    // through to the null return.
    if (n == name) return handler;
  }
  // An unknown or empty name ends here, so callers must test for null before calling the result.
  return nullptr;
}

// The reverse of Find, comparing function addresses instead of text.
template <size_t N>
std::string_view NameOf(const std::array<std::pair<std::string_view, CoproHandler>, N>& table, CoproHandler handler) {
  for (const auto& [n, h] : table) {
    // The first match wins if two entries ever share an address. The view refers to a string
    // literal, so it stays valid for the whole run.
    if (h == handler) return n;
  }
  // A null handler also ends here, because no entry holds null. The empty view has a null data
  // pointer, so test its length before passing it on as a C string.
  return {};
}

}  // namespace

CoproHandler FindCoproCommandHandler(std::string_view name) { return Find(kCommandsByName, name); }
std::string_view CoproCommandHandlerName(CoproHandler handler) { return NameOf(kCommandsByName, handler); }
// Has the same null result for an unknown name as the command lookup, but does not fall back to
// the command table.
CoproHandler FindCoproListOperation(std::string_view name) { return Find(kListOperationsByName, name); }
std::string_view CoproListOperationName(CoproHandler operation) { return NameOf(kListOperationsByName, operation); }

}  // namespace title::board
