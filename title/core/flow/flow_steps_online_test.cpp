// The hub, online-entry and online-match handlers on the screen harness: the flow dialog runs
// for real (answered with the pads), the neighbours of online play are scripted services that
// record what the steps tell them, and the board's suspend and restart go to the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "testing/core/flow_tables.h"
#include "testing/core/online_services.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/live/invites.h"
#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_steps.h"
#include "title/core/flow/online_flow_services.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/live/storage/storage.h"
#include "testing/journal/call_journal.h"
#include "testing/board/recording_machine.h"

namespace title::core {
namespace {

namespace pad = test::frontend::pad;
using CallList = std::vector<std::string>;

// Two lower-case digits per byte with no separator, so expectations can be written as one string:
// the bytes 0x00 and 0xAC give "00ac", and 8 bytes give 16 characters.
std::string Hex(const uint8_t* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// The neighbours of online play as a test sets them: queries answer the fields, calls are
// recorded in order (with their arguments where they matter).
class ScriptedOnline final : public OnlineFlowServices {
 public:
  // Filled by the calls below in the order they come; the queries leave no trace here. Tests
  // compare the whole list, so an extra call or a changed order fails as surely as a missing one.
  CallList calls;
  // Match session.
  bool running = false, listed = false, matched = false, lost = false, refuse_leave = false;
  // Steps are tested against the sign of this value: the cases use 1 for a usable session and -1
  // for a failed one.
  int32_t status = 1;
  uint32_t lobby_choice = 0;
  std::array<uint8_t, 16> config{};
  // The waits start out as already satisfied, here and in the groups below, so a fresh object lets
  // a step run through. A test that wants to see a wait has to turn its flag off first.
  bool result_ready = true, peers_ready = true, shared_list_reset = true;
  // Copies rather than the pointers handed in, so they still show what was sent after the flow has
  // changed its own buffers. Both stay empty until StartNetGame, which the full match test uses to
  // see that the request went out.
  std::vector<uint8_t> sent_request, sent_block;  // what StartNetGame was handed
  // Board session.
  bool board_alive = true, reset_pending = false, broken_off = false, suspended = true;
  // Live and the hub.
  int32_t invite_user = -1;  // the user of the queued invite, -1 none
  // The stats fields script a two-part answer: stats_done says whether the transfer is over,
  // stats_found whether it brought a record. Both true means that the first poll delivers
  // profile_stats.
  bool online = true, privilege = true, stats_done = true, stats_found = true;
  std::array<uint8_t, 24> profile_stats{};
  int32_t hub_choice = 1;
  // The flow's screens.
  bool backdrop = true, leave_confirmed = false, notice_done = true;
  // The two alive flags are changed by this object as well as by the tests: starting a menu sets
  // its flag and ending it clears it. The decided flags stay as the test leaves them.
  bool menu_alive = false, menu_decided = false, players_alive = false, players_finishing = false;
  bool players_decided = true;
  MatchRequest built_request{};

  // Reads the full fixed size from both pointers, so the flow must hand over complete buffers of
  // kMatchRequestSize and kLocalPlayerBlockSize bytes.
  void StartNetGame(const uint8_t* request, const uint8_t* block) override {
    calls.push_back("StartNetGame");
    sent_request.assign(request, request + kMatchRequestSize);
    sent_block.assign(block, block + kLocalPlayerBlockSize);
  }
  bool IsNetGameRunning() override { return running; }
  bool IsNetGameListed() override { return listed; }
  bool IsNetGameMatched() override { return matched; }
  int32_t SessionStatus() override { return status; }
  bool IsConnectionLost() override { return lost; }
  uint32_t GetLobbyChoice() override { return lobby_choice; }
  // Points into this object. Assigning a fresh ScriptedOnline changes the bytes but not the
  // address, so a test must fill the configuration after such a reset.
  const uint8_t* GetMatchConfig() override { return config.data(); }
  bool IsWatchLeaveRefused() override { return refuse_leave; }
  bool PollNetGameResult() override { return result_ready; }
  bool ArePeersReady() override { return peers_ready; }
  void SendControl() override { calls.push_back("SendControl"); }
  void SendLocalInfo() override { calls.push_back("SendLocalInfo"); }
  void RequestNetGameStop() override { calls.push_back("RequestNetGameStop"); }
  // Recorded also when the answer is false, so a step that tries again leaves one entry per try.
  bool ResetSharedListA() override {
    calls.push_back("ResetSharedListA");
    return shared_list_reset;
  }
  void ResetSharedListB() override { calls.push_back("ResetSharedListB"); }

  void StartBoardSession(uint32_t slot, uint32_t players) override {
    calls.push_back(fmt::format("StartBoardSession {} {}", slot, players));
  }
  void StopBoardSession() override { calls.push_back("StopBoardSession"); }
  void SyncBoardSession() override { calls.push_back("SyncBoardSession"); }
  bool IsBoardSessionAlive() override { return board_alive; }
  bool IsBoardResetPending() override { return reset_pending; }
  bool IsBoardSessionBrokenOff() override { return broken_off; }
  bool IsEmulationSuspended() override { return suspended; }

  // A negative user asks for an invite of whoever it may be. With invite_user 2, the questions for
  // -1 and 2 are answered yes and the one for 0 no; with -1 the answer is no to everyone.
  bool HasPendingInviteFor(int32_t user) override { return invite_user >= 0 && (user < 0 || user == invite_user); }
  // One field stands for the whole queue, so after a drop no invite is left for any user.
  void DropFrontInvite() override {
    calls.push_back("DropFrontInvite");
    invite_user = -1;
  }
  bool IsUserOnline() override { return online; }
  bool HasMultiplayerPrivilege() override { return privilege; }
  // Keeps the destination and writes nothing yet; the bytes arrive with a later poll, so the
  // buffer has to stay valid until then.
  void StartStatsRead(uint8_t* destination) override {
    calls.push_back("StartStatsRead");
    read_into = destination;
  }
  // While the transfer is pending, found is left untouched. A finished transfer copies the 24
  // bytes only when a record was found and a read had named a destination, so a poll after nothing
  // but a write changes no memory.
  bool PollStatsTransfer(bool* found) override {
    if (!stats_done) return false;
    if (stats_found && read_into != nullptr) std::memcpy(read_into, profile_stats.data(), profile_stats.size());
    *found = stats_found;
    return true;
  }
  // The 24 source bytes are turned into text at the time of the call, 48 digits, so changes to the
  // block afterwards don't alter the record.
  void StartStatsWrite(const uint8_t* source) override { calls.push_back("StartStatsWrite " + Hex(source, 24)); }
  int32_t GetHubChoice() override { return hub_choice; }

  void StartOnlineBackdrop() override { calls.push_back("StartOnlineBackdrop"); }
  void EndOnlineBackdrop() override { calls.push_back("EndOnlineBackdrop"); }
  bool IsBackdropActive() override { return backdrop; }
  // Compares addresses, not contents: the screen must be given the flow's own list, where later
  // session events land, and a copy with equal bytes is recorded as another list.
  void StartMatchPlayerList(const MatchPlayerListBytes* list) override {
    calls.push_back(list == &GetGameFlow().player_list ? "StartMatchPlayerList" : "StartMatchPlayerList (other list)");
  }
  void EndMatchPlayerList() override { calls.push_back("EndMatchPlayerList"); }
  void StartMatchLeaveWatch(uint8_t refuse) override { calls.push_back(fmt::format("StartMatchLeaveWatch {}", refuse)); }
  void KillLeaveWatch() override { calls.push_back("KillLeaveWatch"); }
  bool IsMatchLeaveConfirmed() override { return leave_confirmed; }
  void StartTimedNotice() override { calls.push_back("StartTimedNotice"); }
  void EndTimedNotice() override { calls.push_back("EndTimedNotice"); }
  bool IsTimedNoticeDone() override { return notice_done; }
  // The block is checked by address like the player list. The menu then counts as alive until the
  // flow ends it or the test clears the flag to play the player's answer.
  void StartOnlinePlayMenu(const LocalPlayerBlockBytes* block) override {
    calls.push_back(block == &GetGameFlow().local_player_block ? "StartOnlinePlayMenu" : "StartOnlinePlayMenu (other)");
    menu_alive = true;
  }
  bool IsOnlinePlayMenuAlive() override { return menu_alive; }
  void EndOnlinePlayMenu() override {
    calls.push_back("EndOnlinePlayMenu");
    menu_alive = false;
  }
  void ResetOnlinePlayMenu() override { calls.push_back("ResetOnlinePlayMenu"); }
  bool WasOnlinePlayMenuDecided() override { return menu_decided; }
  // Overwrites the whole request with the scripted one, so bytes the flow had put there before
  // don't survive.
  void BuildMatchRequest(MatchRequest& request) override {
    calls.push_back("BuildMatchRequest");
    request = built_request;
  }
  // Only records the start and marks the menu alive; which list it gets isn't checked here.
  void StartMatchPlayersMenu(const MatchPlayerListBytes*) override {
    calls.push_back("StartMatchPlayersMenu");
    players_alive = true;
  }
  bool IsMatchPlayersMenuAlive() override { return players_alive; }
  bool IsMatchPlayersMenuFinishing() override { return players_finishing; }
  bool WasMatchPlayersMenuDecided() override { return players_decided; }
  void EndMatchPlayersMenu() override {
    calls.push_back("EndMatchPlayersMenu");
    players_alive = false;
  }

 private:
  // Set by StartStatsRead and never cleared by a poll; assigning a fresh object to online_ is what
  // forgets it between cases.
  uint8_t* read_into = nullptr;
};

// Fixture that calls the step handlers directly or lets the flow run them frame by frame, with
// scripted neighbours and a recording board. The flow, its dialog, the play mode and the journal
// outlive a single test, so they are reset on the way in and out.
class OnlineStepsTest : public test::frontend::FrontEndHarness {
 protected:
  test::board::RecordingMachine recording_machine_;
  // The recording machine and the scripted services are in place before the flow is reset. User 0
  // becomes the active user on pad 0, which is why the tables below read invite user 0 as the
  // active user's invite and any other as somebody else's.
  void SetUp() override {
    FrontEndHarness::SetUp();
    test::journal::ResetJournal();
    test::board::UseMachine(&recording_machine_);
    test::core::UseOnlineServices(&online_);
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
    SetActiveUser(0, true);
    SetSidePad(0, 0);
  }
  // The services and the machine are members of this fixture, and the rest of the program holds
  // pointers to them. They are taken out here, before the members are destroyed, or those pointers
  // would dangle.
  void TearDown() override {
    FrontEndHarness::TearDown();
    DestroyFlowDialog();
    test::core::UseOnlineServices(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
    test::board::UseMachine(nullptr);
    test::journal::ResetJournal();
  }

  GameFlowController& flow() { return GetGameFlow(); }
  // Frames of the game: the flow's stage, then the harness's frame.
  void FlowFrames(int count) {
    // The stage runs before the frame, so a request or a dialog made by a handler is seen by the
    // harness within the same pass.
    for (int i = 0; i < count; ++i) {
      UpdateGameFlow();
      Frame();
    }
  }
  template <class Predicate>
  bool FlowFramesUntil(Predicate done, int limit = 60) {
    // Looks before every frame and once more after the last one: a condition that already holds
    // costs no frame, and with a limit of 8 there are at most 8 frames and 9 looks. The limit
    // turns a hang into a failed expectation.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      UpdateGameFlow();
      Frame();
    }
    return done();
  }
  // The flow in mode 3 at the step, its handlers not yet run.
  void AtStep(int32_t step) {
    // The reset clears pending requests, the sub-state and the flow's buffers of the case before.
    // Anything a test puts into the flow, such as the list or the request bytes, must therefore be
    // set after this call.
    ResetGameFlow();
    SetFlowMode(3, step);
    ASSERT_EQ(flow().current_step, step);
  }
  // CallList the handler until it finishes or `limit` calls have been made; whether it finished.
  static bool RunUntilDone(bool (*handler)(), int limit = 8) {
    // False also covers a step that moves on by requesting another mode instead of finishing, so
    // callers check the request next to this result.
    for (int i = 0; i < limit; ++i)
      if (handler()) return true;
    return false;
  }
  // The storage events as their event channels raise them, none pending before.
  static void RaiseStorageEvents(bool a, bool b) {
    // Events have to be enabled before they can be taken, otherwise the draining loop would see
    // none and leave old ones behind. Event B is looked at only once no A is left, and the loop
    // ends when both are empty.
    live::SetStorageEventsEnabled(1);
    while (live::TakeStorageEventA() || live::TakeStorageEventB()) {
    }
    if (a) live::RaiseStorageEventA(0, 0);
    if (b) live::RaiseStorageEventB(0, 0);
  }
  // The own slot and count of the flow's player list, and the match request's stats byte.
  void SetList(uint8_t count, uint8_t own) {
    // Own slot and count are independent: an own slot at or beyond the count describes a console
    // that is not in the list.
    flow().player_list[kMatchListCountOffset] = count;
    flow().player_list[kMatchListOwnSlotOffset] = own;
  }
  void SetTracked(bool tracked) { flow().match_request[kMatchRequestStatsTrackedByte] = tracked ? 1 : 0; }
  // The pending flag decides, since the stored number alone doesn't tell whether a change was
  // asked for. Mode 0 is a real request in these tests, so "none" has to be -1.
  int32_t RequestedMode() { return flow().mode_change_pending != 0 ? flow().requested_mode : -1; }
  int32_t RequestedStep() { return flow().step_change_pending != 0 ? flow().requested_step : -1; }
  // The calls made since the last look.
  CallList TakeCalls() { return std::exchange(online_.calls, {}); }

  // Its address is registered once in SetUp. The tests restore the defaults by assigning a fresh
  // value, which also clears the recorded calls and needs no new registration.
  ScriptedOnline online_;
};

// --- the hub and the online entry ----------------------------------------------------------------

TEST_F(OnlineStepsTest, EntryChecksAndTheirMessages) {
  // The end of the enter phase and the request are separate results: the failed session never
  // finishes but asks for mode 2, while a message row finishes and leaves its dialog up for the
  // next phase to wait on.
  struct Case {
    const char* what;
    int32_t status;
    bool privilege;
    int32_t hub_choice;
    bool found;
    bool finished;         // the step's enter phase ends
    int32_t mode;          // the requested mode, or -1
    const char* message;   // the flow dialog's text, null when it is not shown
    CallList calls;
  };
  // The recorded calls show the order of the checks. The shared list is reset first in every row;
  // then come the session status, the privilege, and the stats for hub choice 0, the ranked one.
  // The row without the privilege starts no stats read.
  const Case cases[] = {
      {"a negative session status", -1, true, 1, true, false, 2, nullptr, {"ResetSharedListA"}},
      {"no multiplayer privilege: the invite dropped, message 73", 1, false, 1, true, true, -1, "<73>",
       {"ResetSharedListA", "DropFrontInvite", "EndTimedNotice"}},
      {"unranked play needs no stats", 1, true, 1, true, true, -1, nullptr, {"ResetSharedListA"}},
      {"ranked play reads the stats", 1, true, 0, true, true, -1, nullptr,
       {"ResetSharedListA", "StartTimedNotice", "StartStatsRead"}},
      {"ranked play without stats: message 695", 1, true, 0, false, true, -1, "<695>",
       {"ResetSharedListA", "StartTimedNotice", "StartStatsRead", "EndTimedNotice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kOnlineEntryStep);
    online_ = {};
    online_.status = c.status;
    online_.privilege = c.privilege;
    online_.hub_choice = c.hub_choice;
    online_.stats_found = c.found;
    // An invite is queued in every row, so the rows without DropFrontInvite also show that a
    // waiting invite alone doesn't disturb the entry.
    online_.invite_user = 0;
    // Marks the record with a non-zero byte, so that its arrival in the local player block can be
    // told from a block that was merely cleared.
    online_.profile_stats[3] = 42;
    EXPECT_EQ(RunUntilDone(FlowStepEnterOnline), c.finished);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(TakeCalls(), c.calls);
    frontend::DialogTask& dialog = FlowDialog();
    EXPECT_EQ(dialog.drawSlotBase, 14);
    // An assertion, because the text below is meaningful only for a listed dialog, and the rows
    // without a message must not have put one up.
    ASSERT_EQ(base::IsTaskListed(dialog) != 0, c.message != nullptr);
    if (c.message != nullptr) {
      EXPECT_STREQ(dialog.message, c.message);
      EXPECT_EQ(dialog.inputSideMode, 0);
      // A dialog that is ended takes some frames to leave the task list. Without them the next row
      // would still find it listed.
      base::EndTask(dialog);
      Frames(12);
    }
    // A found record is the local stats.
    EXPECT_EQ(flow().local_player_block[3], c.hub_choice == 0 && c.found ? 42 : 0);
  }
}

// Without the privilege the front invite goes, also when it is another user's (the Live layer's
// own queue behind the default services).
TEST_F(OnlineStepsTest, TheDroppedInviteIsTheFrontOneWhoeverItIsFor) {
  // Leaves the scripted object out for this test: the drop has to act on the real queue, whose
  // invites are looked at directly below.
  test::core::UseOnlineServices(nullptr);
  // User 0 is the active one and user 2 is not; the drop must treat them alike.
  for (const int32_t user : {0, 2}) {
    SCOPED_TRACE(user);
    test::live::PlantAnnouncedInvite(user);
    ASSERT_TRUE(live::HasPendingInviteFor(-1));
    OnlineServices().DropFrontInvite();
    EXPECT_FALSE(live::HasPendingInviteFor(-1));
    EXPECT_TRUE(live::GetOnlineState().invites.empty());
  }
  test::core::UseOnlineServices(&online_);
}

TEST_F(OnlineStepsTest, EntryWaitsForTheBackdropTheSharedListAndTheRead) {
  AtStep(kOnlineEntryStep);
  online_.backdrop = false;
  // Both early waits, the backdrop and then the shared list, hold the step in sub-state 0, so it
  // starts over with the same checks on the next call.
  EXPECT_FALSE(FlowStepEnterOnline());
  online_.backdrop = true;
  online_.shared_list_reset = false;
  EXPECT_FALSE(FlowStepEnterOnline());
  EXPECT_EQ(flow().step_sub_state, 0u);
  online_.shared_list_reset = true;
  online_.hub_choice = 0;
  online_.stats_done = false;
  // More calls than there are sub-states to pass: the step moves up to the stats read and then
  // stays in sub-state 2 for as long as the poll answers no.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(FlowStepEnterOnline());
  EXPECT_EQ(flow().step_sub_state, 2u);
  online_.stats_done = true;
  EXPECT_TRUE(FlowStepEnterOnline());
}

// The entry step with its dialog up (message 695 for ranked play, 73 otherwise), run by the flow.
class EntryDialogTest : public OnlineStepsTest {
 protected:
  // Scripts exactly one failure per hub choice. Choice 0 has the privilege but no stats record;
  // choice 1 lacks the privilege and never gets to the stats. The invite flag stays at none, so a
  // test can let one arrive later.
  void EnterWithDialog(int32_t hub_choice) {
    AtStep(kOnlineEntryStep);
    online_ = {};
    online_.hub_choice = hub_choice;
    online_.privilege = hub_choice == 0;
    online_.stats_found = false;
    // Run through the flow rather than by direct calls, so that the phase really moves from enter
    // to run and the check handler is called in its proper place.
    ASSERT_TRUE(FlowFramesUntil([&] { return flow().step_phase == kFlowPhaseRun; }, 8));
    ASSERT_TRUE(base::IsTaskListed(FlowDialog()));
  }
};

TEST_F(EntryDialogTest, AnInviteEndsTheDialogThenUnrankedGoesOnAndRankedGoesToTheHub) {
  for (const int32_t hub_choice : {1, 0}) {
    SCOPED_TRACE(hub_choice);
    EnterWithDialog(hub_choice);
    // The dialog is given time to open and must still be there afterwards: without an answer or an
    // invite nothing closes it.
    Frames(8);
    EXPECT_TRUE(base::IsTaskListed(FlowDialog()));
    EXPECT_FALSE(FlowStepCheckOnlineEntry());
    online_.invite_user = 0;
    EXPECT_FALSE(FlowStepCheckOnlineEntry());  // ends the dialog
    // The check only starts the closing; the dialog leaves the list some frames later, and the
    // step can't decide before that.
    EXPECT_TRUE(FramesUntil([] { return base::IsTaskListed(FlowDialog()) == 0; }, 20));
    // No pad was pressed, so the answer stays at -1, which tells this ending from an answered
    // message.
    EXPECT_EQ(frontend::GetDialogAnswer(FlowDialog()), -1);
    // For hub choice 1 the step finishes and the invite can be followed. For choice 0 it returns
    // false and asks for mode 2 instead.
    EXPECT_EQ(FlowStepCheckOnlineEntry(), hub_choice == 1);
    EXPECT_EQ(RequestedMode(), hub_choice == 1 ? -1 : 2);
  }
}

TEST_F(EntryDialogTest, AnAnsweredMessageGoesToTheHubAfterTheTimedNotice) {
  EnterWithDialog(0);
  // The notice is held open so that the answer to the dialog and the end of the notice can be seen
  // as two separate conditions.
  online_.notice_done = false;
  Frames(8);
  Tap(0, pad::kA);
  EXPECT_TRUE(FramesUntil([] { return base::IsTaskListed(FlowDialog()) == 0; }, 30));
  EXPECT_EQ(frontend::GetDialogAnswer(FlowDialog()), 0);
  EXPECT_FALSE(FlowStepCheckOnlineEntry());
  EXPECT_EQ(RequestedMode(), -1);  // the notice still runs
  online_.notice_done = true;
  // The step again returns false: it is left by the mode request, not by finishing, since
  // finishing would lead on to the next online step.
  EXPECT_FALSE(FlowStepCheckOnlineEntry());
  EXPECT_EQ(RequestedMode(), 2);
  // The step leaves through the notices' end.
  TakeCalls();
  FlowFrames(1);
  // The first EndTimedNotice comes from leaving the step and the other three calls from leaving
  // the mode, so ending a notice twice has to be harmless. No stop is requested because no session
  // runs.
  EXPECT_EQ(TakeCalls(), (CallList{"EndTimedNotice", "ResetSharedListB", "EndOnlineBackdrop", "EndTimedNotice"}));
}

TEST_F(OnlineStepsTest, PlayMenuOpensOrAnInviteSkipsIt) {
  struct Case {
    const char* what;
    int32_t invite_user;
    int32_t hub_choice;
    CallList calls;
    int32_t mode, step;
  };
  // Joining needs both conditions, an invite for the active user and unranked play. If one fails,
  // the request is for mode 2 and the menu isn't opened in either case.
  const Case cases[] = {
      {"no invite: the menu with the local stats", -1, 1, {"StartOnlinePlayMenu"}, -1, -1},
      {"the active user's invite in unranked play joins it", 0, 1, {}, -1, kMatchmakingStep},
      {"another user's invite", 2, 1, {}, 2, -1},
      {"an invite in ranked play", 0, 0, {}, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kPlayMenuStep);
    online_ = {};
    online_.invite_user = c.invite_user;
    online_.hub_choice = c.hub_choice;
    online_.backdrop = false;
    // With the backdrop still down the step must wait, even where an invite would let it skip the
    // menu.
    EXPECT_FALSE(FlowStepOpenOnlinePlayMenu());
    online_.backdrop = true;
    test::journal::ClearJournal();
    // The opening finishes in every row. Where it goes next is carried by the requests checked
    // below, not by this result.
    EXPECT_TRUE(FlowStepOpenOnlinePlayMenu());
    EXPECT_EQ(test::journal::JournalOf({"ShowNotice"}), (CallList{"ShowNoticeKind0"}));
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(RequestedStep(), c.step);
  }
}

TEST_F(OnlineStepsTest, PlayMenuWaitAndItsFailures) {
  struct Case {
    const char* what;
    bool online;
    int32_t status;
    bool alive, decided;
    int32_t invite_user;
    bool finished;
    int32_t mode;
    const char* message;
  };
  // The invite row is offline and has a negative status as well, yet shows no message and asks for
  // nothing: a waiting invite is considered before the failures. In the last two rows the failure
  // wins over a menu that is still alive.
  const Case cases[] = {
      {"the menu still runs", true, 1, true, false, -1, false, -1, nullptr},
      {"decided", true, 1, false, true, -1, true, -1, nullptr},
      {"cancelled", true, 1, false, false, -1, false, 2, nullptr},
      {"an invite waits", false, -1, false, false, 1, false, -1, nullptr},
      {"offline: message 680", false, 1, true, false, -1, false, 2, "<680>"},
      {"a negative status: message 680", true, -1, true, false, -1, false, 2, "<680>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kPlayMenuStep);
    online_ = {};
    online_.online = c.online;
    online_.status = c.status;
    online_.menu_alive = c.alive;
    online_.menu_decided = c.decided;
    online_.invite_user = c.invite_user;
    frontend::InitDialogTask(FlowDialog());  // as the menu's opening leaves it
    EXPECT_EQ(FlowStepWaitOnlinePlayMenu(), c.finished);
    EXPECT_EQ(RequestedMode(), c.mode);
    ASSERT_EQ(base::IsTaskListed(FlowDialog()) != 0, c.message != nullptr);
    // The rows without a message are done here; what follows needs a dialog to answer.
    if (c.message == nullptr) continue;
    EXPECT_STREQ(FlowDialog().message, c.message);
    EXPECT_EQ(TakeCalls(), (CallList{"EndOnlinePlayMenu"}));
    // The menu's end waits for the message to be read.
    EXPECT_FALSE(FlowStepEndOnlinePlayMenu());
    Frames(8);
    Tap(0, pad::kA);
    EXPECT_TRUE(FramesUntil([] { return base::IsTaskListed(FlowDialog()) == 0; }, 30));
    EXPECT_TRUE(FlowStepEndOnlinePlayMenu());
    // The end phase ends the menu although the failure has ended it already, so this call must be
    // allowed to come twice.
    EXPECT_EQ(TakeCalls(), (CallList{"EndOnlinePlayMenu"}));
  }
}

TEST_F(OnlineStepsTest, StorageEventsInTheOnlineSteps) {
  // The step decides most of what an event means, so it is part of the case. The invite, the
  // status and the hub choice tell whether the invite could be joined.
  struct Case {
    int32_t step;
    bool a, b;
    int32_t invite_user;
    int32_t status, hub_choice;
    bool mode_pending;  // a mode change was requested before
    int32_t mode, step_request;
    CallList calls;
    bool dialog_ended;
  };
  const CallList none;
  // Where both events are raised, A decides the outcome. An invite counts as joinable when it is
  // for user 0, the status is not negative and the hub choice is 1; the play menu rows break these
  // one at a time and land in mode 2.
  const Case cases[] = {
      // Event A: the match players menu closes in step 12, step 13 consumes it, others go to the title.
      {kMatchStep, true, false, -1, 1, 1, false, -1, -1, {"EndMatchPlayersMenu"}, false},
      {kLobbyStep, true, true, 0, 1, 1, false, -1, -1, none, false},
      {kPlayMenuStep, true, true, 0, 1, 1, false, 0, kTitleStep, none, true},
      {kMatchmakingStep, true, false, -1, 1, 1, false, 0, kTitleStep, none, true},
      {kOnlineEntryStep, true, false, -1, 1, 1, false, 0, kTitleStep, none, true},
      // Event B is consumed without effect in steps 11 to 13.
      {kMatchmakingStep, false, true, 0, 1, 1, false, -1, -1, none, false},
      {kMatchStep, false, true, 0, -1, 0, false, -1, -1, none, false},
      {kLobbyStep, false, true, 2, 1, 1, false, -1, -1, none, false},
      // In the play menu the active user's invite is joined in unranked play.
      {kPlayMenuStep, false, true, 0, 1, 1, false, -1, kMatchmakingStep, none, true},
      {kPlayMenuStep, false, true, 0, 1, 1, true, 2, -1, none, true},
      {kPlayMenuStep, false, true, 2, 1, 1, false, 2, -1, none, true},
      {kPlayMenuStep, false, true, 0, -1, 1, false, 2, -1, none, true},
      {kPlayMenuStep, false, true, 0, 1, 0, false, 2, -1, none, true},
      // Elsewhere a joinable invite only ends the dialog.
      {kOnlineEntryStep, false, true, 0, 1, 1, false, -1, -1, none, true},
      {kOnlineEntryStep, false, true, 2, 1, 1, false, 2, -1, none, true},
      {kPlayMenuStep, false, false, 0, 1, 1, false, -1, -1, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " A " << c.a << " B " << c.b << " invite "
                                    << c.invite_user << " status " << c.status << " hub " << c.hub_choice);
    AtStep(c.step);
    online_ = {};
    online_.invite_user = c.invite_user;
    online_.status = c.status;
    online_.hub_choice = c.hub_choice;
    // With a mode change already pending, a joinable invite no longer leads to a step request: the
    // row expects mode 2 and no step.
    if (c.mode_pending) RequestFlowMode(3);
    // The dialog is started here by hand, whatever the step, so that its ending can be observed
    // apart from the reasons that usually show it.
    frontend::InitDialogTask(FlowDialog());
    base::StartTask(FlowDialog(), "flow dialog");
    RaiseStorageEvents(c.a, c.b);
    // The watch returns false in every row, even when it has just asked for another place, so it
    // never finishes the phase it runs in.
    EXPECT_FALSE(FlowStepWatchStorageOnline());
    // Both events must be gone, also the one that had no effect; a leftover would act in a later
    // step.
    EXPECT_FALSE(live::TakeStorageEventA());
    EXPECT_FALSE(live::TakeStorageEventB());
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(RequestedStep(), c.step_request);
    // Enough frames for an ended dialog to leave the list, so that one still listed afterwards was
    // really left alone.
    Frames(12);
    EXPECT_EQ(base::IsTaskListed(FlowDialog()) == 0, c.dialog_ended);
    base::EndTask(FlowDialog());
    Frames(12);
  }
}

// --- the online match ---------------------------------------------------------------------------------

TEST_F(OnlineStepsTest, OnlineModeBracket) {
  SetFlowMode(3, kNoFlowStep);
  // Both buffers get a non-zero pattern, so the cleared bytes checked below must come from
  // entering the mode and not from the earlier reset. The storage events are enabled for the same
  // reason.
  flow().local_player_block.fill(0x5A);
  flow().player_list.fill(0x77);
  live::SetStorageEventsEnabled(1);
  EXPECT_TRUE(EnterOnlineMode());
  EXPECT_EQ(TakeCalls(), (CallList{"ResetOnlinePlayMenu", "StartOnlineBackdrop"}));
  // Points -1, the other words and the rest of the block 0; the list empty.
  EXPECT_EQ(Hex(flow().local_player_block.data(), 8), "ffffffff00000000");
  // The first word is skipped because it holds -1, the one value that isn't zero after entry.
  EXPECT_TRUE(std::all_of(flow().local_player_block.begin() + 4, flow().local_player_block.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(flow().player_list.begin(), flow().player_list.end(), [](uint8_t b) { return b == 0; }));
  // The storage events wait while online play runs.
  live::RaiseStorageEventA(0, 0);
  // The event was raised but can't be taken, which shows that entering the mode has switched the
  // events off.
  EXPECT_FALSE(live::TakeStorageEventA());
  // The player-list event reaches the flow.
  std::vector<uint8_t> list(kMatchPlayerListSize, 0);
  list[kMatchListCountOffset] = 1;
  list[kMatchListOwnSlotOffset] = 0;
  list[kMatchListRecordsOffset + kMatchRecordNameOffset] = 'Q';
  // Event 6 carries the whole list. The letter in the first record's name is a marker that tells
  // this list from the cleared one.
  RaiseSessionEvent(6, list);
  EXPECT_EQ(flow().player_list[kMatchListRecordsOffset + kMatchRecordNameOffset], 'Q');
  // The leave waits for the session, asking it to end each frame.
  online_.running = true;
  EXPECT_FALSE(LeaveOnlineMode());
  EXPECT_FALSE(LeaveOnlineMode());
  // One stop request per call, so a session that misses the first request is asked again on the
  // next frame.
  EXPECT_EQ(TakeCalls(), (CallList{"RequestNetGameStop", "RequestNetGameStop"}));
  {
    // A session that does not end is asked on, and the wait is logged once when it lasts.
    rex::log::ScopedCapture capture;
    // Two waiting calls were made above, so counting starts at 2. The loop adds
    // kSessionEndWaitLogFrames - 3 more, which brings the total to one below the limit, the last
    // point where no warning may have appeared.
    for (uint32_t i = 2; i < kSessionEndWaitLogFrames - 1; ++i) EXPECT_FALSE(LeaveOnlineMode());
    EXPECT_EQ(capture.sink().Count("flow", rex::log::Level::kWarning), 0u);
    // Goes past the limit and well beyond it: the warning has to come in this stretch and must not
    // repeat with every further frame.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(LeaveOnlineMode());
    EXPECT_EQ(capture.sink().Count("flow", rex::log::Level::kWarning), 1u);
    // The first two requests were taken out earlier, so this counts the loop before the warning
    // plus these 100 calls: the stop is still requested after the log line.
    EXPECT_EQ(TakeCalls().size(), kSessionEndWaitLogFrames - 3 + 100);
  }
  online_.running = false;
  // Puts an online play mode in place, so that leaving has something to end.
  board::BeginPlayMode(board::kPlayModeOnline, board::PlayModeRecord{});
  EXPECT_TRUE(LeaveOnlineMode());
  EXPECT_EQ(TakeCalls(), (CallList{"ResetSharedListB", "EndOnlineBackdrop", "EndTimedNotice"}));
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  // No longer subscribed.
  list[kMatchListRecordsOffset + kMatchRecordNameOffset] = 'R';
  RaiseSessionEvent(6, list);
  // The second list carries an R and doesn't arrive. The old Q also shows that leaving keeps the
  // list's contents; it is entering that clears them.
  EXPECT_EQ(flow().player_list[kMatchListRecordsOffset + kMatchRecordNameOffset], 'Q');
}

TEST_F(OnlineStepsTest, MatchmakingOutcomes) {
  // The inputs are listed roughly in the order of their weight: a running session is asked about
  // matching, and the invite and the lobby's answer count once it has stopped.
  struct Case {
    const char* what;
    bool running, matched, online;
    int32_t status;
    int32_t invite_user, hub_choice;
    uint8_t invite_byte;
    uint32_t lobby_choice;
    bool finished;
    int32_t mode, step;
    CallList calls;
  };
  // Lobby choice 3 has two outcomes: it starts matchmaking again after an ordinary search, but
  // with the invite byte set it goes back to a reset play menu. Only the matched row finishes the
  // step; the others wait or ask for another place.
  const Case cases[] = {
      {"still matching", true, false, true, 1, -1, 1, 0, 0, false, -1, -1, {}},
      {"matched", true, true, true, 1, -1, 1, 0, 0, true, -1, -1, {"EndOnlineBackdrop"}},
      {"offline", false, false, false, 1, -1, 1, 0, 0, false, 2, -1, {}},
      {"a negative status", false, false, true, -1, -1, 1, 0, 0, false, 2, -1, {}},
      {"the active user's invite", false, false, true, 1, 0, 1, 0, 0, false, -1, kMatchmakingStep, {}},
      {"another user's invite", false, false, true, 1, 3, 1, 0, 0, false, 2, -1, {}},
      {"an invite in ranked play", false, false, true, 1, 0, 0, 0, 0, false, 2, -1, {}},
      {"an invite search ended", false, false, true, 1, -1, 1, 1, 3, false, -1, kPlayMenuStep, {"ResetOnlinePlayMenu"}},
      {"the lobby asked for a new match", false, false, true, 1, -1, 1, 0, 3, false, -1, kMatchmakingStep, {}},
      {"the lobby was left", false, false, true, 1, -1, 1, 0, 1, false, -1, kPlayMenuStep, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kMatchmakingStep);
    online_ = {};
    online_.running = c.running;
    online_.matched = c.matched;
    online_.online = c.online;
    online_.status = c.status;
    online_.invite_user = c.invite_user;
    online_.hub_choice = c.hub_choice;
    online_.lobby_choice = c.lobby_choice;
    // Written after AtStep, whose reset would clear it again.
    flow().match_request[kMatchRequestInviteByte] = c.invite_byte;
    EXPECT_EQ(FlowStepWaitMatchmaking(), c.finished);
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(RequestedStep(), c.step);
  }
}

// The match's start through its four sub-states, for one console.
struct StartCase {
  // The expected session call is kept as text, as the slot handed to the board can differ from the
  // console's own slot in the list.
  const char* what;
  uint8_t count, own;
  bool tracked;
  std::string board_session;
  bool watcher;
  bool stats;  // bumped and written
};

class MatchStartTest : public OnlineStepsTest {
 protected:
  // Walks the start handler through its waits one at a time, letting each condition come true only
  // after the step has been seen waiting for it. The calls and the journal are left for the test
  // to check. Callers reset online_ first, since the configuration is written here.
  void RunStart(const StartCase& c) {
    AtStep(kMatchStep);
    SetList(c.count, c.own);
    SetTracked(c.tracked);
    // Two different counts, so that a start which raises the wrong one is noticed: 7 must become 8
    // and 3 must become 4.
    rex::StoreBe32(flow().local_player_block.data() + kStatsMatchesOffset, 7);
    rex::StoreBe32(flow().local_player_block.data() + kStatsMatchStartsOffset, 3);
    // Set as if the last match had been left; the start has to clear it, or the lobby would later
    // drop the session.
    flow().left_match = 1;
    // The agreed configuration: seed, then the bytes the play-mode record takes.
    rex::StoreBe32(online_.config.data(), 0x13579BDFu);
    // Each byte carries its own index, so the play-mode record shows where its bytes came from:
    // index 12 gives 0xAC and index 9 gives 0xA9.
    for (uint32_t i = 4; i < 16; ++i) online_.config[i] = static_cast<uint8_t>(0xA0 + i);
    // The board in its attract state first, then ready.
    board::GetWorkRamBase().SetU8(0x2B, 0);
    // With these bytes at 0 the board doesn't count as ready, so the start has to let it run
    // before it can suspend it.
    board::GetWorkRamBase().SetU8(0x2A, 0);
    online_.board_alive = false;
    online_.suspended = false;
    test::journal::ClearJournal();
    EXPECT_FALSE(FlowStepStartMatch());
    EXPECT_EQ(flow().step_sub_state, 1u);
    EXPECT_FALSE(FlowStepStartMatch());  // the board not ready: it runs
    // The value 3 is what the step takes as ready; the next call suspends the board and moves on
    // to sub-state 2.
    board::GetWorkRamBase().SetU8(0x2B, 3);
    EXPECT_FALSE(FlowStepStartMatch());  // suspended; waits for the board session
    EXPECT_EQ(flow().step_sub_state, 2u);
    online_.board_alive = true;
    EXPECT_FALSE(FlowStepStartMatch());
    EXPECT_EQ(flow().step_sub_state, 3u);
    EXPECT_FALSE(FlowStepStartMatch());  // the emulation not yet suspended
    online_.suspended = true;
    // Sub-state 3 holds two waits, the suspended emulation and then the peers. They are released
    // separately, so dropping either one would show as an early finish.
    online_.peers_ready = false;
    EXPECT_FALSE(FlowStepStartMatch());
    online_.peers_ready = true;
    EXPECT_TRUE(FlowStepStartMatch());
  }
};

TEST_F(MatchStartTest, WatchersStatsAndTheBoardSessionSlotByOwnSlot) {
  // The player count is 2 whatever the list says. A console outside the list gets at least slot 2,
  // so own slot 1 in a list of one becomes 2 while own slot 5 stays 5. Stats need a ranked match
  // and a place in the list, which a watcher in slot 2 of three has.
  const StartCase cases[] = {
      {"player 0, ranked", 3, 0, true, "StartBoardSession 0 2", false, true},
      {"player 1, unranked", 3, 1, false, "StartBoardSession 1 2", false, false},
      {"a watcher in slot 2, ranked", 3, 2, true, "StartBoardSession 2 2", true, true},
      {"a watcher in slot 3, unranked", 4, 3, false, "StartBoardSession 3 2", true, false},
      // A console outside the list watches: no stats, and it does not play a side.
      {"slot 1 outside a list of one, ranked", 1, 1, true, "StartBoardSession 2 2", true, false},
      {"slot 5 outside a list of three, ranked", 3, 5, true, "StartBoardSession 5 2", true, false},
      {"an empty list, ranked", 0, 0, true, "StartBoardSession 2 2", true, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    online_ = {};
    RunStart(c);
    CallList expected = {c.board_session};
    // 24 bytes as 48 digits: the second word is the raised match count 8, the fourth the raised
    // start count 4. The first word is 0 here because the flow was reset without entering the
    // online mode, which would set it to -1.
    if (c.stats) expected.push_back("StartStatsWrite 00000000000000080000000000000004" + std::string(16, '0'));
    expected.insert(expected.end(), {"SendLocalInfo", "StartMatchPlayerList"});
    if (c.watcher) expected.push_back("StartMatchLeaveWatch 0");
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_EQ(rex::LoadBe32(flow().local_player_block.data() + kStatsMatchesOffset), c.stats ? 8u : 7u);
    EXPECT_EQ(rex::LoadBe32(flow().local_player_block.data() + kStatsMatchStartsOffset), c.stats ? 4u : 3u);
    EXPECT_EQ(flow().left_match, 0);
    // Notice 1, the board restarted outside the game, resumed until ready, suspended, then run.
    EXPECT_EQ(test::journal::JournalOf({"ShowNotice", "RestartMachine", "Suspend"}),
              (CallList{"ShowNoticeKind1", "RestartMachine", "SuspendOrResumeEmulationTask 0",
                     "SuspendOrResumeEmulationTask 0", "SuspendOrResumeEmulationTask 1",
                     "SuspendOrResumeEmulationTask 0"}));
    // This test never runs the end of a match, so the subscription made by the start is removed by
    // hand; otherwise they would pile up from row to row.
    memory::UnsubscribeEvent(15, OnMatchResultEvent, 0);
  }
}

TEST_F(MatchStartTest, PlayModeRecordResultEventAndTheSharedStreams) {
  // The streams move on before the start, differently on the two consoles.
  memory::CreateRandomStream(99, 1);
  // Moves stream 1 off its beginning, so equal draws later can't come from a stream that was
  // simply never used.
  memory::DrawRandomStream(1);
  online_ = {};
  RunStart({"console A", 2, 0, true, "", false, true});
  // The session text of the case is left empty because RunStart doesn't look at it; this test
  // checks the record and the streams instead.
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeOnline);
  // Bytes 1, 3, 4 and 7 from the configuration's bytes 12, 10, 9 and 11.
  EXPECT_EQ(Hex(board::GetPlayModeRecord()->options.data(), 8), "00ac00aaa90104ab");
  std::vector<uint32_t> a;
  // Draws from the two streams in turn, four values each, to compare both and their independence
  // from one another.
  for (int i = 0; i < 4; ++i) {
    a.push_back(memory::DrawRandomStream(1));
    a.push_back(memory::DrawRandomStream(3));
  }
  // The result event is subscribed for the match: player 1 wins.
  SetList(2, 0);
  online_.calls.clear();
  test::journal::ClearJournal();
  RaiseMatchResult(1);
  // Two entries for a list of two, which proves that the start has subscribed the result event.
  EXPECT_EQ(test::journal::JournalOf({"StorePeerMatchResult"}).size(), 2u);
  // The other console's streams were elsewhere; the same seed gives the same draws.
  memory::CreateRandomStream(12345, 3);
  memory::DrawRandomStream(3);
  memory::DrawRandomStream(3);
  online_ = {};
  // A different own slot with the same configuration: the seed must fix the draws, not the
  // console's place in the list.
  RunStart({"console B", 2, 1, true, "", false, true});
  std::vector<uint32_t> b;
  for (int i = 0; i < 4; ++i) {
    b.push_back(memory::DrawRandomStream(1));
    b.push_back(memory::DrawRandomStream(3));
  }
  EXPECT_EQ(a, b);
  // A match's end unsubscribes it; two starts subscribed it twice (one console each), so two ends.
  EXPECT_TRUE(FlowStepEndMatch());
  EXPECT_TRUE(FlowStepEndMatch());
  test::journal::ClearJournal();
  RaiseMatchResult(0);
  // After the second end nothing listens any more, so the result leaves no entry.
  EXPECT_EQ(test::journal::JournalOf({"StorePeerMatchResult"}).size(), 0u);
}

TEST_F(OnlineStepsTest, RunningMatchRequestsTheLobby) {
  struct Case {
    const char* what;
    bool menu_alive, finishing, decided;
    bool board_end;
    bool running, reset_pending, broken_off, leave;
    int32_t step;
    CallList calls;
    uint8_t left;
  };
  // The row with the players menu running has an ended session, a break-off and a confirmed leave
  // at once and still asks for nothing: a live menu holds back the other reasons. A pending board
  // reset likewise holds back the ended session.
  const Case cases[] = {
      {"playing", false, false, true, false, true, false, false, false, -1, {}, 0},
      {"the players menu runs", true, false, true, false, false, false, true, true, -1, {}, 0},
      {"the players menu goes on", true, true, true, false, true, false, false, false, kLobbyStep, {}, 0},
      {"the player left from the players menu", true, true, false, false, true, false, false, false, kLobbyStep, {}, 1},
      {"the board shows the end", false, false, true, true, true, false, false, false, -1, {"StartMatchPlayersMenu"}, 0},
      {"the session ended", false, false, true, false, false, false, false, false, kLobbyStep, {}, 0},
      {"the session ended, a reset pending", false, false, true, false, false, true, false, false, -1, {}, 0},
      {"broken off", false, false, true, false, true, false, true, false, kLobbyStep, {}, 0},
      {"the watcher left", false, false, true, false, true, false, false, true, kLobbyStep,
       {"SyncBoardSession", "RequestNetGameStop"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kMatchStep);
    online_ = {};
    online_.players_alive = c.menu_alive;
    online_.players_finishing = c.finishing;
    online_.players_decided = c.decided;
    online_.running = c.running;
    online_.reset_pending = c.reset_pending;
    online_.broken_off = c.broken_off;
    online_.leave_confirmed = c.leave;
    // The rows share one work RAM, so it is emptied first. For the end row this also leaves the
    // timer at 0, which is the last condition of the end.
    board::ClearWorkRam();
    if (c.board_end) {
      board::GetWorkRamBase().SetU8(0x2B, 9);
      board::GetWorkRamBase().SetU8(0x31, 15);
      board::GetWorkRamBase().SetU8(0x68, 0x02);
    } else {
      // Everything of the end but its timer.
      board::GetWorkRamBase().SetU8(0x2B, 9);
      board::GetWorkRamBase().SetU8(0x31, 15);
      board::GetWorkRamBase().SetU8(0x68, 0x02);
      // Stored little-endian, 0x100 has a zero low byte and a one in the next, so a check that
      // read just the first byte would wrongly see the end.
      board::GetWorkRamBase().SetLe32(0x24, 0x100);
    }
    // The running phase returns false in every row; a match is left by the step request to the
    // lobby.
    EXPECT_FALSE(FlowStepRunOnlineMatch());
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedStep(), c.step);
    // Set when the player declines in the players menu or confirms the watcher's leave, and not
    // when the session merely ends. The lobby uses the difference to decide about keeping the
    // session.
    EXPECT_EQ(flow().left_match, c.left);
  }
  // The result wait, then the end of the match.
  online_ = {};
  online_.result_ready = false;
  EXPECT_FALSE(FlowStepWaitMatchResult());
  online_.result_ready = true;
  EXPECT_TRUE(FlowStepWaitMatchResult());
  board::BeginPlayMode(board::kPlayModeOnline, board::PlayModeRecord{});
  test::journal::ClearJournal();
  // The end does its work in one call. The screens and the leave watch are ended whether or not
  // they were started, as nothing was started since the reset above.
  EXPECT_TRUE(FlowStepEndMatch());
  EXPECT_EQ(TakeCalls(), (CallList{"StartOnlineBackdrop", "StopBoardSession", "EndMatchPlayerList", "KillLeaveWatch",
                                "EndMatchPlayersMenu"}));
  // The emulation is suspended before the board is restarted, so the restart doesn't happen under
  // a running machine.
  EXPECT_EQ(test::journal::JournalOf({"Suspend", "RestartMachine", "ShowNotice"}),
            (CallList{"SuspendOrResumeEmulationTask 1", "RestartMachine", "ShowNoticeKind1"}));
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
}

TEST_F(OnlineStepsTest, LobbyKeepsTheSessionOnlyForUnrankedPlayThatWasNotLeft) {
  struct Case {
    const char* what;
    bool tracked;
    uint8_t left;
    bool running, online;
    uint8_t keep;
    int32_t mode, step;
    CallList calls;
  };
  // Five conditions have to meet for keeping the session: unranked, not left, running, online, and
  // a usable backdrop. The stop is requested only where a session runs, which is why the row with
  // the session gone records no call.
  const Case cases[] = {
      {"unranked, stayed", false, 0, true, true, 1, -1, kMatchmakingStep, {}},
      {"unranked, left", false, 1, true, true, 0, -1, kPlayMenuStep, {"RequestNetGameStop"}},
      {"ranked, stayed", true, 0, true, true, 0, -1, kPlayMenuStep, {"RequestNetGameStop"}},
      {"ranked, left", true, 1, true, true, 0, -1, kPlayMenuStep, {"RequestNetGameStop"}},
      {"unranked, the session gone", false, 0, false, true, 0, -1, kPlayMenuStep, {}},
      {"offline", false, 0, true, false, 0, 2, -1, {"RequestNetGameStop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kLobbyStep);
    online_ = {};
    SetTracked(c.tracked);
    flow().left_match = c.left;
    // Starts as kept, so the 0 after the first call shows that the lobby clears the old decision
    // even while it waits for the backdrop.
    flow().keep_session = 1;
    online_.running = c.running;
    online_.online = c.online;
    online_.backdrop = false;
    EXPECT_FALSE(FlowStepOnlineLobby());
    EXPECT_EQ(flow().keep_session, 0);
    online_.backdrop = true;
    test::journal::ClearJournal();
    EXPECT_TRUE(FlowStepOnlineLobby());
    EXPECT_EQ(flow().keep_session, c.keep);
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(RequestedStep(), c.step);
    // The notice depends on the connection alone: kind 0 while online, kind 2 when offline,
    // whichever step is asked for.
    EXPECT_EQ(test::journal::JournalOf({"ShowNotice"}), (CallList{c.online ? "ShowNoticeKind0" : "ShowNoticeKind2"}));
  }
}

TEST_F(OnlineStepsTest, LobbySessionSettles) {
  struct Case {
    const char* what;
    bool signed_in;
    uint8_t keep;
    bool listed, lost, running;
    bool finished;
    int32_t mode, step;
    CallList calls;
  };
  // The sign-out is checked before the kept session, as the first row has both. A listed session
  // is asked to stop until it disappears; once unlisted but still running it is waited for without
  // another request. A lost connection ends that wait and asks for mode 2.
  const Case cases[] = {
      {"signed out", false, 1, true, false, true, true, 0, kTitleStep, {}},
      {"kept", true, 1, true, false, true, true, -1, -1, {"SendControl"}},
      {"the old session still listed", true, 0, true, false, true, false, -1, -1, {"RequestNetGameStop"}},
      {"the old session failed", true, 0, true, true, true, true, 2, -1, {}},
      {"unlisted but running", true, 0, false, false, true, false, -1, -1, {}},
      {"gone", true, 0, false, false, false, true, -1, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtStep(kLobbyStep);
    online_ = {};
    // The signed-out row clears the mask for good, so the other rows must sign the user in again.
    if (c.signed_in) SetActiveUser(0, true);
    else live::GetSigninGlobals().state.signed_in_mask = 0;
    flow().keep_session = c.keep;
    online_.listed = c.listed;
    online_.lost = c.lost;
    online_.running = c.running;
    EXPECT_EQ(FlowStepLobbySession(), c.finished);
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_EQ(RequestedMode(), c.mode);
    EXPECT_EQ(RequestedStep(), c.step);
  }
}

// --- a whole online match through the production tables ---------------------------------------------

TEST_F(OnlineStepsTest, AFullMatchFromTheHubToTheLobbyAndOut) {
  // The hub has asked for online play in unranked mode (hub choice 1).
  SetFlowMode(3, kNoFlowStep);
  online_.hub_choice = 1;
  // The request the play menu makes: unranked, 2 slots, some settings.
  for (uint32_t i = 0; i < kMatchRequestSize; ++i) online_.built_request[i] = static_cast<uint8_t>(i * 3 + 1);
  online_.built_request[kMatchRequestStatsTrackedByte] = 0;
  online_.built_request[kMatchRequestInviteByte] = 0;
  auto frames_until = [&](auto done) { return FlowFramesUntil(done, 60); };
  ASSERT_TRUE(frames_until([&] { return flow().current_mode == 3 && flow().current_step == kPlayMenuStep; }));
  // The entry step was passed on the way, although the test never named it: entering mode 3
  // without a step begins there.
  EXPECT_EQ(flow().previous_step, kOnlineEntryStep);
  FlowFrames(2);
  EXPECT_TRUE(online_.menu_alive);
  EXPECT_FALSE(base::IsTaskListed(FlowDialog()));
  // The player confirms the menu: the request goes to the session.
  online_.menu_alive = false;
  online_.menu_decided = true;
  // The request is filled by StartNetGame alone, so this waits for the moment the session is asked
  // to start.
  ASSERT_TRUE(frames_until([&] { return !online_.sent_request.empty(); }));
  EXPECT_EQ(flow().current_step, kMatchmakingStep);
  EXPECT_EQ(online_.sent_request, std::vector<uint8_t>(online_.built_request.begin(), online_.built_request.end()));
  std::vector<uint8_t> block(kLocalPlayerBlockSize, 0);
  // The block is as the mode's entry left it, -1 and then zeros, because unranked play has read no
  // stats record into it.
  rex::StoreBe32(block.data(), 0xFFFFFFFFu);
  EXPECT_EQ(online_.sent_block, block);
  // StartNetGame in the scripted services doesn't set this. Without it the next frames would take
  // the session as ended.
  online_.running = true;
  FlowFrames(3);
  EXPECT_EQ(flow().current_step, kMatchmakingStep);
  // Matched: the players' list arrives, and the match starts on the board.
  std::vector<uint8_t> list(kMatchPlayerListSize, 0);
  // Two players with this console in slot 1: it plays a side, which decides the session call and
  // the missing leave watch checked below.
  list[kMatchListCountOffset] = 2;
  list[kMatchListOwnSlotOffset] = 1;
  for (uint32_t slot = 0; slot < 2; ++slot)
    list[kMatchListRecordsOffset + slot * kMatchPlayerRecordSize + kMatchRecordNameOffset] = static_cast<uint8_t>('A' + slot);
  RaiseSessionEvent(6, list);
  online_.matched = true;
  rex::StoreBe32(online_.config.data(), 77);
  // Bytes 9 to 12 hold their own index, so the record below can be read back: 0c at byte 1 came
  // from byte 12, 0a at byte 3 from byte 10.
  online_.config[9] = 9;
  online_.config[10] = 10;
  online_.config[11] = 11;
  online_.config[12] = 12;
  // The board is ready from the start, and the scripted waits are satisfied by default, so the
  // match start passes without further help.
  board::GetWorkRamBase().SetU8(0x2B, 3);
  ASSERT_TRUE(frames_until([&] { return flow().current_step == kMatchStep && flow().step_phase == kFlowPhaseRun; }));
  EXPECT_EQ(Hex(board::GetPlayModeRecord()->options.data(), 8), "000c000a0901040b");
  const CallList started = TakeCalls();
  // Searched for rather than compared as a whole list, since several steps have added their calls
  // by now.
  EXPECT_NE(std::find(started.begin(), started.end(), "StartBoardSession 1 2"), started.end());
  EXPECT_EQ(std::find(started.begin(), started.end(), "StartMatchLeaveWatch 0"), started.end());
  // The board reports the winner; the match ends on the board and the players menu runs.
  test::journal::ClearJournal();
  RaiseMatchResult(0);
  EXPECT_EQ(test::journal::JournalOf({"StorePeerMatchResult"}).size(), 2u);
  // The result is written into the flow's own list: player 0 is the winner, so the first record
  // holds the winner bit and nothing else.
  EXPECT_EQ(rex::LoadBe32(flow().player_list.data() + kMatchListRecordsOffset + kMatchRecordResultOffset),
            kMatchResultWinnerBit);
  // The same three bytes that mark the board's end in the table test; one frame is enough for the
  // players menu to open.
  board::GetWorkRamBase().SetU8(0x2B, 9);
  board::GetWorkRamBase().SetU8(0x31, 15);
  board::GetWorkRamBase().SetU8(0x68, 0x02);
  FlowFrames(1);
  EXPECT_TRUE(online_.players_alive);
  // The menu is finishing and its decision stays at the default true, so the player goes on and
  // the match doesn't count as left.
  online_.players_finishing = true;
  // Cleared before the flow gets back to matchmaking; otherwise that step would finish at once and
  // start another match.
  online_.matched = false;
  // The result settles, the match ends, and the lobby keeps the session for another match.
  ASSERT_TRUE(frames_until([&] { return flow().current_step == kMatchmakingStep; }));
  // Matchmaking was the step before the match too, so the previous step proves that it was reached
  // again by way of the lobby.
  EXPECT_EQ(flow().previous_step, kLobbyStep);
  EXPECT_EQ(flow().keep_session, 1);
  const CallList lobby = TakeCalls();
  EXPECT_NE(std::find(lobby.begin(), lobby.end(), "SendControl"), lobby.end());
  EXPECT_EQ(std::find(lobby.begin(), lobby.end(), "RequestNetGameStop"), lobby.end());
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  // The user goes offline: back to the hub once the session has gone.
  online_.online = false;
  // The mode can't be left while a session runs, so it must have ended before the flow can arrive
  // in mode 2.
  online_.running = false;
  online_.matched = false;
  ASSERT_TRUE(frames_until([&] { return flow().current_mode == 2; }));
  EXPECT_EQ(flow().previous_mode, 3);
}

}  // namespace
}  // namespace title::core
