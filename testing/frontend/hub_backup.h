// The hub's backup save request for tests. A test program that links testing_frontend_hub_backup
// gets its title::frontend::RequestHubBackup in place of the hub's own
// (title/frontend/hub/hub_backup.cpp): the request goes to the function set here, else to the
// storage layer as there.
#pragma once

#include <cstdint>

namespace test::frontend {

// Takes the hub's save requests (null: the storage layer's again).
void SetHubBackupRequest(void (*request)(uint8_t only_if_auto_save, int32_t user));

}  // namespace test::frontend
