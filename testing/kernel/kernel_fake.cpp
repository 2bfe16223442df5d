// The kernel exports of a test program: each asks the installed fake first, then runs the
// kernel's own body (rex/kernel/kernel.cpp).
#include "testing/kernel/kernel_fake.h"

#include <atomic>

#include "rex/clock/clock.h"
#include "rex/kernel/kernel.h"

namespace rex::kernel {
namespace {

// Points into a live ScopedKernelFake, or is null when none is installed.
std::atomic<KernelFake*> g_fake{nullptr};

KernelFake* CurrentFake() { return g_fake.load(std::memory_order_acquire); }

}  // namespace

// Scopes nest: previous_ keeps the fake that this one displaces and the destructor puts it back,
// so scopes must end in the reverse order of their creation.
ScopedKernelFake::ScopedKernelFake() : previous_(g_fake.load()) { g_fake.store(&fake_); }
ScopedKernelFake::~ScopedKernelFake() { g_fake.store(previous_); }

void AbandonMutantForTest(uint32_t handle) { detail::AbandonMutant(handle); }
void ResetKernelForTest() { detail::ForgetObjects(); }

uint32_t NtCreateMutant(uint32_t* handle_out, uint32_t /*object_attributes*/, uint32_t initial_owner) {
  // Tested ahead of the fake, so a call with a null pointer is not counted and uses up no injected
  // failure.
  if (handle_out == nullptr) return kStatusInvalidParameter;
  if (auto* f = CurrentFake()) {
    ++f->mutant_creates;
    // With fail_mutant_creates at 2, the next two calls fail and the third reaches the kernel's
    // own body; mutant_creates counts all three.
    if (f->fail_mutant_creates > 0) {
      --f->fail_mutant_creates;
      *handle_out = 0;
      return kStatusNoMemory;
    }
  }
  return detail::CreateMutant(handle_out, initial_owner);
}

uint32_t NtWaitForSingleObjectEx(uint32_t handle, uint32_t /*wait_mode*/, uint32_t /*alertable*/,
                                 const int64_t* timeout) {
  if (auto* f = CurrentFake()) ++f->waits;
  return detail::WaitForMutant(handle, timeout);
}

uint32_t NtReleaseMutant(uint32_t handle, int32_t* previous_count) {
  if (auto* f = CurrentFake()) ++f->releases;
  return detail::ReleaseMutant(handle, previous_count);
}

uint32_t MmAllocatePhysicalMemoryEx(uint32_t /*flags*/, uint32_t size, uint32_t protect,
                                    uint32_t min_address, uint32_t max_address, uint32_t alignment) {
  if (auto* f = CurrentFake(); f && f->fail_physical_allocations) return 0;
  return detail::AllocatePhysical(size, protect, min_address, max_address, alignment);
}

uint32_t MmQueryAddressProtect(uint32_t address) {
  if (auto* f = CurrentFake()) ++f->protect_queries;
  return detail::QueryProtect(address);
}

void KeQuerySystemTime(uint64_t* current_time) {
  if (current_time == nullptr) return;
  // Here the time advances with the guest clock alone, starting from the value the test gave.
  if (auto* f = CurrentFake(); f && f->system_time_at_tick_zero) {
    *current_time = *f->system_time_at_tick_zero + Clock::QueryGuestTickCount() / kGuestTicksPer100ns;
    return;
  }
  detail::QuerySystemTime(current_time);
}

uint32_t NetDll_DAzaRandom(uint8_t* buffer, uint32_t length) {
  if (auto* f = CurrentFake()) {
    ++f->random_calls;
    // The failed call has already been counted, and the buffer is left as it was.
    if (f->fail_random) return 1;
    // An empty list falls through to the real source; it would otherwise be a modulo by zero
    // below.
    if (f->random_bytes && !f->random_bytes->empty()) {
      for (uint32_t i = 0; i < length; ++i) {
        // The cursor lives on between calls: with three bytes given, a call for two gets bytes 0
        // and 1, and the next call for two gets bytes 2 and 0.
        buffer[i] = (*f->random_bytes)[f->random_cursor % f->random_bytes->size()];
        ++f->random_cursor;
      }
      return 0;
    }
  }
  return detail::FillRandom(buffer, length);
}

}  // namespace rex::kernel
