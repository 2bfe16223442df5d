// Public header of display-list processing and the emulated display renderer: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/display/stub/; a module that
// lands defines its names instead, and no caller changes.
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
