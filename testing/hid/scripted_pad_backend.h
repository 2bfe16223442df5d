// A pad backend driven by a test: per-user states, refusals, and a journal of rumble calls.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "rex/hid/input_system.h"

namespace test::hid {

class ScriptedPadBackend final : public rex::hid::PadBackend {
 public:
  struct Rumble {
    int user;
    uint16_t left;
    uint16_t right;
  };

  // Setting a state also connects the user. The setters index the arrays directly, so `user` must
  // be 0 to 3.
  void SetPad(int user, const rex::hid::XInputGamepad& pad) { pads_[user] = pad; }
  void Disconnect(int user) { pads_[user].reset(); }
  void SetCapabilities(int user, const rex::hid::XInputCapabilities& caps) { caps_[user] = caps; }
  void FailCapabilities(int user, bool fail) { fail_caps_[user] = fail; }

  bool GetPad(int user, rex::hid::XInputGamepad* pad) override {
    // An empty slot is a disconnected pad; the range is tested first so that a bad index does not
    // reach the array.
    if (user < 0 || user >= 4 || !pads_[user]) return false;
    *pad = *pads_[user];
    return true;
  }
  bool GetCapabilities(int user, rex::hid::XInputCapabilities* caps) override {
    // Counted before the checks, so refused queries count too.
    ++capability_queries;
    if (user < 0 || user >= 4 || !pads_[user] || fail_caps_[user]) return false;
    *caps = caps_[user];
    return true;
  }
  bool SetRumble(int user, uint16_t left, uint16_t right) override {
    if (user < 0 || user >= 4 || !pads_[user]) return false;
    // A refused call leaves no entry in the journal.
    rumble_calls.push_back({user, left, right});
    return true;
  }

  std::vector<Rumble> rumble_calls;
  int capability_queries = 0;

 private:
  std::array<std::optional<rex::hid::XInputGamepad>, 4> pads_{};
  std::array<rex::hid::XInputCapabilities, 4> caps_{};
  // Makes GetCapabilities refuse a pad that GetPad still reports as connected.
  std::array<bool, 4> fail_caps_{};
};

}  // namespace test::hid
