// The host window under an X server of the test's own: its size on a small screen, what it
// shows before any frame, and the three ways a window can go away without the program's
// asking (a close request, a window destroyed from outside, a lost connection).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "rex/base/log.h"
#include "rex/ui/window.h"
#include "testing/x11/xvfb.h"

namespace rex::ui {
namespace {

using namespace std::chrono_literals;

TEST(FitWindowSize, ScalesDownToTheScreenKeepingTheAspect) {
  struct Case {
    uint32_t w, h, sw, sh, want_w, want_h;
  } cases[] = {
      {1280, 720, 1024, 768, 1024, 576},   // wider than the screen
      {1280, 720, 1920, 1080, 1280, 720},  // fits: unchanged
      {640, 480, 800, 400, 533, 400},      // taller than the screen
      {1920, 1080, 1280, 720, 1280, 720},  // same aspect, exactly scaled
      {1280, 720, 1280, 720, 1280, 720},
      {0, 0, 800, 600, 0, 0},              // nothing to scale
  };
  for (const Case& c : cases) {
    uint32_t w = c.w, h = c.h;
    FitWindowSize(&w, &h, c.sw, c.sh);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " on " << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " on " << c.sw << "x" << c.sh;
  }
}

class WindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "Xvfb did not start";
    const char* old = std::getenv("DISPLAY");
    saved_ = old ? old : "";
    had_display_ = old != nullptr;
    setenv("DISPLAY", server_.display().c_str(), 1);
  }
  void TearDown() override {
    if (had_display_) {
      setenv("DISPLAY", saved_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  std::unique_ptr<Window> Open(uint32_t w, uint32_t h) {
    auto window = Window::Open(name_, w, h, false);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    return window ? std::move(*window) : nullptr;
  }
  // Pumps until the window asks to quit, bounded.
  static bool PumpUntilQuit(Window& w) {
    for (int i = 0; i < 200; ++i) {
      if (!w.Pump()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  test::x11::XvfbServer server_{1024, 768};
  const std::string name_ = "window test";
  std::string saved_;
  bool had_display_ = false;
};

TEST_F(WindowOnX, ALargeWindowFitsTheScreenAndIsBlackBeforeTheFirstFrame) {
  test::x11::Connection x(server_.display());
  ASSERT_TRUE(x.open());
  x.PaintScreen(0x00FF00);  // what lies beneath the window is green
  auto w = Open(1280, 720);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->width(), 1024u);
  EXPECT_EQ(w->height(), 576u);
  unsigned long id = x.FindWindow(name_, 5s);
  ASSERT_NE(id, 0u);
  auto g = x.GeometryOf(id);
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 576);
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.width, 1024);
  EXPECT_LE(g.y + g.height, 768);
  // Nothing has drawn: the window shows its black background, not the screen beneath it.
  EXPECT_EQ(x.NonBlackPixels(id, 0, 0, 1024, 576), 0);
  EXPECT_TRUE(w->Pump());
}

TEST_F(WindowOnX, ACloseRequestAsksToQuit) {
  auto w = Open(320, 200);
  ASSERT_TRUE(w);
  test::x11::Connection x(server_.display());
  unsigned long id = x.FindWindow(name_, 5s);
  ASSERT_NE(id, 0u);
  x.RequestClose(id);
  EXPECT_TRUE(PumpUntilQuit(*w));
  EXPECT_TRUE(w->close_requested());
  EXPECT_FALSE(w->display_lost());
}

TEST_F(WindowOnX, AWindowDestroyedFromOutsideAsksToQuitAndTheProcessGoesOn) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  auto w = Open(320, 200);
  ASSERT_TRUE(w);
  test::x11::Connection x(server_.display());
  unsigned long id = x.FindWindow(name_, 5s);
  ASSERT_NE(id, 0u);
  x.DestroyWindow(id);
  ASSERT_TRUE(PumpUntilQuit(*w));
  EXPECT_TRUE(w->close_requested());
  EXPECT_FALSE(w->display_lost());
  // Closing it makes requests on a window that no longer exists; Xlib's default handler
  // would end the process on the error they get.
  w.reset();
  size_t lines = 0;
  for (const auto& m : capture.sink().Messages("gpu")) lines += m.find("destroyed by the window system") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// A lost display leaves SDL's video state to the process's end (its teardown would wait for
// answers that never come), so each of these runs in a child process of its own; the child's
// exit code counts what went wrong, and its error output says what.
enum class Loss { kClientKilled, kServerEnded };

[[noreturn]] void LoseTheDisplay(test::x11::XvfbServer& server, const std::string& name, Loss how) {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  {
    rex::log::ScopedCapture capture(rex::log::Level::kInfo);
    auto opened = Window::Open(name, 320, 200, false);
    if (!opened) {
      std::fprintf(stderr, "no window: %s\n", opened.error().message.c_str());
      std::_Exit(100);
    }
    std::unique_ptr<Window> w = std::move(*opened);
    check(w->Pump(), "the window pumps before the loss");
    if (how == Loss::kClientKilled) {
      test::x11::Connection x(server.display());
      unsigned long id = x.FindWindow(name, 5s);
      check(id != 0, "the window is found");
      x.KillClientOf(id);
    } else {
      server.Kill();
    }
    bool quit = false;
    for (int i = 0; i < 200 && !quit; ++i) {
      quit = !w->Pump();
      if (!quit) std::this_thread::sleep_for(10ms);
    }
    check(quit, "the loss asks to quit");
    check(w->display_lost(), "the loss is known as such");
    for (int i = 0; i < 5; ++i) check(!w->Pump(), "the window stays lost");
    w.reset();  // quiet on a dead connection, and returns
    size_t lines = 0;
    for (const auto& m : capture.sink().Messages("gpu")) lines += m.find("connection to the display was lost") != std::string::npos;
    check(lines == 1, "one line says so");
  }
  std::fflush(stderr);
  std::_Exit(failures);
}

TEST_F(WindowOnX, AKilledConnectionAsksToQuitWithOneLineAndTheProcessGoesOn) {
  EXPECT_EXIT(LoseTheDisplay(server_, name_, Loss::kClientKilled), ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowOnX, AnEndedServerAsksToQuitWithOneLineAndTheProcessGoesOn) {
  EXPECT_EXIT(LoseTheDisplay(server_, name_, Loss::kServerEnded), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rex::ui
