// Fixture of the main menu's item-screen tests: the menus' harness with the save context and the
// save-data request task built, a user whose storage can be saved to, and helpers that run a
// screen from its start until its window is open and until its task has ended.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title/board/board.h"
#include "title/core/flow/flow.h"
#include "testing/frontend/menus_fixture.h"
#include "title/live/live.h"

namespace title::frontend {

class ItemScreensTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    live::ConstructSaveContextObject();
    live::ConstructSaveDataRequestTask();
  }
  void TearDown() override {
    EndSaveTask();
    MenusTest::TearDown();
    live::DestroySaveDataRequestTask();
    live::DestroySaveContextObject();
    live::GetStorageState().slot_user[0] = live::kNoUser;
  }

  // User 0 signed in on pad 0 and owning slot 0, so a save request starts the save-data task.
  void GiveSideZeroStorage() {
    SetActiveUser(0, false);
    SetSidePad(0, 0);
    live::GetStorageState().slot_user[0] = 0;
  }
  // The save-data task as a request would run it (a busy task for the screens).
  void StartSaveTask() { ASSERT_TRUE(base::StartTask(*live::SaveDataRequestTaskObject(), "save data")); }
  // Ends a running save-data task and runs until it has left the list.
  void EndSaveTask() {
    base::Task& save = *live::SaveDataRequestTaskObject();
    if (!base::IsTaskListed(save)) return;
    base::EndTask(save);
    for (int i = 0; i < 8 && base::IsTaskListed(save); ++i) Frame();
  }
  static bool SaveRequested() { return live::IsSaveDataTaskIdle() == 0; }
  static size_t HubByteCalls() { return CallsOf({"SetHubByte"}).size(); }

  // Starts the screen and runs until its window is open, then one more frame (the first draw).
  template <class Screen>
  void Open(Screen& screen, const MenuWindow& window, const char* name) {
    ASSERT_TRUE(base::StartTask(screen, name));
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(window); }, 40));
    Frame();
  }
  bool UntilEnded(base::Task& task, int limit = 40) {
    return FramesUntil([&] { return !base::IsTaskListed(task); }, limit);
  }
  // The journal line of a message text as the harness draws it ("<id>").
  static std::string T(int32_t id) { return "<" + std::to_string(id) + ">"; }
  const test::frontend::JournalText* Line(int32_t id) const { return journal().Find(T(id)); }
  // The texts the last frame drew into a slot (the item screens' 16 by default), in order.
  std::vector<std::string> SlotTexts(int32_t slot = kItemTextSlot) const {
    std::vector<std::string> out;
    for (const auto* t : journal().InSlot(slot)) out.push_back(t->text);
    return out;
  }
  // The width of a text in the body font, as the draws measure it.
  static float BodyWidth(const std::string& text) {
    ItemScreenText t;
    t.Body();
    TextExtent extent;
    MeasureTextString(extent, t.style, text.c_str(), static_cast<int32_t>(text.size()), 0.0f);
    return extent.width;
  }
};

// The main menu's tests: its static object and the stand-alone settings screen built as their rows
// build them, and the game flow in mode 0.
class MainMenuTest : public ItemScreensTest {
 protected:
  void SetUp() override {
    ItemScreensTest::SetUp();
    ConstructSettingsScreen();
    ConstructMainMenu();
    live::InitStorageSlot(live::GetStorageState().slots[0]);
    core::GetGameFlow().current_mode = 0;
  }
  void TearDown() override {
    ItemScreensTest::TearDown();
    core::GetGameFlow().current_mode = 0;
    DestroyMainMenu();
    DestroySettingsScreen();
  }
  MainMenuScreen& mainMenu() { return *MainMenuScreenObject(); }
  MainMenuListPanel& list() { return mainMenu().list; }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  // Starts the main menu and runs until its list window is open (and drawn once).
  void OpenMenu(int32_t side, int32_t mode, int32_t reset) {
    ASSERT_EQ(StartMainMenu(side, mode, reset), &mainMenu());
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
    Frame();
  }
};

}  // namespace title::frontend
