// The title's peer messages against memcpy of the same bytes, in the same run. One iteration
// handles the whole mix: 60 input blocks (16 bytes of data), 10 state blocks (68 bytes) and 2
// rosters of two records, about 3.7 KB of wire bytes. Compare by bytes per second:
//   Messages/Serialize  measure, then write each message into a buffer of its exact size
//   Messages/Parse      rebuild each message with the factory (title heap) and free it
//   Baseline/Memcpy     copy each message's wire bytes into a buffer
// Ratio = Baseline bytes/s over the message benchmark's bytes/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"
#include "title/net/messages/peer_messages.h"

namespace {

using namespace title::net;

constexpr title::memory::HeapDescriptor kBenchHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 16u << 20, 32, "bench.main"},
};

void SetUpHeaps() {
  static bool ready = [] {
    rex::memory::SetCurrentArena(new rex::memory::GuestArena());
    title::memory::SetHeapDescriptors(kBenchHeaps);
    title::memory::InitMemoryManager();
    return true;
  }();
  (void)ready;
}

struct Mix {
  std::vector<std::unique_ptr<PeerMessage>> messages;
  std::vector<std::vector<uint8_t>> wire;
  size_t bytes = 0;
};

const Mix& TheMix() {
  static Mix mix = [] {
    Mix m;
    for (int i = 0; i < 60; ++i) {
      auto input = std::make_unique<InputBlockMessage>();
      input->peerIndex = 1;
      input->length = 16;
      for (int b = 0; b < 16; ++b) input->data[b] = static_cast<uint8_t>(i + b);
      m.messages.push_back(std::move(input));
    }
    for (int i = 0; i < 10; ++i) {
      auto state = std::make_unique<StateBlockMessage>();
      state->peerIndex = 2;
      state->length = 68;
      for (int b = 0; b < 68; ++b) state->data[b] = static_cast<uint8_t>(i * b);
      m.messages.push_back(std::move(state));
    }
    for (int i = 0; i < 2; ++i) {
      auto roster = std::make_unique<RosterMessage>();
      roster->count = 2;
      for (int r = 0; r < 2; ++r) {
        roster->records[r].versionMagic = kVersionMagic;
        roster->records[r].playerCount = 1;
        roster->records[r].peerId = static_cast<uint32_t>(r);
        std::memcpy(roster->records[r].name, "Player", 7);
      }
      m.messages.push_back(std::move(roster));
    }
    for (auto& message : m.messages) {
      uint32_t size = 0;
      MeasureMessage(*message, &size);
      std::vector<uint8_t> bytes(size);
      MessageStream s = MakeWriteStream(bytes.data(), size);
      SerializeMessage(s, *message);
      m.bytes += size;
      m.wire.push_back(std::move(bytes));
    }
    return m;
  }();
  return mix;
}

void Messages_Serialize(benchmark::State& state) {
  const Mix& mix = TheMix();
  std::vector<uint8_t> out(1024);
  for (auto _ : state) {
    for (const auto& message : mix.messages) {
      uint32_t size = 0;
      MeasureMessage(*message, &size);
      MessageStream s = MakeWriteStream(out.data(), size);
      benchmark::DoNotOptimize(SerializeMessage(s, *message));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mix.bytes));
}
BENCHMARK(Messages_Serialize);

void Messages_Parse(benchmark::State& state) {
  SetUpHeaps();
  const Mix& mix = TheMix();
  for (auto _ : state) {
    for (const auto& bytes : mix.wire) {
      PeerMessage* message = nullptr;
      benchmark::DoNotOptimize(CreateMessageFromStream(bytes.data(), static_cast<uint32_t>(bytes.size()), &message));
      DeleteMessage(message, 1);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mix.bytes));
}
BENCHMARK(Messages_Parse);

void Baseline_Memcpy(benchmark::State& state) {
  const Mix& mix = TheMix();
  std::vector<uint8_t> out(1024);
  for (auto _ : state) {
    for (const auto& bytes : mix.wire) {
      std::memcpy(out.data(), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mix.bytes));
}
BENCHMARK(Baseline_Memcpy);

}  // namespace
