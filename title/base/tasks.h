// The title's task manager and its scheduler, the stopwatch over the performance counter and
// the frame clock with the frame timing record: the services every area of the title runs on.
// The application core drives them (its run loop calls RunTasks and the frame stages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "title/memory/memory_constants.h"
#include "title/memory/memory.h"

namespace title::base {

// --- stopwatch ---------------------------------------------------------------------------------

struct Stopwatch {
  uint64_t start = 0;
  double micros_per_tick = 0.0;
};

void ReadTickCounter(uint64_t* out);
double InitStopwatchScale();
Stopwatch& StartStopwatch(Stopwatch& stopwatch);
// Elapsed microseconds, saturating at the s64 limits (NaN gives the smallest).
int64_t ReadElapsedMicros(int64_t* out, const Stopwatch& stopwatch);
int64_t ElapsedMicros(const Stopwatch& stopwatch);
// The elapsed microseconds up to a counter value the caller read (ReadTickCounter), so one
// reading can end one stopwatch and start the next.
int64_t ElapsedMicrosUntil(const Stopwatch& stopwatch, uint64_t now);

// --- frame clock and timing --------------------------------------------------------------------

struct FrameTimingStats {
  uint8_t exit_request = 0;
  uint8_t pause_request = 0;
  uint32_t frame_count = 0;
  float step = 1.0f;
  float fraction = 0.0f;
  int32_t ticks_due = 0;
  int64_t frame_time = 0, frame_peak = 0;
  int64_t stage_time = 0;
  int64_t update_time = 0;
  int64_t draw_time = 0, draw_peak = 0;
  int64_t present_time = 0, present_peak = 0;
  Stopwatch frame_stopwatch, stage_stopwatch, update_stopwatch, draw_stopwatch, start_stopwatch;
  float speed_factor = 1.0f;
};

FrameTimingStats& GlobalFrameTiming();
void StartFrameTimingStopwatches();  // the record's static initialiser
void InitFrameTiming();
void StoreTimingFactor(float factor);
void UpdateFrameTiming();
void AdvanceFrameClock();
int32_t GetFrameTimingCounter();
float GetFrameStep();
void BeginFrameTiming();
void EndStageTiming();
void EndFrameTiming();
void MarkFrameTime();
void ResetTimingEvery120Frames();
void RequestExit();
uint8_t IsExitRequested();
uint8_t IsPauseRequested();
uint32_t GetFrameCount();

// --- tasks -------------------------------------------------------------------------------------

enum TaskState : int32_t { kTaskNew = 0, kTaskStarting = 1, kTaskUpdating = 2, kTaskEnding = 3, kTaskFinished = 4 };
enum TaskMode : int32_t { kModeStopped = 0, kModeActive = 1, kModePaused = 2, kModeSuspended = 3 };
enum TaskRequest : int32_t {
  kRequestNone = 0,
  kRequestStart = 1,
  kRequestEnd = 2,
  kRequestPause = 3,
  kRequestSuspend = 4,
  kRequestResume = 5,
};

// A cooperative task. Its owner keeps the object; the manager only lists it.
class Task {
 public:
  Task();  // ConstructTask
  virtual ~Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // True when the start is complete.
  virtual uint8_t OnStart() { return 1; }
  // True when the task is done and is to end.
  virtual uint8_t OnUpdate() { return 0; }
  // True when the end is complete.
  virtual uint8_t OnEnd() { return 1; }
  virtual void OnDraw() {}
  virtual void OnLateCall() {}

  int32_t level = 2;
  Task* parent = nullptr;
  int32_t state = kTaskNew;
  int32_t mode = kModeStopped;
  int32_t request = kRequestNone;
  int32_t next_state = kTaskNew;
  int32_t next_mode = kModeStopped;
  uint8_t restart_on_end = 0;
  uint8_t every_tick = 0;
  char name[32] = {};
  uint32_t update_time = 0;
  uint32_t draw_time = 0;
};

struct TaskListNode {
  TaskListNode* next = nullptr;
  TaskListNode* previous = nullptr;
  Task* task = nullptr;
};

// The one task manager: the started tasks in start order (nodes from the title's heap).
struct TaskManager {
  TaskListNode* sentinel = nullptr;
  uint32_t count = 0;
  Task* running = nullptr;
  uint8_t busy = 0;
};

inline constexpr uint32_t kTaskListLimit = 0x3FFFFFFE;

TaskManager* TaskManagerInstance();
int32_t TaskManagerUseCount();
void AcquireTaskManager();
void ReleaseTaskManager();
void AcquireTaskManagerGuard();
void ReleaseTaskManagerGuard();
void ClearTaskList();

char* CopyTaskName(char* destination, const char* source, size_t count_limit);
void SetTaskEveryTick(Task& task, uint8_t flag);

uint8_t CreateTask(Task& task, Task* parent, const char* name, int32_t level);
uint8_t StartTask(Task& task, const char* name);
uint8_t StartTaskAtLevel(Task& task, const char* name, int32_t level);
uint8_t StartChildTask(Task& task, Task* parent, const char* name);
uint8_t EndTask(Task& task);
uint8_t EndTaskAndRestart(Task& task);
uint8_t PauseTaskTree(Task& task);
uint8_t SuspendTaskTree(Task& task);
uint8_t ResumeTaskTree(Task& task);
// For a caller that sends one request down a task's tree; the tree calls above go through the
// same walk, so nothing calls it.
void RequestTaskTree(Task& task, int32_t request);
uint8_t CanRequestTask(Task& task, int32_t request);
void ApplyTaskRequest(Task& task);

uint8_t IsTaskListed(const Task& task);
uint8_t IsTaskAlive(const Task& task);
uint8_t IsTaskSuspended(const Task& task);
uint8_t IsTaskUpdating(const Task& task);
uint8_t IsTaskEnding(const Task& task);
uint8_t AnyTaskEnding();

// Scheduling.
void RunTasks();
void RunTaskTick(int32_t due_ticks, uint8_t catch_up);
void RunTask(Task& task);
void DrawTasks();
void RunLateTaskCalls();
void EndAllTasks();

}  // namespace title::base
