// Fuzzes the game datagram reader: any bytes either give no datagram, or views that lie inside
// the bytes and add up to them. A game block of an input or state block's length then goes
// through the match task's receive step on both players (and its first four bytes through the
// generation notice), which must keep every ring entry empty or of a frame it can hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/matchmaking/game_socket.h"

namespace {

class AliveEnvironment final : public title::net::MatchEnvironment {
 public:
  uint8_t IsMatchTaskAlive(const title::net::MatchFrameState&) override { return 1; }
  void StoreTimingFactor(float) override {}
  float GetStageAverage() override { return 1.0f; }
  title::board::SideInputBlock* GetSideUserRecord(uint32_t) override { return nullptr; }
  void ReloadSidePlayerData(int32_t) override {}
  uint64_t GetElapsedTicks() override { return ++ticks; }
  void SendFrameData(const uint32_t*) override {}
  void SendInputBlock(const uint8_t*, uint16_t) override {}
  void SendStateBlock(const uint8_t*, uint16_t) override {}
  void OnFrameSync() override {}
  void ClearInputReceivedFlag() override {}
  uint8_t IsPeerLinkFlagSet() override { return 0; }
  uint32_t GetLinkMaxima(uint32_t*, uint32_t*) override { return 1; }
  void RequestMatchEnd() override {}
  uint8_t HasEndReason() override { return 0; }
  void SetLinkUpFlag(uint8_t) override {}
  void KillFlowTask() override {}
  uint64_t ticks = 0;
};

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};

struct Match {
  Match() {
    rex::memory::SetCurrentArena(&arena);
    title::memory::SetHeapDescriptors(kHeaps);
    title::memory::InitMemoryManager();
    for (uint32_t p = 0; p < 2; ++p) {
      states[p].env = &env;
      states[p].localPlayer = p;
      title::net::MatchTaskStart(states[p]);
    }
  }
  rex::memory::GuestArena arena;
  AliveEnvironment env;
  title::net::MatchFrameState states[2];
};

// `own_frame`: the console's frame when the block arrived (a notice may start a generation over).
void CheckRings(title::net::MatchFrameState& s, int32_t own_frame) {
  for (uint32_t p = 0; p < 2; ++p) {
    for (uint32_t set = 0; set < 2; ++set) {
      const title::net::InputHistoryEntry* ring = title::net::GetInputRing(s, p, set);
      if (ring == nullptr) std::abort();
      for (uint32_t i = 0; i < title::net::kInputRingEntries; ++i) {
        const auto& e = ring[i];
        if (e.frame == -1 && e.bits == title::net::kNoInputBits) continue;
        if (e.frame < 0 || e.frame > own_frame + title::net::kMaxFramesAhead || e.bits > 0xFF ||
            title::net::RingIndex(e.frame) != i || p == s.localPlayer) {
          std::fprintf(stderr, "ring %u/%u entry %u: frame %d bits %u (own frame %d, player %u)\n", p, set, i, e.frame,
                       e.bits, own_frame, s.localPlayer);
          std::abort();
        }
      }
    }
  }
  if ((s.generationAckMask & ~s.remotePlayerMask) != 0 || s.inputDelay < 2 || s.inputDelay > 10) {
    std::fprintf(stderr, "ack mask %u of %u, delay %d\n", s.generationAckMask, s.remotePlayerMask, s.inputDelay);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);  // an exact copy: reads past it are caught
  title::net::GameDatagram d;
  if (!title::net::ParseGameDatagram(rex::ByteView(input.data(), input.size()), &d)) return 0;
  const uint8_t* begin = input.data();
  const uint8_t* end = begin + input.size();
  auto inside = [&](rex::ByteView v) { return v.empty() || (v.data() >= begin && v.data() + v.size() <= end); };
  if (!inside(d.block) || !inside(d.voice)) std::abort();
  if (d.block.size() > 448 || 2 + d.gameLength + d.voice.size() != input.size()) std::abort();
  if (d.gameLength != 0 && d.block.size() != d.gameLength - 2u) std::abort();
  volatile uint32_t sum = 0;
  for (size_t i = 0; i < d.block.size(); ++i) sum = sum + d.block.data()[i];
  for (size_t i = 0; i < d.voice.size(); ++i) sum = sum + d.voice.data()[i];

  static Match* match = new Match();
  if (d.block.size() != title::net::kInputBlockBytes && d.block.size() != title::net::kStateBlockBytes) return 0;
  for (auto& s : match->states) {
    // The own generation and frame from the voice bytes, when there are any.
    if (d.voice.size() >= 3) {
      s.localGeneration = d.voice.data()[0];
      s.localFrame = (d.voice.data()[1] << 8) | d.voice.data()[2];
    }
    title::net::ResetInputHistory(s, 0);
    title::net::ResetInputHistory(s, 1);
    const int32_t own_frame = s.localFrame;
    if (d.block.size() == title::net::kInputBlockBytes) {
      title::net::ReceiveInputBlock(s, d.block.data());
    } else {
      title::net::ReceiveStateBlock(s, d.block.data());
    }
    title::net::AcceptGenerationNotice(s, d.block.data());
    CheckRings(s, own_frame);
  }
  return 0;
}
