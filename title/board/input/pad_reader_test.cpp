/*
 * Checks the pad reader against a scripted backend that is installed as the current input system.
 * A test sets the state of controller 0, reads all pads as one frame, and looks at the resulting
 * record or at the rumble calls the backend logged. The fixture sets the vibration values and the
 * reader state up before each test and detaches the global pointers afterwards. The last test
 * needs no controller and calls MotorSpeed directly.
 */
#include "testing/live/live_records.h"
#include "title/board/input/pad_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "rex/hid/input_system.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/title_values/pad_values.h"
#include "title/live/live.h"

namespace title::board {
namespace {

using rex::hid::XInputGamepad;

class PadReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before InitPadReader, which copies the idle strength into the vibration slots.
    SetPadVibrationValues(&test::title_values::kStandardPadVibration);
    auto backend = std::make_unique<test::hid::ScriptedPadBackend>();
    // A borrowed pointer: ownership moves to input_ on the next line, so fake_ is valid only as
    // long as input_ lives.
    fake_ = backend.get();
    input_ = std::make_unique<rex::hid::InputSystem>(std::move(backend));
    rex::hid::SetCurrentInputSystem(input_.get());
    rex::hid::XInputCapabilities caps{};
    caps.sub_type = 1;
    // Non-zero motor speeds are what makes the reader mark the pad as able to vibrate.
    caps.vibration = {65535, 65535};
    fake_->SetCapabilities(0, caps);
    InitPadReader(&state_);
  }
  void TearDown() override {
    SetPadVibrationValues(nullptr);
    // input_ is destroyed only after TearDown, so the global pointer is cleared while its target
    // still exists.
    rex::hid::SetCurrentInputSystem(nullptr);
    test::live::ResetLiveState();
  }
  PadInputRecord& Pad0() { return state_.pads[0]; }
  // One frame: sets pad 0, reads all four controllers and returns the held word of pad 0.
  uint32_t Read(const XInputGamepad& g) {
    fake_->SetPad(0, g);
    ReadAllPads(&state_);
    return Pad0().held;
  }
  static XInputGamepad Buttons(uint16_t b) {
    XInputGamepad g;
    g.buttons = b;
    return g;
  }
  static XInputGamepad Sticks(int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
    XInputGamepad g;
    g.thumb_lx = lx;
    g.thumb_ly = ly;
    g.thumb_rx = rx;
    g.thumb_ry = ry;
    return g;
  }

  test::hid::ScriptedPadBackend* fake_ = nullptr;
  std::unique_ptr<rex::hid::InputSystem> input_;
  PadReaderState state_{};
};

// No pad state is set here, so the read takes the disconnected path and must still return 1.
TEST_F(PadReaderTest, StartValues) {
  EXPECT_EQ(state_.padRepeatMask, 0xFF0C9u);
  EXPECT_EQ(state_.padRepeatDelay, 24);
  EXPECT_EQ(state_.padRepeatInterval, 3);
  EXPECT_EQ(ReadAllPads(&state_), 1u);  // also with nothing connected
  EXPECT_EQ(Pad0().connected, 0);
}

// Each direction is tried just past the threshold, and exact values of 18000 must give no bit.
TEST_F(PadReaderTest, StickThresholdsAreStrict) {
  struct Case {
    XInputGamepad pad;
    uint32_t held;
  } cases[] = {
      {Sticks(0, 18000, 0, 0), 0},          {Sticks(0, 18001, 0, 0), kPadLeftStickUp},
      {Sticks(0, -18000, 0, 0), 0},         {Sticks(0, -18001, 0, 0), kPadLeftStickDown},
      {Sticks(18000, 0, 0, 0), 0},          {Sticks(18001, 0, 0, 0), kPadLeftStickRight},
      {Sticks(-18001, 0, 0, 0), kPadLeftStickLeft},
      {Sticks(0, 0, 0, 18001), kPadRightStickUp}, {Sticks(0, 0, 18001, 0), kPadRightStickRight},
      {Sticks(0, 0, 0, -18001), kPadRightStickDown}, {Sticks(0, 0, -18001, 0), kPadRightStickLeft},
      {Sticks(0, 0, -18000, 18000), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.pad), c.held) << c.pad.thumb_lx << "," << c.pad.thumb_ly << "," << c.pad.thumb_rx << ","
                                   << c.pad.thumb_ry;
  }
  // The record keeps the raw stick values, with no threshold applied, out to both ends of the
  // 16-bit range.
  Read(Sticks(-32768, 32767, 5, -5));
  EXPECT_EQ(Pad0().leftStickX, -32768);
  EXPECT_EQ(Pad0().leftStickY, 32767);
  EXPECT_EQ(Pad0().rightStickY, -5);
}

