// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/core/flow/flow.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::core {
ZQR_STUB(InitGameFlow)
ZQR_STUB(UpdateGameFlow)
uint8_t IsCurrentModePausable() {
  stubs::RecordCall("IsCurrentModePausable");
  return static_cast<uint8_t>(stubs::ResultOf("IsCurrentModePausable", 1));
}
void RequestFlowMode(int32_t mode) { stubs::RecordCall(fmt::format("RequestFlowMode {}", mode)); }
}  // namespace title::core
