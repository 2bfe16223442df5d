// The match task (the one `MatchFrameState` as a task of the task manager): its start and end,
// the board session's entry points, the receive events, the queries of the game flow and the
// program hooks, the title's environment of the match logic and the applied-input log.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <fmt/format.h>

#include "rex/base/byte_order.h"
#include "title/board/board.h"
#include "title/base/outside_lifetime.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net.h"
#include "title/net/net_constants.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

// Static storage of the one match task: built and destroyed by its row of the initialiser table.
alignas(MatchFrameState) unsigned char g_storage[sizeof(MatchFrameState)];
// Points into g_storage from InitBoardSessionGlobals to DestroyBoardSessionGlobals and is null
// otherwise. The object outlives single matches, so a non-null pointer does not mean that the task
// runs; IsMatchTaskAlive answers that.
MatchFrameState* g_state = nullptr;

// Subscribing and unsubscribing must pass the same value, as both name a handler together with its
// context.
constexpr uint32_t kMatchEventContext = 1;

// State of the applied-input log. A null `file` stops the writing only: the hash and the frame
// count go on, so the hash can be compared without a log. `path` is kept for the error messages,
// and `ram` with length 0 means that no memory is digested.
struct InputLog {
  std::FILE* file = nullptr;
  std::string path;
  bool lost = false;  // a write failed: the log ended there
  uint64_t hash = kFnvOffsetBasis;
  WorkRamRange ram;
  uint32_t frames = 0;  // applied frames since the log was opened
};

InputLog g_log;

// For a failed fclose: the stream is already gone by then, so unlike LoseInputLog this must not
// close it again.
void LoseInputLogAtClose(int error) {
  rex::log::Error(kNetLog, "the applied-input log {} could not be written: {}", g_log.path, std::strerror(error));
  g_log.lost = true;
}

// Ends a log that cannot be written with one line that says why; nothing more is written.
void LoseInputLog(int error) {
  rex::log::Error(kNetLog, "the applied-input log {} could not be written: {}; it ends here", g_log.path,
                  std::strerror(error));
  // The result of this close is not needed, as the log is marked lost anyway. With `file` null,
  // LogAppliedFrame writes nothing more, and CloseMatchInputLog later returns false.
  std::fclose(g_log.file);
  g_log.file = nullptr;
  g_log.lost = true;
}

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// The sink of the title's match task. The hash is carried from frame to frame, so the value on a
// line covers every frame since OpenMatchInputLog, and the first differing line of two logs shows
// where the matches parted. Starting a new match does not reset it.
void LogAppliedFrame(void*, const AppliedFrame& frame) {
  g_log.hash = HashAppliedFrame(g_log.hash, frame);
  ++g_log.frames;
  if (g_log.frames % kInputLogRamInterval == 0) {
    rex::log::Info(kNetLog, "{} match frames applied (input hash {:016x})", g_log.frames, g_log.hash);
  }
  if (g_log.file == nullptr) return;
  // Line-buffered: a line that cannot be written fails here, not at the close.
  bool written = std::fprintf(g_log.file, "%" PRId32 " %02x %02x %016" PRIx64 "\n", frame.frame, frame.bits[0],
                              frame.bits[1], g_log.hash) > 0;
  // Counts logged frames, not frame numbers, so the digest follows the 600th, 1200th and so on. It
  // is skipped when the frame's own line failed, so that no later write changes errno before it is
  // reported.
  if (written && g_log.ram.length != 0 && g_log.frames % kInputLogRamInterval == 0) {
    written = std::fprintf(g_log.file, "ram %" PRId32 " %016" PRIx64 "\n", frame.frame, HashWorkRam(g_log.ram)) > 0;
  }
  if (!written || std::ferror(g_log.file)) LoseInputLog(errno);
}

// A number of the range text: decimal, or hexadecimal after "0x".
bool ParseRangeNumber(std::string_view text, uint32_t* out) {
  int base = 10;
  // A bare "0x" is too short for this branch and fails as decimal, because parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  // The whole text must be used up, so "12a" fails. A minus sign or a value above 32 bits fails as
  // well, because from_chars reads into an unsigned 32-bit number.
  return ec == std::errc() && end == text.data() + text.size();
}

