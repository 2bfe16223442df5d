#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/board/machine_fixture.h"
#include "testing/clock/fake_clock.h"
#include "title/board/board.h"
#include "title/board/machine/machine.h"
#include "title/core/app/app.h"
#include "title/display/board/board_display.h"
#include "title/frontend/frontend.h"
#include "title/frontend/scene/scene_object.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using test::board::BoardMachineTest;

using EmulationTaskTest = BoardMachineTest;

TEST_F(EmulationTaskTest, StartDrawLateCallAndEnd) {
  EXPECT_EQ(Task().OnStart(), 1);
  EXPECT_EQ(Board().machineRunning, 1);
  EXPECT_EQ(Task().every_tick, 1);
  const uint32_t node = Task().screenNode;
  ASSERT_NE(node, 0u);  // the screen node is a registered scene object
  EXPECT_EQ(frontend::CountSceneObjects(), 1u);
  EXPECT_FALSE(frontend::IsSceneObjectHidden(node));

  // The draw hides the screen node only while the notice overlay is up and the stored
  // screen-mode option is 2; the late call always shows it again.
  struct Case {
    uint32_t overlay_idle;
    int32_t screen_mode;
    bool hides;
  };
  for (const Case c : {Case{1, 2, false}, Case{0, 1, false}, Case{0, 2, true}, Case{1, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.overlay_idle << " " << c.screen_mode);
    test::journal::SetResult("IsNoticeOverlayIdle", c.overlay_idle);
    live::GetStorageState().slots[0].SetOption(0, c.screen_mode);
    test::journal::ClearJournal();
    // The board's display every time: its update clears the saved fill-target option.
    display::SavedDisplayOptions().words[display::kFillTargetWord] = 1;
    Task().OnDraw();
    EXPECT_EQ(frontend::IsSceneObjectHidden(node), c.hides);
    EXPECT_EQ(display::SavedDisplayOptions().FillTarget(), 0);
    Task().OnLateCall();
    EXPECT_FALSE(frontend::IsSceneObjectHidden(node));
  }
  live::GetStorageState().slots[0].SetOption(0, live::kDefaultStoredOptions[0]);
  // The end queues the node for deletion.
  EXPECT_EQ(Task().OnEnd(), 1);
  const std::vector<frontend::SceneObjectHandle>* released = frontend::SceneReleaseList();
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(std::count(released->begin(), released->end(), node), 1);
}

TEST_F(EmulationTaskTest, TheFrameTimeCountsFromTheUpdate) {
  clock_.AdvanceMicroseconds(5000);
  EXPECT_EQ(Task().OnUpdate(), 0);  // the machine does not run: the update only restarts the time
  EXPECT_EQ(GetEmulationTaskTime(), 0);
  clock_.AdvanceMicroseconds(8999);
  EXPECT_EQ(GetEmulationTaskTime(), 8999);
  clock_.AdvanceMicroseconds(1);
  EXPECT_EQ(GetEmulationTaskTime(), 9000);
  // The low 32 bits of the elapsed time, as a signed number.
  clock_.AdvanceMicroseconds(uint64_t{0x80000000} - 9000);
  EXPECT_EQ(GetEmulationTaskTime(), INT32_MIN);
  Task().OnUpdate();
  EXPECT_EQ(GetEmulationTaskTime(), 0);
}

// A clock that moves 3 ms each time the board counts a frame: time that passes inside the
// board frame, before its port update.
class FrameCountingClock final : public test::clock::ClockSource {
 public:
  uint64_t Ticks() override {
    return 1 + static_cast<uint64_t>(static_cast<uint32_t>(GetBoardState().frameCounter)) * 3000 *
                   (rex::Clock::kGuestTickFrequency / 1'000'000);
  }
};

// The frame's time counts from the start of the update: the board frame itself, its port update
// included, is part of it.
TEST_F(EmulationTaskTest, TheFrameTimeIncludesTheBoardFrame) {
  AddBoardFiles();
  ASSERT_LT(PrepareUntilDone(), 200);
  StartEmulationTask();
  Frame();
  ASSERT_EQ(Board().machineRunning, 1);
  const int32_t frames = Board().frameCounter;
  FrameCountingClock clock;
  test::clock::UseClockSource(&clock);
  EXPECT_EQ(Task().OnUpdate(), 0);
  EXPECT_EQ(Board().frameCounter, frames + 1);
  EXPECT_EQ(GetEmulationTaskTime(), 3000);
  test::clock::UseClockSource(&clock_);
}

}  // namespace
}  // namespace title::board
