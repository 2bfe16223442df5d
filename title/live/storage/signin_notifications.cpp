// The sign-in refresh and the system-area notification listener: keeps the sign-in block in step
// with the platform, tells lost participants once and opens the sign-in dialog when asked.
#include "platform/xam/xam.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

// Polls the platform for each user's sign-in, rebuilds the shared masks and identities, and turns
// differences into lost-participant marks. A per-frame step takes a notification, refreshes on a
// sign-in change, then works through the marks with message boxes. Both work on one SigninState:
// the refresh starts a sign-out wait when nobody is left, and a later refresh that finds somebody
// or the per-frame step ends it. Initialisation comes first, since it opens the listener the
// per-frame step reads.
constinit uint32_t g_last_signin_result = 0;


// The millisecond tick as a sign-out time: 0 means none is pending, so a tick of 0 is kept as 1.
uint32_t SignOutStamp() {
  const uint32_t now = platform::xam::GetTickCountMs();
  return now != 0 ? now : 1;
}

// Compares masks only, so a slot set in both stays silent, even when another profile has taken it
// over.
void LogSigninChanges(uint32_t before, uint32_t after, uint32_t live) {
  for (uint32_t u = 0; u < kLiveUsers; ++u) {
    const uint32_t b = UserBit(u);
    if ((after & b) != 0 && (before & b) == 0) {
      char name[16] = {};
      platform::xam::QueryUserName(u, name, sizeof name);
      rex::log::Info(kLive, "user {} signed in as '{}'{}", u, name, (live & b) != 0 ? " on Live" : "");
    } else if ((after & b) == 0 && (before & b) != 0) {
      rex::log::Info(kLive, "user {} signed out", u);
    }
  }
}

}  // namespace

uint32_t& LastSigninNotificationResult() { return g_last_signin_result; }

void InitSigninNotifications(uint32_t minimum, uint32_t maximum, uint32_t online_only, uint32_t panes) {
  SigninGlobals& g = GetSigninGlobals();
  g.state.auto_select_minimum = minimum;
  g.auto_select_maximum = maximum;
  g.state.online_only = online_only;
  g.sign_in_panes = panes;
  g.state.listener = platform::xam::OpenNotificationListener(platform::xam::kAreaSystem);
  if (g.state.listener == 0 || g.state.listener == 0xFFFFFFFF) {
    rex::log::Warning(kLive, "the sign-in listener did not open; sign-in changes go unnoticed");
  }
  g.active_user = kNoUser;
  // Must follow the store of online_only, which the refresh filters by. It runs even when the
  // listener failed to open.
  RefreshSigninState();
}

uint32_t RefreshSigninState() {
  SigninState& s = GetSigninState();
  const uint32_t logged_before = s.signed_in_mask;
  // During a sign-out wait signed_in_mask is already 0, so the users from before it come from the
  // saved mask. If user 0 leaves and returns within the wait, previous is 1 and the identity check
  // below still runs.
  const uint32_t previous = s.sign_out_time != 0 ? s.saved_signed_in_mask : s.signed_in_mask;
  s.signed_in_mask = 0;
  s.live_mask = 0;
  s.signed_in_count = 0;
  for (uint32_t u = 0; u < kLiveUsers; ++u) {
    const uint32_t b = UserBit(u);
    const uint32_t state = platform::xam::QueryUserSigninState(u);
    if (state == platform::xam::kSigninNone) continue;
    if (state == platform::xam::kSigninOnline) s.live_mask |= b;
    if (s.online_only != 0 && state != platform::xam::kSigninOnline) continue;
    s.signed_in_mask |= b;
    ++s.signed_in_count;
  }
  if (s.signed_in_count == 0) {
    LogSigninChanges(logged_before, 0, 0);
    // Only the first empty refresh stamps the time and saves the mask; later ones return 1 and do
    // not prolong the wait. Identities stay untouched, so a returning profile can still be
    // compared.
    if (s.sign_out_time == 0) {
      s.sign_out_time = SignOutStamp();
      s.saved_signed_in_mask = previous;
      return 0;
    }
    return 1;
  }
  s.sign_out_time = 0;
  s.saved_signed_in_mask = 0;
  for (uint32_t u = 0; u < kLiveUsers; ++u) {
    const uint32_t b = UserBit(u);
    platform::xam::XUserSigninInfo info;
    const uint32_t status = platform::xam::QueryUserSigninInfo(u, platform::xam::kSigninInfoOfflineIdentity, &info);
    if (status == platform::xam::kErrorNoSuchUser) {
      s.signed_in_mask &= ~b;
      s.live_mask &= ~b;
    }
    const uint64_t identity = status == 0 ? info.xuid : 0;
    if ((s.participating_mask & b) != 0) {
      if ((s.signed_in_mask & b) != 0) {
        // A stored identity of 0 means there is nothing to compare with, so a participant's first
        // identity is adopted without a loss.
        const bool compare = (previous & b) != 0 || (s.lost_mask & b) == 0;
        if ((previous & b) == 0 && (s.lost_mask & b) != 0) {
          s.told_mask &= ~b;  // a lost user came back and will be told again
        } else if (compare && s.identities[u] != 0 && s.identities[u] != identity) {
          s.lost_mask |= b;  // another profile now sits in this slot
          s.told_mask &= ~b;
        }
        s.identities[u] = identity;
      } else {
        // With somebody else still signed in there is no wait: a participant who has gone is lost
        // at once.
        if ((previous & b) != 0) s.lost_mask |= b;
        s.identities[u] = 0;
      }
    } else {
      s.identities[u] = status == platform::xam::kErrorNoSuchUser ? 0 : identity;
    }
  }
  LogSigninChanges(logged_before, s.signed_in_mask, s.live_mask);
  return 1;
}

