// The online screens as pictures: the lobby's list layout and the one-to-one match screen drawn
// on the Vulkan device (Mesa's software driver) through the harness's fonts and window layout,
// each compared with its golden picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/archive/dds_builder.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/vulkan_fixture.h"
#include "testing/frontend/frontend_vulkan_harness.h"
#include "title/net/lobby/online_lobby.h"
#include "testing/net_title/online_screens_fixture.h"
#include "title/net/net_constants.h"

namespace title::net {
namespace {

class OnlineScreensPictureTest : public OnlineScreensFixture<test::frontend::FrontEndVulkanHarness> {
 protected:
  // The icons the screens choose from (quality 0x20119..0x2011C, latency 0x2011D..0x20121):
  // frames of resource group 1, 16 x 16 cells of one 256 x 16 texture, each of its own colour.
  void SetUp() override {
    OnlineScreensFixture::SetUp();
    if (HasFatalFailure()) return;
    constexpr uint32_t kFirst = 0x119, kCount = 9, kCell = 16, kWidth = 256;
    std::vector<uint8_t> texels(kWidth * kCell * 4, 0);
    std::vector<test::frontend::GroupFrame> frames;
    for (uint32_t k = 0; k < kCount; ++k) {
      const uint8_t rgba[4] = {static_cast<uint8_t>(40 + 25 * k), static_cast<uint8_t>(240 - 25 * k),
                               static_cast<uint8_t>(k % 2 == 0 ? 60 : 200), 255};
      for (uint32_t y = 0; y < kCell; ++y) {
        for (uint32_t x = 0; x < kCell; ++x) {
          for (uint32_t c = 0; c < 4; ++c) texels[((y * kWidth) + k * kCell + x) * 4 + c] = rgba[c];
        }
      }
      frames.push_back({kFirst + k, 0, static_cast<float>(k * kCell), 0.0f, kCell, kCell});
    }
    ASSERT_TRUE(LoadGroup(1, frames, {{0, test::archive::DdsBuilder(kWidth, kCell).Rgb(32, true).Data(texels).Build()}}));
  }
  // The picture of `draw` (the frame's draw again) compared with golden `name`.
  void ExpectGolden(const char* name, void (*draw)(MatchSession&)) {
    task_.draw = [draw] {
      S().promptDrawn = 0;
      draw(S());
    };
    Picture();
    task_.draw = nullptr;
    auto r = test::d3d::CompareWithGolden(name, test::d3d::ReadBackFrame(vulkan()));
    EXPECT_TRUE(r.ok) << r.message;
    test::d3d::ExpectNoValidationErrors(vulkan());
  }
};

// Three players (one of them invited, one marked) in a lobby of 3 + 1 slots: three names, the
// latency icons of the two other players, the status labels, an open slot and two dark bars, the
// settings labels, the countdown, the details box and the prompt.
TEST_F(OnlineScreensPictureTest, TheLobbyList) {
  ASSERT_TRUE(OpenFully(kWindowLobbyList, 33));
  ASSERT_TRUE(OpenFully(kWindowListDetails, 9));
  C().matchStep = 4;
  C().isHost = 1;
  C().maxPublicSlots = 3;
  C().maxPrivateSlots = 1;
  C().lobbyCountdown = 1800;
  C().sessionSettings.options[2] = 3;
  AddPlayer(1, u"ME", 20)->team = 1;
  AddPlayer(2, u"RIVAL", 400)->team = 2;
  AddPlayer(3, u"GUEST", 0xFFFF)->privateSlot = 1;
  ListRoster();
  MakeRowObjects({kFirstRowObject, kFirstRowObject + 1, kFirstRowObject + 2});
  S().rowMarks[1].key = 0x9002;
  S().rowMarks[1].timer = 10;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  ASSERT_NE(journal().Find("RIVAL"), nullptr) << journal().Table();
  ASSERT_EQ(Icons().size(), 2u) << journal().Table();
  ExpectGolden("online_lobby_list", DrawOnlineLobbyScreen);
}

// Two players on a ranked match, both ready: names, statistics, quality and latency icons, the
// ready marks, the wait time and the footer.
TEST_F(OnlineScreensPictureTest, TheMatchScreen) {
  ASSERT_TRUE(OpenFully(kWindowMatch, 34));
  PeerDescription* me = AddPlayer(1, u"ME", 20);
  PeerDescription* rival = AddPlayer(2, u"RIVAL", 400);
  S().lobbyListB.count = 2;
  S().lobbyListB.storage = {me, rival};
  MakeRowObjects({18, 19});
  C().matchStep = 10;
  C().isHost = 1;
  C().lobbyCountdown = 1800;
  C().lobbyCommitted = 1;
  C().matchSettings[kMsRanked] = 1;
  me->counters.rankValue = 3;
  me->counters.total = 12;
  me->counters.firstCount = 9;
  rival->counters.rankValue = 7;
  rival->counters.total = 20;
  rival->counters.firstCount = 10;
  rival->peerFlags = kPeerInformed;
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  ASSERT_NE(journal().Find("7 / 20"), nullptr) << journal().Table();
  ASSERT_EQ(Icons().size(), 3u) << journal().Table();
  ExpectGolden("online_match_screen", DrawOnlineMatchScreen);
}

}  // namespace
}  // namespace title::net
