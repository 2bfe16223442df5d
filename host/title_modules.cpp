// Where the game program meets the title: the function lists of the title modules and the
// platform libraries linked into it, and the title's process entry.
#include "host/title_modules.h"

#include "host/host_constants.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "title/core/app/app.h"
#include "title/startup_checks/startup_checks.h"

namespace host {
namespace {

// The host's view of the title's layout must be the title's own.
static_assert(kBootSequenceUpdateAddress == title::core::kBootSequenceUpdateAddress);
static_assert(kRunFrameAddress == title::core::kRunFrameAddress);
static_assert(kBootTaskStateOffset == title::core::kBootRecordStateOffset);

constexpr rex::ppc::FuncMapping kProcessEntry[] = {{kProcessEntryAddress, 0, title::core::TitleProcessEntry}};

}  // namespace

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions() {
  // The start-up checks run in the middle of the title's initialiser table.
  title::core::SetStartupCheckInitializers(title::startup_checks::StartupCheckInitializers());
  return {kProcessEntry, title::core::CoreGuestFunctions(), platform::d3d::D3dGuestFunctions()};
}

}  // namespace host
