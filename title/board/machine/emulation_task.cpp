// The emulation task: the one task of the task manager that runs the board, one board frame per
// update, and hands the board's display state over in its draw.
#include <fmt/format.h>

#include <new>

#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/board/machine/machine.h"
#include "title/board/upper/upper_services.h"
#include "title/live/live.h"

namespace title::board {
namespace {

alignas(EmulationTask) constinit unsigned char g_task_storage[sizeof(EmulationTask)] = {};
constinit EmulationTask* g_task = nullptr;

// The scene object's descriptor values: item 0, track 0, markers 83 and 82, flags 0x10000, draw
// slot 0, and 1 in the word after the flags (the draw layer).
constexpr uint32_t kScreenNodeItem = 0;
constexpr uint32_t kScreenNodeTrack = 0;
constexpr uint32_t kScreenNodeStartMarker = 83;
constexpr uint32_t kScreenNodeEndMarker = 82;
constexpr uint32_t kScreenNodeFlags = 0x10000;
constexpr int32_t kScreenNodeDrawSlot = 0;
constexpr int32_t kScreenNodeDrawLayer = 1;
constexpr int32_t kScreenModeHidesBoard = 2;

}  // namespace

EmulationTask::EmulationTask() : frameStopwatch(BoardFrameStopwatch()) {}
EmulationTask::~EmulationTask() = default;

uint8_t EmulationTask::OnStart() {
  SetMachineRunning();
  base::SetTaskEveryTick(*this, 1);
  pauseRequest = 0;
  screenNode = CallUpper(FrontendServices().createScreenNode, kScreenNodeItem, kScreenNodeTrack, kScreenNodeStartMarker,
                         kScreenNodeEndMarker, kScreenNodeFlags, kScreenNodeDrawSlot, kScreenNodeDrawLayer);
  return 1;
}

uint8_t EmulationTask::OnUpdate() {
  // The frame's time is measured from here, the port update included.
  base::ReadTickCounter(&frameStopwatch.start);
  RunBoardFrame();
  return 0;  // the task never ends by itself
}

uint8_t EmulationTask::OnEnd() {
  CallUpper(FrontendServices().releaseScreenNode, screenNode);
  return 1;
}

void EmulationTask::OnDraw() {
  UpdateBoardDisplay();
  // While the lobby's notice overlay is up and the stored screen-mode option is 2, the board's
  // screen node hides; the late call shows it again.
  if (CallUpper(NetServices().noticeOverlayIdle) == 0 && live::GetStoredOptions().Word(0) == kScreenModeHidesBoard) {
    CallUpper(FrontendServices().setScreenNodeHidden, screenNode, true);
  }
}

void EmulationTask::OnLateCall() { CallUpper(FrontendServices().setScreenNodeHidden, screenNode, false); }

EmulationTask* GetEmulationTask() { return g_task; }

// --- rows of the initialiser table ----------------------------------------------------------------

void ConstructEmulationTask() {
  if (g_task == nullptr) g_task = ::new (static_cast<void*>(g_task_storage)) EmulationTask();
}

void DestroyEmulationTask() {
  if (g_task == nullptr) return;
  g_task->~EmulationTask();
  g_task = nullptr;
}

// --- what the boot and the game flow call ---------------------------------------------------------

void StartEmulationTask() {
  if (g_task != nullptr) base::StartChildTask(*g_task, nullptr, CurrentMachineTitleValues().emulationTaskName);
}

uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) {
  if (g_task == nullptr) return 0;
  return (suspend & 0xFF) != 0 ? base::SuspendTaskTree(*g_task) : base::ResumeTaskTree(*g_task);
}

uint32_t QueryEmulationTask() { return g_task != nullptr ? base::IsTaskSuspended(*g_task) : 0; }

int32_t GetEmulationTaskTime() {
  int64_t micros = 0;
  base::ReadElapsedMicros(&micros, BoardFrameStopwatch());
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(micros)));
}

}  // namespace title::board
