// The hook handlers by name: the title's values name the handler of each hook site.
#include <array>
#include <string_view>
#include <utility>

#include "title/board/hooks/hooks.h"

namespace title::board {
namespace {

// Makes the text and the function pointer from one identifier, so the two cannot drift apart.
// Renaming a handler therefore also changes the name that the title's values must use.
#define ZQR_HOOK(name) std::pair<std::string_view, HookHandler>{#name, &name}
// A handler can be looked up by name only if it has a row here. The array size follows from the
// list, and the searches below do not depend on its order.
constexpr auto kHandlersByName = std::to_array({
    ZQR_HOOK(HookEmpty),
    ZQR_HOOK(HookApplyTopMenuItemSix),
    ZQR_HOOK(HookBoardBooted),
    ZQR_HOOK(HookClampSettingByte),
    ZQR_HOOK(HookClearG1G2OnType15),
    ZQR_HOOK(HookClearR3Bit4ForP1Type),
    ZQR_HOOK(HookClearR3Bit4ForP2Type),
    ZQR_HOOK(HookClearSideToggleFlags),
    ZQR_HOOK(HookFrameEndA),
    ZQR_HOOK(HookFrameEndB),
    ZQR_HOOK(HookGateOnTopMenuChoice),
    ZQR_HOOK(HookJoinWaitingPads),
    ZQR_HOOK(HookLoadRecordsIntoGame),
    ZQR_HOOK(HookLoadSideTableByte0),
    ZQR_HOOK(HookLoadSideTableByte1),
    ZQR_HOOK(HookLoadWorkRamByte),
    ZQR_HOOK(HookLoadWorkRamByteAndInterrupt),
    ZQR_HOOK(HookMapR3InPlace),
    ZQR_HOOK(HookMapR3ToG0),
    ZQR_HOOK(HookOnlineMatchStep),
    ZQR_HOOK(HookPlaySoundCodeFromG0),
    ZQR_HOOK(HookRaiseInterrupt),
    ZQR_HOOK(HookRaiseMatchEventInModeTwo),
    ZQR_HOOK(HookRandomOfNine),
    ZQR_HOOK(HookRedirectInLocalVersus),
    ZQR_HOOK(HookRemapR3Code),
    ZQR_HOOK(HookReportEvent10),
    ZQR_HOOK(HookReportEvent11),
    ZQR_HOOK(HookReportEvent7),
    ZQR_HOOK(HookReportEvent8A),
    ZQR_HOOK(HookReportEvent8B),
    ZQR_HOOK(HookReportEvent9),
    ZQR_HOOK(HookReportIndexedEvent),
    ZQR_HOOK(HookReturnRandom),
    ZQR_HOOK(HookReturnZero),
    ZQR_HOOK(HookSelectR15FromRomTable),
    ZQR_HOOK(HookSetG0On15Or41A),
    ZQR_HOOK(HookSetG0On15Or41B),
    ZQR_HOOK(HookSetG0On15Or41C),
    ZQR_HOOK(HookSetG0On15Or41D),
    ZQR_HOOK(HookSetG0To28800),
    ZQR_HOOK(HookSetR11Float),
    ZQR_HOOK(HookSetR14BelowEight),
    ZQR_HOOK(HookSetR3One),
    ZQR_HOOK(HookSetR3OneAndRun),
    ZQR_HOOK(HookSetVersusWord),
    ZQR_HOOK(HookSideOneToggle),
    ZQR_HOOK(HookSideZeroToggle),
    ZQR_HOOK(HookSkipBlock),
    ZQR_HOOK(HookSkipInModeTwo),
    ZQR_HOOK(HookStoreGameByte),
    ZQR_HOOK(HookSubstituteTableWord),
    ZQR_HOOK(HookSyncSessionInModeTwo),
    ZQR_HOOK(HookTaskTimeReached),
    ZQR_HOOK(HookVersusSyncPoint),
    ZQR_HOOK(HookWaitWhileEqual),
    ZQR_HOOK(HookWriteScaledRecordByte),
    ZQR_HOOK(HookWriteTypeUnlessP1Has),
    ZQR_HOOK(HookWriteTypeUnlessP2Has),
});
#undef ZQR_HOOK

}  // namespace

// The match is exact, including case and spaces: "HookFrameEndA" is found, while "hookframeenda",
// "HookFrameEndA " and an empty name give null. RunHook treats a null handler as a 4-byte
// instruction without effect.
HookHandler FindHookHandler(std::string_view name) {
  for (const auto& [n, handler] : kHandlersByName) {
    if (n == name) return handler;
  }
  return nullptr;
}

// The reverse search, by function address. A handler without a row, null included, gives an empty
// view; otherwise the view points at a string literal and stays valid for the whole run.
std::string_view HookHandlerName(HookHandler handler) {
  for (const auto& [n, h] : kHandlersByName) {
    if (h == handler) return n;
  }
  return {};
}

}  // namespace title::board
