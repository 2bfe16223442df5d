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

#include "rex/memory/guest_arena.h"
#include "testing/net_title/session_world.h"
#include "title/core/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

// Host heap blocks of the whole program (host_alloc_counter.cpp).
extern std::atomic<uint64_t> g_host_allocs;

namespace {

uint64_t g_title_allocs = 0;
title::core::AllocationHookFn g_inner_hook = nullptr;

uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_title_allocs;
  return g_inner_hook(size, alignment);
}

constexpr title::core::HeapDescriptor kBenchHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 1u << 20, 32, title::core::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

void SetUpHeaps() {
  static bool ready = [] {
    rex::memory::SetCurrentArena(new rex::memory::GuestArena());
    title::core::SetHeapDescriptors(kBenchHeaps);
    title::core::InitMemoryManager();
    title::core::OperatorDelete(title::core::OperatorNew(16));  // installs the hooks
    g_inner_hook = title::core::CurrentAllocationHook();
    title::core::SetAllocHook(&CountingHook);
    return true;
  }();
  (void)ready;
}

using namespace title::net;

// A host and `clients` clients in match play, every association connected.
struct Match {
  explicit Match(int clients) {
    SetUpHeaps();
    world = std::make_unique<test::net_title::SessionWorld>();
    for (int i = 0; i <= clients; ++i) {
      auto& rig = world->Add(i == 0 ? "Host" : "Guest" + std::to_string(i));
      test::net_title::SessionWorld::SetMatchSettings(*rig.core, i == 0, true, 2);
      InitMatchSession(*rig.core);
      rig.core->liveSession = 1;
      std::memset(rig.core->sessionInfo.sessionId.bytes, 0x42, 8);
      PeerDescription own;
      rig.stack->NetDll_DAzaGetTitleXnAddr(1, &own.address);
      own.peerId = static_cast<uint32_t>(i);
      AppendPeerNode(rig.core->peerList, own);
      rig.core->stateStack = {0, 2, static_cast<uint32_t>(i == 0 ? 3 : 6)};
      rig.core->isHost = i == 0 ? 1 : 0;
      rig.core->matchStep = 10;
      rig.core->peerTable = {2, {0, 1}};
    }
    auto link = [&](int a, int b) {
      auto& from = world->rig(static_cast<size_t>(a));
      auto& to = world->rig(static_cast<size_t>(b));
      PeerDescription peer;
      to.stack->NetDll_DAzaGetTitleXnAddr(1, &peer.address);
      peer.peerId = static_cast<uint32_t>(b);
      from.stack->NetDll_DAzaXnAddrToInAddr(1, &peer.address, &from.core->sessionInfo.sessionId, &peer.inAddr);
      AppendPeerNode(from.core->peerList, peer);
    };
    for (int i = 1; i <= clients; ++i) {
      link(0, i);
      link(i, 0);
    }
    for (int f = 0; f < 200; ++f) {
      world->clock().Advance(16 * 50'000ull);
      for (size_t r = 0; r < world->size(); ++r) {
        world->rig(r).stack->Pump();
        PumpGameSocket(*world->rig(r).core);
      }
    }
  }
  ~Match() {
    for (size_t r = 0; r < world->size(); ++r) {
      world->rig(r).core->liveSession = kNoHandle;
      CloseMatchSession(*world->rig(r).core);
    }
  }
  std::unique_ptr<test::net_title::SessionWorld> world;
};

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
