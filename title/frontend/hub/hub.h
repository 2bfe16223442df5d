// The hub: the title's top-level menu between games. One static task that routes an accepted
// invite, re-opens the screen the player left when it was last ended, or offers its seven rows:
// the two play-start panels, the online match-type screen, the online menu, the main menu, the
// achievements view and the quit question. The names other areas call stay in
// title/frontend/frontend.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/frontend/hub/hub_constants.h"

namespace title::frontend {

// A play-start panel: option rows in a window, up and down pick a row, left and right its value,
// confirm starts play with the values, cancel goes back to the hub. Only side 0 drives it. The
// two panels differ only in their rows and play mode (PlayStartLayout).
// What tells the two panels apart.
struct PlayStartLayout {
  bool versus;
  size_t rows;
  int32_t playMode;
  int32_t windowKind;
  uint32_t firstWord;  // of the panel's values in the stored options
  const int32_t* referenceValues;
  const int32_t* helpTexts;  // every row but the last
  int32_t titleText;
  const int32_t* labelTexts;
};
class PlayStartPanel : public MenuPanel {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  void OnDraw() override;
  uint8_t OnRowChanged(int32_t direction) override;
  uint8_t OnColumnChanged(int32_t direction) override;
  void OnCancel(int32_t side) override;
  void OnConfirm(int32_t side) override;

  const PlayStartLayout& layout() const { return *layout_; }
  // The last value of a row (0 outside the rows).
  int32_t LastValue(int32_t row) const;

  std::array<int32_t, kSinglePlayRows> values{};           // the current value of each row
  std::array<int32_t, kSinglePlayRows> referenceValues{};  // drawn highlighted when a value equals it
  MenuWindow firstWindow;  // never opened; updated, closed and reset with the list window
  MenuWindow listWindow;
  uint8_t closing = 0;   // 1 from cancel or confirm until the end
  uint8_t padReady = 0;  // versus: side 1 had a controller at this frame's input step
  ListArrowsEx arrows;

 protected:
  explicit PlayStartPanel(const PlayStartLayout& layout);

 private:
  const PlayStartLayout* layout_;
};

// One player, a second controller may join during play (play mode 0).
class SinglePlayStartPanel final : public PlayStartPanel {
 public:
  SinglePlayStartPanel();
};
// Two players on this console (play mode 1): waits until side 1 has a controller.
class VersusPlayStartPanel final : public PlayStartPanel {
 public:
  VersusPlayStartPanel();
};

// Takes every controller but the active user's off both sides; the active user's stays where it
// is (on side 0 when it was on neither). With no active user nothing changes.
void KeepOnlyActiveUserPad();
// The draws of the panels, the hub's list and the match-type screen's list.
void DrawPlayStartPanel(PlayStartPanel& panel);

// The match-type screen: checks that the active user can play online, says why not, and offers
// two kinds of online match; row 0 asks a question first. Its row and decided byte outlive the
// run (GetOnlineMatchType).
class HubDialogScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartHubDialogTask
  uint8_t OnUpdate() override;  // UpdateHubDialogTask
  uint8_t OnEnd() override;     // EndHubDialogTask
  void OnDraw() override;       // DrawHubDialogTask
  void OnCancel(int32_t side) override;   // OnHubDialogCancel
  void OnConfirm(int32_t side) override;  // OnHubDialogConfirm

  MenuWindow spareWindow;  // never opened; updated, tested and closed with the menu window
  MenuWindow menuWindow;
  uint8_t closing = 0;
  uint8_t logonChecked = 0;  // 1 once a start passed every check: later starts skip the logon notice
  DialogTask dialog;
  std::string textBuffer;    // the logon notice's text
  uint8_t messageShown = 0;  // a message is up after which the screen closes
  uint8_t noticePending = 0;  // the logon notice or the row-0 question waits
};

uint8_t StartHubDialogTask(HubDialogScreen& screen);
uint8_t UpdateHubDialogTask(HubDialogScreen& screen);
uint8_t EndHubDialogTask(HubDialogScreen& screen);
void OnHubDialogCancel(HubDialogScreen& screen, int32_t side);
void OnHubDialogConfirm(HubDialogScreen& screen, int32_t side);
void DrawHubDialogTask(HubDialogScreen& screen);

class HubScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartHubTask
  uint8_t OnUpdate() override;  // UpdateHubTask
  uint8_t OnEnd() override;     // EndHubTask
  uint8_t OnRowChanged(int32_t direction) override;  // OnHubRow
  void OnConfirm(int32_t side) override;             // OnHubConfirm
  void OnDraw() override;                            // DrawHubTask

  MenuWindow spareWindow;  // never opened; updated and closed with the menu window
  MenuWindow menuWindow;
  DialogTask spareDialog;  // never started; ended with the quit dialog
  DialogTask quitDialog;
  uint8_t quitPending = 0;
  uint8_t resumeOnlineMenu = 0;
  uint8_t resumeMainMenu = 0;
  uint8_t backupPending = 0;
  uint8_t ending = 0;
  base::Task* runningChild = nullptr;
  SinglePlayStartPanel panelA;
  VersusPlayStartPanel panelB;
};

uint8_t StartHubTask(HubScreen& hub);
uint8_t UpdateHubTask(HubScreen& hub);
uint8_t EndHubTask(HubScreen& hub);
uint8_t OnHubRow(HubScreen& hub, int32_t direction);
void OnHubConfirm(HubScreen& hub, int32_t side);
void DrawHubTask(HubScreen& hub);
// Ends the lines, closes both windows and ends both dialogs.
void CloseHubScreenParts(HubScreen& hub);

// The static objects (rows 55 and 56 of the initialiser table; null outside their lifetime).
HubScreen* HubScreenObject();
HubDialogScreen* HubDialogScreenObject();

// The save request the start makes for a pending backup: the storage layer's. Alone in
// hub_backup.cpp, so that a test program can link its own (testing/frontend/hub_backup.h).
void RequestHubBackup(uint8_t only_if_auto_save, int32_t user);

}  // namespace title::frontend
