// The console's services under the title: the local stand-in made for the running title unless
// services are installed already, and the platform's per-frame pump.
#include "platform/xam/content_store.h"
#include "platform/xam/local_services.h"
#include "platform/xam/xam.h"
#include "rex/app/app.h"
#include "title/live/live.h"

namespace title::live {
namespace {

constinit platform::xam::SystemServices* g_local = nullptr;

}  // namespace

void StartConsoleServices() {
  if (platform::xam::CurrentServices() != nullptr) return;
  const rex::SettingsRegistry* settings = nullptr;
  if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) settings = &app->settings();
  g_local = platform::xam::MakeLocalServices(settings).release();
  platform::xam::InstallServices(g_local);
}

void PumpConsoleServices() { platform::xam::PumpServices(); }

void StopConsoleServices() {
  // The title's packages are closed while the file API and the services are there.
  platform::xam::CloseLocalContentStore();
  if (g_local == nullptr) return;
  if (platform::xam::CurrentServices() == g_local) platform::xam::InstallServices(nullptr);
  delete g_local;
  g_local = nullptr;
}

}  // namespace title::live
