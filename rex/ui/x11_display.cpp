#include "rex/ui/x11_display.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <poll.h>

#include <atomic>
#include <csetjmp>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace rex::ui::x11 {
namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_gone{false};
std::atomic<unsigned long> g_window{0};
std::atomic<uint32_t> g_other_errors{0};
std::atomic<int> g_last_error{0};
std::atomic<int> g_watching{0};

std::atomic<Display*> g_display{nullptr};
std::atomic<int> g_fd{-1};
XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io_error = nullptr;
// While GuardOpen runs `open` on this thread: where a lost connection returns to, and the
// handler that was in place before GuardOpen's.
thread_local std::jmp_buf* t_open_return = nullptr;
XIOErrorHandler g_before_guard = nullptr;

int OnProtocolError(Display*, XErrorEvent* e) {
  // Called with the display's lock held: note the error, make no request.
  unsigned long window = g_window.load();
  if (window != 0 && e->resourceid == window && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    g_gone.store(true);
  } else {
    g_last_error.store(e->error_code);
    g_other_errors.fetch_add(1);
  }
  return 0;
}

int OnIoError(Display*) {
  g_lost.store(true);
  // Xlib ends the process when this returns on a connection whose exit handler is still its
  // own: one being opened goes back to GuardOpen instead (the display's lock is released).
  if (std::jmp_buf* back = t_open_return) {
    t_open_return = nullptr;
    std::longjmp(*back, 1);
  }
  return 0;
}

// Returning from the exit handler keeps the process: Xlib marks the connection dead and
// every later call on it returns at once.
void OnIoErrorExit(Display*, void*) { g_lost.store(true); }

bool X11Of(SDL_Window* window, Display** display, ::Window* xwindow) {
  if (!window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

}  // namespace

bool GuardOpen(void (*open)(void* context), void* context) {
  std::jmp_buf back;
  if (g_watching.load() == 0) g_before_guard = XSetIOErrorHandler(OnIoError);
  if (setjmp(back) != 0) return false;  // the connection was lost inside `open`
  t_open_return = &back;
  open(context);
  t_open_return = nullptr;
  // Watch keeps the handler while the window lives; without a window the one before comes back.
  if (g_watching.load() == 0) {
    XIOErrorHandler mine = XSetIOErrorHandler(g_before_guard);
    if (mine != OnIoError) XSetIOErrorHandler(mine);  // replaced by someone since
  }
  return true;
}

void Watch(SDL_Window* window) {
  Display* display;
  ::Window xwindow;
  if (!X11Of(window, &display, &xwindow)) return;
  g_lost.store(false);
  g_gone.store(false);
  g_other_errors.store(0);
  g_window.store(xwindow);
  g_display.store(display);
  g_fd.store(XConnectionNumber(display));
  if (g_watching.fetch_add(1) == 0) {
    g_previous_error = XSetErrorHandler(OnProtocolError);
    g_previous_io_error = XSetIOErrorHandler(OnIoError);
    if (g_previous_io_error == OnIoError) g_previous_io_error = g_before_guard;  // set by GuardOpen
  }
  XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void NoteEvent(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  unsigned long window = g_window.load();
  if (x.type == DestroyNotify && window != 0 && x.xdestroywindow.window == window) g_gone.store(true);
}

void Sync() {
  Display* display = g_display.load();
  if (display && !g_lost.load()) XSync(display, False);
}

void Unwatch() {
  if (g_watching.load() == 0) return;
  g_window.store(0);
  g_display.store(nullptr);
  g_fd.store(-1);
  if (g_watching.fetch_sub(1) == 1) {
    // Put back what was there, unless someone has replaced the handlers since.
    XErrorHandler mine = XSetErrorHandler(g_previous_error);
    if (mine != OnProtocolError) XSetErrorHandler(mine);
    XIOErrorHandler mine_io = XSetIOErrorHandler(g_previous_io_error);
    if (mine_io != OnIoError) XSetIOErrorHandler(mine_io);
  }
}

bool DisplayLost() { return g_lost.load(); }

bool ConnectionClosed() {
  if (g_lost.load()) return true;
  int fd = g_fd.load();
  if (fd < 0) return false;
  // Looks without waiting: pending events alone (POLLIN) are no fault.
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool WindowGone() { return g_gone.load(); }
uint32_t OtherErrors() { return g_other_errors.load(); }
int LastErrorCode() { return g_last_error.load(); }

void SetBlackBackground(SDL_Window* window) {
  Display* display;
  ::Window xwindow;
  if (!X11Of(window, &display, &xwindow)) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, xwindow, &attributes)) return;
  XSetWindowBackground(display, xwindow, BlackPixelOfScreen(attributes.screen));
  XClearWindow(display, xwindow);
  XFlush(display);
}

}  // namespace rex::ui::x11
