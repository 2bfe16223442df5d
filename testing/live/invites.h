// Accepted invitations for tests of the Live layer's callers: the queue as the notification pump
// leaves it once it has announced the front invitation.
#pragma once

#include <cstdint>
#include <cstring>

#include "title/live/live.h"

namespace test::live {

// Empties the queue and puts one announced invitation of `user` in it; its record bytes are
// `fill` (the session id at 20..27 among them).
inline void PlantAnnouncedInvite(int32_t user, uint8_t fill = 0) {
  title::live::OnlineState& o = title::live::GetOnlineState();
  title::live::ClearInviteQueue(o);
  uint8_t info[platform::xam::kInviteRecordSize];
  std::memset(info, fill, sizeof info);
  title::live::QueueAcceptedInvite(user, info);
  o.invite_announced = 1;
}

inline void ClearInvites() { title::live::ClearInviteQueue(title::live::GetOnlineState()); }

}  // namespace test::live
