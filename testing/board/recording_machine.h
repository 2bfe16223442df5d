// A recording fake of the board's machine (title/board/board.h, MachineCalls), for tests of the
// core and the game flow that run without a board program. Put in the board's place with
// test::board::UseMachine(&fake) (and taken out with nullptr), each call appends its name (the suspend and resume with its argument) to the
// call journal, PrepareBoardRun and IsBoardReady answer the journal's scripted results (default
// 1) and the suspend and resume answers 1.
#pragma once

#include <string>

#include <fmt/format.h>

#include "testing/board/machine_calls.h"
#include "testing/journal/call_journal.h"
#include "title/board/board.h"

namespace test::board {

class RecordingMachine final : public title::board::MachineCalls {
 public:
  void ClearBoardFlags() override { journal::RecordCall("ClearBoardFlags"); }
  void InitBoardMemory() override { journal::RecordCall("InitBoardMemory"); }
  uint32_t PrepareBoardRun() override { return Answer("PrepareBoardRun"); }
  uint32_t IsBoardReady() override { return Answer("IsBoardReady"); }
  void StartEmulationTask() override { journal::RecordCall("StartEmulationTask"); }
  uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) override {
    journal::RecordCall(fmt::format("SuspendOrResumeEmulationTask {}", suspend));
    return 1;
  }
  void RestartMachine() override { journal::RecordCall("RestartMachine"); }
  void StoreBackupRamPage() override { journal::RecordCall("StoreBackupRamPage"); }
  void RestoreBackupRamPage() override { journal::RecordCall("RestoreBackupRamPage"); }

 private:
  static uint32_t Answer(const char* name) {
    journal::RecordCall(name);
    return journal::ResultOf(name, 1);
  }
};

}  // namespace test::board
