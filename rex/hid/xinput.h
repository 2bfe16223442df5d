// The console's controller calls (XamInputGetState, XamInputGetCapabilities, XamInputSetState)
// over the host's pads and keyboard.
#pragma once

#include <cstdint>

namespace rex::hid {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;
// Sizes the SDL backend's slot arrays and bounds its user checks, so valid users are 0 to 3.
inline constexpr int kMaxUsers = 4;

// Button word values of the controller state.
enum : uint16_t {
  // Each value is a single bit, so held buttons combine with OR: A with d-pad up is 0x1001.
  kButtonDpadUp = 0x0001,
  kButtonDpadDown = 0x0002,
  kButtonDpadLeft = 0x0004,
  kButtonDpadRight = 0x0008,
  kButtonStart = 0x0010,
  kButtonBack = 0x0020,
  kButtonLeftThumb = 0x0040,
  kButtonRightThumb = 0x0080,
  kButtonLeftShoulder = 0x0100,
  kButtonRightShoulder = 0x0200,
  kButtonA = 0x1000,
  kButtonB = 0x2000,
  kButtonX = 0x4000,
  kButtonY = 0x8000,
};

// The members pack into 12 bytes without padding (2 + 1 + 1 + 4 * 2), so their order and widths
// fix the layout. Triggers run from 0 to 255, and a default-constructed pad is fully released.
struct XInputGamepad {
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t thumb_lx = 0;  // sticks: Y positive is up
  int16_t thumb_ly = 0;
  int16_t thumb_rx = 0;
  int16_t thumb_ry = 0;
  bool operator==(const XInputGamepad&) const = default;
};

struct XInputState {
  uint32_t packet_number = 0;
  XInputGamepad gamepad;
};

// Speeds span the full 16 bits, 0 being off and 65535 the strongest.
struct XInputVibration {
  uint16_t left_motor_speed = 0;
  uint16_t right_motor_speed = 0;
};

inline constexpr uint8_t kDeviceTypeGamepad = 1;
inline constexpr uint8_t kDeviceSubTypeGamepad = 1;

// The SDL backend leaves `gamepad` zero and reports rumble support through `vibration`: both
// speeds 65535 with it, 0 without.
struct XInputCapabilities {
  uint8_t type = 0;
  uint8_t sub_type = 0;
  uint16_t flags = 0;
  XInputGamepad gamepad;
  XInputVibration vibration;
};

uint32_t XamInputGetState(uint32_t user, uint32_t flags, XInputState* state);
uint32_t XamInputGetCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* caps);
uint32_t XamInputSetState(uint32_t user, const XInputVibration* vibration);

}  // namespace rex::hid
