// The per-frame match logic: recording the local input, sending input and state blocks with
// redundancy, receiving the peer's blocks, the generation handshake, the round trip and the
// steering of the input delay.
#include <algorithm>
#include <cmath>
#include <limits>

#include "rex/base/byte_order.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net_constants.h"
#include "title/net/net_values.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

RateLimitedLog g_drop_log;

// Only the low bits of the generation travel in a tag, so generation 33 is sent as 1.
uint8_t GenerationField(const MatchFrameState& state) { return state.localGeneration & kGenerationMask; }

// Blocks of this console's generation and of the next one are taken, both modulo 32 on the
// 5-bit field, so that a match of more than 31 restarts keeps exchanging.
bool IsGenerationTaken(const MatchFrameState& state, uint32_t field) {
  const uint32_t own = GenerationField(state);
  return field == own || field == ((own + 1) & kGenerationMask);
}

// True when the frame of a received block is one this console can store: not negative and
// not further ahead of the own frame than the ring can keep apart.
bool IsFrameTaken(const MatchFrameState& state, int32_t frame) {
  // The sum is taken in 64 bits so that it cannot overflow near the largest frame number. At own
  // frame 100 with a limit of 512, frame 612 is taken and 613 is dropped.
  return frame >= 0 && static_cast<int64_t>(frame) <= static_cast<int64_t>(state.localFrame) + kMaxFramesAhead;
}

// The ring a block goes to, or null when the block is dropped.
InputHistoryEntry* TargetRing(MatchFrameState& state, uint32_t sender, uint32_t generation, int32_t frame,
                              const char* what) {
  // Refusing the own player number keeps a received block from writing into the ring this console
  // records into.
  if (sender == state.localPlayer || sender >= 2 || !IsGenerationTaken(state, generation)) {
    g_drop_log.Debug("{} of sender {} generation {} dropped", what, sender, generation);
    return nullptr;
  }
  if (!IsFrameTaken(state, frame)) {
    g_drop_log.Debug("{} for frame {} dropped (own frame {})", what, frame, state.localFrame);
    return nullptr;
  }
  // The lowest bit of the generation picks one of two ring sets, and the modulo 32 leaves that bit
  // intact. Blocks of the next generation thus collect in the other set without touching the
  // inputs in use.
  return GetInputRing(state, sender, generation & 1u);
}

// Stores up to `count` input bytes, newest first, never over an entry of the same or a newer frame.
void StoreInputs(InputHistoryEntry* ring, int32_t frame, const uint8_t* bytes, uint32_t count) {
  uint32_t i = RingIndex(frame);
  // The walk goes back one frame per byte and ends below frame 0: a block of frame 3 stores frames
  // 3 to 0 and ignores its remaining bytes.
  for (uint32_t k = 0; k < count && frame >= 0; ++k) {
    // Blocks overlap on purpose, so most bytes usually repeat known frames. Cleared entries hold
    // frame -1 and therefore accept any valid frame.
    if (ring[i].frame < frame) ring[i] = {frame, bytes[k]};
    --frame;
    i = (i - 1) & (kInputRingEntries - 1);
  }
}

// Copies backwards from `frame` without checking the entries' frame numbers. Early in a match the
// slots before frame 0 go out as they stand, which is harmless because StoreInputs stops at frame
// 0.
void FillInputBytes(const InputHistoryEntry* ring, int32_t frame, uint8_t* out, uint32_t count) {
  uint32_t i = RingIndex(frame);
  for (uint32_t k = 0; k < count; ++k) {
    out[k] = static_cast<uint8_t>(ring[i].bits & 0xFF);
    i = (i - 1) & (kInputRingEntries - 1);
  }
}

// An interval of 0 or 1 means every frame; testing it first also keeps 0 away from the modulo.
bool IsMultipleOf(int32_t frame, int32_t interval) { return interval <= 1 || frame % interval == 0; }

