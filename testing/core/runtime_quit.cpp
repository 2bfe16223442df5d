/*
 * Asks the probe first and, when one is set, never consults the runtime; without a probe, having
 * no current app counts as no quit request.
 */
#include "testing/core/runtime_quit.h"

#include "rex/app/app.h"
#include "title/core/app/app.h"

namespace test::core {
namespace {
bool (*g_probe)() = nullptr;
}  // namespace

void SetRuntimeQuitProbe(bool (*probe)()) { g_probe = probe; }

}  // namespace test::core

namespace title::core {

bool RuntimeQuitRequested() {
  if (test::core::g_probe != nullptr) return test::core::g_probe();
  rex::app::TitleApp* app = rex::app::CurrentTitleApp();
  return app != nullptr && app->QuitRequested();
}

}  // namespace title::core
