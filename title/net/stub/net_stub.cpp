// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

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
}  // namespace title::net
