// The Live start-up: the online state, the console's region and language, the CRC table, the
// platform's online layer, network stack and socket layer, both notification listeners, the
// pop-up position, presence and the bound user list.
#include "platform/xam/xam.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"
#include "title/live/live_values.h"

namespace title::live {
namespace {

constinit platform::xam::XSocketStartupData g_socket_record{};

constexpr uint16_t kSocketVersion = 0x0202;
constexpr uint32_t kPopupPosition = 2;


// Starts the three network layers in order; the name of the first that fails, or null.
const char* StartNetworkLayers() {
  if (platform::xam::StartOnlineLayer() < 0) return "online layer";
  if (platform::xam::StartNetworkStack(0) != 0) return "network stack";
  g_socket_record = platform::xam::XSocketStartupData{};
  if (platform::xam::StartSocketLayer(kSocketVersion, &g_socket_record) != 0) return "socket layer";
  return nullptr;
}

}  // namespace

const platform::xam::XSocketStartupData& SocketStartupRecord() { return g_socket_record; }
void ReleaseSocketStartupRecord() { g_socket_record = platform::xam::XSocketStartupData{}; }
bool ExitOnNetworkFailure() { return CurrentLiveTitleValues().exitOnNetworkFailure; }

const char* NetworkUnavailableText() {
  return GetProfileSyncRequest().network_start_failed != 0 ? platform::xam::NetworkUnavailableReason() : nullptr;
}

void InitLiveServices() {
  OnlineState& o = GetOnlineState();
  InitOnlineState(o);
  o.region_class = RegionClassOf(platform::xam::XGetGameRegion());
  o.language_flag = platform::xam::GetConsoleRegion() != 2 ? 1 : 0;
  o.game_region = platform::xam::XGetGameRegion();
  o.startup_flags[0] = 1;
  o.startup_flags[1] = 1;
  o.status_word = kOnlineStatusWord;
  BuildCrc32Table();
  ProfileSyncRequest& sync = GetProfileSyncRequest();
  sync.pending = 0;
  for (uint32_t& w : sync.award_words) w = 0;

  if (const char* failed = StartNetworkLayers()) {
    // Without the network the local users still sign in (saves and loads need them); the Live
    // side stays closed.
    sync.network_start_failed = 1;
    rex::log::Warning(kLive, "the {} did not start: Live is off, local sign-in only", failed);
    InitSigninNotifications(1, 1, 0, 1);
    return;
  }
  if (g_socket_record.version != kSocketVersion) {
    sync.network_start_failed = 1;
    rex::log::Warning(kLive, "the socket layer granted version {:#06x}, not {:#06x}", g_socket_record.version,
                      kSocketVersion);
  }
  InitSigninNotifications(1, 1, 0, 1);
  o.second_listener = platform::xam::OpenNotificationListener(platform::xam::kAreaLive);
  if (!IsOpenHandle(o.second_listener)) {
    sync.network_start_failed = 1;
    rex::log::Warning(kLive, "the Live listener did not open; Live notifications go unnoticed");
  } else if (IsOpenHandle(GetSigninState().listener)) {
    rex::log::Info(kLive, "the sign-in listener and the Live listener are open");
  }
  platform::xam::XNotifyPositionUI(kPopupPosition);
  UpdatePresenceContexts(-1);
  ReadLateBoundUserBlock();
}

}  // namespace title::live
