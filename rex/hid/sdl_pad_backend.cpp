/*
 * Turns SDL game controllers into XInput-style pads for up to four users. Attach events and the
 * startup scan put an open controller and its SDL instance id into the first free slot, and a
 * detach event closes it and frees the slot. The slot index is the user number that the pad,
 * capability and rumble calls look up. One mutex guards both arrays in these calls, so a
 * controller cannot be closed halfway through a read.
 */
#include "rex/hid/sdl_pad_backend.h"

#include <SDL.h>

#include <algorithm>

#include "rex/base/log.h"

namespace rex::hid {

// Marks every slot free with -1, because 0 is a valid SDL instance id and zeroed slots would make
// Attach take that controller for one already open.
SdlPadBackend::SdlPadBackend() { instance_.fill(-1); }

// Takes no lock, so no other call may still be running, and SDL must still be up for the closes.
SdlPadBackend::~SdlPadBackend() {
  for (auto*& gc : users_) {
    if (gc) SDL_GameControllerClose(gc);
    gc = nullptr;
  }
}

// Widens to int before negating: -32768 inverted is 32768, which does not fit in int16_t and is
// clamped to 32767.
int16_t SdlPadBackend::StickFromSdl(int16_t v, bool invert) {
  int x = invert ? -int{v} : int{v};
  return static_cast<int16_t>(std::clamp(x, -32768, 32767));
}

// Scales 0..32767 to 0..255, with half the divisor added to round to nearest: 64 gives 0, 65 gives
// 1 and 16384 gives 128. Negative input counts as released.
uint8_t SdlPadBackend::TriggerFromSdl(int16_t v) {
  int x = std::clamp(int{v}, 0, 32767);
  return static_cast<uint8_t>((x * 255 + 16383) / 32767);
}

void SdlPadBackend::OpenAttached() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i)) Attach(i);
  }
}

void SdlPadBackend::Attach(int device_index) {
  std::lock_guard lock(mutex_);
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  for (int32_t existing : instance_) {
    // SDL can also queue an added event for a controller that OpenAttached has opened; without
    // this check it would take a second user.
    if (existing == id) return;  // already open
  }
  auto slot = std::find(users_.begin(), users_.end(), nullptr);
  if (slot == users_.end()) {
    log::Info(log::kHid, "Ignoring a fifth controller");
    return;
  }
  SDL_GameController* gc = SDL_GameControllerOpen(device_index);
  if (!gc) {
    log::Warning(log::kHid, "Cannot open controller {}: {}", device_index, SDL_GetError());
    return;
  }
  size_t user = static_cast<size_t>(slot - users_.begin());
  *slot = gc;
  instance_[user] = id;
  const char* name = SDL_GameControllerName(gc);
  log::Info(log::kHid, "Controller '{}' is user {}", name ? name : "?", user);
}

void SdlPadBackend::Detach(int32_t instance_id) {
  std::lock_guard lock(mutex_);
  for (size_t u = 0; u < users_.size(); ++u) {
    // An id with no slot, such as that of a controller ignored when all were taken, changes
    // nothing.
    if (instance_[u] == instance_id && users_[u]) {
      SDL_GameControllerClose(users_[u]);
      users_[u] = nullptr;
      instance_[u] = -1;
      log::Info(log::kHid, "Controller of user {} detached", u);
    }
  }
}

bool SdlPadBackend::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For an added event `which` is a device index, but for a removed event it is the instance
      // id, hence the different parameters.
      Attach(event.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      Detach(event.cdevice.which);
      return true;
    default:
      return false;
  }
}

bool SdlPadBackend::GetPad(int user, XInputGamepad* pad) {
  std::lock_guard lock(mutex_);
  if (user < 0 || user >= kMaxUsers || !users_[user]) return false;
  SDL_GameController* gc = users_[user];
  auto button = [&](SDL_GameControllerButton b, uint16_t value) -> uint16_t {
    return SDL_GameControllerGetButton(gc, b) ? value : 0;
  };
  XInputGamepad p;
  p.buttons = button(SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonDpadUp) | button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDpadDown) |
              button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonDpadLeft) |
              button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonDpadRight) | button(SDL_CONTROLLER_BUTTON_START, kButtonStart) |
              button(SDL_CONTROLLER_BUTTON_BACK, kButtonBack) | button(SDL_CONTROLLER_BUTTON_LEFTSTICK, kButtonLeftThumb) |
              button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, kButtonRightThumb) |
              button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonLeftShoulder) |
              button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonRightShoulder) | button(SDL_CONTROLLER_BUTTON_A, kButtonA) |
              button(SDL_CONTROLLER_BUTTON_B, kButtonB) | button(SDL_CONTROLLER_BUTTON_X, kButtonX) |
              button(SDL_CONTROLLER_BUTTON_Y, kButtonY);
  p.left_trigger = TriggerFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  p.right_trigger = TriggerFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  p.thumb_lx = StickFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX), false);
  // SDL's Y axes grow downwards, so both Y values are inverted.
  p.thumb_ly = StickFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY), true);
  p.thumb_rx = StickFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTX), false);
  p.thumb_ry = StickFromSdl(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTY), true);
  *pad = p;
  return true;
}

bool SdlPadBackend::GetCapabilities(int user, XInputCapabilities* caps) {
  std::lock_guard lock(mutex_);
  if (user < 0 || user >= kMaxUsers || !users_[user]) return false;
  bool rumble = SDL_GameControllerHasRumble(users_[user]) == SDL_TRUE;
  XInputCapabilities c{};
  c.type = kDeviceTypeGamepad;
  c.sub_type = kDeviceSubTypeGamepad;
  c.flags = 0;
  c.vibration.left_motor_speed = rumble ? 65535 : 0;
  c.vibration.right_motor_speed = rumble ? 65535 : 0;
  *caps = c;
  return true;
}

// True means only that the user has a controller; SDL's own result is dropped. A longer rumble
// needs another call within 250 ms.
bool SdlPadBackend::SetRumble(int user, uint16_t left, uint16_t right) {
  std::lock_guard lock(mutex_);
  if (user < 0 || user >= kMaxUsers || !users_[user]) return false;
  // Each call renews a short rumble; zero speeds stop it.
  SDL_GameControllerRumble(users_[user], left, right, (left | right) ? kRumbleMilliseconds : 0);
  return true;
}

}  // namespace rex::hid
