/*
 * Opens an SDL window, pumps its events and closes it again, and decides from the environment
 * whether SDL is asked for a display at all. Opening runs under a guard, so a connection lost
 * halfway comes back as an error instead of a window. Pump turns close events, a destroyed window
 * and a lost display into one latched quit flag, and publishes the size, minimised state and
 * refresh rate in atomics that other threads read. Once the display is lost, neither Pump nor the
 * destructor calls SDL again.
 */
#include "rex/ui/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "rex/base/log.h"
#include "rex/ui/x11_display.h"

namespace rex::ui {

namespace {

// The steps of Window::Open that talk to the display, run under x11::GuardOpen: plain values
// only, so that a connection lost in their middle can leave them.
struct OpenSteps {
  const char* title;
  uint32_t width, height;
  bool fullscreen;
  // Tells the two failures apart: false means SDL's video never started and there is nothing to
  // undo; true with a null window means Open must shut the subsystem down.
  bool video_started = false;
  SDL_Window* window = nullptr;
};

void RunOpenSteps(void* context) {
  OpenSteps& o = *static_cast<OpenSteps*>(context);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  o.video_started = true;
  uint32_t width = o.width, height = o.height;
  if (o.fullscreen) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      width = static_cast<uint32_t>(mode.w);
      height = static_cast<uint32_t>(mode.h);
    }
  }
  SDL_Rect screen;
  // The usable bounds leave out areas the desktop reserves, such as panels. If the query fails or
  // gives an empty area, the requested size is kept.
  if (!o.fullscreen && SDL_GetDisplayUsableBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0) {
    FitWindowSize(&width, &height, static_cast<uint32_t>(screen.w), static_cast<uint32_t>(screen.h));
  }
  // Made hidden, so it can be given a black background before it is first shown.
  Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
                 (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  o.window = SDL_CreateWindow(o.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(width),
                              static_cast<int>(height), flags);
  if (!o.window) return;
  x11::Watch(o.window);
  x11::SetBlackBackground(o.window);
  SDL_ShowWindow(o.window);
}

}  // namespace

Result<std::unique_ptr<Window>> Window::Open(const std::string& title, uint32_t width, uint32_t height,
                                             bool fullscreen) {
  // The title is borrowed, not copied; the caller's string outlives the guarded call.
  OpenSteps o{title.c_str(), width, height, fullscreen};
  if (!x11::GuardOpen(RunOpenSteps, &o)) {
    // SDL's video state stays as the loss left it, for the process's end (see ~Window).
    return MakeError(ErrorKind::kIo, "the connection was lost while the window was being opened");
  }
  if (!o.video_started) return MakeError(ErrorKind::kNotFound, std::string("no display: ") + SDL_GetError());
  if (!o.window) {
    // Copied before the shutdown, because SDL_GetError points into SDL's own buffer, which later
    // SDL calls may overwrite.
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return MakeError(ErrorKind::kUnsupported, "no window: " + error);
  }
  std::unique_ptr<Window> window(new Window());
  window->window_ = o.window;
  // Fills in the size and refresh rate at once, so they can be read before the first Pump.
  window->UpdateSize();
  return window;
}

Window::~Window() {
  if (x11::DisplayLost()) {
    // SDL's teardown waits for answers a dead connection never gives: the window, the video
    // subsystem and the handlers that keep Xlib from ending the process stay as they are for
    // the process's end.
    return;
  }
  if (window_) {
    SDL_DestroyWindow(window_);
    x11::Sync();
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Comes last, so the watch still covers the requests made while SDL tears down a window that may
  // already have been destroyed from outside.
  if (window_) x11::Unwatch();
}

void FitWindowSize(uint32_t* width, uint32_t* height, uint32_t screen_width, uint32_t screen_height) {
  // 64 bits wide, so the products of two 32-bit sizes below cannot overflow.
  uint64_t w = *width, h = *height;
  if (w == 0 || h == 0 || (w <= screen_width && h <= screen_height)) return;
  // Compares w / screen_width with h / screen_height by cross-multiplying, which avoids rounding.
  // 1280x720 on 1024x768 gives 983040 >= 737280, so the height becomes 720 * 1024 / 1280 = 576.
  // 640x480 on 800x400 gives 256000 < 384000, so the width becomes 640 * 400 / 480 = 533, rounded
  // down. A side that rounds down to 0 is raised to 1.
  if (w * screen_height >= h * screen_width) {  // the width is the tighter bound
    h = h * screen_width / w;
    w = screen_width;
  } else {
    w = w * screen_height / h;
    h = screen_height;
  }
  *width = static_cast<uint32_t>(std::max<uint64_t>(w, 1));
  *height = static_cast<uint32_t>(std::max<uint64_t>(h, 1));
}

void Window::UpdateSize() {
  int w = 0, h = 0;
  SDL_Vulkan_GetDrawableSize(window_, &w, &h);
  bool min = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  minimized_.store(min);
  width_.store(min ? 0 : static_cast<uint32_t>(w));
  height_.store(min ? 0 : static_cast<uint32_t>(h));
  SDL_DisplayMode mode{};
  refresh_rate_.store(SDL_GetWindowDisplayMode(window_, &mode) == 0 ? mode.refresh_rate : 0);
  // Raised after the other stores, so a reader that sees the new serial also sees values at least
  // as new as these. It also rises when only the display changed.
  resize_serial_.fetch_add(1);
}

bool Window::Pump() {
  if (display_lost_.load()) return false;
  SDL_Event e;
  // The loss is checked before each poll, since handling one event may be what reveals it.
  while (!x11::DisplayLost() && SDL_PollEvent(&e)) {
    // These raw window system events go only to the x11 code; the listener doesn't get them.
    if (e.type == SDL_SYSWMEVENT) {
      x11::NoteEvent(e);
      continue;
    }
    // Runs on the pumping thread, before a quit or resize takes effect here.
    if (listener_) listener_(e);
    if (e.type == SDL_QUIT) close_requested_.store(true);
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: close_requested_.store(true); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: case SDL_WINDOWEVENT_RESIZED: case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_RESTORED: case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          UpdateSize();
          break;
        default: break;
      }
    }
  }
  if (x11::DisplayLost()) {
    // Nothing more can be asked of the display; the title ends as when the window is closed.
    display_lost_.store(true);
    close_requested_.store(true);
    rex::log::Error(rex::log::kGpu, "the connection to the display was lost; the title ends");
  } else if (x11::WindowGone() && !gone_logged_) {
    // The flag keeps this to one log line, since later pumps still find the window gone.
    gone_logged_ = true;
    close_requested_.store(true);
    rex::log::Info(rex::log::kGpu, "the window was destroyed by the window system; the title ends");
  }
  // Only the first refusal is logged; later ones just move the remembered count.
  if (uint32_t errors = x11::OtherErrors(); errors != errors_logged_) {
    if (errors_logged_ == 0) {
      rex::log::Warning(rex::log::kGpu, "the window system refused a request (error code {}); carrying on",
                        x11::LastErrorCode());
    }
    errors_logged_ = errors;
  }
  return !close_requested_.load();
}

