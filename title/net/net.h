// Public header of matchmaking, the lobby and the match transport: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/net/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

namespace title::net {

void StartNoticeOverlay();
void KillNoticeOverlay();

// The match transport's shared list (the title-wide cache of host round-trip times): built by
// its row of the initialiser table, emptied by two game-flow steps (the first answers 1).
void ConstructSharedList();
uint8_t ResetSharedListA();
void ResetSharedListB();

// The per-frame match logic of the input stage: in an online match it writes a side's input
// block from the inputs received for it and refreshes that side's player unit.
void RunMatchFrameLogic();
// 1 when the match task is active, counting and ready; reads only.
uint32_t IsMatchActiveAndReady();
// 1 when the match state allows the board's inputs in an online match; reads only.
uint32_t SetDemoTimer();
// 1 when the lobby's notice overlay shows nothing of its own (neither its flag nor its state 2)
// and its third notice word is set; reads only.
uint8_t IsNoticeOverlayIdle();

// --- what the arcade program's hooks ask and tell the online match ---
// The match session's shared value (both consoles hold the same one).
uint32_t GetSharedMatchValue();
// 1 while the match-session task is alive, not ending and the session has not fallen back.
uint32_t IsNetGameRunning();
// 1 when the match task's hold countdown has reached 0.
uint32_t IsMatchHoldOver();
// 1 when the match task is active and its frame counter is 0 or more.
uint32_t IsMatchActiveAndCounting();
// Bit 6 of the match session's flag byte, as 0 or 1.
uint32_t IsNetGameFlagBit6();
void ResetMatchResync();
void ResumeBoardSession();
void SyncBoardSession();

// The notice overlay in one of its four kinds.
void ShowNoticeKind0();
void ShowNoticeKind1();
void ShowNoticeKind2();
void ShowNoticeKind3();
// Hands a copy of the 24-byte stats block, the result word and the winner flag to the match
// session's peer record of the slot; false when the slot has no peer.
bool StorePeerMatchResult(int32_t slot, const uint8_t* stats_block, uint32_t result_word, uint8_t winner);

}  // namespace title::net
