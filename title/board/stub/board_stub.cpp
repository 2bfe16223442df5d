// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "title/board/board.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::board {
ZQR_STUB(ClearBoardFlags)
ZQR_STUB(InitBoardMemory)
uint32_t PrepareBoardRun() {
  stubs::RecordCall("PrepareBoardRun");
  return stubs::ResultOf("PrepareBoardRun", 1);
}
uint32_t IsBoardReady() {
  stubs::RecordCall("IsBoardReady");
  return stubs::ResultOf("IsBoardReady", 1);
}
ZQR_STUB(StartEmulationTask)
uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) {
  stubs::RecordCall(fmt::format("SuspendOrResumeEmulationTask {}", suspend));
  return 1;
}
// The game-RAM preparations record the eight option bytes they were given.
void PrepareGameRamForModeZero(const PlayModeRecord& options) {
  stubs::RecordCall(fmt::format("PrepareGameRamForModeZero {:02x}", fmt::join(options.options, " ")));
}
void PrepareGameRamForOtherModes(const PlayModeRecord& options) {
  stubs::RecordCall(fmt::format("PrepareGameRamForOtherModes {:02x}", fmt::join(options.options, " ")));
}
ZQR_STUB(RestartMachine)
ZQR_STUB(StoreBackupRamPage)
ZQR_STUB(RestoreBackupRamPage)
}  // namespace title::board
