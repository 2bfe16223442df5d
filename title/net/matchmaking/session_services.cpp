/*
 * Forwards the session core's questions to the Live layer and to the board layer, which answers
 * for the pads and the UI sound. Each method makes one call and hands the result straight back, so
 * nothing is cached and no state is kept between calls. The two places that do more than pass
 * arguments along are the sign-in bit, which turns a yes or no into 1 or 0, and the gamer card,
 * which passes its XUID by address. Callers reach the shared object through the accessor at the
 * end.
 */
#include "title/net/matchmaking/session_services.h"

#include "title/board/board.h"
#include "title/live/live.h"

namespace title::net {

int32_t TitleSessionServices::GetActiveUserIndex() { return live::GetActiveUserIndex(); }
bool TitleSessionServices::IsUserSignedIn(int32_t user) { return live::IsUserSignedIn(user); }
uint8_t TitleSessionServices::IsUserOnline() { return live::IsUserOnline(); }
uint8_t TitleSessionServices::IsNetworkLinkUp() { return live::IsNetworkLinkUp(); }
// The owner's sign-in check is the Live layer's active-user check.
uint32_t TitleSessionServices::TestProfileUserOnlineBit() { return live::IsActiveUserSignedIn() ? 1 : 0; }
uint32_t TitleSessionServices::GetGameRegion() { return live::GetGameRegion(); }
uint32_t TitleSessionServices::GetSignedInUserMask() { return live::GetSignedInUserMask(); }
uint32_t TitleSessionServices::UserHasPrivilege(uint32_t user, uint32_t privilege) {
  return live::UserHasPrivilege(user, privilege);
}

bool TitleSessionServices::HasPendingInviteFor(int32_t user) { return live::HasPendingInviteFor(user); }
uint8_t TitleSessionServices::TakePendingInvite(uint8_t* destination) { return live::TakePendingInvite(destination); }
void TitleSessionServices::PopPendingInvite() { live::PopPendingInvite(); }
uint32_t TitleSessionServices::IsSystemUiTaskIdle() { return live::IsSystemUiTaskIdle(); }
uint32_t TitleSessionServices::IsUserInBoundList(int32_t user) { return live::IsUserInBoundList(user); }
uint32_t TitleSessionServices::GetActiveUserBoundListCount() { return live::GetActiveUserBoundListCount(); }
void TitleSessionServices::ShowFriendsTask() { live::ShowFriendsTask(); }
// The Live call takes a pointer, and this one points at the by-value parameter, which lives until
// this method returns.
void TitleSessionServices::ShowGamerCardTask(uint64_t xuid) { live::ShowGamerCardTask(&xuid); }
uint32_t TitleSessionServices::CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped* request) {
  return live::CallBoundSystemExportB(user, request);
}
int32_t TitleSessionServices::FindSidePressingButtons(uint32_t mask, uint8_t repeat) {
  return board::FindSidePressingButtons(mask, repeat);
}
int32_t TitleSessionServices::FindSidePressingConfirm() { return board::FindSidePressingConfirm(); }
int32_t TitleSessionServices::FindSidePressingCancel() { return board::FindSidePressingCancel(); }
void TitleSessionServices::PlayUiSoundA() { board::PlayUiSoundA(); }

// The instance is built on the first call and shared by every later caller. It has no data
// members, so sharing it shares no state of its own.
SessionServices& TitleServices() {
  static TitleSessionServices services;
  return services;
}

}  // namespace title::net