// Clears the caller's entry too, so a second call does nothing. MatchTaskStart, MatchTaskEnd and
// the destructor can therefore all free the rings without asking who came first. The heap kind
// must be the one MatchTaskStart allocates from.
void FreeRing(uint32_t& ring) {
  if (ring != 0) memory::HeapFree(6, ring);
  ring = 0;
}

// The body of a block event record (slot, 0, length u16, body address u32), or null.
const uint8_t* BlockOfRecord(uint32_t record, uint16_t* length) {
  // With a zero record `length` is left alone, which is why the callers set it to 0 first. The
  // fields are big-endian: 00 10 at offset 2 is a length of 16.
  if (record == 0) return nullptr;
  const uint8_t* r = memory::HostPointer(record);
  const uint32_t body = rex::LoadBe32(r + 4);
  *length = rex::LoadBe16(r + 2);
  return body == 0 ? nullptr : memory::HostPointer(body);
}

}  // namespace

uint8_t TitleEnvironment::IsMatchTaskAlive(const MatchFrameState& state) { return base::IsTaskAlive(state); }
void TitleEnvironment::StoreTimingFactor(float factor) { base::StoreTimingFactor(factor); }
float TitleEnvironment::GetStageAverage() { return base::GetFrameStep(); }
board::SideInputBlock* TitleEnvironment::GetSideUserRecord(uint32_t side) { return board::GetSideUserRecord(side); }
void TitleEnvironment::ReloadSidePlayerData(int32_t player) { board::ReloadSidePlayerData(player); }
// The match logic's ticks are microseconds here.
uint64_t TitleEnvironment::GetElapsedTicks() { return static_cast<uint64_t>(live::ReadMicrosecondClock()); }
void TitleEnvironment::SendFrameData(const uint32_t* word) { NetGameSendFrameData(word); }
void TitleEnvironment::SendInputBlock(const uint8_t* block, uint16_t length) { NetGameSendInputBlock(block, length); }
void TitleEnvironment::SendStateBlock(const uint8_t* block, uint16_t length) { NetGameSendStateBlock(block, length); }
void TitleEnvironment::OnFrameSync() { NetGameOnFrameSync(); }
// The net:: is needed: inside the class the bare name finds this member, which would call itself
// without end. The same goes for the other forwarders whose names match.
void TitleEnvironment::ClearInputReceivedFlag() { net::ClearInputReceivedFlag(); }
uint8_t TitleEnvironment::IsPeerLinkFlagSet() { return net::IsPeerLinkFlagSet(); }
uint32_t TitleEnvironment::GetLinkMaxima(uint32_t* first, uint32_t* second) {
  return NetGameGetLinkMaxima(first, second);
}
void TitleEnvironment::RequestMatchEnd() { net::RequestMatchEnd(); }
uint8_t TitleEnvironment::HasEndReason() { return net::HasEndReason(); }
void TitleEnvironment::SetLinkUpFlag(uint8_t value) { net::SetLinkUpFlag(value); }
void TitleEnvironment::KillFlowTask() { EndLeaveWatch(); }

MatchEnvironment& TitleMatchEnvironment() {
  // Built on the first call, so a MatchFrameState, whose `env` defaults to this object, can be
  // constructed at any point of the program's start.
  static TitleEnvironment environment;
  return environment;
}

MatchFrameState::MatchFrameState() { frontend::InitWindow(noticeWindow); }

MatchFrameState::~MatchFrameState() {
  // Frees the rings of a task that was destroyed without MatchTaskEnd; after a normal end the
  // entries are 0 and nothing happens.
  for (uint32_t& ring : inputRings) FreeRing(ring);
}

