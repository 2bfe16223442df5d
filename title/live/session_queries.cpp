// What the session core of matchmaking asks of the Live layer beside the invite queue: the
// signed-in users and the late-bound system module's social interface.
#include "platform/xam/xam.h"
#include "title/live/live.h"

namespace title::live {

uint32_t GetSignedInUserMask() { return GetSigninState().signed_in_mask; }

uint32_t CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped* request) {
  return platform::xam::CallBoundSystemExportB(1, user, 0, request);
}

}  // namespace title::live
