// The host window: an SDL2 window made and pumped on the process's main thread while the title
// runs on its own thread. A close request becomes a quit request; size and minimise changes
// are kept for the presenter.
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
  // Drawable size in pixels (0 x 0 while minimised), safe to read from any thread.
  uint32_t width() const { return width_.load(); }
  uint32_t height() const { return height_.load(); }
  bool minimized() const { return minimized_.load(); }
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
  std::atomic<uint32_t> width_{0}, height_{0}, resize_serial_{0};
  std::atomic<bool> minimized_{false};
  std::function<void(const SDL_Event&)> listener_;
};

// The main-thread pump for TitleApp::SetMainThreadPump: pumps the window; false (quit) once
// it is closed.
std::function<bool()> MakeMainThreadPump(Window& window);

}  // namespace rex::ui

namespace rex::ui {
// Opens the window, or writes one "gpu" log line saying there is no display (the device then
// renders offscreen) and returns null.
std::unique_ptr<Window> OpenWindowOrOffscreen(const std::string& title, uint32_t width, uint32_t height,
                                              bool fullscreen);
}  // namespace rex::ui
