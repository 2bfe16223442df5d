// Tasks, the task manager and the scheduler. The manager lists started tasks in start order
// in a sentinel list whose nodes come from the title's heap; walks follow the list as it
// grows, so tasks started during a walk are safe.
#include <cstring>
#include <stdexcept>

#include "rex/base/log.h"
#include "title/base/tasks.h"

namespace title::base {
namespace {

// Null before the first acquire and again after the last release. The walks then do nothing and
// requests are refused.
constinit TaskManager* g_manager = nullptr;
constinit int32_t g_use_count = 0;

constexpr rex::log::LogCategory kTaskLog{"task", "The title's task manager and scheduler"};

template <class F>
void ForEachNode(F&& f) {
  // The link is read after f returns, so f must not free the node it is given. Code that unlinks
  // nodes walks the list by hand instead.
  if (g_manager == nullptr) return;
  TaskListNode* s = g_manager->sentinel;
  for (TaskListNode* n = s->next; n != s; n = n->next) f(n);
}

void FreeTaskListNodes() {
  // Needs an existing manager. Only the nodes are freed: the tasks belong to their owners and keep
  // their state and mode.
  TaskListNode* s = g_manager->sentinel;
  TaskListNode* n = s->next;
  while (n != s) {
    // The link has to be saved before its node is deleted.
    TaskListNode* next = n->next;
    memory::TitleDelete(n);
    n = next;
  }
  s->next = s->previous = s;
  g_manager->count = 0;
}

// The permission rule: whether the request is allowed from the task's mode, and what it
// leads to.
bool Permit(const Task& task, int32_t request, int32_t* next_state, int32_t* next_mode) {
  // A refusal leaves both outputs unwritten, so callers may use them only after a true result.
  const int32_t m = task.mode;
  switch (request) {
    case kRequestStart:
      *next_state = kTaskStarting;
      *next_mode = kModeActive;
      return true;
    case kRequestEnd:
      // Ending also sets the mode back to active, because RunTask ignores tasks in other modes and
      // a paused task would never reach its OnEnd.
      if (m != kModeActive && m != kModePaused && m != kModeSuspended) return false;
      *next_state = kTaskEnding;
      *next_mode = kModeActive;
      return true;
    case kRequestPause:
      // Pause and suspend may replace each other directly, but asking for the mode the task
      // already has is refused. Both keep the state, so a resumed task goes on where it stopped.
      if (m != kModeActive && m != kModeSuspended) return false;
      *next_state = task.state;
      *next_mode = kModePaused;
      return true;
    case kRequestSuspend:
      if (m != kModeActive && m != kModePaused) return false;
      *next_state = task.state;
      *next_mode = kModeSuspended;
      return true;
    case kRequestResume:
      if (m != kModePaused && m != kModeSuspended) return false;
      *next_state = task.state;
      *next_mode = kModeActive;
      return true;
    default:
      return false;
  }
}

// A missing manager counts as busy, so one test refuses requests both without a manager and while
// DrawTasks is running.
bool Busy() { return g_manager == nullptr || g_manager->busy != 0; }

// Gives the request to the task's descendants, deepest first. The depth bound keeps a parent
// cycle (which no caller builds) from recursing without end.
void RequestTree(Task& task, int32_t request, uint32_t depth) {
  // A chain of distinct listed tasks cannot be deeper than the list is long: with 3 tasks listed,
  // depth 5 is reported and the walk turns back.
  if (depth > (g_manager ? g_manager->count : 0) + 1) {
    rex::log::Error(kTaskLog, "task tree of '{}' deeper than the task list; parent links form a cycle", task.name);
    return;
  }
  if (request != kRequestNone && request != kRequestStart) {
    ForEachNode([&](TaskListNode* n) {
      if (n->task->parent == &task && n->task != &task) RequestTree(*n->task, request, depth + 1);
    });
  }
  // Replaces a request that was still pending. Pause, suspend and resume wait here until
  // ApplyTaskRequest next runs for the task, normally at the start of RunTasks; only an end is
  // tried at once.
  task.request = request;
  if (request == kRequestEnd) ApplyTaskRequest(task);
}

uint8_t RequestTreeOperation(Task& task, int32_t request) {
  // Permission is checked for the root alone. Each descendant's own request is judged later, when
  // ApplyTaskRequest handles it.
  if (!IsTaskListed(task) || !CanRequestTask(task, request)) return 0;
  ForEachNode([&](TaskListNode* n) {
    if (n->task->parent == &task && n->task != &task) RequestTree(*n->task, request, 1);
  });
  task.request = request;
  return 1;
}

// The stopwatches of one pass over the tasks: each task's call is timed, and the reading
// that ends one task's time starts the next one's (nothing of the title's runs between them,
// only the walk to the next task), so a pass reads the counter once per task plus once.
class TaskTimer {
 public:
  TaskTimer() { StartStopwatch(watch_); }
  // Microseconds since the previous call (or the pass's start); the next stopwatch starts now.
  uint32_t Lap() {
    uint64_t now = 0;
    ReadTickCounter(&now);
    const int64_t micros = ElapsedMicrosUntil(watch_, now);
    watch_.start = now;
    return static_cast<uint32_t>(micros);
  }

