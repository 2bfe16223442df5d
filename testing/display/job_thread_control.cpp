/*
 * Starts the display-list job on a new thread, with two process-wide switches for tests: one makes
 * the launch throw, the other keeps the new thread waiting before the job's body.
 */
#include "testing/display/job_thread_control.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "rex/base/log.h"
#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

constexpr auto kHoldLimit = std::chrono::seconds(10);

std::atomic<bool> g_fail_creation{false};
std::atomic<bool> g_hold{false};

void WaitWhileHeld() {
  const auto until = std::chrono::steady_clock::now() + kHoldLimit;
  while (g_hold.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= until) {
      rex::log::Warning(kDisplayListLog, "the held boot table job was not released within {} s; it goes on",
                        kHoldLimit.count());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void FailDisplayListJobThreadForTest(bool fail) { g_fail_creation.store(fail); }

void HoldDisplayListJobForTest(bool hold) { g_hold.store(hold, std::memory_order_release); }

std::thread* LaunchDisplayListJobThread(void (*body)(DisplayListJob*), DisplayListJob* job) {
  // The same exception type and code std::thread gives when the system cannot start a thread.
  if (g_fail_creation.load()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  // Only the pointer is captured, so the job must outlive the body's run, after a hold of up to
  // about 10 s.
  return new std::thread([body, job] {
    WaitWhileHeld();
    body(job);
  });
}

}  // namespace title::display