// Block layout: the frame in 4 bytes, a 16-bit tag, then the input bytes, newest first. The tag
// holds the sender in 3 bits, the generation in 5 and the ping in 8, so player 0 in generation 1
// without a ping sends 0x0100.
void SendInputBlockOf(MatchFrameState& state, const InputHistoryEntry* ring) {
  uint8_t block[kInputBlockBytes];
  rex::StoreBe32(block, static_cast<uint32_t>(state.localFrame));
  uint16_t tag = static_cast<uint16_t>(((state.localPlayer & 7u) << 13) | (GenerationField(state) << 8));
  if (state.pingEcho != 0) {
    tag = static_cast<uint16_t>(tag | state.pingEcho);
    // Player 0 starts the pings and notes when each one leaves; the other player only returns the
    // number it received.
    if (state.localPlayer == 0) {
      PingSample& s = state.pingSamples[state.pingSlot];
      s.sequence = state.pingEcho;
      s.sentTime = state.env->GetElapsedTicks();
      // A zero echo time marks the sample as unanswered, and MeasureRoundTrip skips it.
      s.echoTime = 0;
      state.pingSlot = static_cast<uint8_t>((state.pingSlot + 1) % kPingSamples);
      // The sequence runs from 255 back to 1, because 0 in the tag means that no ping is carried.
      state.pingSequence = state.pingSequence >= 255 ? 1 : static_cast<uint8_t>(state.pingSequence + 1);
    }
    state.pingEcho = 0;
  }
  rex::StoreBe16(block + 4, tag);
  FillInputBytes(ring, state.localFrame, block + 6, kInputBlockFrames);
  state.env->SendInputBlock(block, kInputBlockBytes);
}

void SendStateBlockOf(MatchFrameState& state, const InputHistoryEntry* ring) {
  uint8_t block[kStateBlockBytes];
  rex::StoreBe32(block, static_cast<uint32_t>(state.localFrame));
  uint32_t tag = ((state.localPlayer & 7u) << 29) | (static_cast<uint32_t>(GenerationField(state)) << 24);
  // Player 0 alone decides the input delay. It announces only a change, with bit 23 as the flag
  // and the value in bits 19 to 22: a delay of 5 adds 0x00A80000.
  if (state.localPlayer == 0 && state.env->IsPeerLinkFlagSet() == 0) {
    const uint16_t t = MeasureRoundTrip(state);
    if (t != kNoLinkTime) {
      const int32_t d = LinkTimeToInputDelay(t);
      if (d != state.inputDelay) {
        state.inputDelay = d;
        tag |= 0x00800000u | (static_cast<uint32_t>(d) << 19);
      }
    }
  }
  rex::StoreBe32(block + 4, tag);
  FillInputBytes(ring, state.localFrame, block + 8, kStateBlockFrames);
  state.env->SendStateBlock(block, kStateBlockBytes);
}

void ClearSideInputs(MatchFrameState& state) {
  for (uint32_t side = 0; side < 2; ++side) {
    if (board::SideInputBlock* b = state.env->GetSideUserRecord(side)) {
      b->pressedSet = {};
      b->releasedSet = {};
      b->currentSet = {};
    }
  }
}

