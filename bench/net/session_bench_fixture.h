// The session benchmarks' shared set-up: the title heaps with a counting allocation hook (title
// blocks per frame), and a host with `clients` clients in match play on the fake network, every
// association connected.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "rex/memory/guest_arena.h"
#include "testing/net_title/session_world.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

namespace bench_net {

using namespace title::net;

// Grows for the whole process and also counts set-up blocks, so a benchmark reads it before and
// after the measured calls and uses only the difference.
inline uint64_t g_title_allocs = 0;
inline title::memory::AllocationHookFn g_inner_hook = nullptr;

// Counts the request, then passes it on unchanged, so g_inner_hook must be set before this hook is
// installed.
inline uint32_t CountingHook(uint32_t size, uint32_t alignment) {
  ++g_title_allocs;
  return g_inner_hook(size, alignment);
}

inline constexpr title::memory::HeapDescriptor kBenchHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 32u << 20, 32, "bench.main"},
};

inline void SetUpHeaps() {
  // The static initialiser runs once per process, however many Match objects are built. A second
  // run would save CountingHook as its own inner hook and recurse without end.
  static bool ready = [] {
    rex::memory::SetCurrentArena(new rex::memory::GuestArena());
    title::memory::SetHeapDescriptors(kBenchHeaps);
    title::memory::InitMemoryManager();
    title::memory::OperatorDelete(title::memory::OperatorNew(16));  // installs the hooks
    g_inner_hook = title::memory::CurrentAllocationHook();
    title::memory::SetAllocHook(&CountingHook);
    return true;
  }();
  (void)ready;
}

// A host and `clients` clients in match play, every association connected.
struct Match {
  explicit Match(int clients) {
    SetUpHeaps();
    world = std::make_unique<test::net_title::SessionWorld>();
    // Rig 0 is the host, so `clients` = 7 gives 8 consoles and 0 leaves the host alone.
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
    // One direction only: resolves b's address under a's session id, which must already be set,
    // and appends b to a's peer list.
    auto link = [&](int a, int b) {
      auto& from = world->rig(static_cast<size_t>(a));
      auto& to = world->rig(static_cast<size_t>(b));
      PeerDescription peer;
      to.stack->NetDll_DAzaGetTitleXnAddr(1, &peer.address);
      peer.peerId = static_cast<uint32_t>(b);
      from.stack->NetDll_DAzaXnAddrToInAddr(1, &peer.address, &from.core->sessionInfo.sessionId, &peer.inAddr);
      AppendPeerNode(from.core->peerList, peer);
    };
    // Clients are linked to the host but not to each other: with 7 clients the host's list gets 8
    // nodes, its own included, and each client's gets 2.
    for (int i = 1; i <= clients; ++i) {
      link(0, i);
      link(i, 0);
    }
    // A fixed 200 rounds. The host is pumped first, so what a client sends in one round reaches it
    // in the next at the earliest.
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
      // The constructor wrote the live handle 1 by hand, so it is replaced before the close can
      // take it for a real session.
      world->rig(r).core->liveSession = kNoHandle;
      CloseMatchSession(*world->rig(r).core);
    }
  }
  std::unique_ptr<test::net_title::SessionWorld> world;
};

}  // namespace bench_net
