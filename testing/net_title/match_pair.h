// Two consoles of an online match in one process, each with its own match task record and an
// environment of its own, exchanging their blocks as datagrams over the fake network. A frame
// of a console runs as the game program runs it: the frame clock's speed for this frame, the
// input stage (seeded random pad input on the local side, then the match frame logic), the task
// stage (received datagrams, then one application per due tick) and the late call (the match
// clock). Datagrams carry one kind byte (0 input block, 1 state block, 2 generation notice,
// 3 acknowledgement) before the body; a notice is acknowledged at once, as the session core does.
//
// The caller owns the title's memory (a MemoryTest fixture: the rings come from heap kind 6)
// and the fake clock, which `MatchPair::Frame` advances by 16 ms.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/net/net_backend.h"
#include "rex/base/byte_order.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/fake_network.h"
#include "title/net/match/match_frame_state.h"

namespace test::net_title {

class MatchConsole final : public title::net::MatchEnvironment {
 public:
  static constexpr uint16_t kPort = 3074;

  MatchConsole(test::net::FakeNetwork& network, uint32_t ip, uint32_t peer_ip, uint32_t player, uint64_t seed)
      : backend_(network.AddHost(ip)), peer_{peer_ip, kPort}, random_(seed) {
    socket_ = backend_.OpenDatagram();
    backend_.Bind(socket_, platform::net::HostEndpoint{ip, kPort}, false);
    state.env = this;
    state.appliedSink = &MatchConsole::OnApplied;
    state.appliedContext = this;
    state.localPlayer = player;
    state.playerCount = 2;
  }
  ~MatchConsole() override { backend_.Close(socket_); }

  // The match task's start, then a restart (the hook at the versus set-up point).
  void Start() {
    alive = true;
    title::net::MatchTaskStart(state);
    title::net::RestartMatchInputs(state, 0);
  }

  void Frame() {
    speed_ = stored_;
    // The input stage: this frame's pad on the local side, then the match logic.
    if (state.localPlayer < 2) {
      title::board::SideInputBlock& side = sides[state.localPlayer];
      side.currentSet = {};
      const uint8_t pad = static_cast<uint8_t>(random_());
      pads.push_back(pad);
      title::net::DecodeOnlineInput(pad, side.currentSet);
    }
    const int32_t before = state.localFrame;
    const uint8_t generation = state.localGeneration;
    title::net::UpdateMatchFrameLogic(state);
    if (state.localFrame == before + 1 && state.localGeneration == generation) {
      const title::net::InputHistoryEntry* ring = title::net::GetCurrentInputRing(state, state.localPlayer);
      recorded.push_back({before, static_cast<uint8_t>(ring[title::net::RingIndex(before)].bits)});
    }
    // The task stage: what arrived, then the ticks due.
    Receive();
    if (speed_ > 0.0f && alive) title::net::ApplyMatchInputs(state);
    if (speed_ == 0.0f) ++held;
    // The program's online wait hook turns the inputs on once the frame runs.
    if (state.running != 0 && state.applyFrame >= 0 && state.inputsLive == 0 && state.inputsLiveRequest == 0) {
      state.announceTimer = 0;
      state.inputsLiveRequest = 1;
    }
    if (alive) title::net::UpdateMatchClock(state);
  }

