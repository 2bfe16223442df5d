// Test-side helpers for programs under an X server of the test's own. Xlib is not included
// here (its macros clash with much else); windows are plain XIDs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace test::x11 {

// An Xvfb server on a free display number; ended (SIGTERM) when destroyed, or earlier by Kill.
class XvfbServer {
 public:
  explicit XvfbServer(uint32_t width = 640, uint32_t height = 480);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ready() const;
  const std::string& display() const { return display_; }
  // Ends the server at once (SIGKILL), as a crashed or killed X server would end.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_, socket_;
};

// A child process whose standard output and error are collected.
class Child {
 public:
  // Starts `args` (args[0] a path) with the extra environment; `no_display` clears DISPLAY
  // and WAYLAND_DISPLAY first.
  Child(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
        bool no_display);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads what the child wrote until `text` shows in either stream or the time is up; true
  // when it showed.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // The same, and when the text showed, `written_after` is a moment before the child wrote it:
  // the start of the last look that found everything written so far read and no such text
  // (the child's start when the first look found it). A wait measured from there is never
  // shorter than the child's own, however late this process came to look.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit,
                     std::chrono::steady_clock::time_point* written_after);
  // Its exit code within the limit (128 + the signal when a signal ended it); -1 when it did
  // not end (it is then killed).
  int WaitExit(std::chrono::milliseconds limit);
  // Everything it wrote so far (standard output, then standard error).
  std::string Output();
  void Signal(int sig);

 private:
  void Drain(int timeout_ms);
  // Reads everything the child has written so far.
  void DrainAll();
  bool Holds(const std::string& text) const;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  std::string out_text_, err_text_;
};

// A connection to the server for the test's own requests.
class Connection {
 public:
  explicit Connection(const std::string& display);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool open() const { return display_ != nullptr; }

  // The first window of that name, searched from the root; waits for it up to `limit`.
  unsigned long FindWindow(const std::string& name, std::chrono::milliseconds limit);
  struct Geometry {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool viewable = false;
  };
  Geometry GeometryOf(unsigned long window);
  // RGB of the pixel at (x, y) of the window, 0xRRGGBB; -1 when it cannot be read.
  long PixelAt(unsigned long window, int x, int y);
  // Paints the screen's background (the root window) in one colour, 0xRRGGBB, so a window
  // that shows what lies beneath it is told apart from a black one.
  void PaintScreen(uint32_t rgb);
  // How many pixels of the w x h block at (x, y) of the window are not black; -1 when the
  // block cannot be read.
  long NonBlackPixels(unsigned long window, int x, int y, int w, int h);
  // What a window manager sends when the user closes the window (WM_DELETE_WINDOW).
  void RequestClose(unsigned long window);
  // Destroys the window from outside, as a foreign client may.
  void DestroyWindow(unsigned long window);
  // Ends the connection of the client that made the window (xkill).
  void KillClientOf(unsigned long window);

 private:
  Display* display_ = nullptr;
};

}  // namespace test::x11
