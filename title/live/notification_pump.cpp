// The per-frame notification pump: the sign-in listener, one notification of the Live listener,
// the accepted-invite queue and the exit on a failed network start.
#include "platform/xam/xam.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_log.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

// The exit test repeats in each pump, so this flag keeps its warning to the first failing one;
// nothing here resets it.
constinit bool g_exit_logged = false;


void HandleLiveNotification(OnlineState& o, uint32_t id, uint32_t parameter) {
  namespace xam = platform::xam;
  switch (id) {
    case xam::kNotifyLiveConnection: {
      const uint8_t up = parameter == xam::kLiveConnectionEstablished ? 1 : 0;
      if (up != 0 && o.live_connection == 0) rex::log::Info(kLive, "the Live connection is up");
      if (up == 0 && o.live_connection != 0) rex::log::Info(kLive, "the Live connection is lost ({:#x})", parameter);
      o.live_connection = up;
      // Runs on each report that is not the established status, even with the connection already
      // down, so invitations queued in between are dropped too.
      if (up == 0) {
        ClearInviteQueue(o);
        o.bound_users = xam::XBoundUserList{};
      }
      break;
    }
    case xam::kNotifyInviteAccepted: {
      uint8_t info[xam::kInviteRecordSize] = {};
      if (xam::InvokeOnlineServiceC(parameter, info) == 0) {
        QueueAcceptedInvite(static_cast<int32_t>(parameter), info);
      } else {
        rex::log::Info(kLive, "an invitation accepted by user {} cannot be read; it is dropped", parameter);
      }
      break;
    }
    case xam::kNotifyNetworkLink:
      o.network_link = parameter != 0 ? 1 : 0;
      break;
    case xam::kNotifyMediaPlayerState:
      o.user_soundtrack = parameter != 0 ? 1 : 0;
      break;
    case xam::kNotifyMediaController: {
      o.user_soundtrack = 0;
      // A nonzero parameter leaves the flag at 0 without a query. With 0 the player is asked, and
      // states 1 and 2 count as a user soundtrack; a failed query also leaves 0.
      if (parameter != 0) break;
      uint32_t state = 0;
      if (xam::InvokeSystemServiceA(&state) == 0) {
        const int32_t s = static_cast<int32_t>(state);
        if (s == 1 || s == 2) o.user_soundtrack = 1;
      }
      break;
    }
    case xam::kNotifyBoundListChanged:
      // The block is read before the event is raised, so subscribers run after the read.
      ReadLateBoundUserBlock();
      memory::RaiseEvent(kBoundListChangedEvent, 0);
      break;
    default:
      break;
  }
}

}  // namespace

void ProcessSystemNotifications() {
  const uint32_t r = HandleSigninNotifications();
  LastSigninNotificationResult() = r;
  // An exact comparison, not a bit test: a sign-in change combined with the storage bit publishes
  // no presence.
  if (r == kSigninResultSigninChanged) UpdatePresenceContexts(-1);

  OnlineState& o = GetOnlineState();
  // Must come before the notification is handled, which may set it again for this frame.
  o.bound_list_read = 0;
  uint32_t id = 0;
  uint32_t parameter = 0;
  // An unopened listener (a failed start-up) is not asked.
  if (IsOpenHandle(o.second_listener) && platform::xam::XNotifyGetNext(o.second_listener, 0, &id, &parameter) != 0) {
    HandleLiveNotification(o, id, parameter);
  }

  // After the notification, so an invitation queued above can be announced in the same frame.
  UpdatePendingInvite();

  if (GetProfileSyncRequest().network_start_failed != 0 && ExitOnNetworkFailure()) {
    if (!g_exit_logged) {
      rex::log::Warning(kLive, "the network did not start and the title is set to end then");
      g_exit_logged = true;
    }
    upper::EndRunOnNetworkFailure();
  }
}

}  // namespace title::live