 private:
  Stopwatch watch_;
};

// Runs one task as the running task and credits it with the time since the previous lap.
void RunTimed(Task& task, TaskTimer& timer) {
  // StartTask and StartTaskAtLevel read this field, so a task started from inside a callback
  // becomes a child of the task that is running.
  g_manager->running = &task;
  RunTask(task);
  g_manager->running = nullptr;
  // Added up rather than assigned, because a task can run several times in one frame; RunTasks
  // sets it to zero first.
  task.update_time += timer.Lap();
}

}  // namespace

Task::Task() { CopyTaskName(name, memory::kDefaultTaskName, SIZE_MAX); }

TaskManager* TaskManagerInstance() { return g_manager; }
int32_t TaskManagerUseCount() { return g_use_count; }

void AcquireTaskManager() {
  if (g_use_count == 0) {
    TaskManager* m = memory::TitleNew<TaskManager>();
    m->sentinel = memory::TitleNew<TaskListNode>();
    // An empty list is a sentinel linked to itself, which lets insertion and removal work without
    // null checks.
    m->sentinel->next = m->sentinel->previous = m->sentinel;
    g_manager = m;
  }
  ++g_use_count;
}

void ReleaseTaskManager() {
  if (g_use_count <= 0) {
    rex::log::Error(kTaskLog, "task manager released more often than acquired");
    return;
  }
  if (--g_use_count == 0 && g_manager != nullptr) {
    // The order matters: freeing the nodes needs the sentinel, and the sentinel is reached through
    // the manager.
    FreeTaskListNodes();
    memory::TitleDelete(g_manager->sentinel);
    memory::TitleDelete(g_manager);
    g_manager = nullptr;
  }
}

void AcquireTaskManagerGuard() { AcquireTaskManager(); }
void ReleaseTaskManagerGuard() { ReleaseTaskManager(); }

// Drops every task from the list without calling OnEnd. It must not be called from a walk over the
// list, which would go on to read a freed node.
void ClearTaskList() {
  if (g_manager) FreeTaskListNodes();
}

char* CopyTaskName(char* destination, const char* source, size_t count_limit) {
  // Copying a name onto itself returns early, since memcpy does not allow overlapping ranges.
  if (destination == source) return destination;
  if (source == nullptr) source = "";
  size_t length = strnlen(source, count_limit);
  // A name takes at most 31 characters and a terminator, which fills the 32 bytes of Task::name;
  // longer names are cut.
  if (length > 31) length = 31;
  std::memcpy(destination, source, length);
  destination[length] = '\0';
  return destination;
}

void SetTaskEveryTick(Task& task, uint8_t flag) { task.every_tick = flag; }

uint8_t CanRequestTask(Task& task, int32_t request) {
  if (Busy()) return 0;
  int32_t s = 0, m = 0;
  return Permit(task, request, &s, &m) ? 1 : 0;
}

void ApplyTaskRequest(Task& task) {
  // While a task is starting or ending, its request stays pending and only the copy below takes
  // place. A pause sent during OnStart therefore waits until the task is updating. A request that
  // Permit refuses also stays in the field.
  if (task.state != kTaskStarting && task.state != kTaskEnding && !Busy()) {
    int32_t s = 0, m = 0;
    if (Permit(task, task.request, &s, &m)) {
      task.next_state = s;
      task.next_mode = m;
      task.request = kRequestNone;
    }
  }
  // Runs even when no request was taken, which is how a next_state or next_mode set by RunTask
  // becomes current on the following pass.
  task.state = task.next_state;
  task.mode = task.next_mode;
}

uint8_t CreateTask(Task& task, Task* parent, const char* name, int32_t level) {
  task.request = kRequestNone;
  const bool listed = IsTaskListed(task) != 0;
  // A listed task can be started again only once its OnEnd has completed and it is waiting to be
  // removed. It then keeps its node and its place in the order.
  if (listed && !(task.state == kTaskEnding && task.next_state == kTaskFinished)) return 0;
  // This also guarantees a manager for the code below, as CanRequestTask refuses without one.
  if (!CanRequestTask(task, kRequestStart)) return 0;
  // The list node comes first: a failed allocation leaves the task as it was.
  TaskListNode* node = nullptr;
  if (!listed) {
    if (g_manager->count >= kTaskListLimit) throw std::length_error("task list is full");
    node = memory::TitleNew<TaskListNode>();
  }
  task.level = level;
  task.parent = parent;
  // The state must leave kTaskEnding here, or ApplyTaskRequest would leave the start request
  // pending.
  task.state = task.mode = task.next_state = task.next_mode = 0;
  if (name != task.name) CopyTaskName(task.name, name, SIZE_MAX);
  task.request = kRequestStart;
  ApplyTaskRequest(task);
  // Insertion before the sentinel is an append. A walk in progress still reaches the new node, so
  // a task started during a tick can run in that same tick if its level is the current one or a
  // later one.
  if (node) {
    TaskListNode* s = g_manager->sentinel;
    node->task = &task;
    node->next = s;
    node->previous = s->previous;
    s->previous->next = node;
    s->previous = node;
    ++g_manager->count;
  }
  return 1;
}

uint8_t StartTask(Task& task, const char* name) {
  return CreateTask(task, g_manager ? g_manager->running : nullptr, name, 2);
}
uint8_t StartTaskAtLevel(Task& task, const char* name, int32_t level) {
  return CreateTask(task, g_manager ? g_manager->running : nullptr, name, level);
}
uint8_t StartChildTask(Task& task, Task* parent, const char* name) { return CreateTask(task, parent, name, 2); }

// Accepting the request does not finish the task: OnEnd runs later from RunTask. Descendants get
// the request first, and a task that is still starting keeps it pending until its start completes.
uint8_t EndTask(Task& task) {
  if (!IsTaskListed(task) || !CanRequestTask(task, kRequestEnd)) return 0;
  ForEachNode([&](TaskListNode* n) {
    if (n->task->parent == &task && n->task != &task) RequestTree(*n->task, kRequestEnd, 1);
  });
  task.request = kRequestEnd;
  ApplyTaskRequest(task);
  return 1;
}

uint8_t EndTaskAndRestart(Task& task) {
  const uint8_t accepted = EndTask(task);
  // Setting the flag after the call is early enough, because EndTask runs no callbacks and RunTask
  // reads the flag only when OnEnd has completed.
  if (accepted) task.restart_on_end = 1;
  return accepted;
}

uint8_t PauseTaskTree(Task& task) { return RequestTreeOperation(task, kRequestPause); }
uint8_t SuspendTaskTree(Task& task) { return RequestTreeOperation(task, kRequestSuspend); }
uint8_t ResumeTaskTree(Task& task) { return RequestTreeOperation(task, kRequestResume); }
void RequestTaskTree(Task& task, int32_t request) { RequestTree(task, request, 0); }

uint8_t IsTaskListed(const Task& task) {
  bool found = false;
  ForEachNode([&](TaskListNode* n) { found = found || n->task == &task; });
  return found ? 1 : 0;
}
// A new task counts as alive although its mode is still stopped.
uint8_t IsTaskAlive(const Task& task) {
  return IsTaskListed(task) && (task.state == kTaskNew || task.mode != kModeStopped);
}
uint8_t IsTaskSuspended(const Task& task) {
  return IsTaskListed(task) && (task.state == kTaskNew || task.mode == kModeSuspended);
}
uint8_t IsTaskUpdating(const Task& task) {
  return IsTaskListed(task) && task.mode == kModeActive && task.state == kTaskUpdating;
}
uint8_t IsTaskEnding(const Task& task) { return IsTaskListed(task) && task.state == kTaskEnding; }
uint8_t AnyTaskEnding() {
  bool any = false;
  ForEachNode([&](TaskListNode* n) { any = any || n->task->state == kTaskEnding; });
  return any ? 1 : 0;
}

// --- scheduling -------------------------------------------------------------------------------

void RunTasks() {
  if (g_manager == nullptr) return;
  TaskListNode* s = g_manager->sentinel;
  // Pending requests are settled for the whole list before any task runs, so the passes below work
  // from the updated states.
  ForEachNode([](TaskListNode* n) {
    ApplyTaskRequest(*n->task);
    n->task->update_time = 0;
  });
  TaskTimer timer;
  // Ending tasks run once per frame whatever the number of due ticks, from the highest level down
  // and newest first, the reverse of the order used for updates.
  for (int32_t level = 4; level >= 0; --level) {
    for (TaskListNode* n = s->previous; n != s; n = n->previous) {
      Task& t = *n->task;
      if (t.level == level && t.state == kTaskEnding) RunTimed(t, timer);
    }
  }
  for (TaskListNode* n = s->next; n != s;) {
    TaskListNode* next = n->next;
    // Removes tasks whose end completed in an earlier call. When OnEnd returns true in one frame,
    // RunTask prepares finished and stopped as the next values; the first walk of the next frame
    // makes them current, and the node goes here.
    if (n->task->state != kTaskNew && n->task->mode == kModeStopped) {
      n->previous->next = n->next;
      n->next->previous = n->previous;
      --g_manager->count;
      memory::TitleDelete(n);
    }
    n = next;
  }
  const int32_t due = GetFrameTimingCounter();
  // With 3 ticks due there are two catch-up passes and one final pass, so an every_tick task runs
  // three times and the others once. With 0 due only the final pass runs, and every_tick tasks are
  // skipped.
  for (int32_t i = 1; i < due; ++i) RunTaskTick(due, 1);
  RunTaskTick(due, 0);
}

void RunTaskTick(int32_t due_ticks, uint8_t catch_up) {
  if (g_manager == nullptr) return;
  TaskTimer timer;
  for (int32_t level = 0; level <= 4; ++level) {
    ForEachNode([&](TaskListNode* n) {
      Task& t = *n->task;
      // Ending tasks are left to the pass in RunTasks, so one that another task ends during this
      // tick gets its OnEnd in the next frame. A level outside 0 to 4 is never run.
      if (t.level != level || t.state == kTaskEnding) return;
      const bool run = t.every_tick ? due_ticks > 0 : catch_up == 0;
      if (run) RunTimed(t, timer);
    });
  }
}

void RunTask(Task& task) {
  if (task.mode != kModeActive) return;
  // Both fields are set because ApplyTaskRequest copies next_state over state on each pass; with
  // state alone, the task would fall back to starting and run OnStart again.
  if (task.state == kTaskStarting && task.OnStart()) task.next_state = task.state = kTaskUpdating;
  // The stages are separate tests, not alternatives, so one call can take a task from its start
  // through its update to its end.
  if (task.state == kTaskUpdating && task.OnUpdate()) {
    ForEachNode([&](TaskListNode* n) {
      if (n->task->parent == &task && n->task != &task) RequestTree(*n->task, kRequestEnd, 1);
    });
    task.request = kRequestEnd;
    ApplyTaskRequest(task);
  }
  // OnEnd is called again in later frames until it returns true.
  if (task.state == kTaskEnding && task.OnEnd()) {
    task.next_mode = kModeStopped;
    if (task.restart_on_end) {
      // ApplyTaskRequest ignores requests of an ending task, so the state goes back to new before
      // the start request. The task keeps its node, parent, level and name, and OnStart runs on a
      // later call.
      task.state = kTaskNew;
      task.mode = kModeStopped;
      task.next_state = kTaskNew;
      task.request = kRequestStart;
      ApplyTaskRequest(task);
      task.restart_on_end = 0;
    } else {
      // Discards a request that arrived while the task was ending and was never taken.
      task.request = kRequestNone;
      task.next_state = kTaskFinished;
    }
  }
}

namespace {
// Paused tasks are still drawn although they are no longer updated; suspended tasks are neither
// drawn nor updated.
bool Drawable(const Task& t) {
  return (t.mode == kModeActive || t.mode == kModePaused) && t.state != kTaskStarting && t.state != kTaskEnding;
}
}  // namespace

void DrawTasks() {
  if (g_manager == nullptr) return;
  // While this is set, requests made from OnDraw are refused and no task can be started, so
  // drawing does not change the list or the states.
  g_manager->busy = 1;
  TaskTimer timer;
  for (int32_t level = 0; level <= 4; ++level) {
    ForEachNode([&](TaskListNode* n) {
      Task& t = *n->task;
      if (t.level != level) return;
      if (Drawable(t)) t.OnDraw();
      // The lap is taken for skipped tasks too, otherwise their share of the walk would be charged
      // to the next task drawn.
      t.draw_time = timer.Lap();
    });
  }
  g_manager->busy = 0;
}

// Unlike DrawTasks this leaves busy clear, so OnLateCall may start tasks and send requests.
void RunLateTaskCalls() {
  for (int32_t level = 0; level <= 4; ++level) {
    ForEachNode([&](TaskListNode* n) {
      Task& t = *n->task;
      if (t.level == level && Drawable(t)) t.OnLateCall();
    });
  }
}

// Only sends the requests; further RunTasks calls are needed before the tasks have ended and left
// the list.
void EndAllTasks() {
  ForEachNode([](TaskListNode* n) { EndTask(*n->task); });
}

}  // namespace title::base
