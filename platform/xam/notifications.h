// The platform's notification listeners. A listener is opened for a mask of areas and queues
// every notification posted to one of them; the area of an id is bit (id >> 25) of the mask,
// so mask 1 takes the system ids 9 to 14 and mask 0xA2 the ids 0x02......, 0x0A...... and
// 0x0E....... Each listener keeps at most kListenerQueueLimit notifications: a further one
// drops that listener's oldest (logged). Used on the title's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace platform::xam {

// System-area notifications.
inline constexpr uint32_t kNotifySystemUi = 9;          // parameter non-zero while a system UI shows
inline constexpr uint32_t kNotifySigninChanged = 10;    // parameter: the signed-in users' mask
inline constexpr uint32_t kNotifyStorageDevices = 11;
inline constexpr uint32_t kNotifyProfileSettings = 14;  // parameter: the mask of the users concerned
inline constexpr uint64_t kAreaSystem = 1;

// Live, media-player and bound-list notifications (the title's second listener, mask 0xA2).
inline constexpr uint32_t kNotifyLiveConnection = 0x02000001;   // parameter: the connection status
inline constexpr uint32_t kNotifyInviteAccepted = 0x02000002;   // parameter: the accepting user
inline constexpr uint32_t kNotifyNetworkLink = 0x02000003;      // parameter non-zero while the link is up
inline constexpr uint32_t kNotifyMediaPlayerState = 0x0A000001; // parameter: the player's new state
inline constexpr uint32_t kNotifyMediaController = 0x0A000003;  // parameter non-zero while the title plays
inline constexpr uint32_t kNotifyBoundListChanged = 0x0E040002;
inline constexpr uint64_t kAreaLive = 0xA2;
// The connection status of an established Live connection.
inline constexpr uint32_t kLiveConnectionEstablished = 0x001510F0;

inline constexpr size_t kListenerQueueLimit = 64;

// The area bit of a notification id; 0 for ids outside the 64 areas.
constexpr uint64_t NotificationAreaBit(uint32_t id) { return (id >> 25) < 64 ? uint64_t{1} << (id >> 25) : 0; }

class Notifications {
 public:
  // Adds a listener under `handle` (chosen by the caller) for the areas of `mask`.
  void Open(uint32_t handle, uint64_t mask);
  bool Close(uint32_t handle);
  bool IsListener(uint32_t handle) const { return listeners_.count(handle) != 0; }
  size_t ListenerCount() const { return listeners_.size(); }

  // Queues the notification on every listener of its area.
  void Post(uint32_t id, uint32_t parameter);
  // XNotifyGetNext: takes the listener's oldest notification (match 0) or its oldest one with
  // id `match`; true when one was taken.
  bool GetNext(uint32_t handle, uint32_t match, uint32_t* id, uint32_t* parameter);

 private:
  struct Entry {
    uint32_t id;
    uint32_t parameter;
  };
  struct Listener {
    uint64_t mask = 0;
    std::deque<Entry> queue;
  };
  std::map<uint32_t, Listener> listeners_;
};

}  // namespace platform::xam
