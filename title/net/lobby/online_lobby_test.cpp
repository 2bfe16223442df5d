#include "title/net/lobby/online_lobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/net_title/recording_peers.h"
#include "testing/net_title/session_world.h"
#include "title/frontend/scene/scene_object.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "testing/title_values/net_values.h"
#include "title/net/net_constants.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

// The values the harness installs.
const NetTitleValues& Net() { return test::title_values::StandardNetValues(); }

namespace pad = test::frontend::pad;

// The layers the lobby asks, as a test wants them: the pads and the decide sound are the title's
// own (the harness's real pad reader and sound manager), sign-in, invites and the link scripted.
class LobbyTestServices final : public SessionServices {
 public:
  int32_t active_user = 0;
  bool signed_in = true;
  uint8_t online = 1;
  uint8_t link_up = 1;
  std::deque<int32_t> invites;  // the users of the accepted invites waiting
  uint32_t ui_idle = 1;
  std::vector<uint64_t> gamer_cards;  // the XUIDs whose cards were asked for

  int32_t GetActiveUserIndex() override { return active_user; }
  bool IsUserSignedIn(int32_t user) override { return signed_in && user >= 0 && user < 4; }
  uint8_t IsUserOnline() override { return online; }
  uint8_t IsNetworkLinkUp() override { return link_up; }
  uint32_t TestProfileUserOnlineBit() override { return 1; }
  uint32_t GetGameRegion() override { return 0; }
  uint32_t GetSignedInUserMask() override { return 1; }
  uint32_t UserHasPrivilege(uint32_t, uint32_t) override { return 1; }
  bool HasPendingInviteFor(int32_t user) override {
    if (invites.empty()) return false;
    return user < 0 || user > 3 || invites.front() == user;
  }
  // As the Live layer's queue: only the active user's invite is taken; a drop takes any.
  uint8_t TakePendingInvite(uint8_t* destination) override {
    if (destination == nullptr || invites.empty() || invites.front() != active_user) return 0;
    invites.pop_front();
    std::memset(destination, 0, 84);
    return 1;
  }
  void PopPendingInvite() override {
    if (!invites.empty()) invites.pop_front();
  }
  uint32_t IsSystemUiTaskIdle() override { return ui_idle; }
  uint32_t IsUserInBoundList(int32_t) override { return 0; }
  uint32_t GetActiveUserBoundListCount() override { return 0; }
  void ShowFriendsTask() override {}
  void ShowGamerCardTask(uint64_t xuid) override { gamer_cards.push_back(xuid); }
  uint32_t CallBoundSystemExportB(uint32_t, platform::xam::XOverlapped*) override { return 120; }
  int32_t FindSidePressingButtons(uint32_t mask, uint8_t repeat) override {
    return TitleServices().FindSidePressingButtons(mask, repeat);
  }
  int32_t FindSidePressingConfirm() override { return TitleServices().FindSidePressingConfirm(); }
  int32_t FindSidePressingCancel() override { return TitleServices().FindSidePressingCancel(); }
  void PlayUiSoundA() override { TitleServices().PlayUiSoundA(); }
};

class OnlineLobbyTest : public test::frontend::FrontEndHarness {
 protected:
  void SetUp() override {
    FrontEndHarness::SetUp();
    clock_ = std::make_unique<rex::FakeClockSource>(50'000'000ull);
    SetSidePad(0, 0);
    InitNetGameGlobals();
    platform_.peers = &peers_;
    platform_.services = &services_;
    lobby_.emplace(*GetMatchSession());
    InstallNetGamePlatform(platform_, *lobby_);
    C().matchSettings[kMsSlotCount] = 2;
    C().lobbyCountdown = 1000;
  }
  void TearDown() override {
    ReleaseLobbyScreens(S());
    Frames(2);  // the released objects are deleted
    base::EndTask(S().lobbyDialogs[0]);
    base::EndTask(S().lobbyDialogs[1]);
    FramesUntil([&] { return base::IsTaskListed(S().lobbyDialogs[0]) == 0 && base::IsTaskListed(S().lobbyDialogs[1]) == 0; },
                60);
    DestroyNetGameGlobals();
    lobby_.reset();
    FrontEndHarness::TearDown();
    clock_.reset();
  }
  static MatchSession& S() { return *GetMatchSession(); }
  static MatchSessionCore& C() { return S().core; }

  // A player of the roster (the first one added is this console's own).
  PeerNode* AddPlayer(uint32_t peer_id, uint64_t xuid, uint32_t sort_key = 0, uint32_t connection = 0) {
    PeerDescription d;
    d.peerId = peer_id;
    d.xuid = xuid;
    d.peerIdCopy = sort_key;
    d.connection = connection;
    d.address.bytes[0] = static_cast<uint8_t>(peer_id);
    if (connection != 0) peers_.states[connection] = platform::net::kPeerStateConnected;
    return AppendPeerNode(C().peerList, d);
  }
  static void SetListMode(bool on) {
    C().sessionSettings.gameMode = 1;
    C().maxPublicSlots = on ? 4 : 1;
    C().maxPrivateSlots = on ? 0 : 1;
  }
  // A frame in which the lobby windows step too (the net-game task's update does that).
  void WindowFrame() {
    for (frontend::MenuWindow& w : S().lobbyWindows) frontend::UpdateWindow(w);
    Frame();
  }
  void OpenFully(uint32_t window, int32_t kind) {
    frontend::OpenWindow(S().lobbyWindows[window], kind);
    for (int i = 0; i < 8 && !frontend::IsWindowOpen(S().lobbyWindows[window]); ++i) WindowFrame();
    ASSERT_TRUE(frontend::IsWindowOpen(S().lobbyWindows[window]));
  }
  // A press seen by the polls called after the frame.
  void Press(uint16_t buttons) {
    Tap(0, buttons);
    Frame();
  }
  static std::string Text(int32_t id) { return frontend::GetMessageText(id); }
  static std::string Shown(const frontend::DialogTask& d) { return d.message != nullptr ? d.message : "(none)"; }
  uint32_t GamerCards() const { return static_cast<uint32_t>(services_.gamer_cards.size()); }
  void EndDialog(frontend::DialogTask& d) {
    base::EndTask(d);
    ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(d) == 0; }, 60));
  }
  // Waits until the dialog takes input, then confirms its selected row.
  void Answer(frontend::DialogTask& d, int32_t row) {
    Frames(12);
    d.answer = row;
    Tap(0, pad::kA);
    ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(d) == 0; }, 60));
  }

  std::unique_ptr<rex::FakeClockSource> clock_;
  test::net_title::RecordingPeers peers_;
  LobbyTestServices services_;
  SessionPlatform platform_;
  std::optional<OnlineLobby> lobby_;
};

