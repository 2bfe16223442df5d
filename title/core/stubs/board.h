// Stand-in for the arcade board and inputs (subsystems 6 and 7): the services the core
// calls. Recording stub; title/board's public header replaces it.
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
