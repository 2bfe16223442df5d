#include "host/file_service.h"

#include <filesystem>

#include "host/host_constants.h"
#include "host/title_modules.h"
#include "rex/base/log.h"

namespace host {

std::string ProgramDataFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  return (program.parent_path() / kProgramDataFolderName).string();
}

rex::Result<void> FileService::Start(rex::kernel::TitleRuntime& runtime) {
  api_ = std::make_unique<rex::files::PosixFileApi>();
  api_->ConfigureFromSettings(*runtime.settings);
  // The program's own data files (the shader archive) come from the folder beside the program.
  const std::string data = ProgramDataFolder();
  if (data.empty()) {
    rex::log::Error(rex::log::kFs, "the program's folder is unknown: its data files cannot be read");
  } else {
    api_->MapDevice(kProgramDataDevice, data);
    rex::log::Info(rex::log::kFs, "the program's data files are read from {}", data);
  }
  previous_ = rex::files::SetCurrentFileApi(api_.get());
  rex::log::Info(rex::log::kFs, "title files are read from {}", runtime.settings->GameRoot());
  // A folder without the title's image or the files its start reads is named at once, with
  // what it lacks (the file layer names each request that fails later).
  std::string missing;
  for (std::string_view name : TitleFolderStartFiles()) {
    if (!api_->ResolveHostPath(std::string(kTitleFolderDevicePrefix) + std::string(name)).empty()) continue;
    missing += missing.empty() ? "" : ", ";
    missing += name;
  }
  if (!missing.empty()) {
    rex::log::Warning(rex::log::kFs, "the title folder {} lacks {}", runtime.settings->GameRoot(), missing);
  }
  return {};
}

void FileService::Stop() {
  if (!api_) return;
  rex::files::SetCurrentFileApi(previous_);
  // A read or write the device holds up does not hold up the end of the run: the file API is
  // then left to the process's end, its worker still in that call (a replacing write it
  // carries is never committed: the old file stays, and the next mount of its folder removes
  // the temporary file).
  if (!api_->StopWorker(kFileWorkerStopLimit)) {
    rex::log::Warning(rex::log::kFs, "a file read or write is still held up by the device after {} ms; the run ends "
                      "without it", kFileWorkerStopLimit.count());
    static_cast<void>(api_.release());
    return;
  }
  api_.reset();
}

}  // namespace host
