// Public header of the 2D scene toolkit, the front-end toolkit and the screens: what the rest of
// the title calls. Each name is defined by the front-end module that owns it (scene, text,
// overlay, widgets, menus, hub).
#pragma once

#include "title/base/tasks.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "title/frontend/scene_toolkit.h"
#include "title/frontend/screen_layer.h"

namespace title::core {
}

namespace title::frontend {

// --- session flow and hub (22, 23) ---
// Starts the session-flow task (the top menu over the running game) at level 0; false when the
// task manager refused it. Stop ends it.
bool StartSessionFlowTask();
void StopSessionFlowTask();
// Starts the hub screen (false when the task manager refused it); the end ends it with the
// screen it opened, which its next start re-opens.
bool StartHubScreen();
void EndHubScreen();
// Clears the hub screen's and the hub dialog's selection fields.
void ResetHubFields();
// Sets the hub's pending-save flag; the hub's next start turns it into a forced save.
void SetHubByte(uint8_t value);
// The program hooks' queries: 1 while a decision of the top menu's row code 6 (7) stands, from
// the confirmation until the session flow clears it; else 0.
uint8_t IsTopMenuCode6Decided();
uint8_t IsTopMenuCode7Decided();
// Gives the board the hub's pending-save flag, the top menu's decisions and the scene object of
// its screen (title::board::BoardFrontendServices); the hub screen's construction runs it.
void InstallBoardFrontendServices();

// The main menu, the online menu and the hub's guide lines, as the session flow and the text
// roll call them. The main menu starts with a side value, a mode and a reset of its cursor; the
// online menu with its sides, a mode and a reset; each gives its screen, or null when refused.
base::Task* StartMainMenu(int32_t value, int32_t mode, int32_t reset);
uint8_t IsMainMenuAlive();
base::Task* StartOnlineMenu(int32_t sides, int32_t mode, bool reset);
uint8_t IsOnlineMenuAlive();
// Shows (true) or hides the hub screen's two guide lines.
void ShowHubPanelLines(bool show);
// 1 when the hub's dialog byte is 0; otherwise 1 when the hub's dialog word is non-zero, else 0.
uint32_t IsHubDialogIdle();
// The online match type chosen on the hub's match-type screen: 0 when that screen was decided
// on its first row, else 1 (undecided, decided on its second row, or outside the screen's
// lifetime). Only reads the screen's row and decided byte; callable at any time.
int32_t GetOnlineMatchType();

// The music flag byte of a settings screen while its task is alive, else 0: which 0 asks about
// the main menu's settings screen, any other value about the stand-alone one. The menu music
// steps its track only while it answers 0.
uint8_t IsSettingsMusicFlagSet(int32_t which);
// The music screen's task object (the text roll, built by its row of the initialiser table; null
// outside its lifetime) and its side mode, set before the task starts.
base::Task* MusicScreenTask();
void SetMusicScreenWord(uint32_t word);

// The icons of the online screens (the online play menu's and the network game's): the quality
// icon of a percentage (its low 8 bits), bank 2 items 281 to 284; the defaults of every online
// icon, the flags word left as the caller's record holds it.
uint32_t SelectOnlineStatusIcon(uint32_t percent);
void InitOnlineSpriteParams(SpriteDrawParams& params);

// --- what the screens ask of the areas above -------------------------------------------------------
// The game flow installs the table at start (InstallFlowUpperCalls), with its own services and the
// network game's. Until it is installed, or after a null, each service answers "nothing": flow
// mode 0, no mode or step requested, no stats-tracked online match, no network game listed,
// running or in its game mode, a quality of 0, no notice shown.
struct FrontendUpperServices {
  // The game flow: its current mode, a request of a mode (0..4) and of the step that follows.
  int32_t (*currentFlowMode)() = nullptr;
  void (*requestFlowMode)(int32_t mode) = nullptr;
  void (*requestFlowStep)(int32_t step) = nullptr;
  // Play mode 2 with the match request's stats-tracked byte set.
  bool (*isStatsTrackedOnlineMatch)() = nullptr;
  // The network game: the net-game task listed, its game mode set outside the results lobby,
  // the session running; the quality percentage of a stats block (title/net/net.h); the notice
  // overlay's kind 2.
  uint8_t (*isNetGameListed)() = nullptr;
  uint8_t (*isNetGameModeSet)() = nullptr;
  uint32_t (*isNetGameRunning)() = nullptr;
  uint8_t (*qualityPercent)(const uint8_t* stats) = nullptr;
  void (*showNoticeKind2)() = nullptr;
};
// The caller keeps the table alive.
void SetFrontendUpperServices(const FrontendUpperServices* services);
// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
// Fills the front end's slots of the tables below it: the board's (InstallBoardFrontendServices),
// the sound manager's, the render area's overlay pass and the Live layer's (the online menu, the
// hub's game type, the widgets). The title's start calls it once, before the global objects are
// built.
void InstallFrontendUpperCalls();

// --- the screens' static objects, as the title's initialiser table builds them ---
// Each pair is one row's construction and the exit function it registers: the character-info
// screen (row 18), the main menu (25), the stand-alone settings screen (26), the online dialog
// task (28), the online menu on the Live layer's services (30), the text roll of the menu music
// (35; it also installs the sound manager's services), the hub screen and its match-type screen
// (55, 56), the screens of online play (62 to 67) and the session flow (72).
void ConstructMenuSubScreen();
void DestroyMenuSubScreen();
void ConstructMainMenu();
void DestroyMainMenu();
void ConstructSettingsScreen();
void DestroySettingsScreen();
void StartOnlineDialog();
void DestroyOnlineDialog();
void ConstructOnlineMenu();
void DestroyOnlineMenu();
void InitMusicGlobals();
void DestroyMusicGlobals();
void ConstructHubScreen();
void DestroyHubScreen();
void ConstructHubDialogScreen();
void DestroyHubDialogScreen();
void ConstructOnlineLobbyBackdrop();
void DestroyOnlineLobbyBackdrop();
void ConstructTimedNotice();
void DestroyTimedNotice();
void ConstructOnlineLobbyMenu();
void DestroyOnlineLobbyMenu();
void ConstructMatchNameOverlay();
void DestroyMatchNameOverlay();
void ConstructMatchQuitPrompt();
void DestroyMatchQuitPrompt();
void ConstructPostMatchMenu();
void DestroyPostMatchMenu();
void ConstructSessionFlowModule();
void ClearSessionFlowMap();

}  // namespace title::frontend
