// A link seam for tests of code that must come through a failed allocation: a program that links
// `testing_failing_allocation` gets this global operator new, which on request throws
// std::bad_alloc once, for an allocation made on a thread other than the one that asked, after
// a given number of such allocations have succeeded. Unarmed it is malloc and free.
#pragma once

#include <cstdint>

namespace test::alloc {

// The next `allowed` allocations of other threads succeed; the one after them throws.
void FailAllocationOffThisThread(uint32_t allowed);
// True while the failure is still to come.
bool AllocationFailurePending();
void DisarmAllocationFailure();

}  // namespace test::alloc
