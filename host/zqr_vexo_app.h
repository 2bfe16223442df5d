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
};

}  // namespace host
