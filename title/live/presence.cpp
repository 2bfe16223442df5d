// Presence contexts and the profile-sync start: what the active user is doing, told to the
// platform for each signed-in user, and the marked awards handed to the award task.
#include <cstring>

#include "platform/xam/xam.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

constinit ProfileSyncRequest g_request{};

// The presence of the active user, chosen from the game flow's mode; the game type only on the hub.
struct Presence {
  uint32_t value = 0;
  bool has_game_type = false;
  uint32_t game_type = 0;
};

Presence ActiveUserPresence() {
  Presence p;
  switch (upper::GameFlowMode()) {
    case 1: {
      const int32_t play = upper::PlayMode();
      p.value = play == 0 ? 2 : play == 1 ? 3 : 1;
      break;
    }
    case 2:
      p.value = upper::OnlineMenuAlive() != 0 ? 5 : 1;
      break;
    case 3:
      p.value = 4;
      p.has_game_type = true;
      p.game_type = upper::HubDialogIdle() != 0 ? 1 : 0;
      break;
    default:
      p.value = 1;
      break;
  }
  return p;
}

}  // namespace

ProfileSyncRequest& GetProfileSyncRequest() { return g_request; }

void UpdatePresenceContexts(int32_t user) {
  const uint32_t signed_in = GetSigninState().signed_in_mask;
  for (int32_t u = 0; u < static_cast<int32_t>(kLiveUsers); ++u) {
    if ((signed_in & (uint32_t{1} << u)) == 0) continue;
    if (user >= 0 && u != user) continue;
    Presence p;
    if (u == GetActiveUserIndex() && IsUserSignedIn(u)) p = ActiveUserPresence();
    platform::xam::SetUserContextValue(static_cast<uint32_t>(u), kPresenceContext, p.value);
    if (p.has_game_type) platform::xam::SetUserContextValue(static_cast<uint32_t>(u), kGameTypeContext, p.game_type);
  }
}

bool StartProfileSyncTask(ProfileSyncTask& task, const uint32_t* award_words) {
  if (base::IsTaskListed(task) != 0) return false;
  std::memcpy(task.award_words, award_words, sizeof task.award_words);
  return base::StartChildTask(task, nullptr, kProfileSyncTaskName) != 0;
}

void StartProfileSync() {
  if (g_request.pending == 0) return;
  ProfileSyncTask* task = ProfileSyncTaskObject();
  if (task == nullptr || !StartProfileSyncTask(*task, g_request.award_words)) return;
  g_request.pending = 0;
  std::memset(g_request.award_words, 0, sizeof g_request.award_words);
}

}  // namespace title::live