TEST_F(PadReaderTest, TriggersAndButtonsTogether) {
  XInputGamepad g = Buttons(rex::hid::kButtonDpadUp | rex::hid::kButtonStart | rex::hid::kButtonY);
  g.thumb_ly = 20000;
  // The smallest non-zero trigger value sets the held bit and is stored as 1 x 128.
  g.left_trigger = 1;
  EXPECT_EQ(Read(g), kPadDpadUp | kPadLeftStickUp | kPadStart | kPadY | kPadLeftTrigger);
  EXPECT_EQ(Pad0().leftTrigger, 128u);
  EXPECT_EQ(Pad0().connected, 1);
  EXPECT_EQ(Pad0().vibrationCapable, 1);
}

// The second read skips the decode, so held stays as it was; the edges vanish because previousHeld
// has caught up with it.
TEST_F(PadReaderTest, SamePacketKeepsHeldWithoutEdges) {
  Read(Buttons(rex::hid::kButtonA));
  EXPECT_EQ(Pad0().pressed, kPadA);
  ReadAllPads(&state_);  // the state did not change: same packet number
  EXPECT_EQ(Pad0().held, kPadA);
  EXPECT_EQ(Pad0().pressed, 0u);
  EXPECT_EQ(Pad0().released, 0u);
}

TEST_F(PadReaderTest, SystemUiBlocksThePad) {
  // Either word of the sign-in state hides the pads: the system UI showing, or a sign-in asked for.
  for (int32_t title::live::SigninState::*word :
       {&title::live::SigninState::system_ui_busy, &title::live::SigninState::sign_in_requested}) {
    // On the second pass B is already held, so this read gives no new press, but held is B either
    // way, which the release check below needs.
    Read(Buttons(rex::hid::kButtonB));
    title::live::GetSigninState().*word = 1;
    ReadAllPads(&state_);
    EXPECT_EQ(Pad0().held, 0u);
    EXPECT_EQ(Pad0().released, kPadB);
    // The zeroed number is what lets the read after the UI closes decode a state that did not
    // change.
    EXPECT_EQ(Pad0().packetNumber, 0u);
    title::live::GetSigninState().*word = 0;
    ReadAllPads(&state_);  // unchanged state, yet decoded again after the UI closed
    EXPECT_EQ(Pad0().pressed, kPadB);
  }
}

TEST_F(PadReaderTest, ReconnectionReadsCapabilitiesAgain) {
  Read(Buttons(rex::hid::kButtonX));
  // Counted after the first connection, so the check for one more query below covers the
  // reconnection alone.
  int queries = fake_->capability_queries;
  fake_->Disconnect(0);
  ReadAllPads(&state_);
  EXPECT_EQ(Pad0().connected, 0);
  EXPECT_EQ(Pad0().vibrationCapable, 0);
  EXPECT_EQ(Pad0().released, kPadX);
  // Leaves the motor speeds at zero, so vibrationCapable has to stay 0 after the disconnection
  // cleared it.
  rex::hid::XInputCapabilities wheel{};
  wheel.sub_type = 2;
  wheel.flags = 0x0002;
  fake_->SetCapabilities(0, wheel);
  Read(Buttons(0));
  EXPECT_EQ(fake_->capability_queries, queries + 1);
  EXPECT_EQ(Pad0().wheelFlag, 1u);
  EXPECT_EQ(Pad0().wirelessFlag, 1);
  EXPECT_EQ(Pad0().vibrationCapable, 0);  // no motor speeds this time
}

TEST_F(PadReaderTest, TimedVibrationRunsItsLastFrame) {
  // Connects the pad first: the connection itself resets the slots and would wipe the values set
  // below.
  Read(Buttons(0));
  // Drops the call made while connecting, so that only the two timed frames are counted.
  fake_->rumble_calls.clear();
  // One frame left on motor 1; the 7 only serves to show that the reset clears the reserved word.
  Pad0().vibration[1] = VibrationSlot{0.5f, 1, 7};
  ReadAllPads(&state_);
  ReadAllPads(&state_);
  ASSERT_EQ(fake_->rumble_calls.size(), 2u);
  EXPECT_EQ(fake_->rumble_calls[0].left, 0);
  EXPECT_EQ(fake_->rumble_calls[0].right, 32767);  // 0.5 x 65535, truncated
  EXPECT_EQ(fake_->rumble_calls[1].right, 0);      // the slot was reset
  EXPECT_EQ(Pad0().vibration[1].reserved, 0u);
}

