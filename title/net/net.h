// Public header of matchmaking, the lobby and the match transport: what the rest of the title
// calls. Each name is defined by the network module that owns it (lan, matchmaking, lobby,
// session, match, messages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace title::net {

// The notice overlay: its task started at the application's start and ended at its release.
void StartNoticeOverlay();
void KillNoticeOverlay();
// Row 110 of the initialiser table: the overlay's static object, and its exit function.
void ConstructNoticeOverlay();
void DestroyNoticeOverlay();

// The match transport's shared list (the title-wide cache of host round-trip times): built by
// its row of the initialiser table, emptied by two game-flow steps (the first answers 1).
void ConstructSharedList();
uint8_t ResetSharedListA();
void ResetSharedListB();

// --- the match session (its row of the initialiser table builds it) ---------------------------
void InitNetGameGlobals();
void DestroyNetGameGlobals();

// The facade: the guarded functions act only while the net-game task updates. Settings are
// the 34-byte match request, stats the 128-byte local player block (big-endian words).
void StartNetGame(const uint8_t* settings, const uint8_t* stats);
// 1 while the net-game task is alive, the session is not closing and the task is not ending.
uint32_t IsNetGameRunning();
uint8_t IsNetGameListed();
// 1 while the task is not alive or the connection holds; -1 once it was lost while alive.
int32_t IsNetGameTaskIdle();
// 1 while updating with the match running (matchmaking step 10).
uint8_t IsNetGameReady();
// The game-mode byte is non-zero, while updating and outside the results lobby.
uint8_t IsNetGameModeSet();
uint8_t HasEndReason();
uint8_t IsConnectionLost();
// For a screen that asks which side hosts the match; none does.
uint8_t IsHostSide();
uint32_t GetLobbyChoice();
// The seed both consoles hold (the agreed match configuration's first word).
uint32_t GetMatchSeed();
// The 16 bytes of the agreed match configuration: seed (u32 big-endian), game mode, flags, two
// zero bytes, eight configuration bytes.
const uint8_t* GetMatchConfig();
uint8_t IsPeerLinkFlagSet();
uint8_t IsMatchFlag6Set();
uint32_t GetNoPeerId();
uint8_t NetGameGetPeerFlag();
// A watching console may always leave.
uint8_t IsWatchLeaveRefused();
// 0 when the second word (matches) is 10 or less or the fourth (firsts) is 0, 100 when the
// firsts reach the matches, else firsts / matches in percent (the words big-endian).
uint8_t ComputeQualityPercent(const uint8_t* stats);
void NetGameOnFrameSync();
void NetGameSendControl();
void NetGameSetLocalInfo();
void NetGameSendFrameData(const uint32_t* word);
void NetGameSendInputBlock(const uint8_t* block, uint16_t length);
void NetGameSendStateBlock(const uint8_t* block, uint16_t length);
uint32_t NetGameGetLinkMaxima(uint32_t* first, uint32_t* second);
// Copies the 24-byte block and the two words into the peer of the peer-table index; 0 when
// the index has no peer.
uint32_t NetGameSetPeerData(uint32_t index, const uint8_t* block, const uint32_t* word_a, const uint32_t* word_b);
void RequestMatchEnd();
void SetLinkUpFlag(uint8_t value);
void ClearInputReceivedFlag();
// Ends the net-game task when it is alive and the session allows it now.
void RequestNetGameStop();
// 1 when the task is not updating, else whether the session has settled.
uint8_t PollNetGameResult();

// --- the match task and the board session ------------------------------------------------------
void InitBoardSessionGlobals();
void DestroyBoardSessionGlobals();
void StartBoardSession(uint32_t local_player, uint32_t player_count);
void StopBoardSession();
void ResumeBoardSession();
void SyncBoardSession();
void EnableMatchInputs();
uint8_t IsMatchTaskAlive();
uint8_t IsMatchFrameRunning();
uint8_t AreMatchInputsLive();
uint8_t IsMatchResetPending();
uint8_t IsMatchBrokenOff();
// The per-frame match logic of the input stage: in an online match it records and sends the
// local input and clears the sides' pad input.
void RunMatchFrameLogic();

// --- the same operations under the names the arcade program's hooks and the flow use ---------
// AreMatchInputsLive.
uint32_t IsMatchActiveAndReady();
uint32_t SetDemoTimer();
// IsMatchBrokenOff, IsMatchFrameRunning, IsMatchFlag6Set, EnableMatchInputs, GetMatchSeed.
uint32_t IsMatchHoldOver();
uint32_t IsMatchActiveAndCounting();
uint32_t IsNetGameFlagBit6();
void ResetMatchResync();
uint32_t GetSharedMatchValue();
// NetGameSetPeerData with the result word and the winner flag; false when the slot has no peer.
bool StorePeerMatchResult(int32_t slot, const uint8_t* stats_block, uint32_t result_word, uint8_t winner);

// 1 when a notice of kind 1, 2 or 3 is settled on screen (no switch waits for the overlay's
// next update); reads only.
uint8_t IsNoticeOverlayIdle();

// The notice overlay in one of its four kinds: 0 nothing, 1 a filled rectangle, 2 one picture,
// 3 two pictures.
void ShowNoticeKind0();
void ShowNoticeKind1();
void ShowNoticeKind2();
void ShowNoticeKind3();

// --- what the network game asks of the game flow above it ---
// The lobby's dialogs open their guide while the flow's online backdrop is not up; an accepted
// invite may join only while the flow's match task is alive; a match that breaks off ends the
// flow's leave watcher. The flow installs its table when it starts; until then, or after a
// null, the backdrop is never up, the match task never alive, and the end does nothing.
struct NetUpperServices {
  uint8_t (*isOnlineBackdropActive)() = nullptr;
  uint8_t (*isMatchFlowTaskAlive)() = nullptr;
  void (*endLeaveWatch)() = nullptr;
};
// The caller keeps the table alive.
void SetNetUpperServices(const NetUpperServices* services);
// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
uint8_t IsOnlineBackdropActive();
uint8_t IsMatchFlowTaskAlive();
void EndLeaveWatch();

// Gives the board the input stage's match logic, the online match's state, the board session
// and the notice overlay (title::board::BoardNetServices).
void InstallBoardNetServices();
// Fills the network game's slots of the tables below it (the board's, InstallBoardNetServices);
// the title's start calls it once, before the global objects are built.
void InstallNetUpperCalls();

}  // namespace title::net
