// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include "title/net/net.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::net {
ZQR_STUB(StartNoticeOverlay)
ZQR_STUB(KillNoticeOverlay)
// Queries: not recorded, answered from the scripted results.
uint8_t IsNoticeOverlayIdle() { return static_cast<uint8_t>(stubs::ResultOf("IsNoticeOverlayIdle", 1)); }
ZQR_STUB(ShowNoticeKind0)
ZQR_STUB(ShowNoticeKind1)
ZQR_STUB(ShowNoticeKind2)
ZQR_STUB(ShowNoticeKind3)
}  // namespace title::net
