// XGetVideoMode: the display the title's picture goes to. The size of the window's display,
// always progressive; tests install a fake.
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
// Replaces the query (tests); an empty function restores the display query.
void SetVideoModeSource(std::function<VideoMode()> source);

}  // namespace rex::ui
