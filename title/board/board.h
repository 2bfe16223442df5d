// Public header of the arcade board and its inputs: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/board/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

namespace title::board {

void RunInputStage();
void InitArcadeInputState();
void InitMachineSettings();
void ClearBoardFlags();
void InitBoardMemory();
// Non-zero when done.
uint32_t PrepareBoardRun();
uint32_t IsBoardReady();
void StartEmulationTask();
uint32_t SuspendOrResumeEmulationTask(uint32_t suspend);
// The first side (0 or 1) holding any button of the mask, or -1.
int32_t FindSideHoldingButtons(uint32_t mask);

}  // namespace title::board