std::vector<std::string> Window::VulkanInstanceExtensions() const {
  unsigned n = 0;
  if (!SDL_Vulkan_GetInstanceExtensions(window_, &n, nullptr)) return {};
  // The first call only asks for the count; the second fills the array with that many names.
  std::vector<const char*> names(n);
  SDL_Vulkan_GetInstanceExtensions(window_, &n, names.data());
  return std::vector<std::string>(names.begin(), names.begin() + n);
}

}  // namespace rex::ui

namespace rex::ui {
std::unique_ptr<Window> OpenWindowOrOffscreen(const std::string& title, uint32_t width, uint32_t height,
                                              bool fullscreen) {
  if (!VideoSystemToAsk()) {
    rex::log::Info(rex::log::kGpu, "no display is named: the device renders offscreen");
    return nullptr;
  }
  auto w = Window::Open(title, width, height, fullscreen);
  if (w) return std::move(*w);
  rex::log::Info(rex::log::kGpu, "{}: the device renders offscreen", w.error().message);
  return nullptr;
}

bool DisplayNamed() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver != nullptr) {
    const std::string_view d(driver);
    // An empty driver value matches neither name, so DISPLAY and WAYLAND_DISPLAY still decide.
    if (d == "dummy" || d == "offscreen") return false;
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] != 0) return true;
  }
  return false;
}

bool VideoSystemToAsk() {
  // Differs from DisplayNamed for "dummy" and "offscreen": no display is named, yet SDL may be
  // asked.
  if (const char* driver = std::getenv("SDL_VIDEODRIVER"); driver != nullptr && driver[0] != 0) return true;
  return DisplayNamed();
}

namespace {

// The display the environment names, as a message names it, and the video driver that opens
// it when only one kind is named (SDL would otherwise go on to the others, Wayland's among them,
// and answer with the last one's complaint).
struct NamedDisplay {
  std::string text;
  const char* driver = nullptr;
};

NamedDisplay NamedDisplayOfEnvironment() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x = x != nullptr && x[0] != 0, has_wayland = wayland != nullptr && wayland[0] != 0;
  if (has_x && has_wayland) {
    // The driver stays null here, which leaves the choice between the two to SDL.
    return {fmt::format("the display \"{}\" named by DISPLAY or \"{}\" named by WAYLAND_DISPLAY", x, wayland)};
  }
  if (has_wayland) return {fmt::format("the display \"{}\" named by WAYLAND_DISPLAY", wayland), "wayland"};
  return {fmt::format("the display \"{}\" named by DISPLAY", has_x ? x : ""), "x11"};
}

}  // namespace

Result<std::unique_ptr<Window>> OpenWindowOnDisplay(const std::string& title, uint32_t width, uint32_t height,
                                                    bool fullscreen) {
  constexpr int kTries = 20;
  constexpr auto kPause = std::chrono::milliseconds(100);
  const NamedDisplay named = NamedDisplayOfEnvironment();
  // A driver variable already in the environment, even an empty one, keeps the hint from being
  // set.
  if (named.driver != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, named.driver);
  }
  auto w = Window::Open(title, width, height, fullscreen);
  // At most 20 tries with 19 pauses, so about 1.9 seconds of waiting plus the tries themselves. A
  // kIo error ends the loop at once, because Open then leaves SDL's video state as the loss left
  // it; after other errors each try starts the subsystem afresh.
  for (int tries = 1; !w && w.error().kind != ErrorKind::kIo && tries < kTries; ++tries) {
    std::this_thread::sleep_for(kPause);
    w = Window::Open(title, width, height, fullscreen);
  }
  if (w) return w;
  switch (w.error().kind) {
    case ErrorKind::kIo: return MakeError(ErrorKind::kIo, fmt::format("{}: {}", named.text, w.error().message));
    case ErrorKind::kNotFound: return MakeError(ErrorKind::kNotFound, named.text + " could not be opened");
    default: return MakeError(w.error().kind, fmt::format("{} gives no window: {}", named.text, w.error().message));
  }
}
}  // namespace rex::ui
