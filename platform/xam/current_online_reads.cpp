// The service the online reads' calls use. Alone in its file, so that a test program that links
// its own CurrentOnlineReads and IsOnlineEnumeration (testing/xam/installed_online_reads.h) never
// pulls it in.
#include "platform/xam/online_reads.h"

namespace platform::xam {

OnlineReads& CurrentOnlineReads() { return LocalOnlineReads(); }

bool IsOnlineEnumeration(uint32_t handle) { return LocalOnlineReadsOwn(handle); }

}  // namespace platform::xam
