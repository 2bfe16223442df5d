// The title application of the game program.
#pragma once

#include "rex/app/app.h"

namespace host {

class ZqrVexoApp final : public rex::app::TitleApp {
 public:
  ZqrVexoApp();
  explicit ZqrVexoApp(const rex::ppc::PPCImage& image);
  ~ZqrVexoApp() override;
  // Describes the program's own options and writes its default key bindings into settings
  // layer 1.
  rex::Result<void> OnConfigureSettings(rex::SettingsRegistry& settings) override;
  // Reads the title folder's values file and checks it against the folder before the title
  // starts: a folder it does not fit ends the launch with one error line and a message box.
  rex::Result<void> OnTitleLaunch(rex::kernel::TitleRuntime& runtime) override;
};

}  // namespace host
