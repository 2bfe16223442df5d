#include "title/net/matchmaking/session_services.h"

#include "title/live/live.h"

namespace title::net {

int32_t TitleSessionServices::GetActiveUserIndex() { return live::GetActiveUserIndex(); }
bool TitleSessionServices::IsUserSignedIn(int32_t user) { return live::IsUserSignedIn(user); }
uint8_t TitleSessionServices::IsUserOnline() { return live::IsUserOnline(); }
uint8_t TitleSessionServices::IsSystemLinkMode() { return live::IsSystemLinkMode(); }
uint32_t TitleSessionServices::TestProfileUserOnlineBit() { return live::TestProfileUserOnlineBit(); }
uint32_t TitleSessionServices::GetSessionFlags() { return live::GetSessionFlags(); }
uint32_t TitleSessionServices::GetSignedInUserMask() { return live::GetSignedInUserMask(); }
uint32_t TitleSessionServices::UserHasPrivilege(uint32_t user, uint32_t privilege) {
  return live::UserHasPrivilege(user, privilege);
}

SessionServices& TitleServices() {
  static TitleSessionServices services;
  return services;
}

}  // namespace title::net
