#include "host/net_service.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/net/net_backend.h"
#include "platform/net/net_config.h"
#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "platform/xam/online_sessions.h"
#include "platform/xam/session_registry.h"
#include "platform/xam/xam.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "title/live/live.h"
#include "title/net/net_platform.h"

namespace host {
namespace {

// The service whose platform the initialiser row installs (main thread writes it before the
// title's thread starts and clears it after that thread has ended).
NetService* g_running = nullptr;

// The first port base after `config`'s, in steps of ten, whose three ports are all free now;
// nullopt when none of the next twenty is.
std::optional<uint16_t> FindFreePortBase(platform::net::NetBackend& backend, const platform::net::NetConfig& config) {
  platform::net::NetConfig other = config;
  for (uint32_t step = 1; step <= 20; ++step) {
    const uint32_t base = config.port_base + 10u * step;
    if (base + 2 > 65535u) break;
    other.port_base = static_cast<uint16_t>(base);
    if (!platform::net::FindHeldPort(backend, other)) return other.port_base;
  }
  return std::nullopt;
}

}  // namespace

NetService::NetService() = default;
NetService::~NetService() { Stop(); }

rex::Result<void> NetService::Start(rex::kernel::TitleRuntime& runtime) {
  const rex::SettingsRegistry& settings = *runtime.settings;

  // The settings and the applied-input log first: a port out of range, a bad range or a path
  // stops the start before anything is made.
  auto config = platform::net::NetConfig::FromSettings(settings);
  if (!config) return rex::unexpected(config.error());

  const std::string log_path = settings.GetString("net.input_log");
  const std::string ram_text = settings.GetString("net.input_log_ram");
  title::net::WorkRamRange ram;
  if (!ram_text.empty()) {
    auto range = title::net::ParseWorkRamRange(ram_text);
    if (!range) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "net.input_log_ram: " + range.error().message);
    if (log_path.empty()) {
      return rex::MakeError(rex::ErrorKind::kInvalidArgument, "net.input_log_ram needs net.input_log, the log it writes to");
    }
    ram = *range;
  }
  if (!log_path.empty()) {
    title::net::SetMatchInputLogRam(ram);
    if (!title::net::OpenMatchInputLog(log_path.c_str())) {
      title::net::SetMatchInputLogRam({});
      return rex::MakeError(rex::ErrorKind::kIo, "net.input_log: " + log_path + " cannot be written");
    }
  }

  title::live::StartConsoleServices(&settings);
  console_services_started_ = true;
  platform::xam::SystemServices& system = *platform::xam::CurrentServices();
  backend_ = std::make_unique<platform::net::LinuxNetBackend>();
  stack_ = std::make_unique<platform::net::NetStack>(*backend_, *config);
  // A port another program holds: online play cannot work, and the player is told why when it
  // is asked for (the network's start fails with this reason), in one log line and on the
  // screen with the port and a port base whose three ports are free now.
  if (auto held = platform::net::FindHeldPort(*backend_, *config)) {
    const std::optional<uint16_t> free_base = FindFreePortBase(*backend_, *config);
    const std::string move =
        free_base ? fmt::format("--net.port_base={}", *free_base) : std::string("another --net.port_base");
    rex::log::Error(rex::log::kNet,
                    "port {} ({}) is held by another program (errno {}): online play cannot start; "
                    "--net.port_base=N gives this program the ports N to N+2 (now {} to {}; {} are free)",
                    platform::net::FormatEndpoint(held->endpoint), held->use, held->error, config->port_base,
                    config->port_base + 2, free_base ? fmt::format("{} to {}", *free_base, *free_base + 2) : "none near");
    system.SetNetworkUnavailable(
        fmt::format("Online play cannot start: port {} is in use. Start with {}.", held->endpoint.port, move));
    network_unavailable_set_ = true;
    stack_->ForgoProbeSocket();
  }
  peers_ = std::make_unique<platform::net::PeerLinks>(*stack_);
  pump_ = std::make_unique<platform::xam::NetStackPump>(system.requests(), *stack_);
  registry_ = std::make_unique<platform::xam::SessionRegistry>(stack_->config().live_dir);
  sessions_ = std::make_unique<platform::xam::OnlineSessions>(system.requests(), system.users(), *stack_, registry_.get());
  platform_ = title::net::SessionPlatform{stack_.get(),          stack_.get(),    peers_.get(), &system.requests(),
                                          &system.users(),       sessions_.get(), nullptr};
  g_running = this;
  return {};
}

void NetService::Stop() {
  if (g_running == this) g_running = nullptr;
  if (network_unavailable_set_ && platform::xam::CurrentServices() != nullptr) {
    platform::xam::CurrentServices()->SetNetworkUnavailable({});
  }
  network_unavailable_set_ = false;
  platform_ = {};
  sessions_.reset();
  registry_.reset();
  pump_.reset();
  peers_.reset();
  stack_.reset();
  backend_.reset();
  if (console_services_started_) title::live::StopConsoleServices();
  console_services_started_ = false;
  // The log asked for and lost (a full disk) fails the run, whatever the title returns.
  if (!title::net::CloseMatchInputLog()) {
    if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) app->FailRun(1);
  }
  title::net::SetMatchInputLogRam({});
}

void InstallSessionPlatformRow() {
  if (g_running == nullptr || title::net::GetMatchSession() == nullptr) return;
  title::net::InstallOnlineLobby(g_running->platform());
  // With a port held the start has said why online play cannot work: nothing is in place.
  if (g_running->network_unavailable()) return;
  const platform::net::NetConfig& config = g_running->stack()->config();
  rex::log::Info(rex::log::kNet, "match session: the platform is in place (game port {}, session folder {})",
                 config.port_base, config.live_dir.empty() ? platform::xam::DefaultRegistryFolder() : config.live_dir);
}

}  // namespace host
