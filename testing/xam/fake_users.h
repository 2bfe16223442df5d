// The four user slots as a test scripts them: the slots of the users made with the same
// settings and identity to begin with, then set whole, or a friend, a muted talker or a revoked
// privilege added to every slot. Every query of platform::xam::Users reads these slots. The fake
// services (fake_services.h) hand it to the system services they are made with.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "platform/xam/users.h"

namespace test::xam {

class FakeUsers final : public platform::xam::Users {
 public:
  explicit FakeUsers(const rex::SettingsRegistry* settings = nullptr,
                     const platform::xam::Identity* identity = nullptr)
      : Users(settings, identity) {
    for (uint32_t u = 0; u < platform::xam::kMaxUsers; ++u) slots_[u] = Users::Slot(u);
  }

  const platform::xam::UserSlot& Slot(uint32_t user) const override {
    return user < platform::xam::kMaxUsers ? slots_[user] : empty_;
  }
  // A slot outside 0..3 is not written.
  void SetSlot(uint32_t user, platform::xam::UserSlot slot) {
    if (user < platform::xam::kMaxUsers) slots_[user] = std::move(slot);
  }
  // For every slot.
  void AddFriend(uint64_t xuid) {
    for (auto& s : slots_) s.friends.insert(xuid);
  }
  void Mute(uint64_t xuid) {
    for (auto& s : slots_) s.muted.insert(xuid);
  }
  void Revoke(uint32_t privilege) {
    for (auto& s : slots_) s.revoked.insert(privilege);
  }

 private:
  std::array<platform::xam::UserSlot, platform::xam::kMaxUsers> slots_;
  platform::xam::UserSlot empty_;
};

}  // namespace test::xam
