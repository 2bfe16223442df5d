// The input rings of the match task, the online input byte and the resets of the match state.
#include "title/memory/memory.h"
#include "title/net/match/match_frame_state.h"

namespace title::net {

namespace {

// Online bit n travels arcade input-set bit kArcadeBitOfOnline[n].
constexpr uint32_t kArcadeBitOfOnline[8] = {9, 7, 8, 2, 3, 4, 5, 6};

// Rings are kept as title memory addresses; address 0 means no ring and becomes nullptr, which the
// callers test for.
InputHistoryEntry* RingAt(uint32_t address) {
  return address == 0 ? nullptr : reinterpret_cast<InputHistoryEntry*>(memory::HostPointer(address));
}

}  // namespace

// Reads words[0] alone. With arcade bits 9 and 2 set, online bits 0 and 3 are set and the result
// is 0x09.
uint8_t EncodeOnlineInput(const board::InputBitSet& current) {
  uint8_t bits = 0;
  for (uint32_t n = 0; n < 8; ++n) {
    if (((current.words[0] >> kArcadeBitOfOnline[n]) & 1) != 0) bits |= static_cast<uint8_t>(1u << n);
  }
  return bits;
}

// Only sets bits, so the caller must clear the set first or old buttons stay held. 0x09 sets bits
// 9 and 2, which is 0x204.
void DecodeOnlineInput(uint8_t bits, board::InputBitSet& current) {
  for (uint32_t n = 0; n < 8; ++n) {
    if (((bits >> n) & 1) != 0) current.words[0] |= uint64_t{1} << kArcadeBitOfOnline[n];
  }
}

// Each player has two neighbouring rings, one per set: player 1, set 0 is entry 2. A number past
// either range gives nullptr.
InputHistoryEntry* GetInputRing(MatchFrameState& state, uint32_t player, uint32_t set) {
  if (player >= 2 || set >= 2) return nullptr;
  return RingAt(state.inputRings[2 * player + set]);
}

// The low bit of the generation picks the set, so successive generations alternate between the two
// rings.
InputHistoryEntry* GetCurrentInputRing(MatchFrameState& state, uint32_t player) {
  return GetInputRing(state, player, state.localGeneration & 1u);
}

void ResetInputHistory(MatchFrameState& state, uint8_t set) {
  if (set >= 2) return;
  for (uint32_t player = 0; player < 2; ++player) {
    InputHistoryEntry* ring = GetInputRing(state, player, set);
    if (ring == nullptr) continue;
    // Frame -1 with kNoInputBits marks an empty entry, which the completeness checks take as not
    // arrived.
    for (uint32_t i = 0; i < kInputRingEntries; ++i) ring[i] = {-1, kNoInputBits};
  }
}

// Compares the stored frame number, because a ring entry is reused by later frames. A player past
// the two with rings makes the frame incomplete.
uint8_t AreFrameInputsComplete(MatchFrameState& state, uint32_t index, int32_t frame) {
  for (uint32_t player = 0; player < state.playerCount; ++player) {
    const InputHistoryEntry* ring = GetCurrentInputRing(state, player);
    if (ring == nullptr || ring[index & (kInputRingEntries - 1)].frame != frame) return 0;
  }
  return 1;
}

uint8_t AreStartInputsComplete(MatchFrameState& state) {
  for (uint32_t player = 0; player < state.playerCount; ++player) {
    const InputHistoryEntry* ring = GetCurrentInputRing(state, player);
    // Frame 10 is included: from startFrame 1, ten entries per player must be present. A
    // startFrame above 10 checks nothing.
    for (int32_t f = state.startFrame; f <= 10; ++f) {
      if (ring == nullptr) return 0;
      const InputHistoryEntry& e = ring[RingIndex(f)];
      if (e.frame != f || e.bits == kNoInputBits) return 0;
    }
  }
  return 1;
}

void ClearMatchProgress(MatchFrameState& state) {
  state.running = 0;
  state.previousInputSet[0] = {};
  state.previousInputSet[1] = {};
  state.localFrame = 0;
  state.stalled = 0;
  state.aheadFrames = 0;
  // -1 means no frame is chosen yet, which sends UpdateMatchClock back to waiting for the start
  // inputs.
  state.applyFrame = -1;
  state.speedFactor = 0.0f;
}

void ResetMatchProgress(MatchFrameState& state) {
  ClearMatchProgress(state);
  // Lets the game clock run again in case it was being held at 0.
  state.env->StoreTimingFactor(1.0f);
}

void ResetMatchFrameState(MatchFrameState& state) {
  ResetMatchProgress(state);
  ResetInputHistory(state, 0);
  ResetInputHistory(state, 1);
  state.localGeneration = 0;
  // While this is set, UpdateMatchClock neither tests the watchdog nor starts the match.
  state.resetPending = 1;
  state.confirmedGeneration = 0;
  state.announcePending = 0;
  state.peersReady = 0;
  state.inputsLive = 0;
  state.inputsLiveRequest = 0;
  state.announceTimer = 0;
  state.generationAckMask = 0;
  state.ackCount = 0;
}

void RestartMatchInputs(MatchFrameState& state, uint8_t mark_reset) {
  ResetMatchProgress(state);
  state.peersReady = 0;
  state.inputsLive = 0;
  state.inputsLiveRequest = 0;
  state.watchdog = kWatchdogAfterRestart;
  state.announceTimer = kAnnounceAfterRestart;
  state.watchdogArmed = 1;
  state.restartHoldCount = state.restartHold;
  // Must come before the generation is raised, as it clears the set being left. Going from
  // generation 4 to 5 clears set 0 and leaves set 1 as it is, so inputs already stored there are
  // kept.
  ResetInputHistory(state, state.localGeneration & 1u);
  state.announcePending = 1;
  state.localGeneration = static_cast<uint8_t>(state.localGeneration + 1u);
  if (mark_reset != 0) state.resetPending = 1;
}

}  // namespace title::net
