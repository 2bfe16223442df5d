// The session flow: the static task over a running game that opens the top menu and runs what
// was decided there.
#include <new>

#include "title/board/board.h"
#include "title/base/outside_lifetime.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"
#include "title/sound/sound.h"

namespace title::frontend {

namespace {

// Static storage for the one flow object: ConstructSessionFlowModule builds it in place,
// ClearSessionFlowMap destroys it, and g_flow is null outside that span.
alignas(SessionFlowTask) unsigned char g_flow_storage[sizeof(SessionFlowTask)];
SessionFlowTask* g_flow = nullptr;
TopMenuTally g_tally;

// The address must not lie below kWorkRamStart: the subtraction is unsigned and would wrap.
uint8_t WorkRamByte(uint32_t address) {
  return board::GetWorkRamBase().U8(address - board::kWorkRamStart);
}
uint32_t WorkRamWord(uint32_t address) {
  return board::GetWorkRamBase().Le32(address - board::kWorkRamStart);
}

// Pauses (1) or resumes (0) the music and sound categories 2 and 3.
void PauseGameSound(uint8_t pause) {
  sound::PauseMusicChannels(pause);
  sound::PauseCategoryChannels(kPausedCategoryA, pause);
  sound::PauseCategoryChannels(kPausedCategoryB, pause);
}

// The code of the row under the top menu's cursor while a row is decided, else -1.
int32_t DecidedTopMenuCode(const TopMenuPanel& panel) {
  if (panel.decided == 0) return -1;
  // The row is checked against itemCount before it indexes rows, so a cursor outside the built
  // list counts as undecided.
  if (panel.row < 0 || panel.row >= panel.itemCount) return -1;
  return panel.rows[static_cast<size_t>(panel.row)].code;
}

// Answers 0 while no flow object exists, so the queries below can be made at any time.
uint8_t IsTopMenuCodeDecided(int32_t code) {
  return g_flow != nullptr && DecidedTopMenuCode(g_flow->topMenu) == code ? 1 : 0;
}

}  // namespace

// The tally lives outside the flow object and is cleared by InitSessionFlowTask, so a session's
// counts stay readable until the next start.
TopMenuTally& GetTopMenuTally() { return g_tally; }

// --- the task's slots ------------------------------------------------------------------------------

uint8_t SessionFlowTask::OnStart() { return InitSessionFlowTask(*this); }
uint8_t SessionFlowTask::OnUpdate() { return UpdateSessionFlowTask(*this); }
uint8_t SessionFlowTask::OnEnd() { return EndSessionFlowTask(*this); }

uint8_t InitSessionFlowTask(SessionFlowTask& flow) {
  flow.state = 0;
  flow.side = -1;
  flow.variant = 0;
  flow.savedTimingFactor = kSessionTimingFactor;
  flow.countdown = 0;
  InitWindow(flow.spareWindow);
  SetWindowPriority(flow.spareWindow, kSpareWindowPriority);
  InitTextLineTask(flow.quitGuide);
  g_tally = {};
  return 1;
}

uint8_t UpdateSessionFlowTask(SessionFlowTask& flow) {
  UpdateWindow(flow.spareWindow);
  // The step's result is passed on as the task's own: 1, which only state 21 gives, ends the task.
  return StepSessionFlow(flow);
}

uint8_t EndSessionFlowTask(SessionFlowTask& flow) {
  // Ended while the menu is open (the game flow stops the task under it): the game is not left
  // paused and no decision of the menu outlives the session.
  if (flow.state >= 1 && flow.state <= 17) {
    ResumeAfterTopMenu(flow);
    flow.topMenu.decided = 0;
  }
  flow.state = 0;
  // Overrides the factor ResumeAfterTopMenu may just have restored, and also covers states 19 to
  // 21, which never pass through that resume.
  base::StoreTimingFactor(kSessionTimingFactor);
  ResetWindow(flow.spareWindow);
  EndTaskAndResetWindow(flow.quitGuide);
  return 1;
}

// --- the state machine --------------------------------------------------------------------------------

int32_t PollTopMenuRequest(SessionFlowTask& flow) {
  // Side -1 means that nobody has asked for the menu; both fields are cleared so that an earlier
  // opening cannot leak into this poll.
  flow.variant = 0;
  flow.side = -1;
  float factor = kMenuPauseTimingFactor;
  if (board::GetPlayMode() == board::kPlayModeJoin && WorkRamByte(kResultStateByte) == kResultStateValue &&
      WorkRamByte(kResultPhaseByte) == kResultPhaseValue && (WorkRamByte(kResultFlagByte) & kResultFlagBit) != 0) {
    // A result point of the arcade program: the menu opens for side 0, whichever side pressed,
    // or by itself once the program's wait word is 0.
    if (board::FindSidePressingButtons(kPadStart, 0) < 0 && WorkRamWord(kResultWaitWord) != 0) return 0;
    rex::log::Info(kFrontendLog, "the round is over: the top menu opens at the arcade program's result point");
    flow.side = 0;
    flow.variant = 1;
    // The current step is stored back unchanged below, so variant 1 opens the menu without
    // stopping time.
    factor = base::GetFrameStep();
    const uint8_t index = WorkRamByte(kResultIndexByte);
    g_tally.lastIndex = index;
    // There are counters for indexes 0 and 1 only; an index of 2 changes lastIndex and nothing
    // else.
    if (index <= 1) ++g_tally.counters[index];
  } else {
    // The first match ends the loop, so with both pads unplugged side 0 gets the menu. Inactive
    // sides and sides without a pad are passed over.
    for (int32_t side = 0; side < 2 && flow.side < 0; ++side) {
      if (board::IsSideActive(static_cast<uint32_t>(side)) == 0) continue;
      const int32_t pad = board::GetSidePadIndex(static_cast<uint32_t>(side));
      if (pad < 0) continue;
      if (board::IsSidePadConnected(side) == 0) {
        flow.side = side;
      } else if (live::IsSystemUiVisible() != 0 && pad == live::GetActiveUserIndex()) {
        flow.side = side;
      }
    }
    // A Back press counts only when neither an unplugged pad nor the system UI has already chosen
    // a side.
    if (flow.side < 0) flow.side = board::FindSidePressingButtons(kPadBack, 0);
  }
  if (flow.side < 0) return 0;

  TopMenuPanel& menu = flow.topMenu;
  menu.variant = flow.variant;
  menu.side = flow.side;
  BuildTopMenuRows(menu, flow.variant);
  menu.row = 0;
  menu.initialRow = 0;
  // Drops the previous opening's decision, which MapTopMenuChoice and the program code queries
  // would otherwise still read.
  menu.decided = 0;
  // Read before the new factor is stored, because ResumeAfterTopMenu puts this value back.
  flow.savedTimingFactor = base::GetFrameStep();
  base::StoreTimingFactor(factor);
  if (flow.variant == 0) PauseGameSound(1);
  memory::RaiseEvent(kMenuOpenedEvent, 0);
  return 1;
}

// Returns the unchanged state while the panel is alive, which keeps the flow in state 3. After
// that the decided code picks the next state; no decision, or a code without a case, takes the
// plain close at 14. Quit asks first in variant 0 (19) but goes straight to the quit in variant 1
// (21).
int32_t MapTopMenuChoice(SessionFlowTask& flow) {
  if (base::IsTaskAlive(flow.topMenu) != 0) return flow.state;
  switch (DecidedTopMenuCode(flow.topMenu)) {
    case kTopMenuPlayerInfo:
      return 4;
    case kTopMenuMainMenu:
      return 6;
    case kTopMenuOnlineMenu:
      return 8;
    case kTopMenuAchievements:
      return 10;
    case kTopMenuProgramCodeA:
    case kTopMenuProgramCodeB:
      return 16;
    case kTopMenuQuit:
      return flow.variant == 0 ? 19 : 21;
    default:
      return 14;
  }
}

// Serves both variants: in variant 1 the saved factor equals the running one and no sound was
// paused by the menu.
void ResumeAfterTopMenu(SessionFlowTask& flow) {
  base::StoreTimingFactor(flow.savedTimingFactor);
  PauseGameSound(0);
  memory::RaiseEvent(kMenuClosedEvent, 0);
}

namespace {

// States 15 and 17: true on the step whose count reaches 0 (the game then resumes).
bool CountDown(SessionFlowTask& flow) {
  // State 14 or 16 sets the count and falls through, so the first decrement happens in the same
  // step: from 10 it shows 9 at once, and the tenth step reaches 0 and resumes.
  flow.countdown -= 1;
  if (flow.countdown > 0) return false;
  flow.countdown = 0;
  ResumeAfterTopMenu(flow);
  return true;
}

// The quit guide line is showing: its window is open (window mode) or its task updates.
bool IsQuitGuideShowing(const SessionFlowTask& flow) {
  if ((flow.quitGuide.flags & kTextLineFramed) != 0) return IsWindowOpen(flow.quitGuide.window);
  return base::IsTaskUpdating(flow.quitGuide) != 0;
}

}  // namespace

// Runs one state per update, apart from the fallthroughs. Sub-screens use pairs of states, one to
// start and one to wait (4 and 5, 6 and 7, 8 and 9, 10 and 11), and then return to 2, which starts
// the top menu again without a resume in between.
uint8_t StepSessionFlow(SessionFlowTask& flow) {
  switch (flow.state) {
    case 0:
      flow.state = PollTopMenuRequest(flow);
      return 0;
    case 1:
      // Both analogue slots of side 0's pad are cleared (the board's StopSideVibration, -1).
      board::StopSideVibration(0, -1);
      flow.state = 2;
      [[fallthrough]];
    case 2:
      // A failed start leaves the state at 2, so it is tried again on the next update.
      if (base::StartTask(flow.topMenu, kTopMenuTaskName) != 0) flow.state = 3;
      return 0;
    case 3:
      flow.state = MapTopMenuChoice(flow);
      return 0;
    case 4:
      StartMenuSubScreen(flow.side);
      flow.state = 5;
      return 0;
    case 5:
      if (IsMenuSubScreenAlive() == 0) flow.state = 2;
      return 0;
    case 6:
      StartMainMenu(flow.side, 1, 1);
      flow.state = 7;
      return 0;
    case 7:
      if (IsMainMenuAlive() == 0) flow.state = 2;
      return 0;
    case 8:
      StartOnlineMenu(flow.side, 1, true);
      flow.state = 9;
      return 0;
    case 9:
      if (IsOnlineMenuAlive() == 0) flow.state = 2;
      return 0;
    case 10:
      live::ShowAchievementsTask();
      flow.state = 11;
      return 0;
    case 11:
      // If no system UI task was started, this is already true on the first check and the menu
      // returns at once.
      if (live::IsSystemUiTaskIdle() != 0) flow.state = 2;
      return 0;
    case 14:
      flow.countdown = kTopMenuCloseCountdown;
      flow.state = 15;
      [[fallthrough]];
    case 15:
      if (CountDown(flow)) flow.state = 0;
      return 0;
    case 16:
      flow.countdown = kTopMenuCloseCountdown;
      flow.state = 17;
      [[fallthrough]];
    case 17:
      // Unlike state 15 this goes on to 18, with the decision still set while the game is already
      // resumed.
      if (CountDown(flow)) flow.state = 18;
      return 0;
    case 18:
      // Cleared one step after the resume, which ends the time in which IsTopMenuCode6Decided or
      // IsTopMenuCode7Decided can answer 1.
      flow.topMenu.decided = 0;
      flow.state = 0;
      return 0;
    case 19:
      // The question object is reused, so an earlier run is first ended and then waited for until
      // it is off the task list; only then is it initialised again.
      if (base::IsTaskAlive(flow.quitQuestion) != 0) {
        base::EndTask(flow.quitQuestion);
        return 0;
      }
      if (base::IsTaskListed(flow.quitQuestion) != 0) return 0;
      InitDialogTask(flow.quitQuestion);
      SetDialogAnswer(flow.quitQuestion, kQuitPreselectedAnswer);
      flow.quitQuestion.message = GetMessageText(kQuitQuestionTextId);
      // Gives the question the side that opened the menu.
      flow.quitQuestion.inputSideMode = flow.side;
      if (base::StartTask(flow.quitQuestion, kQuitQuestionTaskName) != 0) {
        flow.quitGuide.text = GetMessageText(kQuitGuideTextId);
        base::StartTask(flow.quitGuide, kQuitGuideTaskName);
      }
      flow.state = 20;
      return 0;
    case 20: {
      const int32_t answer = GetDialogAnswer(flow.quitQuestion);
      // -1 means no answer yet. Meanwhile the guide line is ended if it is showing while the
      // question's box is not open.
      if (answer == -1) {
        if (IsQuitGuideShowing(flow) && !IsWindowOpen(flow.quitQuestion.boxWindow)) base::EndTask(flow.quitGuide);
        return 0;
      }
      // Answer 0 quits; any other answer goes back to the top menu.
      flow.state = answer == 0 ? 21 : 2;
      EndTaskAndResetWindow(flow.quitGuide);
      return 0;
    }
    case 21:
      // The play mode is read before ResetPlayMode changes it, and the backup page is stored
      // before the machine restarts. Other play modes skip the storing and the hub byte.
      if (board::GetPlayMode() == board::kPlayModeSideZero) {
        board::Machine().StoreBackupRamPage();
        SetHubByte(1);
      }
      board::Machine().RestartMachine();
      board::ResetPlayMode();
      ShowNoticeKind2();
      RequestFlowMode(kQuitFlowMode);
      return 1;
    // A state without a case, such as 12 or 22, does nothing and stays as it is.
    default:
      return 0;
  }
}

// --- what the rest of the title calls ----------------------------------------------------------------

bool StartSessionFlowTask() {
  // Without a flow object nothing is started, and the result is whatever OutsideLifetime reports.
  if (g_flow == nullptr) return base::OutsideLifetime("StartSessionFlowTask") != 0;
  return base::StartTaskAtLevel(*g_flow, kSessionFlowTaskName, 0) != 0;
}

void StopSessionFlowTask() {
  if (g_flow == nullptr) {
    base::OutsideLifetime("StopSessionFlowTask");
    return;
  }
  base::EndTask(*g_flow);
}

uint8_t IsTopMenuCode6Decided() { return IsTopMenuCodeDecided(kTopMenuProgramCodeA); }
uint8_t IsTopMenuCode7Decided() { return IsTopMenuCodeDecided(kTopMenuProgramCodeB); }

SessionFlowTask* SessionFlowTaskObject() { return g_flow; }

void ConstructSessionFlowModule() {
  // A repeated call keeps the existing object instead of constructing over it.
  if (g_flow != nullptr) return;
  g_flow = ::new (static_cast<void*>(g_flow_storage)) SessionFlowTask();
}

void ClearSessionFlowMap() {
  if (g_flow == nullptr) return;
  // The storage is static, so the destructor is called by hand and nothing is freed. Clearing the
  // pointer makes a second call harmless and lets the module be constructed again.
  g_flow->~SessionFlowTask();
  g_flow = nullptr;
}

}  // namespace title::frontend
