// Test seams of the display stand-in (until the board renderer lands): what the board's draw
// calls run after the stand-in has recorded them, and the camera matrices it gives.
#pragma once

namespace title::display {

// Null: nothing is drawn.
void SetBoardDrawStandIns(void (*frame)(), void (*foreground)());
// The two camera matrices CopyCameraMatrix gives (16 floats each, kept by the caller); null:
// the zero matrix, as without a camera.
void SetCameraMatricesForTest(const float* first, const float* second);

}  // namespace title::display
