/*
 * Binds the program to the runtime's title application: the constructor supplies the guest image
 * and version text, the configuration step the options and default keys, and the launch step the
 * title folder's values.
 */
#include "host/zqr_vexo_app.h"

#include <fmt/format.h>

#include "host/build_info.h"
#include "host/guest_image.h"
#include "host/key_bindings.h"
#include "host/launch_options.h"
#include "host/title_modules.h"

namespace host {

ZqrVexoApp::ZqrVexoApp() : ZqrVexoApp(GuestImageDescriptor()) {}
ZqrVexoApp::ZqrVexoApp(const rex::ppc::PPCImage& image) : rex::app::TitleApp("zqr_vexo", image) {
  SetVersionText(fmt::format("zqr_vexo {} (commit {})", BuildVersion(), BuildCommit()));
}
ZqrVexoApp::~ZqrVexoApp() = default;

rex::Result<void> ZqrVexoApp::OnConfigureSettings(rex::SettingsRegistry& settings) {
  settings.Describe(LaunchOptionSettings());
  return ApplyDefaultKeyBindings(settings);
}

rex::Result<void> ZqrVexoApp::OnTitleLaunch(rex::kernel::TitleRuntime& runtime) {
  // Called ahead of the read, so it runs even for a folder that is then refused.
  LogKeyboardMapping(*runtime.settings);
  return InstallTitleValuesOfFolder(*runtime.settings);
}

}  // namespace host
