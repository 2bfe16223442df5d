// The online reads for tests. A test program that links testing_xam_online_reads gets its
// platform::xam::CurrentOnlineReads and IsOnlineEnumeration in place of the platform's own
// (platform/xam/current_online_reads.cpp): the service installed here, else the local stand-in
// as there. FakeOnline (fake_online.h) installs itself while it lives.
#pragma once

#include "platform/xam/online_reads.h"

namespace test::xam {

// The service the online reads' calls use (null: the local stand-in again).
void InstallOnlineReads(platform::xam::OnlineReads* reads);

}  // namespace test::xam
