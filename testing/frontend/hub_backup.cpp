/*
 * Sends a hub save request to the function held in one file-wide pointer, or to the live layer
 * while that is null; a function set by one test stays until another call replaces it.
 */
#include "testing/frontend/hub_backup.h"

#include "title/frontend/hub/hub.h"
#include "title/live/live.h"

namespace test::frontend {
namespace {
void (*g_request)(uint8_t, int32_t) = nullptr;
}  // namespace

void SetHubBackupRequest(void (*request)(uint8_t only_if_auto_save, int32_t user)) { g_request = request; }

}  // namespace test::frontend

namespace title::frontend {

void RequestHubBackup(uint8_t only_if_auto_save, int32_t user) {
  if (test::frontend::g_request != nullptr) {
    test::frontend::g_request(only_if_auto_save, user);
  } else {
    live::RequestSlotSave(only_if_auto_save, user);
  }
}

}  // namespace title::frontend