// --- the end-of-session dialog ------------------------------------------------------------------

TEST_F(OnlineLobbyTest, TheEndDialogByReasonSignInAndLan) {
  struct Case {
    const char* what;
    uint32_t reason;
    bool own_in_table;
    bool lan, link_up;
    uint8_t b28, b29, b32;
    bool signed_in, online;
    bool invite;
    uint8_t mode;
    int32_t message;  // 0: no dialog
    uint32_t choice;
    int32_t timer;
  };
  const Case cases[] = {
      {"peer lost, own id still in the table", 4, true, false, true, 0, 0, 0, true, true, false, 0, 686, 2, 0},
      {"peer lost, own id gone", 4, false, false, true, 0, 0, 0, true, true, false, 0, 694, 2, 0},
      {"no reason", 0, true, false, true, 0, 0, 0, true, true, false, 0, 694, 2, 0},
      {"a reason above 9", 10, true, false, true, 0, 0, 0, true, true, false, 0, 694, 2, 0},
      {"LAN, link up, reason 6", 6, true, true, true, 0, 0, 0, true, true, false, 0, 685, 2, 0},
      {"LAN, link down, reason 7", 7, true, true, false, 0, 0, 0, true, true, false, 0, 685, 2, 0},
      {"LAN, link up, reason 7", 7, true, true, true, 0, 0, 0, true, true, false, 0, 679, 2, 0},
      {"LAN, link up, reason 1, signed out", 1, true, true, true, 0, 0, 0, false, false, false, 0, 689, 2, 0},
      {"quiet end: reason 1, bytes 28 29 32", 1, true, false, true, 1, 1, 1, true, true, false, 0, 0, 3, 0},
      {"quiet end on a LAN match too", 2, true, true, false, 1, 1, 1, true, true, false, 0, 0, 3, 0},
      {"the same signed out", 1, true, false, true, 1, 1, 1, false, true, false, 0, 694, 2, 0},
      {"signed in, offline", 3, true, false, true, 0, 0, 0, true, false, false, 0, 680, 2, 0},
      {"reason 1, quick match only", 1, true, false, true, 0, 0, 1, true, true, false, 0, 679, 2, 0},
      {"reason 2 without quick match", 2, true, false, true, 1, 1, 0, true, true, false, 0, 690, 2, 0},
      {"host lost in game mode 1", 8, true, false, true, 0, 0, 0, true, true, false, 1, 692, 2, 0},
      {"host lost in game mode 0", 8, true, false, true, 0, 0, 0, true, true, false, 0, 685, 2, 0},
      {"reason 9", 9, true, false, true, 0, 0, 0, true, true, false, 0, 691, 2, 0},
      {"an invite pending when it opens", 5, true, false, true, 0, 0, 0, true, true, true, 0, 685, 2, 180},
  };
  AddPlayer(7, 0x70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    C().endReason = c.reason;
    C().peerTable = PeerTable{1, {c.own_in_table ? 7u : 9u, kNoPeerId}};
    C().matchSettings[kMsLan] = c.lan ? 1 : 0;
    C().matchSettings[kMsHost] = c.b28;
    C().matchSettings[kMsBackgroundSearch] = c.b29;
    C().matchSettings[kMsQuickMatch] = c.b32;
    C().sessionSettings.gameMode = c.mode;
    services_.link_up = c.link_up ? 1 : 0;
    services_.signed_in = c.signed_in;
    services_.online = c.online ? 1 : 0;
    services_.invites.clear();
    if (c.invite) services_.invites.push_back(0);
    S().inviteDialogTimer = 55;

    lobby_->NotifyUserLost(C());
    frontend::DialogTask& d = S().lobbyDialogs[0];
    EXPECT_EQ(S().lobbyChoice, c.choice);
    EXPECT_EQ(S().inviteDialogTimer, c.timer);
    if (c.message == 0) {
      EXPECT_EQ(base::IsTaskListed(d), 0);
      EXPECT_EQ(lobby_->MayEndSession(C()), 1);  // nothing to wait for
      continue;
    }
    ASSERT_EQ(base::IsTaskListed(d), 1);
    EXPECT_EQ(Shown(d), Text(c.message));
    EXPECT_EQ(d.inputSideMode, 0);
    EXPECT_EQ(d.guideOpen, 1);  // no game-flow task is active
    EXPECT_EQ(d.choiceOffered, 0);
    EXPECT_EQ(lobby_->MayEndSession(C()), 0);  // open: the end waits
    EndDialog(d);
  }
}

TEST_F(OnlineLobbyTest, TheEndDialogClosesByAnswerOrAfterTheInviteCountdown) {
  AddPlayer(7, 0x70);
  C().endReason = 5;
  services_.invites.push_back(0);
  ShowSessionEndDialog(S());
  ASSERT_EQ(S().inviteDialogTimer, 180);
  S().inviteDialogTimer = 2;
  EXPECT_EQ(PollLobbyDialog(S()), 0);  // 1 left, the dialog still listed
  EXPECT_EQ(PollLobbyDialog(S()), 1);  // 0: the dialog is asked to end
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(S().lobbyDialogs[0]) == 0; }, 60));

  services_.invites.clear();
  ShowSessionEndDialog(S());
  Frames(3);
  EXPECT_EQ(PollLobbyDialog(S()), 0);  // without an invite: until it is answered
  Answer(S().lobbyDialogs[0], 0);
  EXPECT_EQ(PollLobbyDialog(S()), 1);
}

