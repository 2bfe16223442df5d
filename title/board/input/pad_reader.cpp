/*
 * Polls four controllers and turns each raw state into a record of held bits, edges, menu repeat
 * and motor speeds. ReadAllPads calls ReadControllerPad for each index, which decodes the pad
 * through DecodeHeld, sends the vibration and then derives edges and repeat from the held word and
 * the one before it. InitPadReader supplies the repeat settings that this path reads. The
 * vibration values sit behind one pointer shared by the whole program, so MotorSpeed and the slot
 * resets follow whatever was set last.
 */
#include "title/board/input/pad_reader.h"

#include <cmath>

#include "rex/hid/xinput.h"
#include "title/board/board_constants.h"
#include "title/live/live.h"

namespace title::board {
namespace {

using rex::hid::XInputCapabilities;
using rex::hid::XInputGamepad;
using rex::hid::XInputState;

constexpr PadVibrationValues kNeutralPadVibration{};
const PadVibrationValues* g_vibration = nullptr;

bool ValidController(int32_t c) { return c >= 0 && c <= 3; }

uint32_t DecodeHeld(const XInputGamepad& g) {
  using namespace rex::hid;
  struct Map {
    uint16_t button;
    uint32_t bit;
  };
  static constexpr Map kButtons[] = {
      {kButtonY, kPadY},
      {kButtonB, kPadB},
      {kButtonA, kPadA},
      {kButtonX, kPadX},
      {kButtonLeftShoulder, kPadLeftShoulder},
      {kButtonRightShoulder, kPadRightShoulder},
      {kButtonBack, kPadBack},
      {kButtonStart, kPadStart},
      {kButtonRightThumb, kPadRightThumb},
      {kButtonLeftThumb, kPadLeftThumb},
      {kButtonDpadUp, kPadDpadUp},
      {kButtonDpadRight, kPadDpadRight},
      {kButtonDpadDown, kPadDpadDown},
      {kButtonDpadLeft, kPadDpadLeft},
  };
  uint32_t held = 0;
  for (const auto& m : kButtons) {
    if (g.buttons & m.button) held |= m.bit;
  }
  // There is no dead zone on the triggers: a value of 1 already sets the bit.
  if (g.left_trigger) held |= kPadLeftTrigger;
  if (g.right_trigger) held |= kPadRightTrigger;
  // The comparisons are strict, so 18000 is not held and 18001 is. The axes are tested apart, so a
  // diagonal sets two bits.
  auto stick = [&](int16_t x, int16_t y, uint32_t up, uint32_t right, uint32_t down, uint32_t left) {
    if (y > kStickThreshold) held |= up;
    if (x > kStickThreshold) held |= right;
    if (y < -kStickThreshold) held |= down;
    if (x < -kStickThreshold) held |= left;
  };
  stick(g.thumb_lx, g.thumb_ly, kPadLeftStickUp, kPadLeftStickRight, kPadLeftStickDown, kPadLeftStickLeft);
  stick(g.thumb_rx, g.thumb_ry, kPadRightStickUp, kPadRightStickRight, kPadRightStickDown, kPadRightStickLeft);
  return held;
}

void ResetSlot(VibrationSlot& slot) {
  slot.strength = CurrentPadVibrationValues().idleStrength;
  slot.framesLeft = 0;
  slot.reserved = 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the values must stay alive while set. Null returns to the
// neutral values, whose zero factor stops the motors.
void SetPadVibrationValues(const PadVibrationValues* values) { g_vibration = values; }
const PadVibrationValues& CurrentPadVibrationValues() { return g_vibration ? *g_vibration : kNeutralPadVibration; }

uint16_t MotorSpeed(float strength) {
  float v = strength * CurrentPadVibrationValues().speedFactor;
  // NaN fails both range tests below and would reach the integer cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  int64_t n;
  // As a float this constant rounds to 2^31, so what reaches the cast is below 2^31 and fits.
  if (v >= 2147483647.0f) {
    n = 2147483647;
  } else if (v <= -2147483648.0f) {
    n = -2147483648LL;
  } else {
    n = static_cast<int64_t>(std::trunc(v));
  }
  // Wraps instead of saturating: 70000 gives 4464.
  return static_cast<uint16_t>(static_cast<uint64_t>(n) & 0xFFFF);
}

void ResetPadVibrationSlot(PadReaderState* state, int32_t controller, int32_t motor) {
  if (!ValidController(controller) || motor < 0 || motor > 1) return;
  ResetSlot(state->pads[static_cast<size_t>(controller)].vibration[static_cast<size_t>(motor)]);
}

void ResetPadVibration(PadReaderState* state, int32_t controller) {
  ResetPadVibrationSlot(state, controller, 0);
  ResetPadVibrationSlot(state, controller, 1);
}

void InitPadReader(PadReaderState* state) {
  for (int32_t i = 0; i < 4; ++i) {
    // Clear first: the vibration reset then writes the idle strength, which this assignment would
    // otherwise wipe.
    state->pads[static_cast<size_t>(i)] = PadInputRecord{};
    ResetPadVibration(state, i);
  }
  // Selects X, Y, both shoulders, the d-pad and the left stick; other inputs never repeat.
  state->padRepeatMask = 0xFF0C9;
  state->padRepeatDelay = 24;
  state->padRepeatInterval = 3;
}

uint32_t ReadAllPads(PadReaderState* state) {
  for (int32_t i = 0; i < 4; ++i) ReadControllerPad(state, i);
  return 1;
}

uint32_t StartPadInput() { return 1; }

uint32_t AnySystemUiVisible() { return title::live::IsSystemUiVisible(); }

void ReadControllerPad(PadReaderState* state, int32_t controller) {
  if (!ValidController(controller)) return;
  PadInputRecord& r = state->pads[static_cast<size_t>(controller)];
  uint32_t user = static_cast<uint32_t>(controller);
  XInputState st{};
  if (rex::hid::XamInputGetState(user, 1, &st) != 0) {
    r.connected = 0;
    r.vibrationCapable = 0;
    r.wirelessFlag = 0;
    r.wheelFlag = 0;
    // previousHeld is left alone, so the edge step below reports the lost buttons as released.
    r.held = 0;
    ResetPadVibration(state, controller);
  } else {
    // Capabilities are queried only on the change to connected, not on each frame.
    if (r.connected == 0) {
      r.connected = 1;
      XInputCapabilities caps{};
      if (rex::hid::XamInputGetCapabilities(user, 1, &caps) == 0) {
        if (caps.vibration.left_motor_speed != 0 || caps.vibration.right_motor_speed != 0) r.vibrationCapable = 1;
        r.wirelessFlag = (caps.flags & 0x0002) ? 1 : 0;
        r.wheelFlag = caps.sub_type == 2 ? 1 : 0;
        ResetPadVibration(state, controller);
      }
    }
    if (AnySystemUiVisible()) {
      r.held = 0;
      // Forces a new decode after the UI closes, even if the pad's non-zero packet number has not
      // moved.
      r.packetNumber = 0;
      ResetPadVibration(state, controller);
    } else if (st.packet_number != r.packetNumber) {
      const XInputGamepad& g = st.gamepad;
      r.held = DecodeHeld(g);
      r.leftStickX = g.thumb_lx;
      r.leftStickY = g.thumb_ly;
      r.rightStickX = g.thumb_rx;
      r.rightStickY = g.thumb_ry;
      r.leftTrigger = uint32_t{g.left_trigger} * 128;
      r.rightTrigger = uint32_t{g.right_trigger} * 128;
      r.packetNumber = st.packet_number;
    }
    // Vibration, every frame while connected; zero speeds when the pad cannot vibrate.
    uint16_t speed[2] = {0, 0};
    if (r.vibrationCapable) {
      for (int m = 0; m < 2; ++m) {
        VibrationSlot& slot = r.vibration[static_cast<size_t>(m)];
        // The speed is taken before the countdown, so a slot with framesLeft 1 still runs this
        // frame. A slot at 0 has no time limit and keeps its strength.
        speed[m] = MotorSpeed(slot.strength);
        if (slot.framesLeft > 0) {
          --slot.framesLeft;
          if (slot.framesLeft == 0) ResetPadVibrationSlot(state, controller, m);
        }
      }
    }
    rex::hid::XInputVibration v{speed[0], speed[1]};
    rex::hid::XamInputSetState(user, &v);
  }

  // Edges and repeat, connected or not.
  r.pressed = r.held & ~r.previousHeld;
  r.released = r.previousHeld & ~r.held;
  // Must follow both edge lines, which need the previous frame's word.
  r.previousHeld = r.held;
  r.repeat = 0;
  uint32_t mask = state->padRepeatMask;
  if ((r.held & mask) != 0 && (r.pressed & mask) == 0) {
    uint8_t interval = state->padRepeatInterval ? state->padRepeatInterval : 1;
    // Stepping back a whole interval keeps the rhythm and stops a wrap to 0, which would bring the
    // delay back.
    if (r.repeatCounter == 0xFFFF) r.repeatCounter = static_cast<uint16_t>(0xFFFF - interval);
    r.repeatCounter = static_cast<uint16_t>(r.repeatCounter + 1);
    // With delay 24 and interval 3, counts 25 and 26 fail and 27 is the first to repeat.
    if (r.repeatCounter > state->padRepeatDelay &&
        (static_cast<uint32_t>(r.repeatCounter) - state->padRepeatDelay) % interval == 0) {
      r.repeat = r.held & mask;
    }
  } else {
    // A new press within the mask also lands here, restarting the count for inputs still held.
    r.repeatCounter = 0;
    r.repeat = r.pressed & mask;
  }
}

}  // namespace title::board
