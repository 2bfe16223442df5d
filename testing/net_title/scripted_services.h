// The title's other layers as a session-core test wants them: every answer is a field.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "title/net/matchmaking/session_services.h"

namespace test::net_title {

// Answers come from plain public fields, which a test may change between frames. SessionWorld
// hands one instance to all its rigs, so a changed field changes the answer for every console.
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
  // Accepted invites waiting: their 84 bytes of information.
  std::deque<std::array<uint8_t, 84>> invites;
  uint32_t system_ui_idle = 1;
  uint32_t can_view_profile = 0;
  uint32_t profiles_shown = 0;
  uint32_t export_result = 120;
  // The pads' pressed buttons (front-end bits; confirm 0x4, cancel 0x2, no swap).
  uint32_t pressed = 0;
  // Calls that show or sound something, counted.
  int ui_sounds = 0;
  int friends_shown = 0;
  std::vector<uint64_t> gamer_cards;
  int export_calls = 0;

  int32_t GetActiveUserIndex() override { return active_user; }
  // Only indices 0 to 3 can be signed in, so an active_user of -1 reads as signed out even while
  // signed_in is true.
  bool IsUserSignedIn(int32_t user) override { return signed_in && user >= 0 && user < 4; }
  uint8_t IsUserOnline() override { return online; }
  uint8_t IsNetworkLinkUp() override { return system_link; }
  uint32_t TestProfileUserOnlineBit() override { return profile_online_bit; }
  uint32_t GetGameRegion() override { return session_flags; }
  uint32_t GetSignedInUserMask() override { return signed_in_mask; }
  uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) override {
    // Looked up with find, since operator[] would insert a 0 and turn an unlisted privilege into a
    // refused one.
    auto it = privileges.find({user, privilege});
    return it == privileges.end() ? 1 : it->second;
  }
  // The user index is ignored: a queued invite is pending for whichever user is asked about.
  bool HasPendingInviteFor(int32_t) override { return !invites.empty(); }
  // Hands out the oldest invite and removes it. The destination needs room for 84 bytes; a null
  // one returns 0 and leaves the invite queued.
  uint8_t TakePendingInvite(uint8_t* destination) override {
    if (destination == nullptr || invites.empty()) return 0;
    std::memcpy(destination, invites.front().data(), 84);
    invites.pop_front();
    return 1;
  }
  void PopPendingInvite() override {
    if (!invites.empty()) invites.pop_front();
  }
  uint32_t IsSystemUiTaskIdle() override { return system_ui_idle; }
  uint32_t IsUserInBoundList(int32_t) override { return can_view_profile; }
  uint32_t GetActiveUserBoundListCount() override { return profiles_shown; }
  void ShowFriendsTask() override { ++friends_shown; }
  void ShowGamerCardTask(uint64_t xuid) override { gamer_cards.push_back(xuid); }
  // The overlapped block is left untouched, so a caller sees nothing but export_result.
  uint32_t CallBoundSystemExportB(uint32_t, platform::xam::XOverlapped*) override {
    ++export_calls;
    return export_result;
  }
  // One shared bit is enough, and the side found is then 0: pressed 0x6 matches both confirm and
  // cancel. Nothing clears pressed here, so a button stays down until the test resets it.
  int32_t FindSidePressingButtons(uint32_t mask, uint8_t) override { return (pressed & mask) != 0 ? 0 : -1; }
  int32_t FindSidePressingConfirm() override { return FindSidePressingButtons(0x4, 0); }
  int32_t FindSidePressingCancel() override { return FindSidePressingButtons(0x2, 0); }
  void PlayUiSoundA() override { ++ui_sounds; }
};

}  // namespace test::net_title
