// The title's files as a runtime service: installs the POSIX file API over the title folder
// (`title.game_root`) before the title starts, so the title's file layer reads the player's
// copy, and maps the program's own data device to the folder `data/` beside the program (where
// the build puts the shader archive); puts the previous file API back when the title has
// stopped.
#pragma once

#include <memory>
#include <string>

#include "rex/app/app.h"
#include "rex/files/posix_file_api.h"

namespace host {

// The folder `data/` beside the running program (empty when the program's path is unknown).
std::string ProgramDataFolder();

class FileService final : public rex::app::TitleService {
 public:
  std::string_view Name() const override { return "files"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  bool Pump() override { return true; }
  void Stop() override;

 private:
  std::unique_ptr<rex::files::PosixFileApi> api_;
  rex::files::FileApi* previous_ = nullptr;
};

}  // namespace host
