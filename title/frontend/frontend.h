// Public header of the 2D scene toolkit, the front-end toolkit and the screens: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/frontend/stub/; a module that
// lands defines its names instead, and no caller changes.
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
// Clears the hub screen's and the hub dialog's selection fields.
void ResetHubFields();
// Sets the hub's pending-save flag; the hub's next start turns it into a forced save.
void SetHubByte(uint8_t value);
// 1 while the session flow's top menu is active and its decided item is 6 (7); else 0.
uint32_t IsTopMenuItem6Decided();
uint32_t IsTopMenuItem7Decided();

// The music flag byte of a settings screen while its task is alive, else 0: which 0 asks about
// the main menu's settings screen, any other value about the stand-alone one. The menu music
// steps its track only while it answers 0.
uint8_t IsSettingsMusicFlagSet(int32_t which);
// The music screen's task object (built at start-up; null until its module provides it) and
// the word field that is set before the task starts.
core::Task* MusicScreenTask();
void SetMusicScreenWord(uint32_t word);
void SetMusicScreenTaskForTest(core::Task* task);

}  // namespace title::frontend
