// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include "title/display/display.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::display {
ZQR_STUB(ResetDisplayListJob)
uint32_t PollDisplayListJob() {
  stubs::RecordCall("PollDisplayListJob");
  return stubs::ResultOf("PollDisplayListJob", 0);
}
ZQR_STUB(CreateBoardDisplay)
ZQR_STUB(ReleaseBoardDisplay)
ZQR_STUB(CreateCamera)
ZQR_STUB(DestroyCamera)
ZQR_STUB(ResetLightViewState)
ZQR_STUB(ClearBoardDisplayBatches)
ZQR_STUB(UpdateCameraIfDirty)
}  // namespace title::display
