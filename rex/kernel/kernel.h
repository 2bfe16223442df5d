// Console kernel exports the title's memory manager and core services call: mutants, waits,
// physical memory, the current thread id, the performance counter, the millisecond tick, the
// system time and the platform random source. Status words keep their platform values.
#pragma once

#include <cstdint>

namespace rex::kernel {

// NTSTATUS values returned by the exports below.
inline constexpr uint32_t kStatusSuccess = 0x00000000;
inline constexpr uint32_t kStatusWait0 = 0x00000000;
inline constexpr uint32_t kStatusAbandonedWait0 = 0x00000080;  // 128
inline constexpr uint32_t kStatusTimeout = 0x00000102;         // 258
inline constexpr uint32_t kStatusInvalidHandle = 0xC0000008;
inline constexpr uint32_t kStatusNoMemory = 0xC0000017;
inline constexpr uint32_t kStatusMutantNotOwned = 0xC0000046;
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;

// Page protection and allocation flags of the physical-memory exports.
inline constexpr uint32_t kPageReadOnly = 0x00000002;
inline constexpr uint32_t kPageReadWrite = 0x00000004;
inline constexpr uint32_t kPageNoCache = 0x00000200;
inline constexpr uint32_t kPageWriteCombine = 0x00000400;
inline constexpr uint32_t kMemLargePages = 0x20000000;

// Physical memory is handed out in this window of the title's address space (64 KB pages,
// 512 MiB), guest address = kPhysicalWindowBase + physical address.
inline constexpr uint32_t kPhysicalWindowBase = 0xA0000000;
inline constexpr uint32_t kPhysicalWindowSize = 0x20000000;

// Mutants. A mutant is owned by at most one thread; its owner may wait on it again
// (recursion). When the owning thread ends, the mutant is abandoned: the next successful wait
// acquires it and reports kStatusAbandonedWait0.
uint32_t NtCreateMutant(uint32_t* handle_out, uint32_t object_attributes, uint32_t initial_owner);
// timeout: 100 ns units, negative for a relative time, 0 to poll; nullptr waits without end
// (then a warning is logged every few seconds of waiting). Results: kStatusWait0,
// kStatusAbandonedWait0, kStatusTimeout or kStatusInvalidHandle.
uint32_t NtWaitForSingleObjectEx(uint32_t handle, uint32_t wait_mode, uint32_t alertable,
                                 const int64_t* timeout);
// kStatusMutantNotOwned when the calling thread does not own the mutant.
uint32_t NtReleaseMutant(uint32_t handle, int32_t* previous_count);

// Physically contiguous memory in the physical window, committed in the current guest arena.
// Size is rounded up to the page size (64 KB with kMemLargePages, else 4 KB); alignment is
// raised to the page size and must be a power of two. min/max_address are physical addresses
// (max 0 means any). Returns the guest address, or 0 when no room is left.
uint32_t MmAllocatePhysicalMemoryEx(uint32_t flags, uint32_t size, uint32_t protect,
                                    uint32_t min_address, uint32_t max_address,
                                    uint32_t alignment);
// Frees a block by its start address; other addresses are ignored (logged).
void MmFreePhysicalMemory(uint32_t type, uint32_t address);
// The protection (kPageReadWrite and the cache bits, without kMemLargePages) of the physical
// block holding the address; kPageReadWrite for other committed memory; 0 for uncommitted.
uint32_t MmQueryAddressProtect(uint32_t address);

// The calling thread's id: a small number, never 0, fixed for the thread's life.
uint32_t GetCurrentThreadId();

// The 64-bit performance counter (the guest time base) and its frequency in ticks per second.
uint64_t KeQueryPerformanceCounter();
uint64_t KeQueryPerformanceFrequency();

// The platform's millisecond tick: guest ticks / 50,000, kept as a u32 so that it wraps (about
// every 49.7 days). Intervals are unsigned differences of two ticks.
uint32_t KeQueryTickCountMs();

// The system time in 100 ns units since 1 January 1601: the host's wall clock, read once at the
// first call, plus the guest ticks elapsed since then (so it moves with a fake clock).
void KeQuerySystemTime(uint64_t* current_time);

// The platform's random source: fills length bytes; 0 on success, non-zero on failure.
uint32_t NetDll_DAzaRandom(uint8_t* buffer, uint32_t length);

// The system time counts in 100 ns units; the guest clock runs at 50 MHz.
inline constexpr uint64_t kGuestTicksPer100ns = 5;

// The bodies of the exports that exports.cpp forwards to. The exports sit alone in that file so
// that a test program can link its own (testing/kernel) over these bodies.
namespace detail {
uint32_t CreateMutant(uint32_t* handle_out, uint32_t initial_owner);
uint32_t WaitForMutant(uint32_t handle, const int64_t* timeout);
uint32_t ReleaseMutant(uint32_t handle, int32_t* previous_count);
uint32_t AllocatePhysical(uint32_t size, uint32_t protect, uint32_t min_address, uint32_t max_address,
                          uint32_t alignment);
uint32_t QueryProtect(uint32_t address);
void QuerySystemTime(uint64_t* current_time);
uint32_t FillRandom(uint8_t* buffer, uint32_t length);
// Marks a mutant as abandoned, as when its owning thread ends.
void AbandonMutant(uint32_t handle);
// Forgets every mutant and physical block (the arena's pages stay as they are).
void ForgetObjects();
}  // namespace detail

}  // namespace rex::kernel
