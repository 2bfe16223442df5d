// The hub's save request for a pending backup. This file holds nothing else, so a test program
// that links its own RequestHubBackup (testing/frontend/hub_backup.h) never pulls it in.
#include "title/frontend/hub/hub.h"
#include "title/live/live.h"

namespace title::frontend {

void RequestHubBackup(uint8_t only_if_auto_save, int32_t user) { live::RequestSlotSave(only_if_auto_save, user); }

}  // namespace title::frontend