uint8_t MatchFrameState::OnStart() { return MatchTaskStart(*this); }
uint8_t MatchFrameState::OnUpdate() { return ApplyMatchInputs(*this); }
uint8_t MatchFrameState::OnEnd() { return MatchTaskEnd(*this); }
void MatchFrameState::OnDraw() { DrawMatchNotice(*this); }
void MatchFrameState::OnLateCall() { UpdateMatchClock(*this); }

// Sets up a match from localPlayer and playerCount, which must be stored before the task starts.
// It returns 1 even if a ring could not be allocated; that ring stays 0 and GetCurrentInputRing
// returns null for it.
uint8_t MatchTaskStart(MatchFrameState& s) {
  s.remotePlayerMask = 0;
  for (uint32_t p = 0; p < 2; ++p) {
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t& ring = s.inputRings[2 * p + set];
      // Releases a ring left from an earlier start that had no end.
      FreeRing(ring);
      ring = memory::HeapAllocate(6, sizeof(InputHistory), kInputRingTag, 0);
      if (ring == 0) rex::log::Warning(kNetLog, "no memory for the input ring of player {} set {}", p, set);
    }
    // One bit for each player whose inputs come from the peer. Player 0 of 2 gets mask 2, and a
    // console with kNoPlayer gets 3, since both players are remote to it.
    if (p < s.playerCount && p != s.localPlayer) s.remotePlayerMask |= 1u << p;
  }
  // Starts from the longest delay. If the peer link flag is set, that delay stays and blocks go
  // out every 4 frames; otherwise the measured link time gives the delay and a block goes out each
  // frame.
  s.inputSendInterval = 1;
  s.startFrame = kMaxInputDelay;
  s.inputDelay = kMaxInputDelay;
  s.restartHold = 10;
  s.stateSendInterval = 60;
  if (s.env->IsPeerLinkFlagSet() == 1) {
    // A block carries 10 frames, so at this interval each input still travels at least twice. With
    // blocks for frames 4, 8 and 12, frame 3 is in all three and frame 1 in the first two.
    s.inputSendInterval = 4;
  } else {
    uint32_t link_time = 0;
    s.env->GetLinkMaxima(nullptr, &link_time);
    s.inputDelay = LinkTimeToInputDelay(link_time);
    s.startFrame = s.inputDelay;
  }
  ClearMatchProgress(s);
  s.env->StoreTimingFactor(1.0f);
  // Bit 0 of the generation picks the set in use. Generations start again at 0, so set 0 is used
  // first, and set 1 must not hold inputs of an earlier match when generation 1 comes.
  ResetInputHistory(s, 0);
  ResetInputHistory(s, 1);
  s.localGeneration = s.confirmedGeneration = s.announcePending = s.peersReady = 0;
  s.inputsLive = s.inputsLiveRequest = s.resetPending = s.watchdogArmed = 0;
  s.announceTimer = s.generationAckMask = s.ackCount = s.watchdog = 0;
  s.restartHoldCount = 0;
  base::SetTaskEveryTick(s, 1);
  for (PingSample& sample : s.pingSamples) sample = {};
  s.pingSlot = s.pingEcho = 0;
  // Starts at 1 because sequence 0 in a block's tag means that it carries no ping.
  s.pingSequence = 1;
  frontend::InitWindow(s.noticeWindow);
  // -1 stands for no notice. It must not be 0, which IsMatchBrokenOff takes as a match broken off.
  s.noticeTimer = -1;
  s.heldFrames = s.appliedFrames = s.breakOffs = 0;
  rex::log::Info(kNetLog, "match task started: player {} of {}, delay {}, input block every {} frames", s.localPlayer,
                 s.playerCount, s.inputDelay, s.inputSendInterval);
  return 1;
}

uint8_t MatchTaskEnd(MatchFrameState& s) {
  ResetMatchFrameState(s);
  s.resetPending = s.watchdogArmed = 0;
  s.restartHoldCount = 0;
  s.watchdog = 0;
  s.localPlayer = kNoPlayer;
  // Puts the game back to normal speed, so that a hold in force when the match ends does not last
  // beyond it.
  s.env->StoreTimingFactor(1.0f);
  for (uint32_t& ring : s.inputRings) FreeRing(ring);
  frontend::ResetWindow(s.noticeWindow);
  return 1;
}

