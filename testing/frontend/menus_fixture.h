// Fixture of the session-flow and menu-screen tests: the front-end harness with the screens'
// static objects built as their rows build them, the board's machine calls recorded, and helpers
// that open the top menu and run frames until a state.
#pragma once

#include <gtest/gtest.h>

#include "testing/frontend/frontend_harness.h"
#include "testing/board/recording_machine.h"
#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/frontend/menus/menus.h"
#include "title/sound/sound.h"

namespace title::frontend {

class MenusTest : public test::frontend::FrontEndHarness {
 protected:
  test::board::RecordingMachine recording_machine_;
  void SetUp() override {
    FrontEndHarness::SetUp();
    test::board::UseMachine(&recording_machine_);
    ConstructSessionFlowModule();
    ConstructMenuSubScreen();
    InstallSoundServices();
    InitMusicGlobals();
  }
  void TearDown() override {
    FrontEndHarness::TearDown();
    DestroyMusicGlobals();
    DestroyMenuSubScreen();
    ClearSessionFlowMap();
    test::board::UseMachine(nullptr);
  }

  SessionFlowTask& flow() { return *SessionFlowTaskObject(); }
  TopMenuPanel& menu() { return flow().topMenu; }

  // Starts the session flow and runs the frame of its start (which polls once).
  void StartFlow() {
    ASSERT_TRUE(StartSessionFlowTask());
    Frame();
  }
  // Frames until the flow is in the state, at most `limit`.
  bool UntilState(int32_t state, int limit = 60) {
    return FramesUntil([&] { return flow().state == state; }, limit);
  }
  // Opens the top menu with Back on a pad and runs until its window is open.
  void OpenWithBack(int pad = 0) {
    Tap(pad, test::frontend::pad::kBack);
    ASSERT_TRUE(UntilState(3));
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().window); }));
  }
  // One cue sounding on each of the categories 1 to 4.
  void PlayGameSounds() {
    sound::PlayMusicCue("bgm");
    sound::PlayCueNoFlags(1, "se1");
    sound::PlayCueNoFlags(2, "se2");
    sound::PlayCueNoFlags(3, "se3");
    Frame();
    ASSERT_EQ(CuesOnChannels(false).size(), 4u);
  }
  static float TimingFactor() { return base::GlobalFrameTiming().speed_factor; }
};

}  // namespace title::frontend
