// Where the game program meets the title: the function lists of the title modules and the
// platform libraries linked into it, and the title's process entry.
#include "host/title_modules.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "host/host_constants.h"
#include "host/net_service.h"
#include "host/signal_service.h"
#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/base/file_read.h"
#include "rex/base/log.h"
#include "rex/files/posix_file_api.h"
#include "rex/ui/message_box.h"
#include "title/core/app/app.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"
#include "title/files/files_constants.h"
#include "title/render/render.h"
#include "title/render/render_constants.h"
#include "title/startup_checks/startup_checks.h"
#include "title/core/title_values/title_values.h"

namespace host {
namespace {

// The host's view of the title's layout must be the title's own.
static_assert(kBootSequenceUpdateAddress == title::memory::kBootSequenceUpdateAddress);
static_assert(kRunFrameAddress == title::memory::kRunFrameAddress);
static_assert(kBootTaskStateOffset == title::core::kBootRecordStateOffset);
constexpr bool IsRootOfDevice(std::string_view root, std::string_view device) {
  return root.size() == device.size() + 1 && root.starts_with(device) && root.back() == ':';
}
static_assert(IsRootOfDevice(title::files::kProgramDataRoot, kProgramDataDevice));
static_assert(kSetVideoModesAddress == title::render::kSetVideoModesAddress);
static_assert(kInitDisplayTargetsAddress == title::render::kInitDisplayTargetsAddress);
static_assert(kVideoModeTableAddress == title::render::kVideoModeTableAddress);
static_assert(kVideoModeCount == title::render::kVideoModeCount);
static_assert(kVideoModeStride == title::render::kVideoModeStride);
static_assert(kVideoModeRecordAddress == title::render::kVideoModeRecordAddress);
static_assert(kDefaultVideoModeIndex == title::render::kBuiltinDisplayModeIndex);
static_assert(kVideoModeRecordWidthOffset == title::render::kVideoModeRecordWidthOffset);
static_assert(kVideoModeRecordHeightOffset == title::render::kVideoModeRecordHeightOffset);
static_assert(kSetupFramebufferRenderTargetAddress == title::render::kSetupFramebufferRenderTargetAddress);
static_assert(kFramebufferObjectStride == title::render::kFramebufferObjectStride);
static_assert(kFramebufferDefaultWidthOffset == title::render::kFramebufferDefaultWidthOffset);
static_assert(kFramebufferDefaultHeightOffset == title::render::kFramebufferDefaultHeightOffset);
static_assert(kSetBoardViewportAddress == title::display::kSetBoardViewportAddress);
static_assert(kViewportSourceWidth == title::display::kViewportSourceWidth);
static_assert(kViewportSourceHeight == title::display::kViewportSourceHeight);
static_assert(kViewportScaleX == title::display::kViewportScaleX);
static_assert(kViewportScaleY == title::display::kViewportScaleY);
static_assert(kViewportAspectFactor == title::display::kViewportAspectFactor);
static_assert(kViewportTargetWidth == title::display::kViewportTargetWidth);
static_assert(kViewportTargetHeight == title::display::kViewportTargetHeight);
static_assert(kViewportOffsetX == title::display::kViewportOffsetX);
static_assert(kViewportOffsetY == title::display::kViewportOffsetY);
static_assert(kViewportOutputWidth == title::display::kViewportOutputWidth);
static_assert(kViewportOutputHeight == title::display::kViewportOutputHeight);

constexpr rex::ppc::FuncMapping kProcessEntry[] = {{kProcessEntryAddress, 0, title::core::TitleProcessEntry}};

// The rows spliced into the middle of the title's initialiser table: the start-up checks, then
// the program's own row that hands the match session (built earlier in the table) its platform.
std::vector<rex::app::StaticInitializer> ProgramRows() {
  const auto checks = title::startup_checks::StartupCheckInitializers();
  std::vector<rex::app::StaticInitializer> rows(checks.begin(), checks.end());
  rows.push_back({"SessionPlatform", InstallSessionPlatformRow});
  return rows;
}

}  // namespace

std::vector<std::span<const rex::ppc::FuncMapping>> TitleModuleFunctions() {
  // The table keeps its own copy of the rows.
  const std::vector<rex::app::StaticInitializer> rows = ProgramRows();
  title::core::SetStartupCheckInitializers(rows);
  return {kProcessEntry, title::core::CoreGuestFunctions(), title::render::RenderGuestFunctions(),
          title::display::DisplayGuestFunctions(), platform::d3d::D3dGuestFunctions()};
}

rex::Result<void> InstallTitleValuesOfFolder(const rex::SettingsRegistry& settings) {
  rex::files::PosixFileApi folder;
  folder.ConfigureFromSettings(settings);
  auto read = [&folder](std::string_view name, size_t limit) -> rex::Result<std::vector<uint8_t>> {
    const std::string host = folder.ResolveHostPath(std::string(kTitleFolderDevicePrefix) + std::string(name));
    if (host.empty()) return rex::MakeError(rex::ErrorKind::kNotFound, "there is no such file");
    return rex::ReadRegularFile(host, limit);
  };
  auto values = title::core::ReadTitleValues(read);
  if (!values) {
    // The runtime prints the error it gets back, once: "zqr_vexo: the title cannot start: ...".
    const std::string message = fmt::format("the title cannot start: {}", values.error());
    if (rex::ui::MessageBoxPresenter* presenter = rex::ui::CurrentMessageBoxPresenter()) {
      rex::ui::MessageBoxRequest box;
      box.title = kStartFailureTitle;
      box.text = message;
      box.buttons = {kStartFailureButton};
      box.error_icon = true;
      // The launch runs on the main thread and nothing else runs yet: it waits for the box,
      // which ends when it is answered or closed, when its display goes away, or with the run
      // (SIGINT, SIGTERM).
      const StartWaitAnswersSignals answers;
      const uint64_t ticket = presenter->Post(std::move(box));
      while (!presenter->Take(ticket)) {
        if (QuitSignalReceived()) presenter->CloseAll();
        presenter->PumpMainThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return rex::unexpected(rex::Error{rex::ErrorKind::kInvalidArgument, message, 0});
  }
  title::core::InstallTitleValues(std::move(*values));
  rex::log::Info(rex::log::kCore, "the title's values are read from {}", title::core::kTitleValuesFileName);
  return {};
}

std::vector<std::string_view> TitleFolderStartFiles() {
  // The values file is not listed: its read ends the start with the one line that says what is
  // wrong with it (missing, unreadable, damaged). The data files the start reads are named by
  // the values file; the file layer names each one it cannot read.
  return {kTitleImageName};
}

}  // namespace host