MatchFrameState* GetMatchFrameState() { return g_state; }

// A second call keeps the existing object. The log sink is attached here and not in the
// constructor, so a MatchFrameState built elsewhere does not write into the title's log.
void InitBoardSessionGlobals() {
  if (g_state != nullptr) return;
  g_state = ::new (static_cast<void*>(g_storage)) MatchFrameState();
  g_state->appliedSink = &LogAppliedFrame;
}

void DestroyBoardSessionGlobals() {
  if (g_state == nullptr) return;
  // Placement new has no matching delete, so the destructor is called by hand; the storage itself
  // is static.
  g_state->~MatchFrameState();
  g_state = nullptr;
}

void StartBoardSession(uint32_t local_player, uint32_t player_count) {
  MatchFrameState* s = g_state;
  if (s == nullptr) return;
  // Both values go in before the task starts, because MatchTaskStart builds the remote player mask
  // from them.
  s->localPlayer = local_player;
  s->playerCount = player_count;
  base::StartTaskAtLevel(*s, kMatchTaskName, 0);
  memory::SubscribeEvent(kEventInputBlock, &OnMatchBlockEvent, kMatchEventContext, 0);
  memory::SubscribeEvent(kEventStateBlock, &OnStateBlockEvent, kMatchEventContext, 0);
  memory::SubscribeEvent(kEventFrameMessage, &OnFrameDataEvent, kMatchEventContext, 0);
  memory::SubscribeEvent(kEventFrameAck, &OnFrameDataAckEvent, kMatchEventContext, 0);
  // The player's pad and own buttons go to the side this console plays.
  const int32_t side = local_player < 2 ? static_cast<int32_t>(local_player) : 0;
  // A console without a player of its own (local_player 2 or more) uses side 0, the side
  // StopBoardSession also goes back to.
  board::AssignActivePadToSide(side);
  live::ApplyLocalButtonConfig(side);
}

// Undoes StartBoardSession. The handlers are removed even when there is no state, and each pair of
// handler and context must match its subscription.
void StopBoardSession() {
  if (g_state != nullptr) base::EndTask(*g_state);
  memory::UnsubscribeEvent(kEventInputBlock, &OnMatchBlockEvent, kMatchEventContext);
  memory::UnsubscribeEvent(kEventStateBlock, &OnStateBlockEvent, kMatchEventContext);
  memory::UnsubscribeEvent(kEventFrameMessage, &OnFrameDataEvent, kMatchEventContext);
  memory::UnsubscribeEvent(kEventFrameAck, &OnFrameDataAckEvent, kMatchEventContext);
  board::AssignActivePadToSide(0);
  live::ApplyLocalButtonConfig(0);
}

void ResumeBoardSession() {
  if (g_state == nullptr) {
    base::OutsideLifetime("ResumeBoardSession");
    return;
  }
  // The state object also exists between matches, so the task itself has to be checked before its
  // inputs are restarted.
  if (IsMatchTaskAlive() == 0) return;
  RestartMatchInputs(*g_state, 0);
  g_state->env->SetLinkUpFlag(1);
}

void SyncBoardSession() {
  if (g_state == nullptr) {
    base::OutsideLifetime("SyncBoardSession");
    return;
  }
  if (IsMatchTaskAlive() == 0) return;
  MatchFrameState& s = *g_state;
  // Only a console with a player of its own restarts the inputs. With kNoPlayer, or without the
  // flag, the state is reset, the received flag is cleared and the frame sync is reported instead.
  if (IsMatchFlag6Set() == 1 && s.localPlayer < 2) {
    RestartMatchInputs(s, 1);
  } else {
    ResetMatchFrameState(s);
    s.env->ClearInputReceivedFlag();
    s.env->OnFrameSync();
  }
}

