// The online flow's small tasks through the game flow's wrappers: the backdrop, the timed notice,
// the overlay naming the match's players and the leave watcher.
#include <gtest/gtest.h>

#include <string>

#include "title/frontend/hub/online_flow_constants.h"
#include "testing/frontend/online_flow_fixture.h"
#include "title/live/storage/storage.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

using OnlineFlowTasksTest = OnlineFlowTest;

std::string Message(const DialogTask& dialog) { return dialog.message != nullptr ? dialog.message : "(none)"; }

// Storage events stop at the start call and come back with the backdrop's first tick; the
// backdrop opens its window and the background window under the online screens, is active while
// it updates and queues nothing of its own.
TEST_F(OnlineFlowTasksTest, BackdropRunsUntilEnded) {
  OnlineLobbyBackdrop& backdrop = *OnlineLobbyBackdropObject();
  core::StartOnlineBackdrop();
  EXPECT_EQ(live::GetStorageState().events_enabled, 0);
  EXPECT_EQ(core::IsFlowTaskActive(), 0);
  ASSERT_TRUE(FramesUntil([] { return core::IsFlowTaskActive() != 0; }, 3));
  EXPECT_EQ(live::GetStorageState().events_enabled, 1);
  EXPECT_EQ(backdrop.window3.kind, kBackdropWindowKind);
  EXPECT_EQ(backdrop.window3.drawSlot, kBackdropWindowPriority);
  EXPECT_EQ(backdrop.window1.kind, kOnlineBackgroundWindowKind);
  EXPECT_EQ(backdrop.window1.drawSlot, kOnlineBackgroundWindowPriority);
  EXPECT_EQ(backdrop.window2.state, kWindowHidden);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(backdrop.window3) && IsWindowOpen(backdrop.window1); }, 10));
  Frames(30);  // it never ends itself
  EXPECT_EQ(core::IsFlowTaskActive(), 1);
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  EXPECT_TRUE(journal().quads.empty()) << journal().Table();
  core::EndOnlineBackdrop();
  EXPECT_EQ(core::IsFlowTaskActive(), 0);
  ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(backdrop); }, 10));
  EXPECT_EQ(backdrop.window3.state, kWindowHidden);
  EXPECT_EQ(backdrop.window1.state, kWindowHidden);
}

// Done when never started; from its start on not done until exactly 180 updates have run; a
// second start while it runs is refused and changes nothing.
TEST_F(OnlineFlowTasksTest, TimedNoticeCountsItsUpdates) {
  EXPECT_TRUE(core::IsTimedNoticeDone());
  TimedNoticeTask& notice = *TimedNoticeObject();
  core::StartTimedNotice();
  Frame();  // its start, and an update when the manager runs one in the same pass
  ASSERT_TRUE(base::IsTaskAlive(notice));
  EXPECT_EQ(notice.noticeWindow.kind, kNoticeWindowKind);
  EXPECT_EQ(notice.noticeWindow.drawSlot, kNoticeWindowPriority);
  uint32_t updates = kTimedNoticeFrames - static_cast<uint32_t>(notice.remaining);
  ASSERT_LE(updates, 1u);
  while (!core::IsTimedNoticeDone()) {
    Frame();
    ++updates;
    if (updates == 90) core::StartTimedNotice();  // refused while it runs: no restart
    ASSERT_LE(updates, kTimedNoticeFrames);
  }
  EXPECT_EQ(updates, kTimedNoticeFrames);
  Frames(3);
  EXPECT_EQ(notice.remaining, 0);
  EXPECT_TRUE(base::IsTaskAlive(notice));
  core::EndTimedNotice();
  ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(notice); }, 10));
  EXPECT_TRUE(core::IsTimedNoticeDone());
}

// The overlay keeps the list by pointer; its start is refused while it runs; its end releases
// the layout and clears the handle, so a second end releases nothing.
TEST_F(OnlineFlowTasksTest, OverlayStartsOnceAndClearsItsHandle) {
  MatchNameOverlay& overlay = *MatchNameOverlayObject();
  const auto list = PlayerList(2, 0);
  EXPECT_EQ(core::StartMatchPlayerList(&list), &overlay);
  EXPECT_EQ(overlay.players, &list);
  Frame();
  EXPECT_NE(overlay.layout, 0u);
  EXPECT_EQ(core::IsMatchPlayerListAlive(), 1);
  EXPECT_EQ(core::IsMatchFlowTaskAlive(), 1);
  EXPECT_EQ(core::StartMatchPlayerList(&list), nullptr);
  core::EndMatchPlayerList();
  ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(overlay); }, 5));
  EXPECT_EQ(overlay.layout, 0u);
  EXPECT_EQ(overlay.OnEnd(), 1);
  EXPECT_EQ(core::IsMatchPlayerListAlive(), 0);
}

