#include "rex/ui/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "rex/base/log.h"

namespace rex::ui {

Result<std::unique_ptr<Window>> Window::Open(const std::string& title, uint32_t width, uint32_t height,
                                             bool fullscreen) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return MakeError(ErrorKind::kUnsupported, std::string("no display: ") + SDL_GetError());
  if (fullscreen) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      width = static_cast<uint32_t>(mode.w);
      height = static_cast<uint32_t>(mode.h);
    }
  }
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   static_cast<int>(width), static_cast<int>(height), flags);
  if (!w) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return MakeError(ErrorKind::kUnsupported, "no window: " + error);
  }
  std::unique_ptr<Window> window(new Window());
  window->window_ = w;
  window->UpdateSize();
  return window;
}

Window::~Window() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::UpdateSize() {
  int w = 0, h = 0;
  SDL_Vulkan_GetDrawableSize(window_, &w, &h);
  bool min = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  minimized_.store(min);
  width_.store(min ? 0 : static_cast<uint32_t>(w));
  height_.store(min ? 0 : static_cast<uint32_t>(h));
  resize_serial_.fetch_add(1);
}

bool Window::Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (listener_) listener_(e);
    if (e.type == SDL_QUIT) close_requested_.store(true);
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: close_requested_.store(true); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: case SDL_WINDOWEVENT_RESIZED: case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED: case SDL_WINDOWEVENT_MAXIMIZED:
          UpdateSize();
          break;
        default: break;
      }
    }
  }
  return !close_requested_.load();
}

std::vector<std::string> Window::VulkanInstanceExtensions() const {
  unsigned n = 0;
  if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr)) return {};
  std::vector<const char*> names(n);
  SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data());
  return std::vector<std::string>(names.begin(), names.begin() + n);
}

std::function<bool()> MakeMainThreadPump(Window& window) {
  return [&window] { return window.Pump(); };
}

}  // namespace rex::ui

namespace rex::ui {
std::unique_ptr<Window> OpenWindowOrOffscreen(const std::string& title, uint32_t width, uint32_t height,
                                              bool fullscreen) {
  auto w = Window::Open(title, width, height, fullscreen);
  if (w) return std::move(*w);
  rex::log::Info(rex::log::kGpu, "{}: the device renders offscreen", w.error().message);
  return nullptr;
}
}  // namespace rex::ui
