// The display mode for tests. A test program that links testing_ui_video_mode (the render
// fixtures do) gets its rex::ui::XGetVideoMode in place of the runtime's own
// (rex/ui/video_mode.cpp): the source set here, else the display's mode as there.
#pragma once

#include <functional>

#include "rex/ui/video_mode.h"

namespace test::ui {

// Answers XGetVideoMode in the display's place (an empty function: the display again).
void SetVideoModeSource(std::function<rex::ui::VideoMode()> source);

}  // namespace test::ui
