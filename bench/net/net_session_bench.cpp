// The session core's per-frame network work on the host of a match: PumpGameSocket (one
// queued 16-byte input block, sent to every connected table peer) and PumpPeerEvents, on the
// fake network, with 2 and 8 consoles in the session, against the same pump with no peer in
// the same run. Time is the host's calls only (manual time); the counters are the allocations
// per frame: title heap blocks (`title_allocs`) and host heap blocks (`host_allocs`).
// Ratio = Pump/N over Pump/Idle.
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
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

// Host heap blocks of the whole program (host_alloc_counter.cpp).
extern std::atomic<uint64_t> g_host_allocs;

namespace {

using namespace bench_net;

void PumpFrames(benchmark::State& state, int clients) {
  Match match(clients);
  MatchSessionCore& host = *match.world->rig(0).core;
  uint8_t block[16] = {};
  uint64_t title_allocs = 0, host_allocs = 0, frames = 0;
  for (auto _ : state) {
    // The clients' own frame, outside the time.
    match.world->clock().Advance(16 * 50'000ull);
    for (size_t r = 1; r < match.world->size(); ++r) {
      MatchSessionCore& c = *match.world->rig(r).core;
      match.world->rig(r).stack->Pump();
      SendInputBlock(c, block, sizeof block);
      PumpGameSocket(c);
      PumpPeerEvents(c);
    }
    match.world->rig(0).stack->Pump();
    SendInputBlock(host, block, sizeof block);
    const uint64_t t0 = g_title_allocs, h0 = g_host_allocs.load();
    const auto start = std::chrono::steady_clock::now();
    PumpGameSocket(host);
    PumpPeerEvents(host);
    const auto end = std::chrono::steady_clock::now();
    title_allocs += g_title_allocs - t0;
    host_allocs += g_host_allocs.load() - h0;
    ++frames;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["title_allocs"] = benchmark::Counter(static_cast<double>(title_allocs) / static_cast<double>(frames));
  state.counters["host_allocs"] = benchmark::Counter(static_cast<double>(host_allocs) / static_cast<double>(frames));
}

void Pump_Idle(benchmark::State& state) { PumpFrames(state, 0); }
void Pump_2(benchmark::State& state) { PumpFrames(state, 1); }
void Pump_8(benchmark::State& state) { PumpFrames(state, 7); }
BENCHMARK(Pump_Idle)->UseManualTime();
BENCHMARK(Pump_2)->UseManualTime();
BENCHMARK(Pump_8)->UseManualTime();

}  // namespace
