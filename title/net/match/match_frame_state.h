// The match task of an online match: the record (`MatchFrameState`), the input rings, the
// input exchange with the peer and the lockstep application of both players' inputs.
//
// Each display frame the input stage records the local player's input under the next local
// frame number and sends it with redundancy; received blocks fill the peer's ring; the match
// clock lets the game run a tick only when the inputs of both players for the next frame to
// apply are stored, and the task's update writes them into both sides on that tick.
//
// Bodies between the consoles (big-endian, packed):
//
//   InputBlock (16 bytes)
//     +0  s32 frame of the newest input
//     +4  u16 tag: bits 15..13 sender, 12..8 generation (mod 32), 7..0 ping sequence (0 none)
//     +6  10 input bytes, frame, frame-1, ..., frame-9 (0xFF: not recorded)
//   StateBlock (68 bytes)
//     +0  s32 frame
//     +4  u32 tag: bits 31..29 sender, 28..24 generation (mod 32), 23 delay present,
//         22..19 delay in frames
//     +8  60 input bytes, newest first
//   GenerationNotice (4 bytes): generation, sender, 0, 0
//
// Everything runs on the title's main thread; nothing allocates between match start and end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "rex/base/expected.h"

#include "title/board/board.h"
#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/net/net_platform.h"

namespace title::net {

inline constexpr uint32_t kInputRingEntries = 1024;
inline constexpr uint32_t kInputBlockBytes = 16;
inline constexpr uint32_t kStateBlockBytes = 68;
inline constexpr uint32_t kGenerationNoticeBytes = 4;
inline constexpr uint32_t kInputBlockFrames = 10;
inline constexpr uint32_t kStateBlockFrames = 60;
inline constexpr uint32_t kPingSamples = 16;
inline constexpr uint16_t kNoInputBits = 0xFFFF;
inline constexpr uint16_t kNoLinkTime = 0xFFFF;
inline constexpr uint32_t kNoPlayer = 2;
// The generation field of the blocks is 5 bits wide.
inline constexpr uint32_t kGenerationMask = 31;
// Received blocks for frames further ahead of this console than this are dropped.
inline constexpr int32_t kMaxFramesAhead = 512;
inline constexpr uint32_t kWatchdogAfterFrame = 180;
inline constexpr uint32_t kWatchdogAfterRestart = 600;
inline constexpr uint32_t kAnnounceAfterRestart = 300;
inline constexpr uint32_t kAnnounceResend = 180;
inline constexpr int32_t kNoticeFrames = 180;
inline constexpr int32_t kAheadFramesLimit = 60;
inline constexpr int32_t kMinInputDelay = 2;
inline constexpr int32_t kMaxInputDelay = 10;
// Event channels of the exchange.
inline constexpr uint32_t kEventGameHeld = 4;
inline constexpr uint32_t kEventGameResumed = 5;

struct InputHistoryEntry {
  int32_t frame;
  uint16_t bits;
};
using InputHistory = InputHistoryEntry[kInputRingEntries];

struct PingSample {
  uint8_t sequence = 0;
  uint64_t sentTime = 0;
  uint64_t echoTime = 0;
};

class MatchFrameState;

// What the match logic asks of the rest of the title: the frame clock, the sides, the match
// session's facade and the game flow. The title's own (`TitleMatchEnvironment()`) calls those
// layers; tests run two consoles in one process with environments of their own.
class MatchEnvironment {
 public:
  virtual ~MatchEnvironment() = default;
  virtual uint8_t IsMatchTaskAlive(const MatchFrameState& state) = 0;
  virtual void StoreTimingFactor(float factor) = 0;
  // The speed of the frame now running (0 while held).
  virtual float GetStageAverage() = 0;
  virtual board::SideInputBlock* GetSideUserRecord(uint32_t side) = 0;
  virtual void ReloadSidePlayerData(int32_t player) = 0;
  virtual uint64_t GetElapsedTicks() = 0;
  virtual void SendFrameData(const uint32_t* word) = 0;
  virtual void SendInputBlock(const uint8_t* block, uint16_t length) = 0;
  virtual void SendStateBlock(const uint8_t* block, uint16_t length) = 0;
  virtual void OnFrameSync() = 0;
  virtual void ClearInputReceivedFlag() = 0;
  virtual uint8_t IsPeerLinkFlagSet() = 0;
  virtual uint32_t GetLinkMaxima(uint32_t* first, uint32_t* second) = 0;
  virtual void RequestMatchEnd() = 0;
  virtual uint8_t HasEndReason() = 0;
  virtual void SetLinkUpFlag(uint8_t value) = 0;
  virtual void KillFlowTask() = 0;
};
// The title's own: the frame clock, the board's sides, the match session's facade, the Live
// layer's clock and the game flow. The test peer derives its board from it.
class TitleEnvironment : public MatchEnvironment {
 public:
  uint8_t IsMatchTaskAlive(const MatchFrameState& state) override;
  void StoreTimingFactor(float factor) override;
  float GetStageAverage() override;
  board::SideInputBlock* GetSideUserRecord(uint32_t side) override;
  void ReloadSidePlayerData(int32_t player) override;
  uint64_t GetElapsedTicks() override;
  void SendFrameData(const uint32_t* word) override;
  void SendInputBlock(const uint8_t* block, uint16_t length) override;
  void SendStateBlock(const uint8_t* block, uint16_t length) override;
  void OnFrameSync() override;
  void ClearInputReceivedFlag() override;
  uint8_t IsPeerLinkFlagSet() override;
  uint32_t GetLinkMaxima(uint32_t* first, uint32_t* second) override;
  void RequestMatchEnd() override;
  uint8_t HasEndReason() override;
  void SetLinkUpFlag(uint8_t value) override;
  void KillFlowTask() override;
};
MatchEnvironment& TitleMatchEnvironment();

// One applied frame: its number and both players' input bytes (0 for a player not in the match).
struct AppliedFrame {
  int32_t frame;
  uint8_t bits[2];
};
// Receives every applied frame (the applied-input log, tests).
using AppliedFrameSink = void (*)(void* context, const AppliedFrame& frame);

class MatchFrameState final : public base::Task {
 public:
  MatchFrameState();
  ~MatchFrameState() override;

