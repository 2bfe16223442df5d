// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <string>

#include <fmt/format.h>

#include "title/net/net.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::net {
ZQR_STUB(StartNoticeOverlay)
ZQR_STUB(KillNoticeOverlay)
ZQR_STUB(RunMatchFrameLogic)
// Queries: not recorded, answered from the scripted results.
uint32_t IsMatchActiveAndReady() { return stubs::ResultOf("IsMatchActiveAndReady", 0); }
uint32_t SetDemoTimer() { return stubs::ResultOf("SetDemoTimer", 0); }
uint8_t IsNoticeOverlayIdle() { return static_cast<uint8_t>(stubs::ResultOf("IsNoticeOverlayIdle", 1)); }
uint32_t GetSharedMatchValue() { return stubs::ResultOf("GetSharedMatchValue", 0); }
uint32_t IsNetGameRunning() { return stubs::ResultOf("IsNetGameRunning", 0); }
uint32_t IsMatchHoldOver() { return stubs::ResultOf("IsMatchHoldOver", 0); }
uint32_t IsMatchActiveAndCounting() { return stubs::ResultOf("IsMatchActiveAndCounting", 0); }
uint32_t IsNetGameFlagBit6() { return stubs::ResultOf("IsNetGameFlagBit6", 0); }
ZQR_STUB(ResetMatchResync)
ZQR_STUB(ResumeBoardSession)
ZQR_STUB(SyncBoardSession)
ZQR_STUB(ShowNoticeKind0)
ZQR_STUB(ShowNoticeKind1)
ZQR_STUB(ShowNoticeKind2)
ZQR_STUB(ShowNoticeKind3)
bool StorePeerMatchResult(int32_t slot, const uint8_t* stats_block, uint32_t result_word, uint8_t winner) {
  std::string stats;
  for (int i = 0; stats_block && i < 24; ++i) stats += fmt::format("{:02x}", stats_block[i]);
  stubs::RecordCall(fmt::format("StorePeerMatchResult {} {} {:#010x} {}", slot, stats, result_word, winner));
  return stubs::ResultOf("StorePeerMatchResult", 1) != 0;
}
}  // namespace title::net
