#include "host/file_service.h"

#include "rex/base/log.h"

namespace host {

rex::Result<void> FileService::Start(rex::kernel::TitleRuntime& runtime) {
  api_ = std::make_unique<rex::files::PosixFileApi>();
  api_->ConfigureFromSettings(*runtime.settings);
  previous_ = rex::files::SetCurrentFileApi(api_.get());
  rex::log::Info(rex::log::kFs, "title files are read from {}", runtime.settings->GameRoot());
  return {};
}

void FileService::Stop() {
  if (!api_) return;
  rex::files::SetCurrentFileApi(previous_);
  api_.reset();
}

}  // namespace host
