// Public header of the save-data, storage and profile-settings layer (included by
// title/live/live.h, which the rest of the title includes).
#pragma once

#include <cstdint>

namespace title::live {

// --- Sign-in refresh and the notification listener ---------------------------------------------

// Result flags of HandleSigninNotifications.
inline constexpr uint32_t kSigninResultSigninChanged = 1;  // also: the sign-out wait ended
inline constexpr uint32_t kSigninResultSystemUi = 2;
inline constexpr uint32_t kSigninResultStorage = 4;
inline constexpr uint32_t kSigninResultProfile = 8;

// The result of the latest HandleSigninNotifications (the notification pump stores it every
// frame; the save-data machine reads it). 0 before the first frame.
uint32_t& LastSigninNotificationResult();

// Stores the auto-select bounds, the online-only flag and the sign-in pane count, opens the
// system-area listener, clears the active user and refreshes the sign-in state.
void InitSigninNotifications(uint32_t minimum, uint32_t maximum, uint32_t online_only, uint32_t panes);
// Reads the four users' sign-in from the platform; 0 when it has just found nobody signed in
// (the one-second sign-out wait starts), else 1.
uint32_t RefreshSigninState();
// Once per frame: takes at most one system notification, ends the sign-out wait after 1000 ms,
// tells one lost participant per call with a message box and opens the sign-in dialog when it
// was asked for and the system UI is free. The result flags, or 0.
uint32_t HandleSigninNotifications();

}  // namespace title::live
