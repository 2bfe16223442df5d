#include "platform/xam/threads.h"

#include <list>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "platform/xam/xam_log.h"

namespace platform::xam {
namespace {

struct ThreadRegistry {
  std::mutex mutex;
  std::list<std::jthread> threads;
  uint32_t next_handle = 0xF9000004;
  uint32_t next_id = 1;
  // Asks what is left to stop and joins it when the process ends.
  ~ThreadRegistry() {
    for (std::jthread& t : threads) t.request_stop();
  }
};

ThreadRegistry& Registry() {
  static ThreadRegistry registry;
  return registry;
}

thread_local const std::stop_token* t_stop = nullptr;

}  // namespace

uint32_t CreateThreadHandle(const void* attributes, uint32_t stack_size, ThreadRoutine routine, uint32_t parameter,
                            uint32_t flags, uint32_t* thread_id) {
  (void)attributes;
  (void)stack_size;
  (void)flags;
  if (routine == nullptr) return 0;
  ThreadRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  try {
    r.threads.emplace_back([routine, parameter](std::stop_token stop) {
      t_stop = &stop;
      routine(parameter);
      t_stop = nullptr;
    });
  } catch (const std::system_error& e) {
    rex::log::Error(kXam, "a thread could not be started: {}", e.what());
    return 0;
  }
  if (thread_id != nullptr) *thread_id = r.next_id;
  ++r.next_id;
  const uint32_t handle = r.next_handle;
  // Handles go up by 4. After 0xF9FFFFFC the sum reaches 0xFA000000, so numbering starts over at
  // 0xF9000004.
  r.next_handle = r.next_handle + 4 < 0xFA000000u ? r.next_handle + 4 : 0xF9000004;
  return handle;
}

bool ThreadStopRequested() { return t_stop != nullptr && t_stop->stop_requested(); }

void JoinPlatformThreads() {
  ThreadRegistry& r = Registry();
  for (;;) {
    std::list<std::jthread> running;
    {
      // The list is taken under the lock but joined without it, so a thread that starts another
      // while it ends does not deadlock; the next round joins the newcomer.
      std::lock_guard lock(r.mutex);
      running.swap(r.threads);
    }
    if (running.empty()) return;
    for (std::jthread& t : running) t.request_stop();
    running.clear();  // joins each
  }
}

size_t PlatformThreadCount() {
  ThreadRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  return r.threads.size();
}

}  // namespace platform::xam