TEST_F(PadReaderTest, RepeatRule) {
  // D-pad down held: repeat on the press frame, then on holding frames 27, 30, 33.
  std::vector<int> frames;
  // The press frame sets the counter to 0, so on the later frames the counter equals f.
  for (int f = 0; f <= 34; ++f) {
    Read(Buttons(rex::hid::kButtonDpadDown));
    if (Pad0().repeat) {
      EXPECT_EQ(Pad0().repeat, kPadDpadDown);
      frames.push_back(f);
    }
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 27, 30, 33}));
  // X pressed during the held d-pad restarts the count: X repeats that frame.
  Read(Buttons(rex::hid::kButtonDpadDown | rex::hid::kButtonX));
  // The held d-pad is left out of this frame, because a new press repeats only the pressed bits.
  EXPECT_EQ(Pad0().repeat, kPadX);
  EXPECT_EQ(Pad0().repeatCounter, 0);
  // START never repeats.
  Read(Buttons(0));
  // Forty frames run well past frame 27, where an input within the mask would have repeated.
  for (int f = 0; f < 40; ++f) {
    Read(Buttons(rex::hid::kButtonStart));
    EXPECT_EQ(Pad0().repeat, 0u);
  }
  // The counter at 65535 goes to 65533 first.
  Read(Buttons(rex::hid::kButtonDpadUp));
  Pad0().repeatCounter = 0xFFFF;
  // Nothing new is pressed, so this read takes the holding branch with the counter at its ceiling.
  ReadAllPads(&state_);
  EXPECT_EQ(Pad0().repeatCounter, 65533);  // 65535 - 3, then + 1
}

TEST_F(PadReaderTest, VibrationResetsCheckTheController) {
  PadReaderState before = state_;
  state_.pads[3].vibration[0] = {0.25f, 5, 9};
  state_.pads[3].vibration[1] = {0.75f, 5, 9};
  // Taken again after the edits, so the comparison covers slots that a stray reset would visibly
  // change.
  before = state_;
  ResetPadVibration(&state_, 4);
  ResetPadVibration(&state_, -1);
  ResetPadVibrationSlot(&state_, 4, 0);
  EXPECT_EQ(std::memcmp(&before, &state_, sizeof state_), 0);
  // Resets motor 1 alone; motor 0 of the same pad must keep its 5 frames.
  ResetPadVibrationSlot(&state_, 3, 1);
  EXPECT_EQ(state_.pads[3].vibration[0].framesLeft, 5);
  EXPECT_EQ(state_.pads[3].vibration[1].framesLeft, 0);
  EXPECT_EQ(state_.pads[3].vibration[1].strength, 0.0f);
}

// Runs without the fixture, so it sets the vibration values itself and clears them at the end.
TEST(MotorSpeed, ConvertsSafely) {
  SetPadVibrationValues(&test::title_values::kStandardPadVibration);
  EXPECT_EQ(MotorSpeed(0.0f), 0);
  EXPECT_EQ(MotorSpeed(1.0f), 65535);
  EXPECT_EQ(MotorSpeed(std::nanf("")), 0);
  EXPECT_EQ(MotorSpeed(1e20f), 0xFFFF);      // clamped to 2^31 - 1, low 16 bits
  EXPECT_EQ(MotorSpeed(-1e20f), 0);          // clamped to -2^31
  EXPECT_EQ(MotorSpeed(-1.0f), 0x0001);      // -65535 as 16 bits
  EXPECT_EQ(MotorSpeed(INFINITY), 0xFFFF);
  // The title's values set the factor and a reset slot's strength; without them no motor turns.
  const PadVibrationValues other{.idleStrength = 0.25f, .speedFactor = 1000.0f};
  SetPadVibrationValues(&other);
  // 0.5 x 1000; the factor is read on each call, so the new values apply at once.
  EXPECT_EQ(MotorSpeed(0.5f), 500);
  PadReaderState state{};
  ResetPadVibrationSlot(&state, 0, 1);
  EXPECT_EQ(state.pads[0].vibration[1].strength, 0.25f);
  // Also drops the pointer to the local values before they go out of scope.
  SetPadVibrationValues(nullptr);
  EXPECT_EQ(MotorSpeed(1.0f), 0);
}

}  // namespace
}  // namespace title::board
