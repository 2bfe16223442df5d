/*
 * Picks the online service from one borrowed pointer for both lookups, so a handle is judged by
 * whichever service is installed at that moment, not when it was opened.
 */
#include "testing/xam/installed_online_reads.h"

namespace test::xam {
namespace {
platform::xam::OnlineReads* g_reads = nullptr;
}  // namespace

void InstallOnlineReads(platform::xam::OnlineReads* reads) { g_reads = reads; }

}  // namespace test::xam

namespace platform::xam {

OnlineReads& CurrentOnlineReads() { return test::xam::g_reads != nullptr ? *test::xam::g_reads : LocalOnlineReads(); }

bool IsOnlineEnumeration(uint32_t handle) {
  if (test::xam::g_reads != nullptr) return test::xam::g_reads->OwnsHandle(handle);
  return LocalOnlineReadsOwn(handle);
}

}  // namespace platform::xam
