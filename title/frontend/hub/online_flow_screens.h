// The screens of online play that the game flow runs (title/core/flow/flow.h starts, polls and
// ends them): the backdrop, the timed notice, the online play menu with its match settings
// panel, the overlay naming a match's players, the leave watcher and the post-match player menu.
// Each is one static task object built by its row of the initialiser table; the settings panel
// lives inside the menu. A public header of the front end: the flow reaches the screens, and
// their task names (online_flow_constants.h), through it.
#pragma once

#include <array>
#include <cstdint>

#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/online_records.h"

namespace title::frontend {

// The backdrop of online play: three windows, the third one and the first (the background under
// the online screens) open, the menu music kept going. It runs until the flow ends it, and
// draws nothing itself.
class OnlineLobbyBackdrop final : public base::Task {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  void OnDraw() override;  // DrawOnlineLobbyBackdrop

  MenuWindow window1;  // the background window
  MenuWindow window2;
  MenuWindow window3;  // the backdrop window
};

inline constexpr uint32_t kTimedNoticeFrames = 180;

// A notice window that stays up for kTimedNoticeFrames updates at least.
class TimedNoticeTask final : public base::Task {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  void OnDraw() override;  // DrawTimedNotice

  MenuWindow noticeWindow;
  int32_t remaining = 0;  // updates still to wait
};

inline constexpr int32_t kMatchSettingCount = 7;

// The seven match settings, one per row, chosen with left and right. Create mode (1) offers
// concrete values; search mode (0) one more value per setting (the wildcard: any value), except
// for setting 5, and hides row 6.
class LobbyOptionsPanel final : public MenuPanel {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  uint8_t OnRowChanged(int32_t direction) override;
  uint8_t OnColumnChanged(int32_t direction) override;
  void OnCancel(int32_t side) override;
  void OnConfirm(int32_t side) override;
  void OnDraw() override;  // DrawLobbyOptionsPanel

  std::array<int32_t, kMatchSettingCount> values{};
  MenuWindow firstWindow;  // closed and reset with the main window; never opened
  MenuWindow mainWindow;
  uint8_t closing = 0;
  uint8_t mode = 0;  // 1 create, 0 search (the variant)
  std::array<uint8_t, kMatchSettingCount> rowDisabled{};
  ListArrowsEx arrows;
};

inline constexpr int32_t kLobbyMenuRows = 5;
inline constexpr int32_t kLobbyMenuOptionRow = 3;

// The five-row menu of online play; what it offers follows the hub's online match type.
class OnlineLobbyMenu final : public MenuPanel {
 public:
  OnlineLobbyMenu();
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  uint8_t OnRowChanged(int32_t direction) override;
  uint8_t OnColumnChanged(int32_t direction) override;
  void OnCancel(int32_t side) override;
  void OnConfirm(int32_t side) override;
  void OnDraw() override;  // DrawOnlineLobbyMenu

  MenuWindow menuWindow;
  MenuWindow secondWindow;  // closed and reset with the menu window; never opened
  DialogTask quitDialog;
  uint8_t closing = 0;  // closed for good: only waits for its windows and lines
  uint8_t proceed = 0;  // closed by a confirm that goes on with online play
  std::array<uint8_t, kLobbyMenuRows> rowDisabled{};
  ListArrowsEx arrows;        // around the row-3 option
  base::Task* child = nullptr;  // the quit dialog, the settings panel or the settings screen
  LobbyOptionsPanel panel;
  const LocalPlayerBlockBytes* localStats = nullptr;
  char userName[16] = {};
};

// The connection-quality icon the menu shows for a stats block (null: no record).
uint32_t LobbyStatusIcon(const LocalPlayerBlockBytes* stats);

// Ends the line tasks, closes both windows, ends the quit dialog and releases the arrows.
void CloseOnlineLobbyMenuParts(OnlineLobbyMenu& menu);
// Starts the panel in the mode (reloading its values when the mode changes); whether the task
// manager accepted it.
bool StartLobbyOptionsPanel(LobbyOptionsPanel& panel, uint8_t mode);
// The current row's last column and column wrap by the row rules.
void ApplyMatchSettingLimits(LobbyOptionsPanel& panel);
// The default request (bytes 0..27; the flag bytes 28..33 are left alone).
void InitMatchRequest(MatchRequest& request);
// The request from the panel's settings (the flag bytes must be set already).
void ApplyMatchSettingsToRequest(const LobbyOptionsPanel& panel, MatchRequest& request);
// The request from the menu's choice, its row-3 option and the panel.
void FillMatchRequest(const OnlineLobbyMenu& menu, MatchRequest& request);

// Names the players of the running match over the game (at most two) at the places its layout
// marks.
class MatchNameOverlay final : public base::Task {
 public:
  uint8_t OnStart() override;  // PlaceMatchNameLayout
  uint8_t OnEnd() override;
  void OnDraw() override;      // DrawMatchNameOverlay

