// Fixture of the board's input tests: a scripted pad backend behind the controller calls, the
// input objects at their start-up values under the standard input values of the title and
// InitArcadeInputState run, the stub journal fresh.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "rex/hid/input_system.h"
#include "testing/board/upper_services.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/live/live_records.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/input/board_input.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace test::board {

class BoardInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpperServices();
    auto backend = std::make_unique<test::hid::ScriptedPadBackend>();
    pads_ = backend.get();
    input_ = std::make_unique<rex::hid::InputSystem>(std::move(backend));
    rex::hid::SetCurrentInputSystem(input_.get());
    test::journal::ResetJournal();
    test::live::ResetLiveState();
    SetActiveUser(title::live::kNoUser);  // as the Live start-up leaves it
    title::board::SetInputTitleValues(&test::title_values::kStandardInputValues);
    title::board::ResetBoardInput();
    title::board::InitArcadeInputState();
  }
  // The Live layer's active-user word as stored (a value of 4 or more reads as no user) and its
  // confirm/cancel swap.
  static void SetActiveUser(int32_t stored) { title::live::GetSigninGlobals().active_user = stored; }
  static void SetButtonSwap(uint32_t swap) { title::live::GetOnlineState().button_swap = static_cast<uint8_t>(swap); }
  void TearDown() override {
    rex::hid::SetCurrentInputSystem(nullptr);
    title::board::SetInputTitleValues(nullptr);
    title::board::ResetBoardInput();
    test::live::ResetLiveState();
    test::journal::ResetJournal();
  }

  // Controller `user` connected, holding the buttons (and the left stick at x, y).
  void Hold(int user, uint16_t buttons, int16_t lx = 0, int16_t ly = 0) {
    rex::hid::XInputGamepad g;
    g.buttons = buttons;
    g.thumb_lx = lx;
    g.thumb_ly = ly;
    pads_->SetPad(user, g);
  }
  void HoldPad(int user, const rex::hid::XInputGamepad& g) { pads_->SetPad(user, g); }
  void Unplug(int user) { pads_->Disconnect(user); }
  // One input stage.
  void Frame() { title::board::RunInputStage(); }

  static title::board::SideUserRecord& Side(uint32_t slot) { return title::board::BoardSideRecord(slot); }
  static title::board::PadInputRecord& Pad(int c) { return title::board::BoardPadReader().pads[static_cast<size_t>(c)]; }
  static title::board::PlayerInputUnit& Unit(int side) { return *title::board::GetPlayerUnit(side); }
  static title::board::InputBitSet Bits(std::initializer_list<uint32_t> inputs) {
    title::board::InputBitSet s{};
    for (uint32_t i : inputs) s.Set(i);
    return s;
  }

  test::hid::ScriptedPadBackend* pads_ = nullptr;
  std::unique_ptr<rex::hid::InputSystem> input_;
};

}  // namespace test::board
