// Public header of the game flow controller: the title's top-level sequencer of game modes and
// their steps, and the online records it keeps. What the rest of the title calls.
//
// The title is always in one of five modes (0..4); each mode runs an ordered list of steps.
// A mode and a step each pass through three phases (0 entering, 1 running, 2 leaving), each
// served by a handler from the mode table or the step table. Handlers take no arguments and
// return true when their phase is finished. `UpdateGameFlow` runs once per frame, after the
// input and file stages and before the task stage; code anywhere moves the flow on with
// `RequestFlowMode` and `RequestFlowStep` (mode first, then the step it starts at).
//
// The records the flow keeps and shares with the match session, the profile and the screens (the
// local player block, the match request, the match player list) have the front end's layout
// (title/frontend/online_records.h), whose names are the flow's own here.
#pragma once

#include "title/base/tasks.h"
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "title/frontend/online_records.h"

namespace title::frontend {
class DialogTask;
}

namespace title::core {


// --- ids ---------------------------------------------------------------------------------------

inline constexpr int32_t kFlowModeCount = 5;
inline constexpr int32_t kFlowStepCount = 19;
// Step 19: no step. It ends a step list, and as a requested step it means "the first step".
inline constexpr int32_t kNoFlowStep = 19;
// Mode 5: keep the current mode (a step switch).
inline constexpr int32_t kKeepFlowMode = 5;
inline constexpr uint32_t kFlowPhaseEnter = 0;
inline constexpr uint32_t kFlowPhaseRun = 1;
inline constexpr uint32_t kFlowPhaseLeave = 2;
inline constexpr int32_t kFlowStepListLength = 16;

// --- shared records ------------------------------------------------------------------------------

using namespace frontend::online_records;

// --- the controller ----------------------------------------------------------------------------

// The one controller. It lives in zero-initialised static storage and has no constructor or
// destructor; `InitGameFlow` sets it up at start-up.
struct GameFlowController {
  int32_t current_mode;
  int32_t requested_mode;  // the row's next mode after each mode switch, or a request
  int32_t previous_mode;
  uint32_t mode_phase;
  uint8_t mode_change_pending;
  uint8_t mode_left;  // the mode's leave handler has finished
  uint32_t mode_frame_count;
  int32_t current_step;    // or kNoFlowStep
  int32_t requested_step;  // the list's next step after each switch, or a request
  int32_t previous_step;
  uint32_t step_phase;
  uint8_t step_change_pending;
  uint8_t step_left;  // the step's leave handler has finished
  uint32_t step_frame_count;
  uint32_t step_sub_state;  // progress of multi-frame handlers; 0 at each step switch
  std::array<uint8_t, kLocalPlayerBlockSize> local_player_block;
  std::array<uint8_t, kMatchRequestSize> match_request;
  std::array<uint8_t, kMatchPlayerListSize> player_list;
  uint8_t left_match;    // the local player confirmed leaving the running online match
  uint8_t keep_session;  // the lobby keeps the running session for another match
};
static_assert(std::is_trivially_default_constructible_v<GameFlowController>);
static_assert(std::is_trivially_destructible_v<GameFlowController>);

// A phase handler: true when its phase is finished.
using FlowHandler = bool (*)();

// One row of the mode table. A missing enter handler counts as finished; a missing update or
// leave handler as not finished (such a mode runs until a change, or can never be left).
struct FlowModeDescriptor {
  int32_t mode_id;
  FlowHandler enter;
  FlowHandler update;
  FlowHandler leave;
  std::array<int32_t, kFlowStepListLength> steps;  // ended by kNoFlowStep; 15 used at most
  int32_t next_mode;
};

// One row of the step table. Missing handlers count as finished.
struct FlowStepDescriptor {
  int32_t step_id;
  uint8_t pausable;  // a pause may freeze the flow and task stages during this step
  FlowHandler enter;
  FlowHandler update;
  FlowHandler leave;
};

// A request a handler can make, for the start-up check of the tables. With `mode` kKeepFlowMode
// the handler requests `step` alone, so the step must be in the list of every mode the handler
// serves in; otherwise it requests `mode` and then `step`, which must be in that mode's list. A
// null handler stands for a requester outside the flow (the screens).
struct FlowRequestRule {
  FlowHandler handler;
  int32_t mode;
  int32_t step;
};

struct FlowTables {
  std::span<const FlowModeDescriptor> modes;
  std::span<const FlowStepDescriptor> steps;
  std::span<const FlowRequestRule> requests;
};

GameFlowController& GetGameFlow();
// Checks the flow tables, then SetFlowMode(0, first step); called once in the start phase.
void InitGameFlow();
// Fills the flow's slots of the tables below it: the front end's (InstallFrontendServices), the
// network game's (net::SetNetUpperServices), the board's (InstallBoardFlowServices) and the Live
// layer's flow mode. The title's start calls it once, before the global objects are built.
void InstallFlowUpperCalls();
// The front end's screens' table: the flow's mode and requests, the network game's state.
void InstallFrontendServices();
// Gives the board the mode requests of its play modes (title::board::BoardFlowServices).
void InstallBoardFlowServices();
// Requests a switch to the mode (0..4) when the current step and mode have left; drops a step
// request made before it. A mode without a row is refused with a log line.
void RequestFlowMode(int32_t mode);
// Requests the step that follows the current one. It must be in the list of the mode it will
// run in (the requested mode while a mode change is pending); any other step is refused with a
// log line. kNoFlowStep asks for the mode's first step.
void RequestFlowStep(int32_t step);
// Switches at once, without leave handlers; mode kKeepFlowMode changes only the step. A step
// that is not in the mode's list starts the mode at its first step, with a log line.
void SetFlowMode(int32_t mode, int32_t step);
// Runs the current step's handlers for this frame; true when its leave handler has finished.
bool RunFlowStep(GameFlowController& flow);
// The per-frame stage.
void UpdateGameFlow();
// The pausable byte of the current step's row; true when the step has no row (also for 19).
bool IsCurrentStepPausable();

// --- the boot task and the save notice (steps 0 and 1) --------------------------------------------

// What the flow asks of the application core above it: step 0 runs the core's boot sequence
// task. The core installs its table when it starts the game; until then, or after a null, the
// boot task's start and end answer 0 and it is never alive, as when no boot task is built.
struct FlowUpperServices {
  uint8_t (*startBootTask)() = nullptr;
  uint8_t (*endBootTask)() = nullptr;
  uint8_t (*isBootTaskAlive)() = nullptr;
};
// The caller keeps the table alive.
void SetFlowUpperServices(const FlowUpperServices* services);
// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);

// Start (under kNoticeDialogTaskName), end and the alive test of the front end's save notice,
// the flow's notice dialog of step 1 (0 while it is not built).
uint8_t StartFlowTaskB();
uint8_t EndFlowTaskB();
uint8_t IsFlowTaskBAlive();

// --- tables ----------------------------------------------------------------------------------------

// The tables the controller runs on: the production tables. CurrentFlowTables stands alone in
// flow_tables.cpp, so that a test program can link its own (testing/core/flow_tables.h).
const FlowTables& CurrentFlowTables();
const FlowTables& ProductionFlowTables();
// The faults of a pair of tables, one line each: rows with ids outside 0..4 and 0..18 or given
// twice, lists that are not ended, list entries and next modes without a row, and requests of
// steps outside the list of the mode they run in. Empty when the tables are sound.
std::vector<std::string> CheckFlowTables(const FlowTables& tables);

// --- match records and results -----------------------------------------------------------------------

// Event channel 6: the parameter is the guest address of a player list in the layout above;
// its first count records (count clamped to 8), the count and the own slot are copied.
void OnPlayerListEvent(uint32_t context, uint32_t list_address);
// Event channel 7: in stats-tracked play, with the own slot inside the list, writes the own
// record's stats to the profile and makes them the local stats.
void OnMatchStatsEvent(uint32_t context, uint32_t parameter);
// Event channel 15: the parameter is the emulated work RAM's address (0: nothing); the byte at
// +0x65 is the winner's slot. Slots 0 and 1 get their result and go to the match session.
void OnMatchResultEvent(uint32_t context, uint32_t work_ram);
// Play mode 2 and the match request's stats-tracked byte set (the scoring of the match is on).
bool IsStatsTrackedOnlineMatch();

// --- the online flow's tasks and screens -------------------------------------------------------
// Single static objects (title/frontend/hub/); the steps start, poll and end them only through
// these wrappers. A start refused by the task manager (the object is already running) returns
// null and leaves the object as it was.

// The backdrop of online play: storage saving off until the backdrop's first tick turns it back on.
void StartOnlineBackdrop();
void EndOnlineBackdrop();
// 1 while the backdrop is listed, active and in its update state.
uint8_t IsFlowTaskActive();

// The overlay naming the players of the running match; the list is kept by pointer (usually
// &GetGameFlow().player_list) and read while the overlay draws.
base::Task* StartMatchPlayerList(const MatchPlayerListBytes* list);
void EndMatchPlayerList();
uint8_t IsMatchPlayerListAlive();
// Whether the game flow's match task (the player-list overlay its match-start step starts) is alive.
uint8_t IsMatchFlowTaskAlive();

// The leave watcher of a console that watches a match: cancel (and, unless refuse_leave is set,
// an accepted invite) puts a leave question; with refuse_leave set, cancel only shows a notice.
base::Task* StartMatchLeaveWatch(uint8_t refuse_leave);
// Ends the leave watcher together with its open dialog.
void KillFlowTask();
// True while the watcher is alive, not refusing, and its question was answered with the first choice.
bool IsMatchLeaveConfirmed();

// A notice window that stays up for frontend::kTimedNoticeFrames updates at least.
void StartTimedNotice();
void EndTimedNotice();
// True when the notice is not alive, or once its countdown has run out.
bool IsTimedNoticeDone();

// The five-row online play menu (and its match settings panel). The stats are the local player
// block's PlayerStatsBlock, read while the menu draws.
base::Task* StartOnlinePlayMenu(const LocalPlayerBlockBytes* local_stats);
uint8_t IsOnlinePlayMenuAlive();
void EndOnlinePlayMenu();
// Cursor, option and decisions back to their start; the panel to its create-mode defaults.
void ResetOnlinePlayMenu();
// The menu or its settings panel was confirmed (the player chose to play).
bool WasOnlinePlayMenuDecided();

// Fills the request from the static online play menu and its settings panel.
void BuildMatchRequest(MatchRequest& request);

// The post-match player menu: gamer cards, review of the opponent, continue; it closes itself
// after a countdown while another match waits. Its start ends the overlay and the leave watcher.
base::Task* StartMatchPlayersMenu(const MatchPlayerListBytes* list);
uint8_t IsMatchPlayersMenuAlive();
// True unless the menu is listed, active and in its update state (also once it asked to end).
bool IsMatchPlayersMenuFinishing();
// True once the menu was closed to go on (continue, or its countdown), false when the player
// left the match (back) or it was never closed.
bool WasMatchPlayersMenuDecided();
void EndMatchPlayersMenu();
// The record (beginning with its u64 player id) of the player the static menu's row selects, or
// an 8-byte zero id when no player is selected.
const uint8_t* GetSelectedPlayerRecord();

// --- the flow dialog ---------------------------------------------------------------------------------
// The game flow's own message box, which the online entry steps show their messages in. Row 59
// of the initialiser table builds it and its exit function destroys it; the accessor builds it
// on first use when the row has not run.
frontend::DialogTask& FlowDialog();
void ConstructFlowDialog();
void DestroyFlowDialog();

}  // namespace title::core