// A session that ends while its lobby shows (the host stops answering and its link is lost):
// the end dialog stands alone, the lobby's windows close with it instead of listing the players
// of the ended session behind it; a quiet end, with no dialog, leaves them to the session's idle.
TEST_F(OnlineLobbyTest, TheEndDialogClosesTheLobbysWindows) {
  auto& w = S().lobbyWindows;
  AddPlayer(7, 0x70);
  AddPlayer(8, 0x80, 0, 0x201);
  SetListMode(false);
  lobby_->NotifyWaitStarted(C());
  lobby_->NotifyLobbyOpen(C());
  for (int i = 0; i < 8 && !frontend::IsWindowOpen(w[kWindowMatch]); ++i) WindowFrame();
  ASSERT_TRUE(frontend::IsWindowOpen(w[kWindowLobbyList]));
  ASSERT_TRUE(frontend::IsWindowOpen(w[kWindowMatch]));
  C().endReason = 8;
  lobby_->NotifyUserLost(C());
  ASSERT_EQ(base::IsTaskListed(S().lobbyDialogs[0]), 1);
  EXPECT_EQ(Shown(S().lobbyDialogs[0]), Text(692));
  for (int i = 0; i < 30 && AreLobbyWindowsHidden(S()) == 0; ++i) WindowFrame();
  EXPECT_EQ(AreLobbyWindowsHidden(S()), 1);
  EXPECT_EQ(S().lobbySceneObjects[18], 0u);
  EndDialog(S().lobbyDialogs[0]);

  // Ended quietly: the windows stay until the session is idle.
  lobby_->NotifyLobbyOpen(C());
  for (int i = 0; i < 8 && !frontend::IsWindowOpen(w[kWindowLobbyList]); ++i) WindowFrame();
  C().endReason = 1;
  C().matchSettings[kMsHost] = C().matchSettings[kMsBackgroundSearch] = C().matchSettings[kMsQuickMatch] = 1;
  lobby_->NotifyUserLost(C());
  EXPECT_EQ(S().lobbyChoice, kLobbyChoiceEndedQuietly);
  WindowFrame();
  EXPECT_TRUE(frontend::IsWindowOpen(w[kWindowLobbyList]));
}

// --- the leave dialog and the polls -----------------------------------------------------------------

TEST_F(OnlineLobbyTest, TheLeaveDialogConfirmsOrStays) {
  AddPlayer(1, 0x10);
  frontend::DialogTask& d = S().lobbyDialogs[1];
  // Cancel while waiting to join: the leave dialog, answer 1 highlighted.
  Press(pad::kB);
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), 0);
  ASSERT_EQ(S().lobbySubTask, &d);
  EXPECT_EQ(Shown(d), Text(699));
  EXPECT_EQ(d.answer, 1);
  EXPECT_NE(d.choiceOffered, 0);
  EXPECT_EQ(d.inputSideMode, 0);
  EXPECT_EQ(d.guideOpen, 0);
  // Enough players while it is open: the start goes ahead, the dialog stays.
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 2), 1);
  EXPECT_EQ(S().lobbySubTask, &d);
  // The back button does nothing under a popup.
  Press(pad::kBack);
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), 0);
  EXPECT_TRUE(test::journal::JournalOf({"StartMainMenu"}).empty());

  Answer(d, 1);  // stay
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), 0);
  EXPECT_EQ(S().lobbySubTask, nullptr);
  EXPECT_EQ(S().lobbyChoice, 0u);

  Press(pad::kB);
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), 0);
  Answer(d, 0);  // leave
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), -1);
  EXPECT_EQ(S().lobbyChoice, 1u);
  EXPECT_EQ(S().lobbySubTask, nullptr);
}

TEST_F(OnlineLobbyTest, AnInviteShowsItsLeaveTextAndDecliningDropsIt) {
  AddPlayer(1, 0x10);
  frontend::DialogTask& d = S().lobbyDialogs[1];
  for (const int32_t user : {0, 2}) {
    SCOPED_TRACE(user);
    services_.invites = {user};
    EXPECT_EQ(lobby_->WantsLeaveLobby(C()), 0);  // the invite asks to leave: the dialog opens
    ASSERT_EQ(S().lobbySubTask, &d);
    EXPECT_EQ(Shown(d), Text(user == 0 ? 701 : 702));
    Answer(d, 1);
    EXPECT_EQ(lobby_->WantsLeaveLobby(C()), 0);
    EXPECT_TRUE(services_.invites.empty());
    EXPECT_EQ(S().lobbySubTask, nullptr);
  }
  // Ended from outside, unanswered: counts as declining.
  services_.invites = {0};
  lobby_->WantsSearchCancel(C());
  ASSERT_EQ(S().lobbySubTask, &d);
  EndDialog(d);
  EXPECT_EQ(lobby_->WantsSearchCancel(C()), 0);
  EXPECT_TRUE(services_.invites.empty());
}

TEST_F(OnlineLobbyTest, TheBackButtonAsksForTheSettingsScreenOnlyWithoutAPopup) {
  AddPlayer(1, 0x10);
  ClearSounds();
  Press(pad::kBack);
  EXPECT_EQ(lobby_->WantsSearchCancel(C()), 0);
  EXPECT_EQ(test::journal::JournalOf({"StartMainMenu"}), (std::vector<std::string>{"StartMainMenu 0 2 1"}));
  // The screen could not start: no popup, no decide sound.
  EXPECT_EQ(S().lobbySubTask, nullptr);
  Frame();
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(OpenSettingsOnBack(S()), 0);
}

