// The network under the title as a runtime service: before the title starts it installs the
// console's services (the local stand-in, unless some are installed already) and builds the
// platform of the title's match session over the host's sockets: the network stand-in
// (`net.*`), its peer links, the online sessions over the session registry (`net.live_dir`),
// pumped with the console's other requests every frame. It also opens the applied-input log
// (`net.input_log=FILE`, with `net.input_log_ram=ADDR:LEN` for the work-RAM digests); a range
// outside the work RAM, or a log that cannot be written, stops the start with a message. A port
// of the instance's three that another program holds is logged with the option that moves them,
// and the console's network start then fails with a line for the player saying so.
//
// The title's initialiser table hands the platform to the match session and its online lobby
// (`InstallSessionPlatformRow`, after the session's row); the service takes everything down
// once the title has ended, after the session's own exit function.
#pragma once

#include <memory>

#include "rex/app/app.h"
#include "title/net/net_platform.h"

namespace platform::net {
class LinuxNetBackend;
class NetStack;
class PeerLinks;
}  // namespace platform::net

namespace platform::xam {
class NetStackPump;
class OnlineSessions;
class SessionRegistry;
class SystemServices;
}  // namespace platform::xam

namespace host {

class NetService final : public rex::app::TitleService {
 public:
  NetService();
  ~NetService() override;
  std::string_view Name() const override { return "net"; }
  rex::Result<void> Start(rex::kernel::TitleRuntime& runtime) override;
  bool Pump() override { return true; }
  void Stop() override;

  // The platform while the service runs; every pointer null otherwise.
  const title::net::SessionPlatform& platform() const { return platform_; }
  platform::net::NetStack* stack() const { return stack_.get(); }
  // A port of the three was held at the start: online play cannot start.
  bool network_unavailable() const { return network_unavailable_set_; }

 private:
  bool console_services_started_ = false;  // title::live::StartConsoleServices, stopped once
  std::unique_ptr<platform::net::LinuxNetBackend> backend_;
  std::unique_ptr<platform::net::NetStack> stack_;
  std::unique_ptr<platform::net::PeerLinks> peers_;
  std::unique_ptr<platform::xam::NetStackPump> pump_;
  std::unique_ptr<platform::xam::SessionRegistry> registry_;
  std::unique_ptr<platform::xam::OnlineSessions> sessions_;
  title::net::SessionPlatform platform_;
  bool network_unavailable_set_ = false;  // this service told the console's services why
};

// The initialiser row of the game program: installs the running service's platform, with the
// online lobby, into the match session (built by an earlier row). Without a running service,
// or before the session exists, it does nothing.
void InstallSessionPlatformRow();

}  // namespace host
