#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(VideoMode, TheFakeAnswersAndTheQueryIsProgressive) {
  SetVideoModeSource([] { return VideoMode{1280, 720, true}; });
  EXPECT_EQ(XGetVideoMode().display_width, 1280u);
  EXPECT_TRUE(XGetVideoMode().interlaced);
  SetVideoModeSource(nullptr);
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

}  // namespace
}  // namespace rex::ui
