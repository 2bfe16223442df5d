// One frame of an online match on the host, on the fake network with 2 and 8 consoles in the
// session: the session pump (UpdateMatchSession), the match frame logic (recording the local
// input and sending its input block, and a state block every 60 frames) and the application
// of both players' inputs, against an idle UpdateMatchSession (no peer, no match) in the same
// run. The peer's input for each applied frame is stored outside the time, as a received block
// would. Counters: title heap and host heap blocks per frame of the whole frame (`*_allocs`)
// and of the match logic alone (`match_*_allocs`, none expected).
// Ratio = Frame/N over Frame/Idle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/net/session_bench_fixture.h"
#include "rex/memory/guest_arena.h"
#include "testing/net_title/session_world.h"
#include "title/memory/memory.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

// Host heap blocks of the whole program (host_alloc_counter.cpp).
extern std::atomic<uint64_t> g_host_allocs;

namespace {

using namespace bench_net;

// The host's match logic over the bench's own session core.
class HostEnvironment final : public MatchEnvironment {
 public:
  explicit HostEnvironment(MatchSessionCore& core) : core_(core) {}
  uint8_t IsMatchTaskAlive(const MatchFrameState&) override { return 1; }
  void StoreTimingFactor(float) override {}
  float GetStageAverage() override { return 1.0f; }
  title::board::SideInputBlock* GetSideUserRecord(uint32_t side) override { return side < 2 ? &sides_[side] : nullptr; }
  void ReloadSidePlayerData(int32_t) override {}
  uint64_t GetElapsedTicks() override { return ++ticks_; }
  void SendFrameData(const uint32_t* word) override { title::net::SendFrameData(core_, word); }
  void SendInputBlock(const uint8_t* block, uint16_t length) override { title::net::SendInputBlock(core_, block, length); }
  void SendStateBlock(const uint8_t* block, uint16_t length) override { title::net::SendStateBlock(core_, block, length); }
  void OnFrameSync() override {}
  void ClearInputReceivedFlag() override {}
  uint8_t IsPeerLinkFlagSet() override { return 0; }
  uint32_t GetLinkMaxima(uint32_t* first, uint32_t* second) override { return GetMaxPeerRoundTrip(core_, first, second); }
  void RequestMatchEnd() override {}
  uint8_t HasEndReason() override { return 0; }
  void SetLinkUpFlag(uint8_t) override {}
  void KillFlowTask() override {}

 private:
  MatchSessionCore& core_;
  title::board::SideInputBlock sides_[2] = {};
  uint64_t ticks_ = 0;
};

void MatchFrames(benchmark::State& state, int clients, bool with_match) {
  Match match(clients);
  MatchSessionCore& host = *match.world->rig(0).core;
  HostEnvironment env(host);
  MatchFrameState s;
  s.env = &env;
  s.localPlayer = 0;
  s.playerCount = 2;
  MatchTaskStart(s);
  RestartMatchInputs(s, 0);
  s.announcePending = 0;
  s.restartHoldCount = 0;
  s.confirmedGeneration = s.localGeneration;
  s.running = s.peersReady = s.inputsLive = 1;
  s.applyFrame = 0;
  s.speedFactor = 1.0f;
  s.inputDelay = 2;
  uint64_t title_allocs = 0, host_allocs = 0, match_title = 0, match_host = 0, frames = 0;
  for (auto _ : state) {
    match.world->clock().Advance(16 * 50'000ull);
    for (size_t r = 0; r < match.world->size(); ++r) match.world->rig(r).stack->Pump();
    // The peer's input of the frame to apply, as a received block stores it.
    GetCurrentInputRing(s, 1)[RingIndex(s.applyFrame)] = {s.applyFrame, static_cast<uint16_t>(frames & 0xFF)};
    const uint64_t t0 = g_title_allocs, h0 = g_host_allocs.load();
    const auto start = std::chrono::steady_clock::now();
    UpdateMatchSession(host);
    uint64_t t1 = g_title_allocs, h1 = g_host_allocs.load();
    if (with_match) {
      UpdateMatchFrameLogic(s);
      ApplyMatchInputs(s);
    }
    const auto end = std::chrono::steady_clock::now();
    match_title += g_title_allocs - t1;
    match_host += g_host_allocs.load() - h1;
    title_allocs += g_title_allocs - t0;
    host_allocs += g_host_allocs.load() - h0;
    ++frames;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    // Keep the local console within the delay of the applied frame.
    if (s.localFrame - s.applyFrame > s.inputDelay + 1) s.localFrame = s.applyFrame + s.inputDelay;
  }
  const double n = static_cast<double>(frames);
  state.counters["title_allocs"] = benchmark::Counter(static_cast<double>(title_allocs) / n);
  state.counters["host_allocs"] = benchmark::Counter(static_cast<double>(host_allocs) / n);
  state.counters["match_title_allocs"] = benchmark::Counter(static_cast<double>(match_title) / n);
  state.counters["match_host_allocs"] = benchmark::Counter(static_cast<double>(match_host) / n);
  state.counters["applied"] = benchmark::Counter(static_cast<double>(s.appliedFrames) / n);
  MatchTaskEnd(s);
}

void Frame_Idle(benchmark::State& state) { MatchFrames(state, 0, false); }
void Frame_2(benchmark::State& state) { MatchFrames(state, 1, true); }
void Frame_8(benchmark::State& state) { MatchFrames(state, 7, true); }
BENCHMARK(Frame_Idle)->UseManualTime();
BENCHMARK(Frame_2)->UseManualTime();
BENCHMARK(Frame_8)->UseManualTime();

}  // namespace
