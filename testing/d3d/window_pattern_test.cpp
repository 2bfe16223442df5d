// The window program under an Xvfb server of its own: 60 frames of the pattern show on the
// screen, closing the window ends the program cleanly, and without a display it renders
// offscreen with its log line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "testing/x11/xvfb.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// A home and XDG folders of the program's own (the driver's shader cache among what lands
// there), removed with everything in them.
class OwnHome {
 public:
  OwnHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zqr_window_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    for (const char* name : kFolders) std::filesystem::create_directory(path_ + "/" + name);
  }
  ~OwnHome() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;
  std::vector<std::pair<std::string, std::string>> Env() const {
    std::vector<std::pair<std::string, std::string>> env{{"XDG_RUNTIME_DIR", path_}};
    for (const char* name : kFolders) env.emplace_back(name, path_ + "/" + name);
    return env;
  }

 private:
  static constexpr const char* kFolders[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
  std::string path_;
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            bool no_display) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (no_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0]};
}

// Reads from fd until `text` appears or the time is up; returns what was read.
std::string ReadUntil(int fd, const std::string& text, std::chrono::seconds limit) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Waits for the child's exit within the limit; -1 when it did not end (it is then killed).
int WaitExit(pid_t pid, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

Window FindWindow(Display* d, Window w, const char* name) {
  char* n = nullptr;
  if (XFetchName(d, w, &n) && n) {
    bool match = std::string(n) == name;
    XFree(n);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(d, children[i], name);
  if (children) XFree(children);
  return found;
}

using test::x11::XvfbServer;  // picks its display itself, so side-by-side runs never meet

TEST(WindowProgram, PresentsThePatternAndEndsWhenClosed) {
  XvfbServer x;
  ASSERT_TRUE(x.ready()) << "Xvfb did not start";
  OwnHome home;
  auto env = home.Env();
  env.emplace_back("DISPLAY", x.display());
  Child c = Spawn({ZQR_WINDOW_PATTERN, "--frames", "60", "--hold"}, env, false);
  ASSERT_GT(c.pid, 0);
  std::string out = ReadUntil(c.out, "presented 60 frames", std::chrono::seconds(60));
  ASSERT_NE(out.find("presented 60 frames (window)"), std::string::npos) << out << ReadUntil(c.err, "\n\n", std::chrono::seconds(1));

  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  Window w = FindWindow(d, DefaultRootWindow(d), "zqr window pattern");
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  ASSERT_GT(a.width, 0);
  // A screenshot of the window: each quarter shows its colour.
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  auto rgb = [&](int px, int py) {
    unsigned long p = XGetPixel(img, px, py);
    return std::array<int, 3>{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
  };
  int qx = a.width / 4, qy = a.height / 4;
  EXPECT_EQ(rgb(qx, qy), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(3 * qx, qy), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(rgb(qx, 3 * qy), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(rgb(3 * qx, 3 * qy), (std::array<int, 3>{255, 255, 255}));
  XDestroyImage(img);

  // Close it as a window manager would.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  EXPECT_EQ(WaitExit(c.pid, std::chrono::seconds(20)), 0);
  XCloseDisplay(d);
}

TEST(WindowProgram, WithoutADisplayRendersOffscreenAndSaysSo) {
  OwnHome home;
  Child c = Spawn({ZQR_WINDOW_PATTERN, "--frames", "10"}, home.Env(), true);
  ASSERT_GT(c.pid, 0);
  std::string out = ReadUntil(c.out, "presented 10 frames", std::chrono::seconds(60));
  std::string err = ReadUntil(c.err, "renders offscreen", std::chrono::seconds(5));
  EXPECT_EQ(WaitExit(c.pid, std::chrono::seconds(20)), 0);
  EXPECT_NE(out.find("presented 10 frames (offscreen)"), std::string::npos) << out;
  size_t first = err.find("the device renders offscreen");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("the device renders offscreen", first + 1), std::string::npos);
}

}  // namespace
