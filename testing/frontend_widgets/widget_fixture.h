// Fixture of the widget tests: the scene fixture with the scene task running over the front-end
// scene set and its window kind table, the real sound manager over the test kit, and the board's
// pad reader over scripted controllers under the standard input values of the title, so menus
// read real presses and play the standard cues. Frame() runs a frame in the
// core's order: the input stage, the task stage, the draw queue's clear, the draws, the late
// calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "rex/hid/input_system.h"
#include "testing/frontend/scene_fixture.h"
#include "testing/frontend_widgets/frontend_scene_set.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/live/live_records.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/live/live.h"
#include "title/sound/sound_constants.h"
#include "testing/journal/call_journal.h"
#include "testing/title_values/game_values.h"

namespace test::frontend_widgets {

class WidgetTest : public test::frontend::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    test::journal::ResetJournal();
    test::live::ResetLiveState();
    auto backend = std::make_unique<test::hid::ScriptedPadBackend>();
    pads_ = backend.get();
    input_ = std::make_unique<rex::hid::InputSystem>(std::move(backend));
    rex::hid::SetCurrentInputSystem(input_.get());
    title::board::SetInputTitleValues(&test::title_values::kStandardInputValues);  // the menu cues
    title::board::ResetBoardInput();
    title::board::InitArcadeInputState();
    // The sound manager reads its configuration file at set-up; a missing file would be the
    // file layer's first failure, after which it reads nothing more.
    AddFile(test::archive::StandardSoundValues().config_file, {'Z', 'Q', 'R', '\n'});
    sound_.emplace();
    title::base::InitFrameTiming();
    ASSERT_TRUE(LoadBanks(BuildFrontEndSceneSet(scene_spec_)));
    UseWindowKinds(FrontEndWindowKinds());
    title::frontend::StartSceneTask();
    Frame();  // the scene task starts
  }
  void TearDown() override {
    title::frontend::FreeMessageTextTable();
    UseWindowKinds(nullptr);
    title::frontend::StopSceneTask();
    sound_.reset();
    rex::hid::SetCurrentInputSystem(nullptr);
    title::board::SetInputTitleValues(nullptr);
    title::board::ResetBoardInput();
    test::live::ResetLiveState();
    test::journal::ResetJournal();
    SceneTest::TearDown();
  }

  void Frame() {
    title::board::RunInputStage();
    title::base::GlobalFrameTiming().ticks_due = 1;
    title::base::RunTasks();
    title::frontend::ClearDrawQueue();
    title::base::DrawTasks();
    title::base::RunLateTaskCalls();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Controller `user` holds the buttons from the next input stage on (0: released).
  void Hold(int user, uint16_t buttons) {
    rex::hid::XInputGamepad g;
    g.buttons = buttons;
    pads_->SetPad(user, g);
  }
  // The buttons pressed for one frame, then released (another frame).
  void Press(int user, uint16_t buttons) {
    Hold(user, buttons);
    Frame();
    Hold(user, 0);
  }
  // Blocks in use on the title's heaps.
  static uint32_t BlocksInUse() {
    uint32_t n = 0;
    for (uint32_t kind : {0u, 2u, 4u, 6u}) {
      if (title::memory::Heap* heap = title::memory::GetHeap(kind)) {
        title::memory::HeapWalk walk;
        heap->CheckInvariants(&walk);
        n += walk.in_use_count;
      }
    }
    return n;
  }
  // The items queued at a slot of layer 0 this frame.
  static size_t QueuedAt(int32_t slot) { return title::frontend::GetDrawQueue()->lists[static_cast<size_t>(slot)].size(); }
  // The cue requests waiting in the sound manager, as "category:name".
  static std::vector<std::string> PendingCues() { return test::sound::ScopedSoundManager::Pending(); }

  FrontEndScenes scene_spec_;  // set before SetUp to play another set
  test::hid::ScriptedPadBackend* pads_ = nullptr;
  std::unique_ptr<rex::hid::InputSystem> input_;
  std::optional<test::sound::ScopedSoundManager> sound_;
  test::title_values::ScopedStandardGameValues game_values_;  // the widgets' text layout among them
};

}  // namespace test::frontend_widgets
