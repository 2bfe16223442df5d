// Control of the boot table job's thread for tests. A test program that links
// testing_display_job_thread gets its LaunchDisplayListJobThread in place of the display
// list's own (title/display/display_list/job_thread.cpp).
#pragma once

namespace title::display {

// The next thread creations fail (as std::thread does when the system refuses a thread).
void FailDisplayListJobThreadForTest(bool fail);
// A held job body waits before it starts (at most ten seconds, logged) until it is released.
void HoldDisplayListJobForTest(bool hold);

}  // namespace title::display
