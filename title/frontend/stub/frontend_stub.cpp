// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/frontend/frontend.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::frontend {
// The hub's dialog query: not recorded, answered from the scripted result (default idle).
uint32_t IsHubDialogIdle() { return stubs::ResultOf("IsHubDialogIdle", 1); }
// Queries: not recorded, answered from the scripted results.
}  // namespace title::frontend
