/*
 * Runs an X server and other programs by fork and exec, and watches them from the test process:
 * their output through pipes, their windows through Xlib. A Connection makes one attempt to open
 * its display, so the server has to be ready before one is built. A Child's output moves from the
 * pipes into its two strings only while one of its methods reads, and text once gathered stays
 * there for later searches.
 */
#include "testing/x11/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test::x11 {

XvfbServer::XvfbServer(uint32_t width, uint32_t height) {
  // The server picks a free display itself and writes its number to the pipe, so tests that run
  // side by side never race for one.
  int fds[2];
  // On failure pid_ stays -1, so ready() is false and the destructor has nothing to end.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // The server keeps only its display-number pipe (as fd 3, without close-on-exec): a
    // descriptor it inherited by chance (a death test's pipe, say) would be held open for as
    // long as the server lives, and whoever waits on that pipe would wait for the server.
    dup2(fds[1], 3);
    close_range(4, ~0u, 0);
    std::string fd = "3";
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
          "tcp", nullptr);
    // Reached only when execl fails; _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // With this copy of the write end closed, a server that dies early gives end of file, and the
  // loop below stops at once.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // A silent server is given 200 polls of 25 ms, about 5 seconds. The bytes "99\n" give display
  // ":99" and socket /tmp/.X11-unix/X99.
  for (int i = 0; i < 200 && pid_ > 0; ++i) {
    if (poll(&p, 1, 25) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (!number.empty()) {
    display_ = ":" + number;
    socket_ = "/tmp/.X11-unix/X" + number;
  }
  for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Kill sets pid_ to -1, so this turns false even if the socket file could not be removed.
bool XvfbServer::ready() const { return pid_ > 0 && std::filesystem::exists(socket_); }

void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // SIGKILL leaves the server no chance to delete its socket and lock file, so both go here; for
  // ":99" the lock is /tmp/.X99-lock. The error code keeps a missing file from throwing.
  std::error_code ec;
  std::filesystem::remove(socket_, ec);
  std::filesystem::remove("/tmp/.X" + display_.substr(1) + "-lock", ec);
}

Child::Child(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
             bool no_display) {
  // Taken before the fork, so it precedes anything the child can write; WaitForOutput uses it as
  // its earliest bound.
  started_ = std::chrono::steady_clock::now();
  int out[2], err[2];
  if (pipe(out) != 0) return;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // Done before the loop over env, so an entry there can still set DISPLAY again.
    if (no_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The write ends must be closed here, or reads would never report end of file after the child
  // ends.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

Child::~Child() {
  // A child that WaitExit has reaped is left alone, because its process number may belong to
  // another process by then.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

// Waits once and reads at most 4096 bytes per stream; the rest stays in the pipe for the next
// call.
void Child::Drain(int timeout_ms) {
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (poll(p, 2, timeout_ms) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = read(p[i].fd, buf, sizeof buf);
    if (n > 0) (i == 0 ? out_text_ : err_text_).append(buf, static_cast<size_t>(n));
  }
}

void Child::DrainAll() {
  pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  char buf[4096];
  while (poll(p, 2, 0) > 0) {
    // A closed pipe keeps reporting POLLHUP, so poll stays above 0; without this flag the loop
    // would not end.
    bool read_any = false;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_text_ : err_text_).append(buf, static_cast<size_t>(n));
        read_any = true;
      }
    }
    if (!read_any) return;  // both ends closed
  }
}

bool Child::Holds(const std::string& text) const {
  return out_text_.find(text) != std::string::npos || err_text_.find(text) != std::string::npos;
}

bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds limit,
                          std::chrono::steady_clock::time_point* written_after) {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto clear = started_;
  for (;;) {
    // Taken before the read, since text written during the read may be missed. With looks at 0, 50
    // and 100 ms and the text found in the third, written_after is the 50 ms mark.
    const auto look = std::chrono::steady_clock::now();
    DrainAll();
    if (Holds(text)) {
      *written_after = clear;
      return true;
    }
    clear = look;  // not written when this look read everything there was
    // Tested after the read, so even a limit of 0 gets one full look.
    if (look >= end) return false;
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    poll(p, 2, 50);
  }
}

