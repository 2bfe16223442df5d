// The catch-all of the title's start.
#include "rex/base/log.h"
#include "title/core/app/app.h"
#include "title/live/storage/storage.h"

namespace title::live {

void OnTitleMainException(std::string_view what) {
  rex::log::Error(rex::log::kTitle, "title start failed: {}", what);
  // The loop goes on with a phase that does nothing and no frame work.
  core::SetPhase(core::EmptyPhase);
  core::SetFrameFunction(nullptr);
}

}  // namespace title::live