// Steps 4 to 13 of a frame: the restart hold, the rate matching, recording and sending.
void RecordAndSend(MatchFrameState& state) {
  // The count drops before it is tested, so a hold of 3 skips two frames and the third records
  // again.
  state.restartHoldCount = std::max(state.restartHoldCount - 1, 0);
  if (state.restartHoldCount > 0) {
    if (state.running != 0) {
      state.aheadFrames = 0;
      state.stalled = 1;
    }
    return;
  }
  if (state.running == 0 || state.peersReady == 0) return;

  // Rate matching: the console that runs ahead waits.
  const bool ahead = state.applyFrame > 0 &&
                     static_cast<int64_t>(state.localFrame) - state.applyFrame > state.inputDelay;
  if (state.stalled == 0) {
    if (ahead) {
      // A short lead is tolerated; the stall needs more than the limit of consecutive frames
      // ahead. With delay 5 and apply frame 100, frame 106 is ahead and 105 is not. The frame that
      // sets the stall is still recorded.
      if (++state.aheadFrames > kAheadFramesLimit) state.stalled = 1;
    } else {
      state.aheadFrames = 0;
    }
  } else {
    state.aheadFrames = 0;
    // At speed 0 the wait is not enforced: recording goes on and the stall stays set until the
    // speed is positive again.
    if (state.speedFactor > 0.0f) {
      if (ahead) return;
      state.stalled = 0;
    }
  }

  InputHistoryEntry* ring = GetCurrentInputRing(state, state.localPlayer);
  if (ring == nullptr) return;
  const board::SideInputBlock* side = state.env->GetSideUserRecord(state.localPlayer);
  const uint8_t bits = side != nullptr ? EncodeOnlineInput(side->currentSet) : 0;
  // Stored before the sends below, since both blocks start with this frame's slot.
  ring[RingIndex(state.localFrame)] = {state.localFrame, bits};

  // The ping waits for the next input block: with a send interval of 4, the ping of frame 30
  // leaves with frame 32.
  if (state.localPlayer == 0 && state.localFrame > 0 && state.localFrame % 30 == 0) state.pingEcho = state.pingSequence;
  if (IsMultipleOf(state.localFrame, state.inputSendInterval)) SendInputBlockOf(state, ring);
  if (state.localFrame > 0 && IsMultipleOf(state.localFrame, state.stateSendInterval)) SendStateBlockOf(state, ring);
  ++state.localFrame;
}

}  // namespace

void UpdateMatchFrameLogic(MatchFrameState& state) {
  if (state.env->IsMatchTaskAlive(state) == 0) return;
  if (state.localPlayer < 2) {
    if (state.announcePending != 0) {
      const uint8_t notice[kGenerationNoticeBytes] = {state.localGeneration, static_cast<uint8_t>(state.localPlayer), 0,
                                                      0};
      const uint32_t word = rex::LoadBe32(notice);
      state.env->SendFrameData(&word);
      state.announcePending = 0;
      // The reset must follow the notice, which carries the generation that the reset sets back to
      // 0.
      if (state.resetPending != 0) {
        ResetMatchFrameState(state);
        state.env->ClearInputReceivedFlag();
        state.env->OnFrameSync();
      }
    } else {
      RecordAndSend(state);
    }
  }
  // Cleared after recording has read the local input, so that the raw input does not remain in the
  // side records.
  ClearSideInputs(state);
}

void ReceiveInputBlock(MatchFrameState& state, const uint8_t* body) {
  if (state.env->IsMatchTaskAlive(state) == 0) return;
  const int32_t frame = static_cast<int32_t>(rex::LoadBe32(body));
  const uint16_t tag = rex::LoadBe16(body + 4);
  InputHistoryEntry* ring = TargetRing(state, tag >> 13, (tag >> 8) & kGenerationMask, frame, "input block");
  if (ring == nullptr) return;
  StoreInputs(ring, frame, body + 6, kInputBlockFrames);
  const uint8_t ping = static_cast<uint8_t>(tag & 0xFF);
  if (ping == 0) return;
  if (state.localPlayer == 0) {
    for (PingSample& s : state.pingSamples) {
      if (s.sequence == ping) {
        s.echoTime = state.env->GetElapsedTicks();
        break;
      }
    }
  } else {
    // The echo leaves with this console's next input block, so the measured round trip includes
    // that wait.
    state.pingEcho = ping;
  }
}

