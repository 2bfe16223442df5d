// The host window: an SDL2 window made and pumped on the process's main thread while the title
// runs on its own thread. A close request, a window the window system destroyed and a lost
// display each become a quit request; size and minimise changes are kept for the presenter.
// The window is black until the first frame is shown, and a size larger than the screen is
// scaled down to fit it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rex/base/expected.h"

struct SDL_Window;
union SDL_Event;

namespace rex::ui {

class Window {
 public:
  // Opens a window of width x height (the desktop's size when fullscreen); fails when no
  // display can be opened.
  static Result<std::unique_ptr<Window>> Open(const std::string& title, uint32_t width, uint32_t height,
                                              bool fullscreen);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles the pending events; false once the window was asked to close. Every event is
  // also handed to the listener, if one is set (the input stand-in takes the keys and pads).
  bool Pump();
  void SetEventListener(std::function<void(const SDL_Event&)> listener) { listener_ = std::move(listener); }
  bool close_requested() const { return close_requested_.load(); }
  // The connection to the display was lost (the X server ended, the client was killed): the
  // window asks to quit as when it is closed, and nothing more can be shown.
  bool display_lost() const { return display_lost_.load(); }
  // Drawable size in pixels (0 x 0 while minimised), safe to read from any thread.
  uint32_t width() const { return width_.load(); }
  uint32_t height() const { return height_.load(); }
  bool minimized() const { return minimized_.load(); }
  // The refresh rate of the display the window is on, in frames a second (0 when the display
  // does not say); kept up to date as the window moves, safe to read from any thread.
  int refresh_rate() const { return refresh_rate_.load(); }
  // Counts size changes, so a presenter on another thread notices them.
  uint32_t resize_serial() const { return resize_serial_.load(); }
  SDL_Window* handle() const { return window_; }
  // The Vulkan instance extensions a surface on this window needs.
  std::vector<std::string> VulkanInstanceExtensions() const;

 private:
  Window() = default;
  void UpdateSize();
  SDL_Window* window_ = nullptr;
  std::atomic<bool> close_requested_{false};
  std::atomic<bool> display_lost_{false};
  bool gone_logged_ = false;
  uint32_t errors_logged_ = 0;
  std::atomic<uint32_t> width_{0}, height_{0}, resize_serial_{0};
  std::atomic<bool> minimized_{false};
  std::atomic<int> refresh_rate_{0};
  std::function<void(const SDL_Event&)> listener_;
};

// The size of a window of width x height that fits a screen of screen_width x screen_height,
// keeping its aspect (the size itself when it fits).
void FitWindowSize(uint32_t* width, uint32_t* height, uint32_t screen_width, uint32_t screen_height);

}  // namespace rex::ui

namespace rex::ui {
// Opens the window, or writes one "gpu" log line saying there is no display (the device then
// renders offscreen) and returns null.
std::unique_ptr<Window> OpenWindowOrOffscreen(const std::string& title, uint32_t width, uint32_t height,
                                              bool fullscreen);
// True when the environment names a display to open a window on: DISPLAY or WAYLAND_DISPLAY is
// set and not empty, and SDL is not told to use its dummy or offscreen video driver.
bool DisplayNamed();
// True when SDL's video systems may be asked for a display: one is named, or SDL is told which
// video driver to use. Otherwise SDL would probe each of its systems in turn, Wayland's among
// them, which complains on its own when XDG_RUNTIME_DIR is not set; the answer is known anyway.
bool VideoSystemToAsk();
// Opens the window on the named display, through the video driver of its kind when only one
// kind is named. A display that refuses for a moment (another client holding a server grab, a
// server still starting) is asked again for a short while; the error names the display and says
// why the last try failed: kNotFound when it could not be opened, kIo when its connection was
// lost while the window was being opened.
Result<std::unique_ptr<Window>> OpenWindowOnDisplay(const std::string& title, uint32_t width, uint32_t height,
                                                    bool fullscreen);
}  // namespace rex::ui