  uint8_t OnStart() override;   // MatchTaskStart
  uint8_t OnUpdate() override;  // ApplyMatchInputs
  uint8_t OnEnd() override;     // MatchTaskEnd
  void OnDraw() override;       // DrawMatchNotice
  void OnLateCall() override;   // UpdateMatchClock

  MatchEnvironment* env = &TitleMatchEnvironment();
  AppliedFrameSink appliedSink = nullptr;
  void* appliedContext = nullptr;

  // --- fields, in record order ------------------------------------------------------------------
  uint8_t running = 0;
  uint32_t playerCount = 2;
  uint32_t localPlayer = kNoPlayer;
  uint8_t localGeneration = 0;
  uint8_t confirmedGeneration = 0;
  uint8_t announcePending = 0;
  uint8_t peersReady = 0;
  uint8_t inputsLive = 0;
  uint8_t inputsLiveRequest = 0;
  uint8_t watchdogArmed = 0;
  uint8_t resetPending = 0;
  // Title addresses (heap kind 6) of the rings: player 0 set 0, set 1, player 1 set 0, set 1.
  uint32_t inputRings[4] = {};
  board::InputBitSet previousInputSet[2] = {};
  int32_t localFrame = 0;
  int32_t applyFrame = 0;
  int32_t inputDelay = 0;
  int32_t startFrame = 0;
  int32_t restartHold = 0;
  int32_t restartHoldCount = 0;
  uint32_t generationAckMask = 0;
  uint32_t remotePlayerMask = 0;
  uint32_t ackCount = 0;
  float speedFactor = 0.0f;
  uint8_t stalled = 0;
  int32_t aheadFrames = 0;
  int32_t inputSendInterval = 1;
  int32_t stateSendInterval = 60;
  uint32_t watchdog = 0;
  uint32_t announceTimer = 0;
  PingSample pingSamples[kPingSamples] = {};
  uint8_t pingSlot = 0;
  uint8_t pingEcho = 0;
  uint8_t pingSequence = 0;
  frontend::MenuWindow noticeWindow;
  int32_t noticeTimer = -1;