// Only asks for live inputs: inputsLive is not touched here, so AreMatchInputsLive does not change
// through this call itself. The link-up flag that ResumeBoardSession sets is taken back.
void EnableMatchInputs() {
  if (g_state == nullptr) return;
  g_state->announceTimer = 0;
  g_state->inputsLiveRequest = 1;
  g_state->env->SetLinkUpFlag(0);
}

void RunMatchFrameLogic() {
  if (g_state == nullptr) {
    base::OutsideLifetime("RunMatchFrameLogic");
    return;
  }
  UpdateMatchFrameLogic(*g_state);
}

uint8_t IsMatchTaskAlive() { return g_state != nullptr ? g_state->env->IsMatchTaskAlive(*g_state) : 0; }
// A negative applyFrame counts as not running yet, even if `running` is set.
uint8_t IsMatchFrameRunning() { return g_state != nullptr && g_state->running != 0 && g_state->applyFrame >= 0; }
uint8_t AreMatchInputsLive() { return IsMatchFrameRunning() != 0 && g_state->inputsLive != 0; }
uint8_t IsMatchResetPending() { return g_state != nullptr ? g_state->resetPending : 0; }
// Only 0 counts: -1 means that there is no notice, and a notice with time left on its timer is not
// reported yet.
uint8_t IsMatchBrokenOff() { return g_state != nullptr && g_state->noticeTimer == 0; }

void OnMatchBlockEvent(uint32_t, uint32_t record) {
  if (g_state == nullptr) return;
  uint16_t length = 0;
  const uint8_t* body = BlockOfRecord(record, &length);
  if (body == nullptr) return;
  // The length tells the two kinds of block apart on this channel. Other lengths are dropped,
  // because the receivers get no length and read a fixed 16 or 68 bytes.
  if (length == kInputBlockBytes) {
    ReceiveInputBlock(*g_state, body);
  } else if (length == kStateBlockBytes) {
    ReceiveStateBlock(*g_state, body);
  }
}

void OnStateBlockEvent(uint32_t, uint32_t record) {
  if (g_state == nullptr) return;
  uint16_t length = 0;
  const uint8_t* body = BlockOfRecord(record, &length);
  if (body != nullptr && length == kStateBlockBytes) ReceiveStateBlock(*g_state, body);
}

// Here the record itself holds the four bytes of the notice; there is no body address to follow as
// with the blocks.
void OnFrameDataEvent(uint32_t, uint32_t record) {
  if (g_state != nullptr && record != 0) AcceptGenerationNotice(*g_state, memory::HostPointer(record));
}

void OnFrameDataAckEvent(uint32_t, uint32_t) {
  if (g_state != nullptr) OnFrameDataAck(*g_state);
}

uint32_t IsMatchActiveAndReady() {
  return g_state != nullptr ? AreMatchInputsLive() : base::OutsideLifetime("IsMatchActiveAndReady");
}
// Despite its name this sets nothing; it gives the same answer as IsMatchActiveAndReady.
uint32_t SetDemoTimer() { return g_state != nullptr ? AreMatchInputsLive() : base::OutsideLifetime("SetDemoTimer"); }
uint32_t IsMatchHoldOver() { return g_state != nullptr ? IsMatchBrokenOff() : base::OutsideLifetime("IsMatchHoldOver"); }
uint32_t IsMatchActiveAndCounting() {
  return g_state != nullptr ? IsMatchFrameRunning() : base::OutsideLifetime("IsMatchActiveAndCounting");
}
void ResetMatchResync() {
  if (g_state == nullptr) {
    base::OutsideLifetime("ResetMatchResync");
    return;
  }
  EnableMatchInputs();
}

uint64_t HashAppliedFrame(uint64_t hash, const AppliedFrame& frame) {
  uint8_t bytes[6];
  // The fixed byte order gives the same hash on every host: frame 258 with inputs 1 and 0 is
  // hashed as 00 00 01 02 01 00.
  rex::StoreBe32(bytes, static_cast<uint32_t>(frame.frame));
  bytes[4] = frame.bits[0];
  bytes[5] = frame.bits[1];
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= kFnvPrime;
  }
  return hash;
}

