// XGetVideoMode: the display the title's picture goes to. The size of the window's display,
// always progressive. XGetVideoMode stands alone in video_mode.cpp, so that a test program can
// link its own (testing/ui/video_mode.h).
#pragma once

#include <cstdint>
#include <functional>

namespace rex::ui {

struct VideoMode {
  uint32_t display_width = 0;
  uint32_t display_height = 0;
  bool interlaced = false;
};

VideoMode XGetVideoMode();
// The display's mode as SDL reports it (without a display, the size of the title's default back
// buffer).
VideoMode DisplayVideoMode();

}  // namespace rex::ui