  // --- ours -----------------------------------------------------------------------------------------
  // Ticks held and frames applied since the task started, and break-offs (for the logs).
  uint32_t heldFrames = 0;
  uint32_t appliedFrames = 0;
  uint32_t breakOffs = 0;
};

// --- rings and resets ---------------------------------------------------------------------------
// The ring of the player in the set in use (bit 0 of the generation); null for player 2 and up
// or a ring that is not allocated.
InputHistoryEntry* GetCurrentInputRing(MatchFrameState& state, uint32_t player);
InputHistoryEntry* GetInputRing(MatchFrameState& state, uint32_t player, uint32_t set);
void ResetInputHistory(MatchFrameState& state, uint8_t set);
uint8_t AreFrameInputsComplete(MatchFrameState& state, uint32_t index, int32_t frame);
uint8_t AreStartInputsComplete(MatchFrameState& state);
void ClearMatchProgress(MatchFrameState& state);
void ResetMatchProgress(MatchFrameState& state);
void ResetMatchFrameState(MatchFrameState& state);
void RestartMatchInputs(MatchFrameState& state, uint8_t mark_reset);
// Bits 2..9 of the first word of a current input set as the online byte, and back.
uint8_t EncodeOnlineInput(const board::InputBitSet& current);
void DecodeOnlineInput(uint8_t bits, board::InputBitSet& current);
// The ring index of a frame (a signed remainder; frames stored are never negative).
inline uint32_t RingIndex(int32_t frame) {
  return static_cast<uint32_t>(frame) & (kInputRingEntries - 1);
}

// --- the exchange ---------------------------------------------------------------------------------
void UpdateMatchFrameLogic(MatchFrameState& state);
// The bodies are exactly 16, 68 and 4 bytes.
void ReceiveInputBlock(MatchFrameState& state, const uint8_t* body);
void ReceiveStateBlock(MatchFrameState& state, const uint8_t* body);
void AcceptGenerationNotice(MatchFrameState& state, const uint8_t* notice);
void OnFrameDataAck(MatchFrameState& state);
uint16_t MeasureRoundTrip(const MatchFrameState& state);
int32_t LinkTimeToDelayFrames(uint32_t link_time);
// LinkTimeToDelayFrames clamped to 2..10, as every caller takes it.
int32_t LinkTimeToInputDelay(uint32_t link_time);

// --- application and the clock -----------------------------------------------------------------
uint8_t ApplyMatchInputs(MatchFrameState& state);
void UpdateMatchClock(MatchFrameState& state);
void DrawMatchNotice(MatchFrameState& state);
uint8_t MatchTaskStart(MatchFrameState& state);
uint8_t MatchTaskEnd(MatchFrameState& state);

// --- the match task and the board session --------------------------------------------------------
// The one match task, built by its row of the initialiser table (null before and after).
MatchFrameState* GetMatchFrameState();
void InitBoardSessionGlobals();
void DestroyBoardSessionGlobals();

void StartBoardSession(uint32_t local_player, uint32_t player_count);
void StopBoardSession();
void EnableMatchInputs();
uint8_t IsMatchTaskAlive();
uint8_t IsMatchFrameRunning();
uint8_t AreMatchInputsLive();
uint8_t IsMatchResetPending();
uint8_t IsMatchBrokenOff();
// The handlers of event channels 10, 11, 8 and 9 (the context is not read; the parameter is the
// title address of the session core's event record).
void OnMatchBlockEvent(uint32_t context, uint32_t record);
void OnStateBlockEvent(uint32_t context, uint32_t record);
void OnFrameDataEvent(uint32_t context, uint32_t record);
void OnFrameDataAckEvent(uint32_t context, uint32_t record);

// The applied-input log (OpenMatchInputLog, CloseMatchInputLog, SetMatchInputLogRam and the
// work RAM range it digests) is declared in title/net/net_platform.h; its running hash:
uint64_t MatchInputLogHash();
// 64-bit FNV-1a over the range's bytes (0 bytes for a range outside the work RAM).
uint64_t HashWorkRam(WorkRamRange range);
inline constexpr uint32_t kInputLogRamInterval = 600;
// FNV-1a over one applied frame (frame big-endian, then both bytes).
uint64_t HashAppliedFrame(uint64_t hash, const AppliedFrame& frame);
inline constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;

}  // namespace title::net