TEST_F(OnlineLobbyTest, TheRankedStartBacksOutAtOnceAndAnInviteEndsItsPopup) {
  AddPlayer(1, 0x10);
  Press(pad::kB);
  EXPECT_EQ(lobby_->WantsAbortStart(C()), 1);
  EXPECT_EQ(S().lobbyChoice, 1u);
  EXPECT_EQ(S().lobbySubTask, nullptr);  // no leave dialog in this state
  Frame();
  OpenLeaveDialog(S());
  EXPECT_EQ(lobby_->WantsAbortStart(C()), 0);
  EXPECT_EQ(S().lobbySubTask, &S().lobbyDialogs[1]);
  services_.invites = {0};
  EXPECT_EQ(lobby_->WantsAbortStart(C()), 0);
  EXPECT_EQ(S().lobbySubTask, nullptr);
  // While the ended dialog is still leaving the list, a new leave request opens nothing yet.
  ASSERT_EQ(base::IsTaskListed(S().lobbyDialogs[1]), 1);
  OpenLeaveDialog(S());
  EXPECT_EQ(S().lobbySubTask, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(S().lobbyDialogs[1]) == 0; }, 60));
  services_.invites.clear();
  OpenLeaveDialog(S());
  EXPECT_EQ(S().lobbySubTask, &S().lobbyDialogs[1]);
  EXPECT_EQ(Shown(S().lobbyDialogs[1]), Text(699));
}

// --- list mode --------------------------------------------------------------------------------------

TEST_F(OnlineLobbyTest, ListModeTimeOutAndTheStartWaitingForIt) {
  SetListMode(false);
  EXPECT_EQ(lobby_->GetLobbyCountdown(C()), 1800u);
  SetListMode(true);
  EXPECT_EQ(lobby_->GetLobbyCountdown(C()), 300u);
  AddPlayer(1, 0x10);
  C().lobbyCountdown = 5;
  Press(pad::kA);
  EXPECT_EQ(lobby_->MayStartMatch(C()), 0);  // confirm does not start the match here
  EXPECT_EQ(C().lobbyCommitted, 0);
  C().lobbyCountdown = 0;
  EXPECT_EQ(lobby_->MayStartMatch(C()), 1);
  // Outside list mode a confirm starts it.
  SetListMode(false);
  C().lobbyCommitted = 0;
  C().lobbyCountdown = 5;
  Press(pad::kA);
  EXPECT_EQ(lobby_->MayStartMatch(C()), 1);
}

TEST_F(OnlineLobbyTest, ConfirmCyclesTheStatusOnTheHostWithNewStamps) {
  SetListMode(true);
  C().isHost = 1;
  PeerNode* own = AddPlayer(1, 0x10);
  AddPlayer(2, 0x20, 0, 3);
  uint64_t stamp = 0;
  for (const uint8_t expected : {1, 2, 0}) {
    SCOPED_TRACE(static_cast<int>(expected));
    clock_->AdvanceMicroseconds(1000);
    Press(pad::kA);
    peers_.sends.clear();
    EXPECT_EQ(CycleLocalPlayerStatus(S()), 1);
    EXPECT_EQ(own->entry.team, expected);
    EXPECT_GT(own->entry.countersStamp, stamp);
    stamp = own->entry.countersStamp;
    ASSERT_EQ(peers_.sends.size(), 1u);
    const std::vector<uint8_t>& bytes = peers_.sends[0].bytes;
    ASSERT_EQ(bytes.size(), 79u);
    EXPECT_EQ(bytes[0], 5);   // a status message
    EXPECT_EQ(bytes[42], 1);  // relayed by the host
    EXPECT_EQ(rex::LoadBe64(bytes.data() + 43), stamp);
    EXPECT_EQ(bytes[75], expected);
    Frame();
  }
  // No confirm, or outside list mode: nothing is sent.
  peers_.sends.clear();
  EXPECT_EQ(CycleLocalPlayerStatus(S()), 0);
  SetListMode(false);
  Press(pad::kA);
  EXPECT_EQ(CycleLocalPlayerStatus(S()), 0);
  EXPECT_TRUE(peers_.sends.empty());
}

TEST_F(OnlineLobbyTest, AJoiningConsoleWaitsForTheRelayOfItsStatus) {
  SetListMode(true);
  PeerNode* own = AddPlayer(1, 0x10);
  AddPlayer(2, 0x20, 0, 3);  // the host
  own->entry.countersStamp = 77;
  Press(pad::kA);
  EXPECT_EQ(lobby_->PollLobbyStart(C(), 1), 0);  // the joining wait cycles the status
  ASSERT_EQ(peers_.sends.size(), 1u);
  EXPECT_EQ(peers_.sends[0].connection, 3u);
  EXPECT_EQ(peers_.sends[0].bytes[75], 1);
  EXPECT_EQ(own->entry.team, 0);
  EXPECT_EQ(own->entry.countersStamp, 77u);
  // The host's relay carries the newer stamp: the entry takes it.
  std::vector<uint8_t> relay = peers_.sends[0].bytes;
  const uint64_t stamp = rex::LoadBe64(relay.data() + 43);
  ASSERT_GT(stamp, 77u);
  peers_.Queue(platform::net::kPeerEventMessage, relay).connection = 3;
  PumpPeerEvents(C());
  EXPECT_EQ(own->entry.team, 1);
  EXPECT_EQ(own->entry.countersStamp, stamp);
  // A repeated message with the same stamp changes nothing, whatever it says.
  relay[75] = 2;
  peers_.Queue(platform::net::kPeerEventMessage, relay).connection = 3;
  PumpPeerEvents(C());
  EXPECT_EQ(own->entry.team, 1);
}

TEST_F(OnlineLobbyTest, TheHostsTwoXPressesArmThenStart) {
  SetListMode(true);
  C().isHost = 1;
  C().matchStep = 4;
  AddPlayer(1, 0x10, 1);
  AddPlayer(2, 0x20, 2, 3);
  OpenFully(kWindowLobbyList, 33);
  C().lobbyCountdown = 100;
  Press(pad::kX);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().startArmed, 1);
  EXPECT_EQ(S().lobbyWindows[kWindowStartPrompt].shown, 1);
  TickLobbyTimers(S());
  EXPECT_EQ(C().lobbyCountdown, 100u);  // held while armed
  Frame();
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().startArmed, 1);  // no press: still armed
  Press(pad::kX);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().startArmed, 0);
  EXPECT_EQ(C().lobbyCountdown, 0u);
  // Under a popup the prompt hides and the arming stays as it was.
  C().lobbyCountdown = 100;
  Press(pad::kX);
  lobby_->PerFrameHook1(C());
  ASSERT_EQ(S().startArmed, 1);
  OpenLeaveDialog(S());
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyWindows[kWindowStartPrompt].shown, 0);
  EXPECT_EQ(S().startArmed, 1);
  // Not the host's lobby step: no prompt, disarmed.
  C().matchStep = 5;
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().startArmed, 0);
  TickLobbyTimers(S());
  EXPECT_EQ(C().lobbyCountdown, 99u);
}