  // --- the environment ------------------------------------------------------------------------
  uint8_t IsMatchTaskAlive(const title::net::MatchFrameState&) override { return alive ? 1 : 0; }
  void StoreTimingFactor(float factor) override { stored_ = factor; }
  float GetStageAverage() override { return speed_; }
  title::board::SideInputBlock* GetSideUserRecord(uint32_t side) override { return side < 2 ? &sides[side] : nullptr; }
  void ReloadSidePlayerData(int32_t) override {}
  uint64_t GetElapsedTicks() override { return rex::Clock::QueryGuestTickCount() / 50; }  // microseconds
  void SendFrameData(const uint32_t* word) override {
    // The word travels big-endian, as the frame-data message carries it.
    uint8_t notice[4];
    rex::StoreBe32(notice, *word);
    Send(2, notice, 4);
  }
  void SendInputBlock(const uint8_t* block, uint16_t length) override { Send(0, block, length); }
  void SendStateBlock(const uint8_t* block, uint16_t length) override { Send(1, block, length); }
  void OnFrameSync() override { ++frame_syncs; }
  void ClearInputReceivedFlag() override {}
  uint8_t IsPeerLinkFlagSet() override { return peer_link; }
  uint32_t GetLinkMaxima(uint32_t* first, uint32_t* second) override {
    if (first != nullptr) *first = link_time;
    if (second != nullptr) *second = link_time;
    return 1;
  }
  void RequestMatchEnd() override { ++match_end_requests; }
  uint8_t HasEndReason() override { return end_reason; }
  void SetLinkUpFlag(uint8_t) override {}
  void KillFlowTask() override { ++flow_kills; }

  title::net::MatchFrameState state;
  title::board::SideInputBlock sides[2] = {};
  bool alive = false;
  uint8_t peer_link = 0;
  uint32_t link_time = 0;
  uint8_t end_reason = 0;
  uint32_t match_end_requests = 0;
  uint32_t flow_kills = 0;
  uint32_t frame_syncs = 0;
  uint32_t held = 0;
  std::vector<uint8_t> pads;  // the local pad byte of every frame
  // The local inputs as recorded, frame by frame (frame numbers start over with a restart).
  struct Recorded {
    int32_t frame;
    uint8_t bits;
  };
  std::vector<Recorded> recorded;
  std::vector<title::net::AppliedFrame> applied;

 private:
  static void OnApplied(void* context, const title::net::AppliedFrame& frame) {
    static_cast<MatchConsole*>(context)->applied.push_back(frame);
  }
  void Send(uint8_t kind, const uint8_t* body, uint16_t length) {
    uint8_t datagram[1 + 68];
    if (length > 68) return;
    datagram[0] = kind;
    std::memcpy(datagram + 1, body, length);
    backend_.SendTo(socket_, rex::ByteView(datagram, 1u + length), peer_);
  }
  void Receive() {
    uint8_t buffer[128];
    platform::net::HostEndpoint from;
    while (true) {
      const int64_t n = backend_.RecvFrom(socket_, rex::MutableByteView(buffer, sizeof buffer), &from);
      if (n <= 0) return;
      const uint8_t* body = buffer + 1;
      if (buffer[0] == 0 && n == 1 + 16) title::net::ReceiveInputBlock(state, body);
      if (buffer[0] == 1 && n == 1 + 68) title::net::ReceiveStateBlock(state, body);
      if (buffer[0] == 2 && n == 1 + 4) {
        const uint8_t ack = 0;
        Send(3, &ack, 1);
        title::net::AcceptGenerationNotice(state, body);
      }
      if (buffer[0] == 3 && n == 1 + 1) title::net::OnFrameDataAck(state);
    }
  }

  platform::net::NetBackend& backend_;
  platform::net::HostEndpoint peer_;
  int socket_ = -1;
  std::mt19937 random_;
  float stored_ = 1.0f;
  float speed_ = 1.0f;
};

class MatchPair {
 public:
  static constexpr uint32_t kIpA = 0x0A000001;
  static constexpr uint32_t kIpB = 0x0A000002;

  explicit MatchPair(uint64_t seed, const test::net::LinkRules& rules = {})
      : clock(1), network(seed), a(network, kIpA, kIpB, 0, seed * 2 + 1), b(network, kIpB, kIpA, 1, seed * 2 + 2) {
    network.SetLinkBoth(kIpA, kIpB, rules);
  }

  void Start() {
    a.Start();
    b.Start();
  }
  void Frame() {
    clock.AdvanceMicroseconds(16'667);
    a.Frame();
    b.Frame();
  }
  // Frames until the condition holds (true), or false after `limit` frames.
  template <class F>
  bool FramesUntil(F done, uint32_t limit) {
    for (uint32_t i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  rex::FakeClockSource clock;
  test::net::FakeNetwork network;
  MatchConsole a;
  MatchConsole b;
};

}  // namespace test::net_title