  SceneObjectHandle layout = 0;
  float firstName[2] = {0.0f, 0.0f};
  float secondName[2] = {0.0f, 0.0f};
  const MatchPlayerListBytes* players = nullptr;
};

// The overlay's layout item for the display-mode setting (709 for mode 0, else 708).
uint32_t MatchNameLayoutItem(int32_t display_mode);

// The leave watcher of a console that watches a match.
class MatchQuitPrompt final : public base::Task {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;

  DialogTask dialog;
  uint8_t refuseLeave = 0;  // cancel only shows a notice; leaving is never confirmed
  uint8_t inviteSeen = 0;   // an accepted invite is (about to be) put to the player
};

// True while the watcher is alive, not refusing, and its question was answered with the first
// choice.
bool IsLeaveConfirmed(const MatchQuitPrompt& watcher);

inline constexpr int32_t kPostMatchRows = 5;
inline constexpr int32_t kPostMatchContinueRow = 4;
inline constexpr int32_t kPostMatchCountdown = 600;

// After an online match: gamer cards, the review of the opponent, continue; it closes itself
// after a countdown while another match waits.
class PostMatchMenu final : public MenuPanel {
 public:
  uint8_t OnStart() override;
  uint8_t OnUpdate() override;
  uint8_t OnEnd() override;
  uint8_t OnRowChanged(int32_t direction) override;
  void OnConfirm(int32_t side) override;
  // Leaves the match: the menu closes undecided, and the flow takes the console back to the
  // online play menu instead of the next match.
  void OnCancel(int32_t side) override;
  void OnDraw() override;  // DrawPostMatchMenu

  MenuWindow menuWindow;
  MenuWindow countdownWindow;
  uint8_t closing = 0;
  std::array<uint8_t, kPostMatchRows> rowDisabled{};
  int32_t countdown = 0;
  const MatchPlayerListBytes* players = nullptr;
};

// The record (beginning with its u64 id) of the player the menu's row selects, or a zero id.
const uint8_t* GetSelectedPlayerRecord(const PostMatchMenu& menu);

// A player list's entry count (at most 8), own slot, and an entry's name read within its 16
// bytes (the list comes from the network: a name without its terminator ends at the field).
uint32_t MatchListCount(const MatchPlayerListBytes& list);
uint32_t MatchListOwnSlot(const MatchPlayerListBytes& list);
std::array<char, kMatchRecordNameSize + 1> MatchListName(const MatchPlayerListBytes& list, uint32_t index);

// The static objects, built in this order by rows 62 to 67 of the initialiser table (null
// outside their lifetime).
OnlineLobbyBackdrop* OnlineLobbyBackdropObject();
TimedNoticeTask* TimedNoticeObject();
OnlineLobbyMenu* OnlineLobbyMenuObject();
MatchNameOverlay* MatchNameOverlayObject();
MatchQuitPrompt* MatchQuitPromptObject();
PostMatchMenu* PostMatchMenuObject();

}  // namespace title::frontend
