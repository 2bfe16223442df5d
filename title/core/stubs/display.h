// Stand-in for display-list processing and the emulated display renderer (subsystems 12 and
// 13): the services the core calls. Recording stub; title/display's public header replaces it.
#pragma once

#include <cstdint>

namespace title::display {

void ResetDisplayListJob();
// Non-zero while the job runs, 0 when done.
uint32_t PollDisplayListJob();
void CreateBoardDisplay();
void ReleaseBoardDisplay();
void CreateCamera();
void DestroyCamera();
void ResetLightViewState();
void ClearBoardDisplayBatches();
void UpdateCameraIfDirty();

}  // namespace title::display
