// The runtime's quit request as the title's run loop asks it. This file holds nothing else, so a
// test program that links its own RuntimeQuitRequested (testing/core/runtime_quit.h) never pulls
// it in.
#include "rex/app/app.h"
#include "title/core/app/app.h"

namespace title::core {

bool RuntimeQuitRequested() {
  rex::app::TitleApp* app = rex::app::CurrentTitleApp();
  return app != nullptr && app->QuitRequested();
}

}  // namespace title::core
