// The harness's toy panel as a picture: the same frames on the Vulkan device (Mesa's software
// driver), the open panel compared with its golden picture.
#include <gtest/gtest.h>

#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/frontend/frontend_vulkan_harness.h"
#include "title/frontend/frontend.h"

namespace test::frontend {
namespace {

namespace tf = title::frontend;

// A panel of three rows in its window, the cursor row in yellow, over a dark backdrop.
class PicturePanel final : public tf::MenuPanel {
 public:
  uint8_t OnStart() override {
    tf::InitMenuPanel(*this);
    // The last row's index, not a count: OnDraw loops while r <= lastRow, so 2 gives rows 0, 1 and
    // 2.
    lastRow = 2;
    tf::InitWindow(window);
    tf::OpenWindow(window, 20);
    return 1;
  }
  // Returns 0 on every update, so the panel never asks to end and stays open for the picture.
  uint8_t OnUpdate() override {
    tf::UpdateWindow(window);
    tf::UpdateMenuPanel(*this);
    return 0;
  }
  uint8_t OnEnd() override {
    tf::ResetPanelLines(*this);
    tf::ResetWindow(window);
    return 1;
  }
  void OnDraw() override {
    if (!tf::IsWindowOpen(window)) return;
    tf::RectDrawParams backdrop;
    // Spans x 160 to 1120 and y 200 to 520, centred at (640, 360) in the 1280 by 720 space that
    // Picture() projects.
    backdrop.x = 160.0f;
    backdrop.y = 200.0f;
    backdrop.width = 960.0f;
    backdrop.height = 320.0f;
    backdrop.colour[2] = 96;
    backdrop.colour[3] = 255;
    backdrop.videoMode = 13;
    tf::QueueRectItem(backdrop, 3, 0, -1);
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (!tf::GetWindowPartPosition(window, at, 91, true)) return;
    tf::TextElement element;
    tf::InitTextElement(element);
    tf::ApplyTextFont(element, 1);
    tf::TextStyle style;
    tf::InitTextStyle(style);
    style.element = &element;
    style.drawSlot = 16;
    for (int32_t r = 0; r <= lastRow; ++r) {
      style.pen[0] = style.lineOrigin[0] = at[0];
      // Rows sit 60 units apart below the window part: offsets 0, 60 and 120.
      style.pen[1] = style.lineOrigin[1] = at[1] + 60.0f * static_cast<float>(r);
      style.textColour[2] = r == row ? 0 : 255;
      tf::FormatText(style, 0, "%s", tf::GetMessageText(300 + r));
    }
  }
  tf::MenuWindow window;
};

class FrontEndVulkanTest : public FrontEndVulkanHarness {
 protected:
  // A fixture member rather than a test local, because the started task must outlive TearDown().
  PicturePanel panel;
};

TEST_F(FrontEndVulkanTest, TheOpenToyPanel) {
  ASSERT_EQ(title::base::StartTask(panel, "picture panel"), 1);
  ASSERT_TRUE(FramesUntil([&] { return tf::IsWindowOpen(panel.window); }, 8));
  Frame();
  Tap(0, pad::kDown);
  Frame();
  // Checked before the picture, so a missed tap fails here and not as a golden mismatch.
  ASSERT_EQ(panel.row, 1);
  ASSERT_EQ(journal().texts.size(), 3u) << journal().Table();
  // Must precede the read-back: it redraws the tasks with white cells for missing textures and
  // presents the result.
  Picture();
  auto r = test::d3d::CompareWithGolden("frontend_toy_panel", test::d3d::ReadBackFrame(vulkan()));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(vulkan());
}

}  // namespace
}  // namespace test::frontend
