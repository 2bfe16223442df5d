// The hub: the title's top-level menu between games. One static task that routes an accepted
// invite, re-opens the screen the player left when it was last ended, or offers its seven rows:
// the two play-start panels, the online match-type screen, the online menu, the main menu, the
// achievements view and the quit question. The names other areas call stay in
// title/frontend/frontend.h.
#pragma once

#include <cstdint>

#include "title/core/app/app.h"
#include "title/frontend/frontend.h"
#include "title/frontend/hub/hub_constants.h"

namespace title::frontend {

// The play-start panels and the match-type screen as the hub holds them: their selected row and
// decided byte survive between runs. Their screens are not built yet: a start ends at its first
// update, with the row and decided byte as they were.
class SinglePlayStartPanel : public MenuPanel {
 public:
  uint8_t OnStart() override { return 1; }
  uint8_t OnUpdate() override { return 1; }
};
class VersusPlayStartPanel : public MenuPanel {
 public:
  uint8_t OnStart() override { return 1; }
  uint8_t OnUpdate() override { return 1; }
};
class HubDialogScreen : public MenuPanel {
 public:
  uint8_t OnStart() override { return 1; }
  uint8_t OnUpdate() override { return 1; }

  uint8_t logonChecked = 0;
};

class HubScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartHubTask
  uint8_t OnUpdate() override;  // UpdateHubTask
  uint8_t OnEnd() override;     // EndHubTask
  uint8_t OnRowChanged(int32_t direction) override;  // OnHubRow
  void OnConfirm(int32_t side) override;             // OnHubConfirm

  MenuWindow spareWindow;  // never opened; updated and closed with the menu window
  MenuWindow menuWindow;
  DialogTask spareDialog;  // never started; ended with the quit dialog
  DialogTask quitDialog;
  uint8_t quitPending = 0;
  uint8_t resumeOnlineMenu = 0;
  uint8_t resumeMainMenu = 0;
  uint8_t backupPending = 0;
  uint8_t ending = 0;
  core::Task* runningChild = nullptr;
  SinglePlayStartPanel panelA;
  VersusPlayStartPanel panelB;
};

uint8_t StartHubTask(HubScreen& hub);
uint8_t UpdateHubTask(HubScreen& hub);
uint8_t EndHubTask(HubScreen& hub);
uint8_t OnHubRow(HubScreen& hub, int32_t direction);
void OnHubConfirm(HubScreen& hub, int32_t side);
// Ends the lines, closes both windows and ends both dialogs.
void CloseHubScreenParts(HubScreen& hub);

// The static objects (rows 55 and 56 of the initialiser table; null outside their lifetime).
HubScreen* HubScreenObject();
HubDialogScreen* HubDialogScreenObject();
void ConstructHubScreen();
void DestroyHubScreen();
void ConstructHubDialogScreen();
void DestroyHubDialogScreen();

// Tests: the save request the start makes for a pending backup (null: the storage layer's).
void SetHubBackupRequestForTest(void (*request)(uint8_t only_if_auto_save, int32_t user));

}  // namespace title::frontend