// --- ratings and marks ------------------------------------------------------------------------------

TEST_F(OnlineLobbyTest, TheRatingKeyAndTheSecondRating) {
  C().matchSettings[kMsRanked] = 1;
  C().localRecord.total = 100;
  C().localRecord.firstCount = 15;   // 15 %: class 2
  C().localRecord.secondCount = 40;  // 40 %
  const uint32_t word = 0xAA192300u;  // {any, 25 (class 3), 35, 0}
  EXPECT_EQ(lobby_->RankSearchResult(C(), &word), 65541u);
  EXPECT_EQ(lobby_->RankSearchResult(C(), nullptr), 2u * 65536u + 40u);  // no word rates as zeros

  struct Stats {
    uint32_t started, counted;
    uint8_t percent;
  };
  for (const Stats t : {Stats{10, 5, 0}, Stats{10, 10, 0}, Stats{11, 11, 100}, Stats{40, 10, 25}, Stats{20, 0, 0},
                        Stats{3, 1, 0}, Stats{300, 1, 0}}) {
    SCOPED_TRACE(t.started);
    uint8_t block[24] = {};
    rex::StoreBe32(block + 4, t.started);
    rex::StoreBe32(block + 8, t.counted);
    rex::StoreBe32(block + 12, 7);  // the fourth word is not the one divided
    EXPECT_EQ(ComputeQualityPercentAlt(block), t.percent);
  }
}

TEST_F(OnlineLobbyTest, RowMarksAreReplacedAndRunOut) {
  lobby_->MarkPlayerTalking(C(), 0xA, 30);
  lobby_->MarkPlayerTalking(C(), 0xA, 1);  // the same key: its count replaced, no second mark
  EXPECT_EQ(S().rowMarks[0].key, 0xAu);
  EXPECT_EQ(S().rowMarks[0].timer, 1u);
  EXPECT_EQ(S().rowMarks[1].key, 0u);
  MarkPlayerRow(S(), 0xB, 0);
  TickLobbyTimers(S());
  EXPECT_EQ(S().rowMarks[0].key, 0u);  // 1 ran out
  EXPECT_EQ(S().rowMarks[1].key, 0u);  // 0 goes at the next call
  for (uint64_t k = 1; k <= 9; ++k) MarkPlayerRow(S(), k, 5);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(S().rowMarks[i].key, i + 1u);  // the ninth is dropped
  S().rowMarks[3].timer = 0x80000000u;  // a negative count ends at once
  TickLobbyTimers(S());
  EXPECT_EQ(S().rowMarks[3].key, 0u);
  EXPECT_EQ(S().rowMarks[3].timer, 0u);
}

// --- the player list ----------------------------------------------------------------------------------

TEST_F(OnlineLobbyTest, ThePlayerListInKeyOrderAndItsCursor) {
  SetListMode(true);
  // Closed list window: nothing listed, nothing read.
  S().startArmed = 1;
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyListA.count, 0u);
  EXPECT_EQ(S().startArmed, 0);

  OpenFully(kWindowLobbyList, 33);
  for (const uint32_t key : {40u, 10u, 80u, 30u, 70u, 20u, 60u, 50u}) AddPlayer(key, key, key);
  lobby_->PerFrameHook1(C());
  ASSERT_EQ(S().lobbyListA.count, 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<PeerDescription*>(S().lobbyListA.storage[i])->peerIdCopy, (i + 1) * 10) << i;
  }
  // Holding down on the last row keeps it there, silently.
  S().lobbyCursor = 7;
  ClearSounds();
  Hold(0, pad::kDown);
  for (int i = 0; i < 40; ++i) {
    Frame();
    lobby_->PerFrameHook1(C());
  }
  Release(0);
  Frame();
  EXPECT_EQ(S().lobbyCursor, 7);
  EXPECT_TRUE(sounds().empty());
  Press(pad::kUp);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyCursor, 6);
  Frame();
  EXPECT_EQ(sounds().size(), 1u);
}

TEST_F(OnlineLobbyTest, AnEmptyRosterGivesNoRowAndNoCard) {
  SetListMode(true);
  OpenFully(kWindowLobbyList, 33);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyCursor, -1);
  ClearSounds();
  Press(pad::kUp);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyCursor, 0);  // moved, with the cursor sound
  Frame();
  EXPECT_EQ(sounds().size(), 1u);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyCursor, -1);  // clamped back
  Press(pad::kDown);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(S().lobbyCursor, -1);
  Press(pad::kY);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(GamerCards(), 0u);
  Frame();
  EXPECT_EQ(sounds().size(), 1u);  // neither the down press nor Y made a sound
  // With a player on the row, Y shows its card.
  AddPlayer(5, 0x55, 1);
  Frame();
  lobby_->PerFrameHook1(C());
  Press(pad::kY);
  lobby_->PerFrameHook1(C());
  EXPECT_EQ(services_.gamer_cards, std::vector<uint64_t>{0x55});
}

TEST_F(OnlineLobbyTest, TheMatchScreenSidesAndTheOtherPlayersCard) {
  C().peerTable = PeerTable{0, {kNoPeerId, kNoPeerId}};
  AddPlayer(1, 0x10);
  lobby_->PerFrameHook2(C());
  EXPECT_EQ(S().lobbyListB.count, 0u);  // the match window is not open
  OpenFully(kWindowMatch, 34);
  lobby_->PerFrameHook2(C());
  ASSERT_EQ(S().lobbyListB.count, 2u);
  EXPECT_EQ(S().lobbyListB.storage[0], nullptr);
  EXPECT_EQ(S().lobbyListB.storage[1], &C().peerList.First()->entry);  // a joiner stands on side 1
  EXPECT_EQ(S().matchCardAvailable, 0);
  Press(pad::kY);
  lobby_->PerFrameHook2(C());
  EXPECT_EQ(GamerCards(), 0u);  // a roster of one has no other card

  PeerNode* other = AddPlayer(2, 0x20);
  C().peerTable = PeerTable{2, {2, 1}};
  Frame();
  lobby_->PerFrameHook2(C());
  EXPECT_EQ(S().lobbyListB.storage[0], &other->entry);
  EXPECT_EQ(S().lobbyListB.storage[1], &C().peerList.First()->entry);
  EXPECT_EQ(S().matchCardAvailable, 1);
  Press(pad::kY);
  lobby_->PerFrameHook2(C());
  EXPECT_EQ(services_.gamer_cards, std::vector<uint64_t>{0x20});
  EXPECT_EQ(FindFirstPlayerPeerIndex(S()), 2u);
}

