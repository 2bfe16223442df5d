#include "rex/ui/video_mode.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "rex/ui/window.h"

namespace rex::ui {
namespace {
// Without a display the title still gets a mode: the size of its default back buffer.
constexpr VideoMode kNoDisplay{1920, 1080, false};
}  // namespace

VideoMode DisplayVideoMode() {
  if (!VideoSystemToAsk() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return kNoDisplay;
  SDL_DisplayMode mode;
  VideoMode out = kNoDisplay;
  // The display the window is on (the first one before a window exists).
  SDL_Window* window = SDL_GetGrabbedWindow() ? SDL_GetGrabbedWindow() : SDL_GetKeyboardFocus();
  int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
  if (SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.w > 0 && mode.h > 0)
    out = {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h), false};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return out;
}

}  // namespace rex::ui
