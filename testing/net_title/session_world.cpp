/*
 * Builds test consoles on one fake network and steps them in lockstep. Each world frame lets the
 * registry settle, advances the shared clock once, then has every rig pump its requests, update
 * its core and lower its timers. Events come back through a static callback that finds the world
 * and the current rig in file-level variables, so only one world may exist at a time.
 */
#include "testing/net_title/session_world.h"

#include <cstring>

#include "rex/base/byte_order.h"
#include "testing/net/net_test_util.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net.h"
#include "testing/journal/call_journal.h"

namespace test::net_title {

namespace {

SessionWorld* g_world = nullptr;
// Index of the rig being stepped. An event raised outside SessionWorld::Frame is credited to
// whichever rig was stepped last.
uint32_t g_current_rig = 0;

// Bytes of each channel's record.
size_t RecordBytes(uint32_t channel) {
  // A size of 0 means the event is captured without bytes, as for channels 7, 9 and 12.
  switch (channel) {
    case 6: return title::net::kRosterEventBytes;
    case 8: return 40;
    case 10:
    case 11: return 8;
    case 13: return 1;
    case 14: return 4;
    default: return 0;
  }
}

}  // namespace

SessionRig::SessionRig(test::net::FakeNetwork& network, uint32_t address, uint16_t port_base,
                       const std::string& user_name, platform::xam::SessionRegistry* registry,
                       uint32_t request_delay_frames, ScriptedServices& services, bool recording_peers,
                       std::optional<uint32_t> qos_rtt_ms)
    : ip(address) {
  config.bind_addr = address;
  config.port_base = port_base;
  config.beacon_port = 3002;
  config.beacon_addr = 0xC00002FF;  // the fake network's broadcast
  config.link_timeout_ms = 2000;
  config.qos_rtt_ms = qos_rtt_ms;
  config.qos_timeout_ms = 500;
  config.request_delay_frames = request_delay_frames;
  stack = std::make_unique<platform::net::NetStack>(network.AddHost(address), config);
  capture = std::make_unique<CapturingSockets>(*stack);
  if (recording_peers) {
    auto owned = std::make_unique<RecordingPeers>();
    // A non-owning view taken before the move; it stays null when the rig uses real peer links.
    recording = owned.get();
    peers = std::move(owned);
  } else {
    peers = std::make_unique<platform::net::PeerLinks>(*stack);
  }
  // Set before FakeUsers is built over these settings, so the name is already there whenever it is
  // read.
  settings.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", user_name);
  users = std::make_unique<test::xam::FakeUsers>(&settings);
  stack_pump = std::make_unique<platform::xam::NetStackPump>(requests, *stack);
  sessions = std::make_unique<platform::xam::OnlineSessions>(requests, *users, *stack, registry);
  title::net::SessionPlatform platform{capture.get(), stack.get(), peers.get(), &requests,
                                       users.get(), sessions.get(), &services};
  core = std::make_unique<title::net::MatchSessionCore>(platform, hooks);
}

SessionRig::~SessionRig() {
  // The core goes first because it was given raw pointers to the sessions and the other layers.
  // The sessions follow while the requests, users and stack they were built on still exist.
  core.reset();
  sessions.reset();
  stack_pump.reset();
}

int32_t SessionRig::Frame() {
  // Pumped before the update, so the core sees this frame's completions in the same frame.
  requests.Pump();
  last_result = title::net::UpdateMatchSession(*core);
  TickTimers();
  return last_result;
}

void SessionRig::TickTimers() {
  if (core->stepTimer != 0) --core->stepTimer;
  // The hold freezes the countdown only in step 4: a value of 5 stays 5 there but drops to 4 in
  // any other step.
  if (core->lobbyCountdown != 0 && !(hold_lobby_countdown && core->matchStep == 4)) --core->lobbyCountdown;
}

SessionWorld::SessionWorld(bool online, uint32_t request_delay_frames) : request_delay_frames_(request_delay_frames) {
  g_world = this;
  test::journal::ResetJournal();
  title::memory::InitEventChannels();
  title::net::ConstructSharedList();
  // The channel number doubles as the callback's context, which is how one function tells the
  // channels apart. The destructor must unsubscribe with the same pair.
  for (uint32_t channel = 6; channel <= 14; ++channel) {
    title::memory::SubscribeEvent(channel, &SessionWorld::OnEvent, channel, 0);
  }
  if (online) {
    registry_dir_ = std::make_unique<test::net::TempDir>();
    registry_ = std::make_unique<platform::xam::SessionRegistry>(registry_dir_->path());
    // Bounded to 500 waits, so a registry that never reports itself checked cannot hang the test.
    for (int i = 0; i < 500 && !registry_->Checked(); ++i) registry_->WaitIdle(10);
  }
}

SessionWorld::~SessionWorld() {
  for (uint32_t channel = 6; channel <= 14; ++channel) {
    title::memory::UnsubscribeEvent(channel, &SessionWorld::OnEvent, channel);
  }
  // Rigs hold a raw registry pointer, so they go before it; the folder, a member, outlives both.
  rigs_.clear();
  registry_.reset();
  g_world = nullptr;
}

SessionRig& SessionWorld::Add(const std::string& user_name, bool recording_peers) {
  const uint32_t index = static_cast<uint32_t>(rigs_.size());
  // Index 2, for example, gets address 0xC0000203 and port base 2200. The QoS time is read here,
  // so changing it later affects only rigs added afterwards.
  rigs_.push_back(std::make_unique<SessionRig>(network_, 0xC0000201 + index, static_cast<uint16_t>(2000 + 100 * index),
                                               user_name, registry_.get(), request_delay_frames_, services_,
                                               recording_peers, qos_rtt_ms));
  return *rigs_.back();
}

void SessionWorld::SetMatchSettings(title::net::MatchSessionCore& core, bool host, bool lan, uint8_t slots,
                                    uint8_t extra) {
  std::memset(core.matchSettings, 0, sizeof core.matchSettings);
  core.matchSettings[title::net::kMsSlotCount] = slots;
  core.matchSettings[title::net::kMsExtraSlots] = extra;
  core.matchSettings[title::net::kMsHost] = host ? 1 : 0;
  core.matchSettings[title::net::kMsLan] = lan ? 1 : 0;
  // The option bytes become 1 to 8, all different, so a shifted or missing copy shows.
  for (int i = 0; i < 8; ++i) core.matchSettings[title::net::kMsOptions + i] = static_cast<uint8_t>(i + 1);
}

void SessionWorld::Publish(const platform::xam::SessionRecord& record) {
  if (registry_ == nullptr) return;
  registry_->Publish(record);
  registry_->WaitIdle(2000);
}

void SessionWorld::Frame() {
  // The registry's worker finishes what it was given, so frames stay deterministic.
  if (registry_ != nullptr) registry_->WaitIdle(2000);
  // 16 ms at 50,000 ticks each is 800,000 ticks, added once so all rigs share the same time.
  clock_.Advance(16 * 50'000ull);
  for (size_t i = 0; i < rigs_.size(); ++i) {
    g_current_rig = static_cast<uint32_t>(i);
    rigs_[i]->Frame();
  }
}

void SessionWorld::Frames(int n) {
  for (int i = 0; i < n; ++i) Frame();
}

bool SessionWorld::FramesUntil(const std::function<bool()>& done, int limit) {
  // The condition is tested before each frame and once more after the last, so one that already
  // holds costs no frame and one met by the final frame still counts.
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    Frame();
  }
  return done();
}

std::vector<CapturedEvent> SessionWorld::EventsOf(uint32_t channel) const {
  std::vector<CapturedEvent> out;
  for (const auto& e : events_) {
    if (e.channel == channel) out.push_back(e);
  }
  return out;
}

void SessionWorld::OnEvent(uint32_t channel, uint32_t parameter) {
  if (g_world == nullptr) return;
  CapturedEvent e{g_current_rig, channel, parameter, {}};
  const size_t n = RecordBytes(channel);
  if (parameter != 0 && n != 0) {
    const uint8_t* p = title::memory::HostPointer(parameter);
    // Copied during the callback, so the capture does not depend on what later happens to title
    // memory.
    e.record.assign(p, p + n);
    if (channel == 10 || channel == 11) {
      // The block the record points at.
      const uint16_t length = rex::LoadBe16(p + 2);
      const uint32_t block = rex::LoadBe32(p + 4);
      if (block != 0) {
        const uint8_t* b = title::memory::HostPointer(block);
        // The block follows its 8-byte record directly: a length of 24 gives 32 captured bytes.
        e.record.insert(e.record.end(), b, b + length);
      }
    }
  }
  g_world->events_.push_back(std::move(e));
}

}  // namespace test::net_title
