// The title's other layers as a session-core test wants them: every answer is a field.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "title/net/matchmaking/session_services.h"

namespace test::net_title {

class ScriptedServices final : public title::net::SessionServices {
 public:
  int32_t active_user = 0;
  bool signed_in = true;
  uint8_t online = 1;
  uint8_t system_link = 1;
  uint32_t profile_online_bit = 1;
  uint32_t session_flags = 0;
  uint32_t signed_in_mask = 0;
  // (user, privilege) -> held; a pair not listed is held.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> privileges;

  int32_t GetActiveUserIndex() override { return active_user; }
  bool IsUserSignedIn(int32_t user) override { return signed_in && user >= 0 && user < 4; }
  uint8_t IsUserOnline() override { return online; }
  uint8_t IsSystemLinkMode() override { return system_link; }
  uint32_t TestProfileUserOnlineBit() override { return profile_online_bit; }
  uint32_t GetSessionFlags() override { return session_flags; }
  uint32_t GetSignedInUserMask() override { return signed_in_mask; }
  uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) override {
    auto it = privileges.find({user, privilege});
    return it == privileges.end() ? 1 : it->second;
  }
};

}  // namespace test::net_title
