// Consoles for session-core tests: each `SessionRig` is one console on the fake network (its
// network stack, peer links, system requests, users, online sessions, scripted lobby hooks and
// a `MatchSessionCore`), and `SessionWorld` steps them frame by frame on the fake clock, the way
// the match-session task would (the core's update, then the step timer and the lobby countdown
// lowered by one). Events the cores raise are captured with the bytes of their records.
//
// The caller owns the title's memory (a MemoryTest fixture with the heaps initialised) and must
// destroy the world before the heaps go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "platform/xam/online_sessions.h"
#include "platform/xam/session_registry.h"
#include "rex/base/settings.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/fake_network.h"
#include "testing/net/net_test_util.h"
#include "testing/net_title/capturing_sockets.h"
#include "testing/net_title/recording_peers.h"
#include "testing/net_title/scripted_lobby_hooks.h"
#include "testing/net_title/scripted_services.h"
#include "testing/xam/fake_users.h"
#include "title/net/matchmaking/session_core.h"

namespace test::net_title {

class SessionRig {
 public:
  // With `recording_peers` the console's peer library is a RecordingPeers (unit tests).
  SessionRig(test::net::FakeNetwork& network, uint32_t ip, uint16_t port_base, const std::string& user_name,
             platform::xam::SessionRegistry* registry, uint32_t request_delay_frames, ScriptedServices& services,
             bool recording_peers = false, std::optional<uint32_t> qos_rtt_ms = 20);
  ~SessionRig();

  // One frame: the platform pump (stack, sessions, requests), then the core's update.
  int32_t Frame();
  void TickTimers();

  uint32_t ip;
  platform::net::NetConfig config;
  rex::SettingsRegistry settings;
  std::unique_ptr<platform::net::NetStack> stack;
  std::unique_ptr<CapturingSockets> capture;  // the core's socket calls, over the stack
  std::unique_ptr<platform::net::PeerNetwork> peers;
  RecordingPeers* recording = nullptr;
  platform::xam::SystemRequests requests;
  std::unique_ptr<test::xam::FakeUsers> users;  // friends and mutes as the test adds them
  std::unique_ptr<platform::xam::NetStackPump> stack_pump;
  std::unique_ptr<platform::xam::OnlineSessions> sessions;
  ScriptedLobbyHooks hooks;
  std::unique_ptr<title::net::MatchSessionCore> core;
  bool hold_lobby_countdown = false;
  int32_t last_result = 0;
};

struct CapturedEvent {
  uint32_t rig;
  uint32_t channel;
  uint32_t parameter;
  std::vector<uint8_t> record;  // the bytes at the parameter's address, as far as the channel's record goes
};

class SessionWorld {
 public:
  // `online`: with a registry folder, so that online sessions can be hosted and found.
  explicit SessionWorld(bool online = false, uint32_t request_delay_frames = 1);
  ~SessionWorld();

  SessionRig& Add(const std::string& user_name, bool recording_peers = false);
  SessionRig& rig(size_t i) { return *rigs_[i]; }
  size_t size() const { return rigs_.size(); }
  test::net::FakeNetwork& network() { return network_; }
  // The layers every console of the world asks (signed in, online, on the system link).
  ScriptedServices& services() { return services_; }
  rex::FakeClockSource& clock() { return clock_; }

  // Match settings of a LAN (system-link) or online match: slots, extra slots, the host byte.
  static void SetMatchSettings(title::net::MatchSessionCore& core, bool host, bool lan, uint8_t slots = 2,
                               uint8_t extra = 0);

  // Advances the clock by 16 ms and runs one frame on every console.
  void Frame();
  void Frames(int n);
  // Frames until `done` holds (true) or `limit` frames have run (false).
  bool FramesUntil(const std::function<bool()>& done, int limit);

  // The online registry (null for a world without one).
  platform::xam::SessionRegistry* registry() { return registry_.get(); }
  // Publishes a hosted session in the registry and waits until it is written.
  void Publish(const platform::xam::SessionRecord& record);
  // Round trips of new consoles' QoS probes: set, every probe answers at once with it; unset,
  // probes travel the fake network (and time out where nothing answers).
  std::optional<uint32_t> qos_rtt_ms = 20;

  // Events of channels 6 to 14 raised by the cores since the last clear.
  std::vector<CapturedEvent>& events() { return events_; }
  std::vector<CapturedEvent> EventsOf(uint32_t channel) const;
  std::string TrafficLog() const { return network_.TrafficLog(); }

 private:
  static void OnEvent(uint32_t context, uint32_t parameter);
  test::net::FakeNetwork network_{11};
  ScriptedServices services_;
  rex::FakeClockSource clock_{1'000'000 * 50'000ull};
  std::unique_ptr<test::net::TempDir> registry_dir_;
  std::unique_ptr<platform::xam::SessionRegistry> registry_;
  uint32_t request_delay_frames_;
  std::vector<std::unique_ptr<SessionRig>> rigs_;
  std::vector<CapturedEvent> events_;
};

}  // namespace test::net_title
