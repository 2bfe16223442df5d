// The title and local-play handlers of the game flow.
#include "title/core/flow/flow_steps.h"

#include "title/board/board.h"
#include "title/base/tasks.h"
#include "title/base/upper_table.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_log.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/render/render.h"
#include "title/sound/sound.h"
#include "title/core/flow/flow_values.h"

namespace title::core {
namespace {

// Runs the title, the sign-in check, the hub's storage events and the local game as short calls: a
// handler does its piece, and false means its phase is not finished. To leave the normal order it
// calls RequestFlowStep or RequestFlowMode. What one step leaves for the next sits in the board
// (suspended or running, play mode, pad sides) and in the active user. The boot steps also use a
// value table and a service table set from outside, and both may be absent.
constexpr int32_t kAnyUser = -1;
// Equal to kAnyUser, but passed to ClaimActiveUser it leaves no user active.
constexpr int32_t kNoPlayer = -1;

void SuspendBoard(bool suspend) { board::Machine().SuspendOrResumeEmulationTask(suspend ? 1 : 0); }

struct StorageEvents {
  bool a;
  bool b;
};
// Both one-shot flags are taken in every call, A first.
StorageEvents TakeStorageEvents() {
  const bool a = live::TakeStorageEventA();
  const bool b = live::TakeStorageEventB();
  return {a, b};
}

}  // namespace

bool FlowStepWaitForPlayer() {
  int32_t player = kNoPlayer;
  if (live::HasPendingInviteFor(kAnyUser)) {
    player = live::PeekPendingInviteUser();
  } else {
    // Reached only without a queued invite, so an invite wins over a pad press and starts without
    // the cue.
    player = board::FindPadPressingConfirmOrStart();
    if (player >= 0) sound::PlayMusicCueA();
  }
  if (player < 0) return false;
  live::ClaimActiveUser(player);
  board::AssignActivePadToSide(0);
  return true;
}

bool FlowStepStartSignInCheck() {
  net::ShowNoticeKind2();
  live::StartSignInCheckTask();
  return true;
}

bool FlowStepWaitSignInCheck() {
  if (live::IsSignInCheckRunning()) return false;
  const int32_t user = live::GetActiveUserIndex();
  // No active user (-1) passes this test and goes on to the resets; user 2 signed out goes back to
  // the title with the resets skipped.
  if (user >= 0 && !live::IsUserSignedIn(user)) {
    RequestFlowStep(kTitleStep);
    return true;
  }
  live::UpdatePresenceContexts(kAnyUser);
  board::AssignActivePadToSide(0);
  live::ResetStorageSlots();
  frontend::ResetHubFields();
  board::ResetPlayMode();
  return true;
}

bool FlowStepSignOutUsers() {
  net::ShowNoticeKind3();
  sound::StopMenuMusicAndReset();
  live::ClaimActiveUser(kNoPlayer);
  for (int32_t user = 0; user < 4; ++user) live::SetOtherUserParticipating(user, 0);
  return true;
}

namespace {
constexpr FlowTitleValues kBlack{};
// Cannot be null: it starts at kBlack and the setter turns null into kBlack, so the getter needs
// no check. Only the address is kept, so a table passed in has to outlive its use here.
const FlowTitleValues* g_flow_values = &kBlack;
}  // namespace

void SetFlowTitleValues(const FlowTitleValues* values) { g_flow_values = values != nullptr ? values : &kBlack; }
const FlowTitleValues& CurrentFlowTitleValues() { return *g_flow_values; }

namespace {
constinit const FlowUpperServices* g_upper = nullptr;
constexpr base::UpperSlot<FlowUpperServices> kUpperSlots[] = {ZQR_UPPER_SLOT(FlowUpperServices, startBootTask),
                                                        ZQR_UPPER_SLOT(FlowUpperServices, endBootTask),
                                                        ZQR_UPPER_SLOT(FlowUpperServices, isBootTaskAlive)};
static_assert(base::NamesEverySlot<FlowUpperServices>(kUpperSlots));
}  // namespace

void SetFlowUpperServices(const FlowUpperServices* services) { g_upper = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("FlowUpperServices", g_upper, kUpperSlots, unfilled);
}

// Gives 0 when there is no dialog object. IsFlowTaskBAlive does the same, so the wait step then
// finishes at once instead of hanging.
uint8_t StartFlowTaskB() {
  base::Task* t = frontend::NoticeDialogTaskObject();
  return t ? base::StartTask(*t, memory::kNoticeDialogTaskName) : 0;
}
uint8_t EndFlowTaskB() {
  base::Task* t = frontend::NoticeDialogTaskObject();
  return t ? base::EndTask(*t) : 0;
}
uint8_t IsFlowTaskBAlive() {
  base::Task* t = frontend::NoticeDialogTaskObject();
  return t ? base::IsTaskAlive(*t) : 0;
}

bool FlowStepStartFlowTaskA() {
  render::SetBackgroundColorWord(CurrentFlowTitleValues().bootBackgroundColour);
  if (g_upper != nullptr && g_upper->startBootTask != nullptr) g_upper->startBootTask();
  return true;
}
bool FlowStepWaitFlowTaskA() {
  // A missing table or entry counts as a finished boot task, else the flow would wait for a task
  // that was not started.
  return g_upper == nullptr || g_upper->isBootTaskAlive == nullptr || g_upper->isBootTaskAlive() == 0;
}
bool FlowStepEndFlowTaskA() {
  if (g_upper != nullptr && g_upper->endBootTask != nullptr) g_upper->endBootTask();
  render::SetBackgroundColorWord(CurrentFlowTitleValues().playBackgroundColour);
  return true;
}

bool FlowStepStartFlowTaskB() {
  StartFlowTaskB();
  return true;
}
bool FlowStepWaitFlowTaskB() { return IsFlowTaskBAlive() == 0; }
bool FlowStepEndFlowTaskB() {
  EndFlowTaskB();
  return true;
}

bool FlowStepEnterGame() {
  sound::StopMenuMusic();
  const int32_t play_mode = board::GetPlayMode();
  // The page goes in before the board resumes, so the program does not run on without it.
  // FlowStepCaptureBackup stores it under the same play mode.
  if (play_mode == board::kPlayModeSideZero) board::Machine().RestoreBackupRamPage();
  SuspendBoard(false);
  if (play_mode == board::kPlayModeJoin) net::ShowNoticeKind1();
  else net::ShowNoticeKind0();
  live::UpdatePresenceContexts(kAnyUser);
  return true;
}

bool FlowStepLeaveGame() {
  net::ShowNoticeKind2();
  SuspendBoard(true);
  return true;
}

bool FlowStepStartSessionFlow() {
  frontend::StartSessionFlowTask();
  return true;
}

bool FlowStepStopSessionFlow() {
  frontend::StopSessionFlowTask();
  board::ResetPlayMode();
  // Taking the pads off comes first; after the assignment below it would clear side 0 again.
  board::ReleasePadFromSides();
  // Back in the hub only side 0 operates its lists and panels: the active user's pad goes back
  // there (a second player's pad leaves with the game), else no press would reach them after a
  // local game ends or is quit.
  board::AssignActivePadToSide(0);
  return true;
}

bool FlowStepCaptureBackup() {
  const StorageEvents events = TakeStorageEvents();
  if (events.a) {
    board::Machine().RestartMachine();
    board::ResetPlayMode();
    RequestFlowMode(0);
    RequestFlowStep(kTitleStep);
  } else if (events.b) {
    // The mode is read before ResetPlayMode and the page stored before RestartMachine; later, the
    // test would see the reset mode and the page would come from a restarted board.
    if (board::GetPlayMode() == board::kPlayModeSideZero) {
      board::Machine().StoreBackupRamPage();
      frontend::SetHubByte(1);
    }
    board::Machine().RestartMachine();
    board::ResetPlayMode();
    RequestFlowMode(2);
  }
  return false;
}

bool FlowStepWatchStorageEvents() {
  const StorageEvents events = TakeStorageEvents();
  if (events.a) {
    RequestFlowMode(0);
    RequestFlowStep(kTitleStep);
  } else if (events.b) {
    RequestFlowMode(2);
  }
  return false;
}

bool FlowStepWatchStorageInMenu() {
  // Taken before the step test, so a flag raised outside the menu is used up and cannot fire on
  // entering it.
  const StorageEvents events = TakeStorageEvents();
  const int32_t step = GetGameFlow().current_step;
  const bool in_menu = step == kMenuStep || step == kMenuInviteStep;
  if (!in_menu) return false;
  if (events.a) {
    RequestFlowStep(kTitleStep);
  } else if (events.b) {
    if (live::HasPendingInviteFor(live::GetActiveUserIndex())) {
      // In step 5 the flow is already where the invite leads, so nothing is requested again.
      if (step == kMenuStep) RequestFlowStep(kMenuInviteStep);
    } else {
      RequestFlowStep(kTitleStep);
    }
  }
  return false;
}

bool FlowStepSuspendBoard() {
  SuspendBoard(true);
  live::UpdatePresenceContexts(kAnyUser);
  return true;
}

bool FlowStepPauseBoard() {
  SuspendBoard(true);
  return true;
}

bool FlowStepSuspendWhenSaveIdle() {
  if (live::IsSaveDataTaskIdle() == 0) return false;
  SuspendBoard(true);
  return true;
}

bool FlowStepIsSaveDataIdle() { return live::IsSaveDataTaskIdle() != 0; }

bool FlowStepStartBackupSave() {
  net::ShowNoticeKind2();
  // The step finishes whether or not a load was requested, so a later step cannot take its end as
  // proof of a load.
  if (live::IsStorageAvailable(kAnyUser)) live::RequestSlotLoad(1, 0, kAnyUser);
  return true;
}

}  // namespace title::core
