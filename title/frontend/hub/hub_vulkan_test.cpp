// The hub's open menu as a picture on the Vulkan device (Mesa's software driver), with the
// harness's fonts and window layouts, compared with its golden picture.
#include <gtest/gtest.h>

#include "testing/d3d/golden.h"
#include "testing/frontend/frontend_vulkan_harness.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class HubPictureTest : public test::frontend::FrontEndVulkanHarness {
 protected:
  void SetUp() override {
    FrontEndVulkanHarness::SetUp();
    InstallBoardFrontendServices();
    ConstructHubScreen();
    ConstructHubDialogScreen();
    core::ResetGameFlow();
  }
  void TearDown() override {
    EndHubScreen();
    FramesUntil([&] { return base::IsTaskListed(*HubScreenObject()) == 0; }, 40);
    FrontEndVulkanHarness::TearDown();
    DestroyHubDialogScreen();
    DestroyHubScreen();
  }
};

// The title and the seven rows, the cursor moved to the second row, and the help lines.
TEST_F(HubPictureTest, TheOpenHub) {
  HubScreen& hub = *HubScreenObject();
  ASSERT_TRUE(StartHubScreen());
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(hub.menuWindow); }, 40));
  Frame();
  Tap(0, pad::kDown);
  Frames(3);
  ASSERT_EQ(hub.row, 1);
  ASSERT_EQ(journal().InSlot(kHubDrawSlot).size(), 8u) << journal().Table();
  Picture();
  auto r = test::d3d::CompareWithGolden("frontend_hub", test::d3d::ReadBackFrame(vulkan()));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(vulkan());
}

}  // namespace
}  // namespace title::frontend