rex::Result<WorkRamRange> ParseWorkRamRange(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          fmt::format("work RAM range \"{}\" is not ADDR:LEN", text));
  }
  WorkRamRange range;
  if (!ParseRangeNumber(text.substr(0, colon), &range.address) ||
      !ParseRangeNumber(text.substr(colon + 1), &range.length)) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          fmt::format("work RAM range \"{}\": the address and the length must be numbers", text));
  }
  // Length 0 means no range to LogAppliedFrame, so an empty range would silently switch the digest
  // off.
  if (range.length == 0) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument, fmt::format("work RAM range \"{}\" is empty", text));
  }
  // Added in 64 bits, because 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass the upper
  // check. `end` is exclusive, so a range may reach the last byte of the work RAM.
  const uint64_t end = uint64_t{range.address} + range.length;
  if (range.address < board::kWorkRamStart || end > uint64_t{board::kWorkRamStart} + board::kWorkRamSize) {
    return rex::MakeError(rex::ErrorKind::kInvalidArgument,
                          fmt::format("work RAM range \"{}\" does not lie inside the work RAM ({:#x}-{:#x})", text,
                                      board::kWorkRamStart, board::kWorkRamStart + board::kWorkRamSize - 1));
  }
  return range;
}

uint64_t HashWorkRam(WorkRamRange range) {
  const rex::ByteView ram = board::GetWorkRamBase();
  const uint64_t offset = uint64_t{range.address} - board::kWorkRamStart;
  uint64_t hash = kFnvOffsetBasis;
  // For an address below the start the offset has wrapped around, so the address is tested first
  // and the offset is then not used.
  if (range.address < board::kWorkRamStart || !ram.Has(offset, range.length)) return hash;
  const uint8_t* bytes = ram.data() + offset;
  for (uint32_t i = 0; i < range.length; ++i) {
    hash ^= bytes[i];
    hash *= kFnvPrime;
  }
  return hash;
}

// The range stays set when logs are opened and closed, so it can be given before or after
// OpenMatchInputLog.
void SetMatchInputLogRam(WorkRamRange range) { g_log.ram = range; }

bool OpenMatchInputLog(const char* path) {
  // Closing first ends a log that is still open. The hash and the count restart even when no path
  // is given, which returns false but still begins a fresh hash.
  CloseMatchInputLog();
  g_log.hash = kFnvOffsetBasis;
  g_log.frames = 0;
  if (path == nullptr || *path == 0) return false;
  g_log.file = std::fopen(path, "w");
  if (g_log.file == nullptr) {
    rex::log::Error(kNetLog, "the applied-input log {} cannot be written", path);
    return false;
  }
  std::setvbuf(g_log.file, nullptr, _IOLBF, 0);
  // The first line goes out at once, so that a log that cannot be written (a full disk, a
  // device that takes nothing) is found here and not in the first match.
  if (std::fputs(kInputLogFirstLine, g_log.file) < 0 || std::fflush(g_log.file) != 0) {
    // Saved first, since fclose may change errno.
    const int error = errno;
    std::fclose(g_log.file);
    g_log.file = nullptr;
    rex::log::Error(kNetLog, "the applied-input log {} cannot be written: {}", path, std::strerror(error));
    return false;
  }
  g_log.path = path;
  g_log.lost = false;
  return true;
}

bool CloseMatchInputLog() {
  if (g_log.file != nullptr && std::fclose(g_log.file) != 0) {
    // The stream may not be used after fclose even when that failed, so the pointer goes before
    // the loss is reported.
    g_log.file = nullptr;
    LoseInputLogAtClose(errno);
  }
  g_log.file = nullptr;
  // False if a write or the close failed since the log was opened. Reading the result clears it,
  // so a second call returns true, as does a call with no log opened.
  const bool kept = !g_log.lost;
  g_log.lost = false;
  return kept;
}

uint64_t MatchInputLogHash() { return g_log.hash; }

}  // namespace title::net
