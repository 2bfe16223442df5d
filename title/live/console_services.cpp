// The console's services under the title: the one place that makes the local stand-in, kept
// while anything that started it (the title's platform start, the host's network service) still
// uses it, and the platform's per-frame pump.
#include "platform/xam/content_store.h"
#include "platform/xam/local_services.h"
#include "platform/xam/xam.h"
#include "rex/app/app.h"
#include "title/live/live.h"

namespace title::live {
namespace {

constinit platform::xam::SystemServices* g_local = nullptr;
constinit uint32_t g_users = 0;

}  // namespace

void StartConsoleServices(const rex::SettingsRegistry* settings) {
  ++g_users;
  if (platform::xam::CurrentServices() != nullptr) return;
  if (settings == nullptr) {
    if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) settings = &app->settings();
  }
  g_local = platform::xam::MakeLocalServices(settings).release();
  platform::xam::InstallServices(g_local);
}

void PumpConsoleServices() { platform::xam::PumpServices(); }

void StopConsoleServices() {
  // The title's packages are closed while the file API and the services are there.
  platform::xam::CloseLocalContentStore();
  if (g_users == 0) return;
  if (--g_users != 0 || g_local == nullptr) return;
  if (platform::xam::CurrentServices() == g_local) platform::xam::InstallServices(nullptr);
  delete g_local;
  g_local = nullptr;
}

}  // namespace title::live
