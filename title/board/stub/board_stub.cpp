// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "title/board/board.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::board {
// The game-RAM preparations record the eight option bytes they were given.
void PrepareGameRamForModeZero(const PlayModeRecord& options) {
  stubs::RecordCall(fmt::format("PrepareGameRamForModeZero {:02x}", fmt::join(options.options, " ")));
}
void PrepareGameRamForOtherModes(const PlayModeRecord& options) {
  stubs::RecordCall(fmt::format("PrepareGameRamForOtherModes {:02x}", fmt::join(options.options, " ")));
}
ZQR_STUB(StoreBackupRamPage)
ZQR_STUB(RestoreBackupRamPage)
}  // namespace title::board