bool Child::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Searches what is already gathered first, so text read by an earlier call counts at once.
    if (out_text_.find(text) != std::string::npos || err_text_.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Drain(50);
  }
}

int Child::WaitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      // Output may still sit in the pipes after the exit; 20 rounds take up to 80 KiB from each
      // stream.
      for (int i = 0; i < 20; ++i) Drain(5);
      // An exit with 3 returns 3; an end by SIGKILL (9) returns 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) break;
    Drain(20);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  exited_ = true;
  return -1;
}

std::string Child::Output() {
  Drain(0);
  return out_text_ + err_text_;
}

void Child::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

Connection::Connection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

Connection::~Connection() {
  if (display_) XCloseDisplay(display_);
}

namespace {

::Window Find(Display* d, ::Window w, const std::string& name) {
  // The name in whatever encoding it was stored (a message box's is UTF-8, which XFetchName
  // does not return).
  XTextProperty n{};
  if (XGetWMName(d, w, &n) && n.value) {
    // Format 8 means nitems counts bytes, and the whole name must match, not a part of it.
    bool match = n.format == 8 && name == std::string(reinterpret_cast<const char*>(n.value), n.nitems);
    XFree(n.value);
    if (match) return w;
  }
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  // Depth first: a window is tested before its children, and the first match ends the search.
  for (unsigned i = 0; i < count && !found; ++i) found = Find(d, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace

unsigned long Connection::FindWindow(const std::string& name, std::chrono::milliseconds limit) {
  if (!display_) return 0;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ::Window w = Find(display_, DefaultRootWindow(display_), name);
    if (w) {
      XWindowAttributes a;
      // A window found but not yet viewable does not count; the search starts again from the root
      // after 50 ms.
      if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return w;
    }
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Connection::Geometry Connection::GeometryOf(unsigned long window) {
  Geometry g;
  XWindowAttributes a;
  if (!display_ || !XGetWindowAttributes(display_, window, &a)) return g;
  ::Window child;
  // The attributes' own x and y are relative to the parent window; translating the window's corner
  // (0, 0) gives its place on the screen.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
  g.width = a.width;
  g.height = a.height;
  g.viewable = a.map_state == IsViewable;
  return g;
}

long Connection::PixelAt(unsigned long window, int x, int y) {
  if (!display_) return -1;
  XImage* img = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return -1;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  // Drops the bits above the 24 of colour, so 0xFF102030 gives 0x102030 and -1 stays free to mean
  // failure.
  return static_cast<long>(p & 0xFFFFFF);
}

void Connection::PaintScreen(uint32_t rgb) {
  ::Window root = DefaultRootWindow(display_);
  XSetWindowBackground(display_, root, rgb);
  // A new background shows only once the window is cleared; the XSync then waits until the server
  // has handled both requests.
  XClearWindow(display_, root);
  XSync(display_, False);
}

long Connection::NonBlackPixels(unsigned long window, int x, int y, int w, int h) {
  if (!display_) return -1;
  XImage* img = XGetImage(display_, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return -1;
  long count = 0;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) count += (XGetPixel(img, px, py) & 0xFFFFFF) != 0;
  XDestroyImage(img);
  return count;
}

void Connection::RequestClose(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With no event mask the event goes to the client that created the window. That client decides
  // whether to close, and XFlush does not wait for it.
  XSendEvent(display_, window, False, NoEventMask, &e);
  XFlush(display_);
}

void Connection::DestroyWindow(unsigned long window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

void Connection::KillClientOf(unsigned long window) {
  XKillClient(display_, window);
  // Waits until the server has handled the request, so later calls see its effect.
  XSync(display_, False);
}

}  // namespace test::x11
