// The game flow's wrappers of the online flow's screens (title/frontend/hub/online_flow_screens.h):
// each starts, polls or ends one static object, and the match request built from the online play
// menu's choice.
#include "title/base/outside_lifetime.h"
#include "title/base/tasks.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/live/live.h"

namespace title::core {
namespace {

namespace fe = title::frontend;

// Turns the result of StartTask into the task pointer, or null if the start failed, so callers get
// one answer for both a missing object and a failed start.
base::Task* Started(base::Task& task, const char* name) { return base::StartTask(task, name) != 0 ? &task : nullptr; }

}  // namespace

// --- the backdrop ---

void StartOnlineBackdrop() {
  // Storage events go off before the task starts, and also when there is no backdrop object;
  // EndOnlineBackdrop does not touch this setting.
  live::SetStorageEventsEnabled(0);
  if (fe::OnlineLobbyBackdrop* backdrop = fe::OnlineLobbyBackdropObject()) base::StartTask(*backdrop, fe::kOnlineBackdropTaskName);
}

void EndOnlineBackdrop() {
  if (fe::OnlineLobbyBackdrop* backdrop = fe::OnlineLobbyBackdropObject()) base::EndTask(*backdrop);
}

// Answers for the backdrop only, and asks whether the task is updating, not merely alive; 0
// without the object.
uint8_t IsFlowTaskActive() {
  const fe::OnlineLobbyBackdrop* backdrop = fe::OnlineLobbyBackdropObject();
  return backdrop != nullptr ? base::IsTaskUpdating(*backdrop) : 0;
}

// --- the player-list overlay ---

base::Task* StartMatchPlayerList(const MatchPlayerListBytes* list) {
  fe::MatchNameOverlay* overlay = fe::MatchNameOverlayObject();
  if (overlay == nullptr) return nullptr;
  // The overlay keeps the caller's pointer and no copy, so the list must stay valid while the task
  // uses it. It is set before the start so that the task finds it from its first frame.
  overlay->players = list;
  return Started(*overlay, fe::kMatchNameOverlayTaskName);
}

void EndMatchPlayerList() {
  if (fe::MatchNameOverlay* overlay = fe::MatchNameOverlayObject()) base::EndTask(*overlay);
}

uint8_t IsMatchPlayerListAlive() {
  const fe::MatchNameOverlay* overlay = fe::MatchNameOverlayObject();
  return overlay != nullptr ? base::IsTaskAlive(*overlay) : 0;
}

// Gives the same answer as IsMatchPlayerListAlive while the overlay exists; without it, the call
// goes to base::OutsideLifetime instead of quietly returning 0.
uint8_t IsMatchFlowTaskAlive() {
  if (fe::MatchNameOverlayObject() == nullptr) return static_cast<uint8_t>(base::OutsideLifetime("IsMatchFlowTaskAlive"));
  return IsMatchPlayerListAlive();
}

// --- the leave watcher ---

base::Task* StartMatchLeaveWatch(uint8_t refuse_leave) {
  fe::MatchQuitPrompt* prompt = fe::MatchQuitPromptObject();
  if (prompt == nullptr) return nullptr;
  // The refusal flag and the dialog are set up again on each start, before the task can run with
  // values from an earlier one.
  prompt->refuseLeave = refuse_leave;
  fe::InitDialogTask(prompt->dialog);
  return Started(*prompt, fe::kMatchQuitPromptTaskName);
}

// Ends the leave watcher, the task that StartMatchLeaveWatch starts, and no other flow task.
void KillFlowTask() {
  if (fe::MatchQuitPrompt* prompt = fe::MatchQuitPromptObject()) base::EndTask(*prompt);
}

bool IsMatchLeaveConfirmed() {
  const fe::MatchQuitPrompt* prompt = fe::MatchQuitPromptObject();
  return prompt != nullptr && fe::IsLeaveConfirmed(*prompt);
}

// --- the timed notice ---

void StartTimedNotice() {
  if (fe::TimedNoticeTask* notice = fe::TimedNoticeObject()) base::StartTask(*notice, fe::kTimedNoticeTaskName);
}

void EndTimedNotice() {
  if (fe::TimedNoticeTask* notice = fe::TimedNoticeObject()) base::EndTask(*notice);
}

// A missing or ended notice counts as done, so a caller that waits for it is not held up forever;
// the remaining time matters only while the task lives.
bool IsTimedNoticeDone() {
  const fe::TimedNoticeTask* notice = fe::TimedNoticeObject();
  if (notice == nullptr || base::IsTaskAlive(*notice) == 0) return true;
  return notice->remaining <= 0;
}

// --- the online play menu ---

base::Task* StartOnlinePlayMenu(const LocalPlayerBlockBytes* local_stats) {
  fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject();
  if (menu == nullptr) return nullptr;
  // Held by pointer like the player list, so the stats block has to outlive the menu's use of it.
  menu->localStats = local_stats;
  return Started(*menu, fe::kOnlineLobbyMenuTaskName);
}

uint8_t IsOnlinePlayMenuAlive() {
  const fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject();
  return menu != nullptr ? base::IsTaskAlive(*menu) : 0;
}

void EndOnlinePlayMenu() {
  if (fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject()) base::EndTask(*menu);
}

// Puts the choices back to their defaults without starting or ending the task; the stats pointer
// stays as it was.
void ResetOnlinePlayMenu() {
  fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject();
  if (menu == nullptr) return;
  menu->row = 0;
  menu->column = 0;
  // Both decided flags must be cleared, since WasOnlinePlayMenuDecided reports true if either one
  // is left over.
  menu->decided = 0;
  menu->panel.row = 0;
  menu->panel.decided = 0;
  // The loop runs over the panel's values, so kMatchSettingResetValues needs at least as many
  // entries.
  for (size_t i = 0; i < menu->panel.values.size(); ++i) menu->panel.values[i] = kMatchSettingResetValues[i];
  menu->panel.mode = 1;
}

bool WasOnlinePlayMenuDecided() {
  const fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject();
  return menu != nullptr && (menu->decided != 0 || menu->panel.decided != 0);
}

// --- the match request ---

void BuildMatchRequest(MatchRequest& request) {
  // Without the menu the request is left unchanged, so the caller must have given it usable
  // contents beforehand.
  if (const fe::OnlineLobbyMenu* menu = fe::OnlineLobbyMenuObject()) fe::FillMatchRequest(*menu, request);
}

// --- the post-match menu ---

base::Task* StartMatchPlayersMenu(const MatchPlayerListBytes* list) {
  // The overlay and the leave watcher end before the menu object is looked up, so they are gone
  // even when this returns null.
  EndMatchPlayerList();
  KillFlowTask();
  fe::PostMatchMenu* menu = fe::PostMatchMenuObject();
  if (menu == nullptr) return nullptr;
  menu->players = list;
  return Started(*menu, fe::kPostMatchMenuTaskName);
}

uint8_t IsMatchPlayersMenuAlive() {
  const fe::PostMatchMenu* menu = fe::PostMatchMenuObject();
  return menu != nullptr ? base::IsTaskAlive(*menu) : 0;
}

// True without a menu or once its task no longer updates, so it can be true while
// IsMatchPlayersMenuAlive still answers 1.
bool IsMatchPlayersMenuFinishing() {
  const fe::PostMatchMenu* menu = fe::PostMatchMenuObject();
  return menu == nullptr || base::IsTaskUpdating(*menu) == 0;
}

// A decision counts only once the menu is also closing.
bool WasMatchPlayersMenuDecided() {
  const fe::PostMatchMenu* menu = fe::PostMatchMenuObject();
  return menu != nullptr && menu->closing != 0 && menu->decided != 0;
}

void EndMatchPlayersMenu() {
  if (fe::PostMatchMenu* menu = fe::PostMatchMenuObject()) base::EndTask(*menu);
}

const uint8_t* GetSelectedPlayerRecord() {
  // Static, so the pointer stays valid after the return. Callers get eight zero bytes instead of
  // null when there is no menu, and must not read beyond them in that case.
  static const uint8_t kNoPlayer[8] = {};
  const fe::PostMatchMenu* menu = fe::PostMatchMenuObject();
  return menu != nullptr ? fe::GetSelectedPlayerRecord(*menu) : kNoPlayer;
}

}  // namespace title::core