// --- windows and the draw ---------------------------------------------------------------------------

TEST_F(OnlineLobbyTest, WindowHooksOpenAndCloseTheirWindows) {
  auto& w = S().lobbyWindows;
  EXPECT_EQ(AreLobbyWindowsHidden(S()), 1);
  frontend::OpenWindow(w[kWindowCountdown], 37);  // windows 3, 4, 6, 7 are not looked at
  EXPECT_EQ(AreLobbyWindowsHidden(S()), 1);
  lobby_->NotifyWaitStarted(C());
  EXPECT_EQ(w[kWindowStatus].kind, 38);
  EXPECT_EQ(w[kWindowStatus].drawSlot, 10);
  EXPECT_EQ(AreLobbyWindowsHidden(S()), 0);
  CloseStatusWindow(S());
  frontend::ResetWindow(w[kWindowCountdown]);

  C().isHost = 1;
  lobby_->NotifySearchListOpen(C());  // the hosting console has no search list
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowSearchList]));
  C().isHost = 0;
  lobby_->NotifySearchListOpen(C());
  EXPECT_EQ(w[kWindowSearchList].state, frontend::kWindowOpenRequested);
  EXPECT_EQ(w[kWindowSearchList].kind, 33);
  EXPECT_EQ(w[kWindowSearchDetails].kind, 9);
  CloseSearchWindows(S());

  // Game mode 0: the lobby opens only the match window.
  C().sessionSettings.gameMode = 0;
  lobby_->NotifyLobbyOpen(C());
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowLobbyList]));
  EXPECT_EQ(w[kWindowMatch].kind, 34);
  const uint32_t side0 = S().lobbySceneObjects[18], side1 = S().lobbySceneObjects[19];
  ASSERT_NE(side0, 0u);
  ASSERT_NE(side1, 0u);
  EXPECT_TRUE(frontend::IsSceneObjectHidden(side0));
  WindowFrame();  // opening, not open yet: the match window starts over with new side objects
  lobby_->NotifyLobbyOpen(C());
  EXPECT_EQ(w[kWindowMatch].state, frontend::kWindowOpenRequested);
  EXPECT_NE(S().lobbySceneObjects[18], side0);
  EXPECT_NE(S().lobbySceneObjects[19], side1);
  CloseMatchWindow(S());
  EXPECT_EQ(S().lobbySceneObjects[18], 0u);

  SetListMode(true);
  lobby_->NotifyLobbyOpen(C());
  EXPECT_EQ(w[kWindowLobbyList].kind, 33);
  EXPECT_EQ(w[kWindowLobbyList].drawSlot, 2);
  EXPECT_EQ(w[kWindowListDetails].kind, 9);
  EXPECT_EQ(w[kWindowCountdown].kind, 37);
  EXPECT_EQ(w[kWindowCountdown].drawSlot, 4);
  EXPECT_EQ(w[kWindowCountdown].x, Net().countdownBoxX);
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowMatch]));  // no match window in list mode
  // Matchmaking step 5 keeps the list windows but disarms the start.
  C().matchStep = 5;
  S().startArmed = 1;
  lobby_->NotifyLobbyClosed(C());
  EXPECT_EQ(S().startArmed, 0);
  EXPECT_EQ(w[kWindowLobbyList].state, frontend::kWindowOpenRequested);
  C().matchStep = 4;
  lobby_->NotifyLobbyClosed(C());
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowLobbyList]));  // closed before it opened: reset
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowCountdown]));

  // Outside list mode the lobby list is a message window, closed in any step.
  SetListMode(false);
  lobby_->NotifyLobbyOpen(C());
  EXPECT_EQ(w[kWindowLobbyList].kind, 38);
  EXPECT_EQ(w[kWindowLobbyList].drawSlot, 8);
  C().matchStep = 5;
  lobby_->NotifyLobbyClosed(C());
  EXPECT_TRUE(frontend::IsWindowHidden(w[kWindowLobbyList]));
}

TEST_F(OnlineLobbyTest, ClosingAllWindowsKeepsTheListRows) {
  for (uint32_t i = 0; i < kLobbySceneObjects; ++i) S().lobbySceneObjects[i] = 0x7000 + i;
  OpenLeaveDialog(S());
  lobby_->NotifySessionIdle(C());
  for (uint32_t i = 0; i < kLobbySceneObjects; ++i) {
    EXPECT_EQ(S().lobbySceneObjects[i], i < kFirstRowObject ? 0u : 0x7000u + i) << i;
  }
  EXPECT_EQ(S().lobbySubTask, nullptr);
  S().lobbySceneObjects = {};
}

TEST_F(OnlineLobbyTest, TheScreenDrawsNothingWhileClosingAndOnePromptRule) {
  OpenOnlineLobby(S());  // no platform: the session closes at once
  ASSERT_EQ(C().sessionDone, 1);
  S().inviteJoinable = 1;
  S().promptDrawn = 7;
  S().netGameTask.OnDraw();
  EXPECT_EQ(S().promptDrawn, 7);  // nothing ran
  C().sessionDone = 0;

  struct Case {
    uint32_t end_reason, step;
    bool popup;
    uint8_t prompt_drawn;
  };
  for (const Case c : {Case{0, 4, false, 0}, Case{3, 4, false, 1}, Case{0, 2, false, 1}, Case{0, 19, false, 1},
                       Case{0, 20, false, 1}, Case{0, 10, true, 1}}) {
    SCOPED_TRACE(c.step);
    C().endReason = c.end_reason;
    C().matchStep = c.step;
    S().lobbySubTask = c.popup ? &S().lobbyDialogs[1] : nullptr;
    S().promptDrawn = 7;
    UpdateOnlineScreen(S());  // the windows are closed: the draws leave the preset flag
    EXPECT_EQ(S().promptDrawn, c.prompt_drawn);
  }
  S().lobbySubTask = nullptr;
}