void ReceiveStateBlock(MatchFrameState& state, const uint8_t* body) {
  if (state.env->IsMatchTaskAlive(state) == 0) return;
  const int32_t frame = static_cast<int32_t>(rex::LoadBe32(body));
  const uint32_t tag = rex::LoadBe32(body + 4);
  InputHistoryEntry* ring = TargetRing(state, tag >> 29, (tag >> 24) & kGenerationMask, frame, "state block");
  if (ring == nullptr) return;
  StoreInputs(ring, frame, body + 8, kStateBlockFrames);
  if (state.localPlayer != 0 && (tag & 0x00800000u) != 0) {
    const int32_t d = static_cast<int32_t>((tag >> 19) & 15u);
    // A delay below the minimum is ignored and one above the maximum is capped: 12 becomes 10.
    if (d >= kMinInputDelay) state.inputDelay = std::min(d, kMaxInputDelay);
  }
}

void AcceptGenerationNotice(MatchFrameState& state, const uint8_t* notice) {
  if (state.env->IsMatchTaskAlive(state) == 0) return;
  const uint8_t generation = notice[0];
  const uint32_t player = notice[1];
  if (player >= state.playerCount || player >= 2 || player == state.localPlayer) {
    g_drop_log.Debug("generation notice of player {} dropped", player);
    return;
  }
  // Newer in the 8-bit sequence of generations (wrapping).
  if (static_cast<int8_t>(static_cast<uint8_t>(generation - state.confirmedGeneration)) <= 0) return;
  // The generation is confirmed once every remote player's bit is set; for player 0 of two, the
  // mask is 2.
  state.generationAckMask |= 1u << player;
  if (state.generationAckMask == state.remotePlayerMask) {
    state.generationAckMask = 0;
    ResetMatchProgress(state);
    state.confirmedGeneration = generation;
  }
}

void OnFrameDataAck(MatchFrameState& state) {
  if (state.env->IsMatchTaskAlive(state) == 0 || state.peersReady != 0) return;
  // Each acknowledgement counts for one peer, so two players need just one.
  if (++state.ackCount >= state.playerCount - 1u) {
    state.ackCount = 0;
    state.peersReady = 1;
  }
}

// Averages the answered samples and converts the mean with the title's scale and offset: 4000
// ticks at scale 0.01 and offset 2 give 38.
uint16_t MeasureRoundTrip(const MatchFrameState& state) {
  float count = 0.0f;
  uint64_t sum = 0;
  for (const PingSample& s : state.pingSamples) {
    if (s.echoTime > s.sentTime) {
      count += 1.0f;
      sum += s.echoTime - s.sentTime;
    }
  }
  const NetTitleValues& v = CurrentNetTitleValues();
  if (count < v.roundTripMinSamples) return kNoLinkTime;
  const float mean = static_cast<float>(static_cast<uint32_t>(sum)) / count;
  const float t = mean * v.roundTripScale - v.roundTripOffset;
  // Guarded: below 0 reads 0, and a time too long for 16 bits stays below the no-measurement value.
  if (!(t > 0.0f)) return 0;
  if (t >= static_cast<float>(kNoLinkTime - 1)) return kNoLinkTime - 1;
  return static_cast<uint16_t>(static_cast<int64_t>(t));
}

int32_t LinkTimeToDelayFrames(uint32_t link_time) {
  const NetTitleValues& v = CurrentNetTitleValues();
  const float t = static_cast<float>(link_time);
  float frames;
  if (link_time < kDelayKneeMs) {
    frames = t * v.delayFramesPerMs + v.delayBaseFrames;
  } else {
    // From the knee on, the time beyond it adds a second slope. With slopes 0.1 and 0.05, knee 80
    // and base 4, 100 gives 10 + 1 + 4 = 15.
    frames = std::fma(t - static_cast<float>(kDelayKneeMs), v.delayJitterPerMs, t * v.delayFramesPerMs) +
             v.delayFarBaseFrames;
  }
  // Converting a float outside the int32_t range is undefined, hence both guards. The negated
  // comparison also catches NaN, which returns the maximum.
  if (!(frames < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  if (!(frames > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(frames);
}

int32_t LinkTimeToInputDelay(uint32_t link_time) {
  return std::clamp(LinkTimeToDelayFrames(link_time), kMinInputDelay, kMaxInputDelay);
}

}  // namespace title::net
