// The guest tick counter. This file holds nothing else, so a test program that links its own
// QueryGuestTickCount (testing/clock/fake_clock.h) never pulls it in.
#include "rex/clock/clock.h"

namespace rex {

uint64_t Clock::QueryGuestTickCount() { return detail::HostGuestTicks(); }

}  // namespace rex
