// Fixture of the online flow screens' tests: the main menu's fixture (row 4 of the online play
// menu opens its settings screen) with the six online flow objects built as their rows build
// them, the hub's match-type screen for the online match type, and the console's logon online.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "testing/live/invites.h"
#include "testing/xam/fake_services.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "testing/frontend/item_screens_fixture.h"

namespace title::frontend {

class OnlineFlowTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    ConstructOnlineLobbyBackdrop();
    ConstructTimedNotice();
    ConstructOnlineLobbyMenu();
    ConstructMatchNameOverlay();
    ConstructMatchQuitPrompt();
    ConstructPostMatchMenu();
    ConstructHubDialogScreen();
    core::ResetGameFlow();
    xam_.emplace(test::xam::FakeServices::DefaultConfig(), false);
    xam_->logon_state = platform::xam::kLogonStateOnline;
    xam_->SignIn(0, 0x0009000000000001ull, "Player0", platform::xam::kSigninOnline, true);
    SetActiveUser(0, true);
    SetSidePad(0, 0);
    SetMatchType(1);
  }
  void TearDown() override {
    ClearInvite();
    for (base::Task* t : {static_cast<base::Task*>(OnlineLobbyBackdropObject()),
                          static_cast<base::Task*>(TimedNoticeObject()), static_cast<base::Task*>(OnlineLobbyMenuObject()),
                          static_cast<base::Task*>(MatchNameOverlayObject()),
                          static_cast<base::Task*>(MatchQuitPromptObject()), static_cast<base::Task*>(PostMatchMenuObject())})
      if (base::IsTaskListed(*t)) base::EndTask(*t);
    FramesUntil([&] { return AllEnded(); }, 120);
    MainMenuTest::TearDown();
    xam_.reset();
    DestroyHubDialogScreen();
    DestroyPostMatchMenu();
    DestroyMatchQuitPrompt();
    DestroyMatchNameOverlay();
    DestroyOnlineLobbyMenu();
    DestroyTimedNotice();
    DestroyOnlineLobbyBackdrop();
  }
  static bool AllEnded() {
    return !base::IsTaskListed(*OnlineLobbyBackdropObject()) && !base::IsTaskListed(*TimedNoticeObject()) &&
           !base::IsTaskListed(*OnlineLobbyMenuObject()) && !base::IsTaskListed(*MatchNameOverlayObject()) &&
           !base::IsTaskListed(*MatchQuitPromptObject()) && !base::IsTaskListed(*PostMatchMenuObject()) &&
           !IsMainMenuAlive();
  }
  // The hub's online match type, as GetOnlineMatchType answers it.
  // (The match-type screen decided on its first row gives 0, anything else 1.)
  static void SetMatchType(uint32_t type) {
    HubDialogScreen& d = *HubDialogScreenObject();
    d.decided = type == 0 ? 1 : 0;
    d.row = 0;
  }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  // A player list of `count` players named "N<i>" (a player id 0x100 + i), this console in `own`.
  static core::MatchPlayerListBytes PlayerList(uint8_t count, uint8_t own) {
    core::MatchPlayerListBytes list{};
    list[core::kMatchListCountOffset] = count;
    list[core::kMatchListOwnSlotOffset] = own;
    for (uint32_t i = 0; i < count && i < core::kMatchPlayerSlots; ++i) {
      const size_t at = core::kMatchListRecordsOffset + i * core::kMatchPlayerRecordSize;
      list.at(at + 7) = static_cast<uint8_t>(i);
      list.at(at + 6) = 1;
      list.at(at + core::kMatchRecordNameOffset) = 'N';
      list.at(at + core::kMatchRecordNameOffset + 1) = static_cast<uint8_t>('0' + i);
    }
    return list;
  }

  // An accepted invite of the user waiting on the Live layer's queue, none, or taken off it.
  static void PlantInvite(int32_t user) { test::live::PlantAnnouncedInvite(user); }
  static void ClearInvite() { test::live::ClearInvites(); }
  static bool InviteDropped() { return live::GetOnlineState().invites.empty(); }

  std::optional<test::xam::FakeServices> xam_;
};

// The online play menu and its match settings panel, started by the flow's wrapper.
class OnlinePlayMenuTest : public OnlineFlowTest {
 protected:
  void SetUp() override {
    OnlineFlowTest::SetUp();
    core::ResetOnlinePlayMenu();
  }
  OnlineLobbyMenu& menu() { return *OnlineLobbyMenuObject(); }
  LobbyOptionsPanel& panel() { return menu().panel; }
  // Starts the menu over the local player's stats block and runs until its window is open.
  void OpenMenu(const core::LocalPlayerBlockBytes* stats) {
    ASSERT_EQ(core::StartOnlinePlayMenu(stats), &menu());
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().menuWindow); }, 40));
    Frame();
  }
};

}  // namespace title::frontend
