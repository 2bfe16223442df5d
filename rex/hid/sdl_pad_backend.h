// Pads from SDL's game controllers. Users 0-3 are given in attach order; a detached pad
// frees its user and the next attach takes the lowest free one. SDL must be initialised with
// its game-controller part; the host window pumps SDL's events and passes them on here.
#pragma once

#include <array>
#include <mutex>

#include "rex/hid/input_system.h"

struct _SDL_GameController;

namespace rex::hid {

class SdlPadBackend final : public PadBackend {
 public:
  SdlPadBackend();
  ~SdlPadBackend() override;

  // Controller attach and detach events; returns true when the event was one of them.
  bool HandleEvent(const SDL_Event& event);
  // Opens every controller SDL already knows (at start).
  void OpenAttached();

  bool GetPad(int user, XInputGamepad* pad) override;
  bool GetCapabilities(int user, XInputCapabilities* caps) override;
  bool SetRumble(int user, uint16_t left, uint16_t right) override;

  // SDL's axes in XInput ranges.
  static int16_t StickFromSdl(int16_t v, bool invert);
  static uint8_t TriggerFromSdl(int16_t v);

  static constexpr uint32_t kRumbleMilliseconds = 250;

 private:
  void Attach(int device_index);
  void Detach(int32_t instance_id);

  std::mutex mutex_;
  std::array<_SDL_GameController*, kMaxUsers> users_{};
  std::array<int32_t, kMaxUsers> instance_{};
};

}  // namespace rex::hid