// The net-game task's draw, alone on the task list.
class ScreenDrawTask final : public base::Task {
 public:
  void OnDraw() override { UpdateOnlineScreen(*GetMatchSession()); }
};

// Message 703 for the active user's own invite, else 704, which with the language flag set is
// drawn at the notice's own text width (the height stays the standard one).
TEST_F(OnlineLobbyTest, TheInviteNotice) {
  ScreenDrawTask task;
  ASSERT_EQ(base::StartTask(task, "ScreenDraw"), 1);
  struct Case {
    int32_t invited_user;  // the active user is 0
    uint32_t language_flag;
    int32_t message;
    float glyph_width;
  };
  const Case cases[] = {
      {0, 0, 703, Net().textHeight},
      {0, 1, 703, Net().textHeight},
      {1, 0, 704, Net().textHeight},
      {1, 1, 704, Net().inviteNoticeTextWidth},
  };
  ASSERT_NE(Net().inviteNoticeTextWidth, Net().textHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "invite of user " << c.invited_user << ", language flag " << c.language_flag);
    live::GetOnlineState().language_flag = c.language_flag;
    services_.invites = {c.invited_user};
    S().inviteJoinable = 1;
    S().noticeRect[0] = 100.0f;
    S().noticeRect[1] = 200.0f;
    S().noticeRect[2] = 300.0f;
    S().noticeRect[3] = 50.0f;
    Frame();
    const test::frontend::JournalText* text = journal().Find(Text(c.message));
    ASSERT_NE(text, nullptr) << journal().Table();
    EXPECT_EQ(text->rgba[0], 255);
    EXPECT_EQ(text->rgba[3], 255);
    EXPECT_FLOAT_EQ(text->width, c.glyph_width);
    EXPECT_FLOAT_EQ(text->height, Net().textHeight);
    // The box behind it: the notice rectangle grown by the margins, black at half alpha.
    ASSERT_EQ(journal().quads.size(), 1u) << journal().Table();
    const test::frontend::JournalQuad& box = journal().quads[0];
    EXPECT_FLOAT_EQ(box.x, 100.0f - Net().inviteNoticeMarginD);
    EXPECT_FLOAT_EQ(box.y, 200.0f - Net().inviteNoticeMarginD);
    EXPECT_FLOAT_EQ(box.width, 300.0f + Net().inviteNoticeMarginE);
    EXPECT_FLOAT_EQ(box.height, 50.0f + Net().inviteNoticeMarginE);
    EXPECT_EQ(box.rgba[3], 127);
  }
  live::GetOnlineState().language_flag = 0;
  S().inviteJoinable = 0;
  Frame();
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  base::EndTask(task);
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(task) == 0; }, 10));
}


// --- two consoles on the fake network -------------------------------------------------------------
// This console's session is the match session answered by the online lobby, driven by the pads;
// the other is a session core with the scripted hooks.
class LobbyPairTest : public test::frontend::FrontEndHarness {
 protected:
  void SetUp() override {
    FrontEndHarness::SetUp();
    SetSidePad(0, 0);
    world_ = std::make_unique<test::net_title::SessionWorld>();
    mine_ = &world_->Add("Hana");
    other_ = &world_->Add("Kai");
    InitNetGameGlobals();
    platform_ = SessionPlatform{mine_->capture.get(), mine_->stack.get(), mine_->peers.get(), &mine_->requests,
                                mine_->users.get(),   mine_->sessions.get(), &services_};
    lobby_.emplace(*GetMatchSession());
    InstallNetGamePlatform(platform_, *lobby_);
  }
  void TearDown() override {
    if (HasFailure()) std::cout << world_->TrafficLog();
    CloseMatchSession(C());
    CloseMatchSession(*other_->core);
    ReleaseLobbyScreens(S());
    base::EndTask(S().lobbyDialogs[1]);
    Frames(3);
    DestroyNetGameGlobals();
    lobby_.reset();
    world_.reset();
    FrontEndHarness::TearDown();
  }
  static MatchSession& S() { return *GetMatchSession(); }
  static MatchSessionCore& C() { return S().core; }
  MatchSessionCore& O() { return *other_->core; }

  // One frame of the game program: the pads and the tasks, both consoles' network, then this
  // console's session pump, its windows and its late call (as the net-game task runs them).
  void GameFrame() {
    Frame();
    world_->Frame();
    UpdateMatchSession(C());
    for (frontend::MenuWindow& w : S().lobbyWindows) frontend::UpdateWindow(w);
    TickLobbyTimers(S());
  }
  bool Until(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      GameFrame();
    }
    return done();
  }
  // Presses confirm once the start waits for it (matchmaking step 9), then plays to step 10,
  // ends the match and continues back to the lobby.
  void PlayAndReturn() {
    ASSERT_TRUE(Until([&] { return C().matchStep == 9; }, 400)) << C().matchStep << " " << TraceTextUtf8(C());
    GameFrame();
    EXPECT_EQ(C().matchStep, 9u);  // the start waits for the confirmation (or its time-out)
    Tap(0, pad::kA);
    ASSERT_TRUE(Until([&] { return C().matchStep == 10 && O().matchStep == 10; }, 30))
        << C().matchStep << " " << O().matchStep << " " << TraceTextUtf8(C()) << " / " << TraceTextUtf8(O());
    EXPECT_EQ(C().lobbyCommitted, 1);
    EndMatchPlay(C());
    EndMatchPlay(O());
    ASSERT_TRUE(Until([&] { return C().matchStep == 18 && O().matchStep == 18; }, 400))
        << C().matchStep << " " << O().matchStep;
    SendControlMessage(C());
    SendControlMessage(O());
    // Both come back to the lobby step (a full lobby may start again right away).
    bool mine_back = false, other_back = false;
    ASSERT_TRUE(Until(
        [&] {
          mine_back |= C().matchStep == 4;
          other_back |= O().matchStep == 4;
          return mine_back && other_back;
        },
        400))
        << C().matchStep << " " << O().matchStep;
    EXPECT_EQ(S().lobbyChoice, 0u);
  }

  LobbyTestServices services_;
  std::unique_ptr<test::net_title::SessionWorld> world_;
  test::net_title::SessionRig* mine_ = nullptr;
  test::net_title::SessionRig* other_ = nullptr;
  SessionPlatform platform_;
  std::optional<OnlineLobby> lobby_;
};