uint32_t HandleSigninNotifications() {
  SigninGlobals& g = GetSigninGlobals();
  SigninState& s = g.state;
  uint32_t result = 0;

  uint32_t id = 0;
  uint32_t parameter = 0;
  if (platform::xam::XNotifyGetNext(s.listener, 0, &id, &parameter) != 0) {
    switch (id) {
      case platform::xam::kNotifySystemUi:
        s.system_ui_busy = static_cast<int32_t>(parameter);
        result |= kSigninResultSystemUi;
        break;
      case platform::xam::kNotifySigninChanged:
        if (RefreshSigninState() != 0) result |= kSigninResultSigninChanged;
        break;
      case platform::xam::kNotifyStorageDevices:
        result |= kSigninResultStorage;
        break;
      case platform::xam::kNotifyProfileSettings: {
        const int32_t active = GetActiveUserIndex();
        // The parameter must equal the active user's bit exactly: for user 1, 0b10 matches but
        // 0b11 does not.
        if (active != kNoUser && parameter == UserBit(static_cast<uint32_t>(active))) result |= kSigninResultProfile;
        break;
      }
      default:
        break;
    }
  }

  // Comes after the notification, so a sign-in taken in this call can still cancel the wait.
  // Unsigned subtraction survives a tick wrap: a stamp of 0xFFFFFED3 and a tick of 699 give 1000.
  if (s.sign_out_time != 0 && platform::xam::GetTickCountMs() - s.sign_out_time >= kSignOutGraceMs) {
    result |= kSigninResultSigninChanged;
    for (uint32_t u = 0; u < kLiveUsers; ++u) {
      const uint32_t b = UserBit(u);
      s.identities[u] = 0;
      if ((s.participating_mask & b) != 0 && (s.saved_signed_in_mask & b) != 0) s.lost_mask |= b;
    }
    s.sign_out_time = 0;
    s.saved_signed_in_mask = 0;
  }

  bool tell = true;
  if (s.lost_box_open != 0) {
    // While the box is up, neither another box nor the sign-in dialog may open, but the flags
    // gathered above still go out.
    if (!IsMessageBoxIdle()) return result;
    s.lost_box_open = 0;
    s.sign_in_dialog_opened = 0;
    tell = false;  // straight on to the sign-in dialog
  }

  if (tell && s.system_ui_busy == 0) {
    for (uint32_t u = 0; u < kLiveUsers; ++u) {
      const uint32_t b = UserBit(u);
      if ((s.participating_mask & b) == 0 || (s.lost_mask & b) == 0 || (s.told_mask & b) != 0) continue;
      const bool single = s.participating_count == 1;
      const char* text = upper::MessageText(single ? kTextSignedOutSingle : kTextSignedOutMany);
      const char* button = upper::MessageText(kTextOkButton);
      // The told bit is set only once a box has started, so a refused user is tried again on a
      // later call.
      if (!ShowMessageBoxAlt(static_cast<int32_t>(u), nullptr, text, &button, 1, 0)) continue;
      s.lost_box_open = 1;
      s.told_mask |= b;
      if (single) memory::RaiseEvent(0, 0);
      return result;
    }
  }

  if (s.sign_in_requested != 0 && s.system_ui_busy == 0) {
    // Cleared before the attempt, so a refused dialog is not retried until asked for again.
    s.sign_in_requested = 0;
    const uint32_t flags = s.online_only != 0 ? platform::xam::kSigninDialogOnlineOnly : 0;
    if (platform::xam::ShowSigninDialog(g.sign_in_panes, flags) == 0) {
      // Marked busy at once, without waiting for the system UI notification, so the next call does
      // not put a box over the dialog.
      s.system_ui_busy = 1;
      s.sign_in_dialog_opened = 1;
    }
  }
  return result;
}

}  // namespace title::live
