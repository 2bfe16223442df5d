/*
 * Makes the Linux calls behind HostOs and keeps the process-wide choice of backing. The pointer
 * set is not owned, so its object must outlive its use; null selects g_linux.
 */
#include "host/host_os.h"

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>


#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace host {
namespace {
LinuxHostOs g_linux;
std::atomic<HostOs*> g_current{nullptr};
}  // namespace

bool LinuxHostOs::SetPriorityClass(uint32_t priority_class) {
  if (priority_class != kHighPriorityClass) return false;
  return setpriority(PRIO_PROCESS, 0, -5) == 0;
}

void LinuxHostOs::SwitchToThread() { sched_yield(); }
void LinuxHostOs::YieldThread() { std::this_thread::yield(); }
void LinuxHostOs::Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

HostOs& CurrentHostOs() {
  HostOs* os = g_current.load(std::memory_order_acquire);
  return os ? *os : g_linux;
}

// Pairs with the acquire load, so a thread that sees the pointer sees the finished object.
void SetCurrentHostOs(HostOs* os) { g_current.store(os, std::memory_order_release); }

}  // namespace host
