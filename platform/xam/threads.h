// Threads the title asks the platform for (ExCreateThread). Each is a thread of the platform's
// own: it runs the title's routine with its parameter at once and is never detached; at process
// end the thread registry asks each to stop and joins it (JoinPlatformThreads does the same at
// once, for tests that wait for what a thread did). A routine that waits checks
// ThreadStopRequested and gives up when it is asked to stop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::xam {

using ThreadRoutine = uint32_t (*)(uint32_t parameter);

// ExCreateThread: starts `routine`(parameter) on a new thread and returns its handle (never 0).
// The attributes and the stack size are taken as given (the host's default stack serves); the
// creation flags are not looked at: the thread runs at once. The thread id, when asked for, is
// a small number of the platform's. 0 without a routine or when no thread can be started.
uint32_t CreateThreadHandle(const void* attributes, uint32_t stack_size, ThreadRoutine routine, uint32_t parameter,
                            uint32_t flags, uint32_t* thread_id);

// On a platform thread: the shutdown asks the thread to finish. False on any other thread.
bool ThreadStopRequested();

// Asks every platform thread to stop and waits for each to end, for tests that wait for what a
// thread did (the process's end does the same). Threads started meanwhile are joined as well.
void JoinPlatformThreads();

// The platform threads started and not joined yet (ended or not).
size_t PlatformThreadCount();

}  // namespace platform::xam
