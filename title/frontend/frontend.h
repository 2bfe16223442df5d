// Public header of the 2D scene toolkit, the front-end toolkit and the screens: what the rest of
// the title calls. Each name is defined by the front-end module that owns it (scene, text,
// overlay, widgets, menus, hub).
#pragma once

#include <cstdint>
#include <map>

#include "title/frontend/scene_toolkit.h"
#include "title/frontend/screen_layer.h"

namespace title::core {
class Task;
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
// The two queries answer these values until ClearTopMenuAnswers, then the session flow's
// decision again.
void ForceTopMenuAnswers(uint8_t code6, uint8_t code7);
void ClearTopMenuAnswers();
// Gives the board the hub's pending-save flag, the top menu's decisions and the scene object of
// its screen (title::board::BoardFrontendServices); the hub screen's construction runs it.
void InstallBoardFrontendServices();

// The main menu, the online menu and the hub's guide lines, as the session flow and the text
// roll call them. The main menu starts with a side value, a mode and a reset of its cursor; the
// online menu with its sides, a mode and a reset; each gives its screen, or null when refused.
core::Task* StartMainMenu(int32_t value, int32_t mode, int32_t reset);
uint8_t IsMainMenuAlive();
core::Task* StartOnlineMenu(int32_t sides, int32_t mode, bool reset);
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
// outside its lifetime) and its side mode, set before the task starts. Tests of the sound
// manager may put another task in its place (null: the text roll again).
core::Task* MusicScreenTask();
void SetMusicScreenWord(uint32_t word);
void SetMusicScreenTask(core::Task* task);

}  // namespace title::frontend