TEST_F(LobbyPairTest, TheLobbyHostsAMatchAndComesBackToItsLobby) {
  test::net_title::SessionWorld::SetMatchSettings(C(), true, true, 2);
  test::net_title::SessionWorld::SetMatchSettings(O(), false, true, 2);
  O().matchSettings[kMsQuickMatch] = 1;
  ASSERT_EQ(InitMatchSession(C()), 0);
  ASSERT_TRUE(Until([&] { return TopSessionState(C()) == 3; }, 100)) << TraceTextUtf8(C());
  ASSERT_EQ(InitMatchSession(O()), 0);
  // A full lobby starts by itself; the match window opened when it filled.
  ASSERT_TRUE(Until([&] { return C().matchStep >= 5; }, 400)) << C().matchStep << " " << TraceTextUtf8(O());
  EXPECT_EQ(S().lobbyWindows[kWindowMatch].kind, 34);
  PlayAndReturn();
}

// The player's own search: its list shows while the player chooses and goes once an entry is
// taken; the match window shows in the lobby and goes when the match starts, so neither is drawn
// over the match, and the match window's buttons no longer act.
TEST_F(LobbyPairTest, TheSearchListAndTheMatchWindowCloseWhenTheirStepIsOver) {
  auto& w = S().lobbyWindows;
  auto gone = [&](LobbyWindow i) {
    return w[i].state == frontend::kWindowHidden || w[i].state == frontend::kWindowCloseRequested ||
           w[i].state == frontend::kWindowClosing;
  };
  test::net_title::SessionWorld::SetMatchSettings(O(), true, true, 2);
  test::net_title::SessionWorld::SetMatchSettings(C(), false, true, 2);
  ASSERT_EQ(InitMatchSession(O()), 0);
  ASSERT_TRUE(Until([&] { return TopSessionState(O()) == 3; }, 100)) << TraceTextUtf8(O());
  ASSERT_EQ(InitMatchSession(C()), 0);
  ASSERT_TRUE(Until([&] { return frontend::IsWindowOpen(w[kWindowSearchList]); }, 200)) << TraceTextUtf8(C());
  EXPECT_TRUE(frontend::IsWindowOpen(w[kWindowSearchDetails]));
  for (int i = 0; i < 30; ++i) GameFrame();  // the host's beacon is listed
  ASSERT_TRUE(frontend::IsWindowOpen(w[kWindowSearchList])) << "the list closed before an entry was taken";
  Tap(0, pad::kA);
  ASSERT_TRUE(Until([&] { return C().matchStep == 4; }, 400)) << C().matchStep << " " << TraceTextUtf8(C());
  EXPECT_TRUE(gone(kWindowSearchList)) << w[kWindowSearchList].state;
  EXPECT_TRUE(gone(kWindowSearchDetails)) << w[kWindowSearchDetails].state;
  ASSERT_TRUE(Until([&] { return frontend::IsWindowOpen(w[kWindowMatch]); }, 400)) << w[kWindowMatch].state;
  EXPECT_EQ(w[kWindowMatch].kind, 34);
  other_->hooks.Set("PollLobbyStart", 1);
  ASSERT_TRUE(Until([&] { return C().matchStep == 9; }, 400)) << C().matchStep << " " << TraceTextUtf8(C());
  EXPECT_TRUE(gone(kWindowMatch)) << w[kWindowMatch].state;
  EXPECT_TRUE(gone(kWindowStatus)) << w[kWindowStatus].state;
  EXPECT_EQ(S().lobbySceneObjects[18], 0u);
  EXPECT_EQ(S().lobbySceneObjects[19], 0u);
  for (int i = 0; i < 30; ++i) GameFrame();
  EXPECT_EQ(AreLobbyWindowsHidden(S()), 1);
}

TEST_F(LobbyPairTest, TheLobbyJoinsAMatchAndComesBackToItsLobby) {
  test::net_title::SessionWorld::SetMatchSettings(O(), true, true, 2);
  test::net_title::SessionWorld::SetMatchSettings(C(), false, true, 2);
  C().matchSettings[kMsQuickMatch] = 1;
  ASSERT_EQ(InitMatchSession(O()), 0);
  ASSERT_TRUE(Until([&] { return TopSessionState(O()) == 3; }, 100)) << TraceTextUtf8(O());
  ASSERT_EQ(InitMatchSession(C()), 0);
  ASSERT_TRUE(Until([&] { return TopSessionState(C()) == 6 && C().matchStep == 4; }, 400))
      << C().matchStep << " " << TraceTextUtf8(C());
  EXPECT_EQ(other_->hooks.Count("NotifyHostLobbyOpen"), 1u);
  other_->hooks.Set("PollLobbyStart", 1);
  PlayAndReturn();
  // In the lobby again, the host waiting: cancel opens the leave dialog, and leaving takes the
  // session out of the lobby.
  other_->hooks.Set("PollLobbyStart", 0);
  ASSERT_TRUE(Until([&] { return C().matchStep == 4; }, 10));
  Tap(0, pad::kB);
  ASSERT_TRUE(Until([&] { return S().lobbySubTask == &S().lobbyDialogs[1]; }, 10));
  Frames(12);
  S().lobbyDialogs[1].answer = 0;
  Tap(0, pad::kA);
  ASSERT_TRUE(Until([&] { return TopSessionState(C()) != 6; }, 200)) << TraceTextUtf8(C());
  EXPECT_EQ(S().lobbyChoice, 1u);
}

}  // namespace
}  // namespace title::net
