// The console-wide online state, its accessors, the microsecond clock, the bound user list and
// the exit to the system shell.
#include <algorithm>
#include <limits>

#include "platform/xam/xam.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"

namespace title::live {
namespace {

constinit OnlineState g_online{};

// Caps the reported count at the entries the array holds, so a count of 40 gives 32 and loops over
// the list stay inside it.
uint32_t BoundEntryCount(const platform::xam::XBoundUserList& list) {
  return std::min(list.count, platform::xam::kBoundUserListEntries);
}

}  // namespace

OnlineState& GetOnlineState() { return g_online; }

void InitOnlineState(OnlineState& state) {
  uint64_t frequency = 0;
  platform::xam::ReadPerformanceFrequency(&frequency);
  // Must run before the assignment below, which overwrites the queue's state along with everything
  // else.
  ClearInviteQueue(state);
  state = OnlineState{};
  // Whole ticks only: 50 MHz gives 50, and a rate below 1 MHz gives 0, which ReadMicrosecondClock
  // takes as no rate known.
  state.ticks_per_microsecond = static_cast<int64_t>(frequency / 1'000'000);
  state.status_word = kOnlineStatusWord;
  state.option_byte = 1;
  state.network_link = 1;
  state.second_listener = 0xFFFFFFFF;
}

uint32_t RegionClassOf(uint32_t game_region) {
  // Tested first because its second byte would otherwise make it class 2. Only bits 8 to 15 count
  // below, so 0x10000 is class 1.
  if (game_region == 0x101) return 0;
  return (game_region & 0xFF00) != 0 ? 2 : 1;
}

uint32_t GetRegionClass() { return g_online.region_class; }
uint32_t GetLanguageFlag() { return g_online.language_flag; }
uint32_t GetOnlineStatusWord() { return g_online.status_word; }
uint8_t IsButtonSwapEnabled() { return g_online.button_swap; }
uint32_t GetGameRegion() { return g_online.game_region; }
uint8_t IsNetworkLinkUp() { return g_online.network_link; }
uint8_t IsCustomSoundtrackActive() { return g_online.user_soundtrack; }
void SetOnlineInitialised() { g_online.online_initialised = 1; }

int64_t ReadMicrosecondClock() {
  const int64_t per_us = g_online.ticks_per_microsecond;
  if (per_us == 0) return 0;
  uint64_t counter = 0;
  platform::xam::ReadPerformanceCounter(&counter);
  const int64_t ticks = static_cast<int64_t>(counter);
  if (per_us == -1 && ticks == std::numeric_limits<int64_t>::min()) return ticks;  // the one overflow
  return ticks / per_us;
}

bool IsOnlineLogonComplete() { return platform::xam::GetOnlineLogonState() == platform::xam::kLogonStateOnline; }

uint32_t ReadLateBoundUserBlock() {
  if (platform::xam::CallBoundSystemExportA(&g_online.bound_users) != 0) {
    g_online.bound_users = platform::xam::XBoundUserList{};
  }
  // Set after a failed read too: it tells that a read was tried, not that the list holds users.
  g_online.bound_list_read = 1;
  return 1;
}

bool IsUserInBoundList(int32_t user) {
  // With nobody active the index stays negative, and the sign-in check below turns it away.
  if (user < 0) user = GetActiveUserIndex();
  if (!IsUserSignedIn(user)) return false;
  const platform::xam::XBoundUserList& list = g_online.bound_users;
  const uint32_t count = BoundEntryCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const platform::xam::XBoundUser& e = list.entries[i];
    // Bit 0 must be set for an entry to count: flags 0b11 match, 0b10 do not.
    if ((e.flags & 1) != 0 && e.user_index == static_cast<uint32_t>(user)) return true;
  }
  return false;
}

// Gives the length of the whole list, not the number of entries naming the active user: one match
// among three entries returns 3.
uint32_t GetActiveUserBoundListCount() {
  return IsUserInBoundList(GetActiveUserIndex()) ? BoundEntryCount(g_online.bound_users) : 0;
}

void ExitToDashboard() {
  platform::xam::StopSocketLayer();
  platform::xam::StopNetworkStack();
  platform::xam::StopOnlineLayer();
  platform::xam::ReturnToSystemShell(kDashboardLaunchName, 0);
}

}  // namespace title::live