// Names are peer data: read up to their terminator or the 16 bytes of their field, never into
// the next field; the count is held to the eight records.
TEST_F(OnlineFlowTasksTest, ListNamesStayInTheirField) {
  auto list = PlayerList(2, 0);
  uint8_t* record = list.data() + core::kMatchListRecordsOffset;
  for (uint32_t i = 0; i < core::kMatchRecordNameSize; ++i) record[core::kMatchRecordNameOffset + i] = 'A' + i;
  record[core::kMatchRecordStatsOffset] = 'Z';  // the next field right behind an unterminated name
  EXPECT_EQ(std::string(MatchListName(list, 0).data()), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(std::string(MatchListName(list, 1).data()), "N1");
  EXPECT_EQ(std::string(MatchListName(list, 8).data()), "");
  list[core::kMatchListCountOffset] = 200;
  EXPECT_EQ(MatchListCount(list), core::kMatchPlayerSlots);
}

class LeaveWatchTest : public OnlineFlowTest {
 protected:
  MatchQuitPrompt& watcher() { return *MatchQuitPromptObject(); }
  void Start(uint8_t refuse) {
    ASSERT_EQ(core::StartMatchLeaveWatch(refuse), &watcher());
    Frame();
    ASSERT_TRUE(base::IsTaskUpdating(watcher()));
  }
  bool DialogListed() { return base::IsTaskListed(watcher().dialog) != 0; }
  // Answers the open dialog: the first choice (up, then confirm) or the one under the cursor.
  void Answer(bool first) {
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(watcher().dialog.boxWindow); }, 20));
    if (first) Press(pad::kUp);
    Press(pad::kA);
    ASSERT_TRUE(FramesUntil([&] { return !DialogListed(); }, 20));
  }
};

// With leaving refused every cancel press shows notice 698 again (once the last one closed),
// the notice offers no choice, invites are not offered, and leaving is never confirmed.
TEST_F(LeaveWatchTest, RefusedLeaveShowsTheNoticeOnEveryPress) {
  PlantInvite(0);
  Start(1);
  Frames(3);
  EXPECT_FALSE(DialogListed());  // the invite is not put to the player
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(press);
    Press(pad::kB);
    ASSERT_TRUE(DialogListed());
    EXPECT_EQ(Message(watcher().dialog), "<698>");
    EXPECT_EQ(watcher().dialog.choiceOffered, 0);
    EXPECT_EQ(watcher().dialog.inputSideMode, 0);
    EXPECT_EQ(watcher().dialog.drawSlotBase, kFlowDialogPriority);
    Answer(false);
    EXPECT_FALSE(core::IsMatchLeaveConfirmed());
    Frames(2);
    EXPECT_FALSE(DialogListed());
  }
  EXPECT_FALSE(InviteDropped());
}

// An invite arriving while no dialog is open is asked about in that same frame (701 for the
// active user's, 702 for another user's); declining drops exactly that invite and the watch goes
// on; the cancel question (697) confirmed with the first choice stays confirmed until the watcher
// is ended, and the end takes the dialog with it.
TEST_F(LeaveWatchTest, InvitesAndCancelPutTheQuestion) {
  Start(0);
  Frames(2);
  EXPECT_FALSE(DialogListed());
  for (auto [user, text] : {std::pair{0, "<701>"}, std::pair{1, "<702>"}}) {
    SCOPED_TRACE(text);
    PlantInvite(user);
    Frame();
    ASSERT_TRUE(DialogListed());
    EXPECT_EQ(Message(watcher().dialog), text);
    EXPECT_EQ(watcher().dialog.answer, 1);  // the cursor on the second choice
    EXPECT_FALSE(core::IsMatchLeaveConfirmed());
    Answer(false);
    Frame();
    EXPECT_TRUE(InviteDropped());
    EXPECT_FALSE(core::IsMatchLeaveConfirmed());
    EXPECT_FALSE(DialogListed());
  }
  Press(pad::kB);
  ASSERT_TRUE(DialogListed());
  EXPECT_EQ(Message(watcher().dialog), "<697>");
  Answer(true);
  EXPECT_TRUE(core::IsMatchLeaveConfirmed());
  EXPECT_TRUE(IsLeaveConfirmed(watcher()));
  Press(pad::kB);
  Frames(3);
  EXPECT_FALSE(DialogListed());  // confirmed: the watcher only waits
  EXPECT_TRUE(core::IsMatchLeaveConfirmed());
  core::KillFlowTask();
  ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(watcher()); }, 10));
  EXPECT_FALSE(core::IsMatchLeaveConfirmed());
}

// Ending the watcher while its question is open ends the question too.
TEST_F(LeaveWatchTest, KillEndsAnOpenQuestion) {
  Start(0);
  Press(pad::kB);
  ASSERT_TRUE(DialogListed());
  core::KillFlowTask();
  ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(watcher()) && !DialogListed(); }, 20));
}

}  // namespace
}  // namespace title::frontend
