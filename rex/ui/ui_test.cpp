#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/ui/video_mode.h"
#include "rex/ui/frame_pacer.h"
#include "rex/ui/presenter.h"
#include "rex/ui/video_mode.h"
#include "rex/ui/window.h"

namespace rex::ui {
namespace {

TEST(FitRect, FillsOrLetterboxes) {
  auto r = FitRect(1280, 720, 1920, 1200, false);
  EXPECT_EQ(r.extent.width, 1920u);
  EXPECT_EQ(r.extent.height, 1200u);
  r = FitRect(1280, 720, 1920, 1200, true);  // wider target: bars above and below
  EXPECT_EQ(r.extent.width, 1920u);
  EXPECT_EQ(r.extent.height, 1080u);
  EXPECT_EQ(r.offset.y, 60);
  r = FitRect(640, 480, 1920, 1080, true);  // narrower source: bars left and right
  EXPECT_EQ(r.extent.width, 1440u);
  EXPECT_EQ(r.offset.x, 240);
}

// The present clears only the bars beside a picture that leaves some, and filters only a
// picture it scales.
TEST(FitRect, PresentClearsBarsAndFiltersOnlyWhenNeeded) {
  const struct {
    uint32_t sw, sh, tw, th;
    bool letterbox, clears;
    VkFilter filter;
  } cases[] = {
      {1920, 1080, 1920, 1080, false, false, VK_FILTER_NEAREST},  // pixel for pixel
      {1920, 1080, 1920, 1080, true, false, VK_FILTER_NEAREST},
      {1280, 720, 1920, 1080, true, false, VK_FILTER_LINEAR},     // same aspect: scaled, no bars
      {1280, 720, 1920, 1200, false, false, VK_FILTER_LINEAR},    // stretched over the whole target
      {1280, 720, 1920, 1200, true, true, VK_FILTER_LINEAR},      // bars above and below
      {640, 480, 1920, 1080, true, true, VK_FILTER_LINEAR},       // bars left and right
      {1920, 1080, 1920, 1081, true, true, VK_FILTER_NEAREST},    // one row of bar, pixel for pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " in " << c.tw << "x" << c.th);
    VkRect2D r = FitRect(c.sw, c.sh, c.tw, c.th, c.letterbox);
    EXPECT_EQ(!CoversWhole(r, {c.tw, c.th}), c.clears);
    EXPECT_EQ(BlitFilter(c.sw, c.sh, r.extent), c.filter);
  }
}

// Frames that arrive early wait for their slot one period after the one before; a late frame
// goes at once, and a frame more than a period late starts the schedule anew.
TEST(FramePacer, KeepsOnePeriodBetweenFramesAndNeverBursts) {
  using namespace std::chrono_literals;
  using T = FramePacer::Clock::time_point;
  const T t0{1s};
  FramePacer pacer(10ms);
  struct Step {
    std::chrono::milliseconds arrives, waits_until;
  } steps[] = {
      {0ms, 0ms},     // the first frame goes at once
      {1ms, 10ms},    // early: waits for its slot
      {12ms, 20ms},   // work of 2 ms after the wait
      {33ms, 33ms},   // 3 ms late for its slot at 30: goes at once
      {34ms, 40ms},   // and the next slot stays where it was
      {95ms, 95ms},   // far behind: no burst of catch-up frames, the schedule restarts
      {96ms, 105ms},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(pacer.Due(t0 + s.arrives) - t0, std::chrono::duration_cast<FramePacer::Clock::duration>(s.waits_until))
        << s.arrives.count();
  }
}

TEST(FramePacer, APeriodIsOneRefreshOfTheDisplayOrSixtyASecond) {
  using std::chrono::nanoseconds;
  const struct {
    int hertz;
    nanoseconds period;
  } cases[] = {
      {60, nanoseconds{16'666'667}}, {144, nanoseconds{6'944'444}}, {50, nanoseconds{20'000'000}},
      {0, kOffscreenFramePeriod},    {-1, kOffscreenFramePeriod},   {5000, kOffscreenFramePeriod},
  };
  for (const auto& c : cases) EXPECT_EQ(FramePeriodForRefresh(c.hertz), c.period) << c.hertz;
}

TEST(VideoMode, TheFakeAnswersAndTheQueryIsProgressive) {
  test::ui::SetVideoModeSource([] { return VideoMode{1280, 720, true}; });
  EXPECT_EQ(XGetVideoMode().display_width, 1280u);
  EXPECT_TRUE(XGetVideoMode().interlaced);
  test::ui::SetVideoModeSource(nullptr);
  VideoMode m = XGetVideoMode();
  EXPECT_GT(m.display_width, 0u);
  EXPECT_FALSE(m.interlaced);
}

TEST(Window, WithoutADisplayOpeningFailsWithAClearError) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto w = Window::Open("no display", 64, 64, false);
  if (old) setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message.find("no"), std::string::npos);
}

// A display is named by DISPLAY or WAYLAND_DISPLAY unless SDL is told to draw nowhere; only then
// must the window open (the program otherwise runs headless). SDL's video systems are asked
// only for a named display or a video driver named to it.
TEST(Window, ADisplayIsNamedByTheEnvironmentUnlessSdlDrawsNowhere) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* driver;
    bool named;
    bool ask;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, false},    {"", "", nullptr, false, false},
      {":99", nullptr, nullptr, true, true},        {nullptr, "wayland-0", nullptr, true, true},
      {":99", nullptr, "x11", true, true},          {":99", nullptr, "dummy", false, true},
      {":99", "wayland-0", "offscreen", false, true}, {nullptr, nullptr, "kmsdrm", false, true},
      {nullptr, nullptr, "", false, false},
  };
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  for (const Case& c : cases) {
    const char* values[] = {c.display, c.wayland, c.driver};
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
    EXPECT_EQ(DisplayNamed(), c.named) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
                                       << (c.driver ? c.driver : "-");
    EXPECT_EQ(VideoSystemToAsk(), c.ask) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
                                         << (c.driver ? c.driver : "-");
  }
  for (int i = 0; i < 3; ++i) saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
}  // namespace rex::ui
