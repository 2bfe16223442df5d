// The post-match menu as a picture on the Vulkan device (Mesa's software driver): a console that
// played, the countdown running, compared with its golden picture.
#include <gtest/gtest.h>

#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/frontend/frontend_vulkan_harness.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/hub/online_flow_screens.h"

namespace title::frontend {
namespace {

// Draws the post-match menu once from a hand-built player list and compares the frame with its
// golden picture. SetUp builds the match overlay, the quit prompt, the menu and the dialog on top
// of the harness, with side 0 active on pad 0. The test fills the list bytes, starts the menu,
// waits for its window to open and then reads the frame back. TearDown ends the menu before the
// harness goes and destroys the screen objects after it.
class PostMatchPictureTest : public test::frontend::FrontEndVulkanHarness {
 protected:
  void SetUp() override {
    FrontEndVulkanHarness::SetUp();
    ConstructMatchNameOverlay();
    ConstructMatchQuitPrompt();
    ConstructPostMatchMenu();
    ConstructHubDialogScreen();
    SetActiveUser(0, true);
    SetSidePad(0, 0);
  }
  void TearDown() override {
    core::EndMatchPlayersMenu();
    // The ended menu needs further frames to finish, so they run while the harness is still up; 60
    // bounds the wait.
    FramesUntil([] { return core::IsMatchPlayersMenuAlive() == 0; }, 60);
    FrontEndVulkanHarness::TearDown();
    DestroyHubDialogScreen();
    DestroyPostMatchMenu();
    DestroyMatchQuitPrompt();
    DestroyMatchNameOverlay();
  }
};

TEST_F(PostMatchPictureTest, APlayedMatch) {
  core::MatchPlayerListBytes list{};
  list[core::kMatchListCountOffset] = 2;
  list[core::kMatchListOwnSlotOffset] = 0;
  const char* names[2] = {"ALICE", "BOB"};
  for (uint32_t e = 0; e < 2; ++e) {
    const size_t at = core::kMatchListRecordsOffset + e * core::kMatchPlayerRecordSize;
    // Copies the characters without their terminator; the zero-initialised list supplies it.
    for (size_t i = 0; names[e][i] != 0; ++i) list.at(at + core::kMatchRecordNameOffset + i) = static_cast<uint8_t>(names[e][i]);
  }
  list.at(core::kMatchListRecordsOffset + core::kMatchRecordResultOffset) = 0xC0;  // entry 0 won
  ASSERT_EQ(core::StartMatchPlayersMenu(&list), PostMatchMenuObject());
  ASSERT_TRUE(FramesUntil([] { return IsWindowOpen(PostMatchMenuObject()->menuWindow); }, 40));
  Frame();
  ASSERT_GE(journal().texts.size(), 5u) << journal().Table();
  Picture();
  auto r = test::d3d::CompareWithGolden("post_match_menu", test::d3d::ReadBackFrame(vulkan()));
  EXPECT_TRUE(r.ok) << r.message;
  test::d3d::ExpectNoValidationErrors(vulkan());
}

}  // namespace
}  // namespace title::frontend
