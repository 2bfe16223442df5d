// The main menu: one static task that runs its list, then the screen of the chosen item as its
// child, then the list again, until the list is left without a choice. In its settings-only mode
// it runs the button configuration alone.
#include <fmt/format.h>

#include <new>

#include "title/base/outside_lifetime.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/live/live.h"
#include "title/sound/sound.h"

namespace title::frontend {

namespace {

// Static bytes rather than a static object: ConstructMainMenu builds the menu in them with
// placement new, so no constructor runs before that call.
alignas(MainMenuScreen) unsigned char g_menu_storage[sizeof(MainMenuScreen)];
MainMenuScreen* g_menu = nullptr;
// Written only when StartMainMenu starts the menu itself; it keeps its value after the menu has
// ended.
int32_t g_mode = 0;

// Null means the start was refused, which the menu's state 1 treats like a child that has already
// ended.
base::Task* StartChild(base::Task& task, const char* name) { return base::StartTask(task, name) != 0 ? &task : nullptr; }

// The list again, with the menu's side.
void StartList(MainMenuScreen& m) {
  // The list's row is left alone, so the list reopens on the item chosen last.
  m.state = 0;
  m.list.side = m.side;
  base::StartTask(m.list, kMainMenuListTaskName);
}

}  // namespace

int32_t GetMainMenuMode() { return g_mode; }

uint8_t MainMenuScreen::OnStart() { return StartMainMenuTask(*this); }
uint8_t MainMenuScreen::OnUpdate() { return UpdateMainMenu(*this); }
uint8_t MainMenuScreen::OnEnd() { return EndMainMenuTask(*this); }

uint8_t StartMainMenuTask(MainMenuScreen& m) {
  InitWindow(m.window);
  m.runningChild = nullptr;
  // The list is never started here. A refused start goes to state 3, where the next update ends
  // the menu.
  if (g_mode == 2) {
    m.settings.side = m.side;
    m.settings.mode = 2;
    m.runningChild = StartChild(m.settings, kSettingsTaskName);
    m.state = m.runningChild != nullptr ? 1 : 3;
    return 1;
  }
  StartList(m);
  return 1;
}

// Returning 0 keeps the task running and 1 ends it. A chosen item takes the states 0, 1, 2 and
// back to 0, one step per update.
uint8_t UpdateMainMenu(MainMenuScreen& m) {
  UpdateWindow(m.window);
  switch (m.state) {
    case 0: {
      // The list is a member, so its row and decided byte can still be read once its task has
      // ended.
      if (base::IsTaskAlive(m.list) != 0) return 0;
      const int32_t row = m.list.row;
      if (m.list.decided == 0 || row < 0 || row >= kMainMenuItems) return 1;
      switch (row) {
        case 0:
          m.info.side = m.side;
          m.runningChild = StartChild(m.info, kInfoPagesTaskName);
          break;
        case 1:
          m.settings.side = m.side;
          m.settings.mode = g_mode;
          m.runningChild = StartChild(m.settings, kSettingsTaskName);
          break;
        case 2:
          m.options.side = m.side;
          m.options.mode = g_mode;
          m.runningChild = StartChild(m.options, kOptionsTaskName);
          break;
        case kMainMenuSaveDataItem:
          m.saveData.side = m.side;
          m.runningChild = StartChild(m.saveData, kSaveDataTaskName);
          break;
        case kMainMenuCreditsItem:
          m.runningChild = sound::StartMusicTask(static_cast<uint32_t>(m.side));
          break;
        // Only row 5 gets here, since the range check has dropped everything outside the items and
        // rows 0 to 4 have their own cases.
        default:
          m.runningChild = StartMainMenuItem5(m.extra, m.side) != 0 ? &m.extra : nullptr;
          break;
      }
      // Also set when the child is null: the next update moves on to state 2 and the one after
      // restarts the list.
      m.state = 1;
      return 0;
    }
    case 1:
      if (m.runningChild != nullptr && base::IsTaskAlive(*m.runningChild) != 0) return 0;
      m.runningChild = nullptr;
      m.state = 2;
      return 0;
    case 2:
      if (g_mode == 2) return 1;
      StartList(m);
      return 0;
    default:
      return 1;
  }
}

uint8_t EndMainMenuTask(MainMenuScreen& m) {
  ResetWindow(m.window);
  return 1;
}

uint8_t StartMainMenuItem5(ExtraPagesScreen& screen, int32_t side) {
  screen.side = side;
  // The start comes first so that a refusal leaves the storage events on and loads nothing, as
  // only the pages' end releases the group and bank.
  if (base::StartTask(screen, kExtraPagesTaskName) == 0) return 0;
  live::SetStorageEventsEnabled(0);
  files::RequestResourceGroup(kExtraResourceGroup);
  files::StartBankLoad(kExtraResourceBank);
  return 1;
}

// --- what other areas call ---------------------------------------------------------------------------

base::Task* StartMainMenu(int32_t value, int32_t mode, int32_t reset) {
  if (g_menu == nullptr) {
    base::OutsideLifetime("StartMainMenu", 0, fmt::format("{} {} {}", value, mode, reset));
    return nullptr;
  }
  // For example, value 1 with mode 2 starts the stand-alone screen, ignores reset and leaves
  // g_mode and the menu's side unchanged.
  if (mode == 2 && value != 0) {
    SettingsScreen* alone = SettingsScreenObject();
    if (alone == nullptr) {
      rex::log::Warning(kFrontendLog, "the settings screen was asked to start before its object was built");
      return nullptr;
    }
    alone->side = value;
    alone->mode = 2;
    return StartChild(*alone, kSettingsTaskName);
  }
  // Mode and side are stored before the start because StartMainMenuTask reads both.
  g_mode = mode;
  g_menu->side = value;
  if (reset != 0) {
    g_menu->list.row = 0;
    g_menu->list.savedRow = 0;
  }
  return StartChild(*g_menu, kMainMenuTaskName);
}

uint8_t IsMainMenuAlive() {
  if (g_menu == nullptr) return static_cast<uint8_t>(base::OutsideLifetime("IsMainMenuAlive"));
  return base::IsTaskAlive(*g_menu);
}

uint8_t IsSettingsMusicFlagSet(int32_t which) {
  if (g_menu == nullptr) {
    return static_cast<uint8_t>(base::OutsideLifetime("IsSettingsMusicFlagSet", 0, fmt::format("{}", which)));
  }
  // Zero picks the menu's own configuration, any other value the stand-alone one. The alive check
  // is needed because subView can still hold 1 when the screen is not running.
  SettingsScreen* screen = which == 0 ? &g_menu->settings : SettingsScreenObject();
  if (screen == nullptr || base::IsTaskAlive(*screen) == 0) return 0;
  return screen->subView;
}

// --- the static object ---------------------------------------------------------------------------------

MainMenuScreen* MainMenuScreenObject() { return g_menu; }

void ConstructMainMenu() {
  if (g_menu != nullptr) return;
  g_menu = ::new (static_cast<void*>(g_menu_storage)) MainMenuScreen();
  // Points into the same object, so the list can close the menu's window on cancel and the pointer
  // lives as long as the list.
  g_menu->list.menuWindow = &g_menu->window;
  InitListArrowsEx(g_menu->settings.arrows);
  InitListArrowsEx(g_menu->options.arrows);
  g_menu->state = 0;
  g_menu->side = 2;
  g_menu->runningChild = nullptr;
  g_menu->list.row = 0;
  g_menu->list.savedRow = 0;
}

void DestroyMainMenu() {
  if (g_menu == nullptr) return;
  // Placement new needs an explicit destructor call. Clearing the pointer afterwards sends later
  // calls down their null paths and lets ConstructMainMenu build the menu again.
  g_menu->~MainMenuScreen();
  g_menu = nullptr;
}

}  // namespace title::frontend
