// The pad reader: one record per console controller with the buttons, sticks and triggers of
// the frame, their edges, the menu auto-repeat and the two vibration slots.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board_values.h"

namespace title::board {

// Bits of the held, pressed, released and repeat words.
enum PadBit : uint32_t {
  kPadY = 0x1,
  kPadB = 0x2,
  kPadA = 0x4,
  kPadX = 0x8,
  kPadLeftTrigger = 0x10,
  kPadRightTrigger = 0x20,
  kPadLeftShoulder = 0x40,
  kPadRightShoulder = 0x80,
  kPadBack = 0x100,
  kPadStart = 0x200,
  kPadRightThumb = 0x400,
  kPadLeftThumb = 0x800,
  kPadDpadUp = 0x1000,
  kPadDpadRight = 0x2000,
  kPadDpadDown = 0x4000,
  kPadDpadLeft = 0x8000,
  kPadLeftStickUp = 0x10000,
  kPadLeftStickRight = 0x20000,
  kPadLeftStickDown = 0x40000,
  kPadLeftStickLeft = 0x80000,
  kPadRightStickUp = 0x100000,
  kPadRightStickRight = 0x200000,
  kPadRightStickDown = 0x400000,
  kPadRightStickLeft = 0x800000,
};

inline constexpr int32_t kStickThreshold = 18000;

struct VibrationSlot {
  float strength;
  int32_t framesLeft;
  uint32_t reserved;  // only the resets write it
};

struct PadInputRecord {
  uint8_t connected;
  uint8_t vibrationCapable;
  uint8_t wirelessFlag;
  uint32_t wheelFlag;
  uint32_t held;
  uint32_t previousHeld;
  uint32_t pressed;
  uint32_t released;
  uint32_t repeat;
  uint16_t repeatCounter;
  uint32_t packetNumber;
  int32_t leftStickX, leftStickY, rightStickX, rightStickY;
  uint32_t leftTrigger, rightTrigger;  // 0-255 times 128
  std::array<VibrationSlot, 2> vibration;
};

struct PadReaderState {
  std::array<PadInputRecord, 4> pads;
  uint32_t padRepeatMask;
  uint8_t padRepeatDelay;
  uint8_t padRepeatInterval;
};

void InitPadReader(PadReaderState* state);
// Reads controllers 0, 1, 2 and 3 in this order; returns 1.
uint32_t ReadAllPads(PadReaderState* state);
void ReadControllerPad(PadReaderState* state, int32_t controller);
// Reset one or both vibration slots; controllers outside 0-3 change nothing.
void ResetPadVibrationSlot(PadReaderState* state, int32_t controller, int32_t motor);
void ResetPadVibration(PadReaderState* state, int32_t controller);
// The pad-input step of the board's input set-up.
uint32_t StartPadInput();
// 1 while the system UI is shown (no pad input reaches the title then).
uint32_t AnySystemUiVisible();

// The speed sent for a slot's strength (times the speed factor): NaN gives 0, the value is clamped to the 32-bit
// range, then its low 16 bits are taken.
uint16_t MotorSpeed(float strength);

}  // namespace title::board
