// A fake of the kernel exports for tests: failure injection, mutant abandonment, fixed
// random bytes and call counts. Install with ScopedKernelFake; the real behaviour applies
// wherever the fake says nothing. A test program that uses it links testing_kernel_fake (an
// object library), whose exports stand in for those of rex/kernel/exports.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace rex::kernel {

struct KernelFake {
  // NtCreateMutant fails (kStatusNoMemory) for the next N calls.
  int fail_mutant_creates = 0;
  // MmAllocatePhysicalMemoryEx returns 0 while set.
  bool fail_physical_allocations = false;
  // NetDll_DAzaRandom fails while set; otherwise, when random_bytes is given, its bytes are
  // handed out in order (cycling) instead of the host's random source.
  bool fail_random = false;
  std::optional<std::vector<uint8_t>> random_bytes;
  size_t random_cursor = 0;
  // When set, KeQuerySystemTime reports this value plus the guest ticks (in 100 ns units)
  // instead of the wall clock read at the first call.
  std::optional<uint64_t> system_time_at_tick_zero;

  // Calls seen.
  int mutant_creates = 0;
  int waits = 0;
  int releases = 0;
  int protect_queries = 0;
  int random_calls = 0;
};

class ScopedKernelFake {
 public:
  ScopedKernelFake();
  ~ScopedKernelFake();
  ScopedKernelFake(const ScopedKernelFake&) = delete;
  ScopedKernelFake& operator=(const ScopedKernelFake&) = delete;
  KernelFake* operator->() { return &fake_; }
  KernelFake& get() { return fake_; }

 private:
  KernelFake fake_;
  KernelFake* previous_;
};

// Marks a mutant as abandoned, as if its owning thread had ended.
void AbandonMutantForTest(uint32_t handle);
// Forgets every mutant and physical block (the arena's pages stay as they are).
void ResetKernelForTest();

}  // namespace rex::kernel
