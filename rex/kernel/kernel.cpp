/*
 * Backs the kernel calls with host primitives: recursive mutants on a mutex and condition
 * variable, physical blocks placed in the current guest arena, and time derived from the guest
 * clock. A mutant handle is looked up under the table's lock, which is dropped before the mutant's
 * own lock is taken, so a blocked wait does not hold up other handles. Ownership is recorded both
 * in the mutant and in a list local to the owning thread, so that the thread's end can abandon
 * what it still holds. Physical calls share one block map under one lock and first match it to the
 * current arena.
 */
#include "rex/kernel/kernel.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "rex/memory/guest_arena.h"

namespace rex::kernel {
namespace {

// --- threads ----------------------------------------------------------------------------------

std::atomic<uint32_t> g_next_thread_id{1};
// 0 means no id yet; GetCurrentThreadId draws one on first use, which leaves 0 free to mark an
// unowned mutant.
thread_local uint32_t t_thread_id = 0;

// --- mutants ----------------------------------------------------------------------------------

struct Mutant {
  std::mutex mutex;
  std::condition_variable released;
  uint32_t owner = 0;  // thread id, 0 when free
  uint32_t count = 0;  // recursion depth of the owner
  bool abandoned = false;
};

struct MutantTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<Mutant>> mutants;
  uint32_t next_handle = 0xF8000004;
};

MutantTable& Mutants() {
  static MutantTable table;
  return table;
}

std::shared_ptr<Mutant> FindMutant(uint32_t handle) {
  auto& t = Mutants();
  std::lock_guard lock(t.mutex);
  auto it = t.mutants.find(handle);
  return it == t.mutants.end() ? nullptr : it->second;
}

// The mutants a thread owns; when the thread ends they are abandoned.
struct OwnedMutants {
  std::vector<std::weak_ptr<Mutant>> owned;
  // Runs as the thread ends. The owner check matters because AbandonMutant can free a mutant
  // without touching this list, after which another thread may own it.
  ~OwnedMutants() {
    for (auto& weak : owned) {
      auto m = weak.lock();
      if (!m) continue;
      // m is declared before the guard, so the mutex is unlocked before the last reference can
      // destroy it.
      std::lock_guard lock(m->mutex);
      if (m->owner == t_thread_id && t_thread_id != 0) {
        m->owner = 0;
        m->count = 0;
        m->abandoned = true;
        m->released.notify_one();
      }
    }
  }
  void Add(const std::shared_ptr<Mutant>& m) { owned.push_back(m); }
  void Remove(const Mutant* m) {
    std::erase_if(owned, [m](const std::weak_ptr<Mutant>& w) {
      auto p = w.lock();
      return !p || p.get() == m;
    });
  }
};

thread_local OwnedMutants t_owned;

// --- physical memory --------------------------------------------------------------------------

struct PhysicalBlock {
  uint32_t size;
  uint32_t protect;
};

struct PhysicalState {
  std::mutex mutex;
  memory::GuestArena* arena = nullptr;
  std::map<uint32_t, PhysicalBlock> blocks;  // guest start -> block
};

PhysicalState& Physical() {
  static PhysicalState state;
  return state;
}

// The state belongs to one arena; a new arena (a new test, a new launch) starts empty.
void SyncArena(PhysicalState& s) {
  // The caller holds s.mutex. Old blocks are forgotten without a decommit, since their pages
  // belong to the earlier arena.
  auto* arena = memory::CurrentArena();
  if (s.arena != arena) {
    s.blocks.clear();
    s.arena = arena;
  }
}

// a must be a power of two: AlignUp(0x10001, 0x10000) gives 0x20000, and an aligned v stays as it
// is.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

}  // namespace

uint32_t GetCurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
  return t_thread_id;
}

namespace detail {

uint32_t CreateMutant(uint32_t* handle_out, uint32_t initial_owner) {
  if (handle_out == nullptr) return kStatusInvalidParameter;
  auto m = std::make_shared<Mutant>();
  if (initial_owner != 0) {
    m->owner = GetCurrentThreadId();
    m->count = 1;
    t_owned.Add(m);
  }
  auto& t = Mutants();
  std::lock_guard lock(t.mutex);
  uint32_t handle = t.next_handle;
  t.next_handle += 4;
  t.mutants.emplace(handle, std::move(m));
  *handle_out = handle;
  return kStatusSuccess;
}

uint32_t WaitForMutant(uint32_t handle, const int64_t* timeout) {
  auto m = FindMutant(handle);
  if (!m) return kStatusInvalidHandle;
  const uint32_t id = GetCurrentThreadId();
  std::unique_lock lock(m->mutex);
  auto free_for_me = [&] { return m->owner == 0 || m->owner == id; };
  if (timeout == nullptr) {
    // A wait without end: wait in slices and say so now and then.
    int slices = 0;
    while (!m->released.wait_for(lock, std::chrono::seconds(5), free_for_me)) {
      ++slices;
      log::Warning(log::kKernel, "thread {} still waiting for mutant {:#x} after {} s (held by thread {})",
                   id, handle, slices * 5, m->owner);
    }
  } else {
    // Our waits are all relative: a positive (absolute) time counts from now as well.
    int64_t t = *timeout;
    // Negating in unsigned arithmetic keeps the smallest int64_t well defined. -20,000,000 becomes
    // 20,000,000 units, or 2,000,000 microseconds; fewer than 10 units round down to a plain poll.
    uint64_t units = t < 0 ? uint64_t(0) - uint64_t(t) : uint64_t(t);
    auto span = std::chrono::microseconds(units / 10);
    if (!m->released.wait_for(lock, span, free_for_me)) return kStatusTimeout;
  }
  if (m->owner == id) {
    ++m->count;
    return kStatusWait0;
  }
  m->owner = id;
  m->count = 1;
  t_owned.Add(m);
  // The flag is consumed by the first thread to acquire the mutant, so later waits report a normal
  // acquisition.
  if (m->abandoned) {
    m->abandoned = false;
    return kStatusAbandonedWait0;
  }
  return kStatusWait0;
}

uint32_t ReleaseMutant(uint32_t handle, int32_t* previous_count) {
  auto m = FindMutant(handle);
  if (!m) return kStatusInvalidHandle;
  const uint32_t id = GetCurrentThreadId();
  std::lock_guard lock(m->mutex);
  // A free mutant has owner 0, which matches no thread id, so releasing it fails here and count
  // cannot drop below zero.
  if (m->owner != id) return kStatusMutantNotOwned;
  if (previous_count) *previous_count = static_cast<int32_t>(m->count);
  if (--m->count == 0) {
    m->owner = 0;
    t_owned.Remove(m.get());
    m->released.notify_one();
  }
  return kStatusSuccess;
}

void AbandonMutant(uint32_t handle) {
  auto m = FindMutant(handle);
  if (!m) return;
  std::lock_guard lock(m->mutex);
  m->owner = 0;
  m->count = 0;
  m->abandoned = true;
  m->released.notify_one();
}

void ForgetObjects() {
  {
    auto& t = Mutants();
    std::lock_guard lock(t.mutex);
    t.mutants.clear();
  }
  auto& p = Physical();
  std::lock_guard lock(p.mutex);
  p.blocks.clear();
  p.arena = memory::CurrentArena();
}

uint32_t AllocatePhysical(uint32_t size, uint32_t protect, uint32_t min_address, uint32_t max_address,
                          uint32_t alignment) {
  auto* arena = memory::CurrentArena();
  if (arena == nullptr || size == 0) return 0;
  const uint64_t page = (protect & kMemLargePages) ? 0x10000 : memory::kPageSize;
  if (alignment != 0 && (alignment & (alignment - 1)) != 0) {
    log::Warning(log::kKernel, "physical allocation with alignment {:#x} refused", alignment);
    return 0;
  }
  const uint64_t align = std::max<uint64_t>(page, alignment);
  // Widened to 64 bits so that rounding up a size near 4 GiB cannot wrap to a small block.
  const uint64_t bytes = AlignUp(size, page);
  const uint64_t lo = uint64_t{kPhysicalWindowBase} + std::min<uint64_t>(min_address, kPhysicalWindowSize);
  uint64_t hi = uint64_t{kPhysicalWindowBase} + kPhysicalWindowSize;
  // max_address is the last usable byte, hence the + 1: 0x0FFFFFFF gives an end of 0xB0000000.
  // Zero or a limit beyond the window leaves the whole window.
  if (max_address != 0 && uint64_t{max_address} + 1 < kPhysicalWindowSize)
    hi = uint64_t{kPhysicalWindowBase} + max_address + 1;

  auto& s = Physical();
  std::lock_guard lock(s.mutex);
  SyncArena(s);
  uint64_t candidate = AlignUp(lo, align);
  // First fit over blocks in address order. With one 64 KB block at 0xA0000000, a request aligned
  // to 0x40000 moves from 0xA0000000 to 0xA0040000, and the range it skipped stays open to smaller
  // alignments.
  for (const auto& [begin, block] : s.blocks) {
    uint64_t end = uint64_t{begin} + block.size;
    if (end <= candidate) continue;
    if (candidate + bytes <= begin) break;
    candidate = AlignUp(end, align);
  }
  if (candidate + bytes > hi) return 0;
  auto address = static_cast<uint32_t>(candidate);
  if (!arena->Commit(address, static_cast<uint32_t>(bytes))) return 0;
  s.blocks.emplace(address, PhysicalBlock{static_cast<uint32_t>(bytes), protect});
  return address;
}

}  // namespace detail

void MmFreePhysicalMemory(uint32_t /*type*/, uint32_t address) {
  auto& s = Physical();
  std::lock_guard lock(s.mutex);
  SyncArena(s);
  auto it = s.blocks.find(address);
  if (it == s.blocks.end()) {
    log::Warning(log::kKernel, "free of {:#010x}, which is not a physical block", address);
    return;
  }
  if (s.arena) s.arena->Decommit(it->first, it->second.size);
  s.blocks.erase(it);
}

namespace detail {

uint32_t QueryProtect(uint32_t address) {
  auto& s = Physical();
  std::lock_guard lock(s.mutex);
  SyncArena(s);
  // upper_bound finds the first block after the address, so the one before it is the only
  // candidate. The subtraction cannot wrap, and comparing it with size avoids computing an end:
  // offset 0xFFFF lies in a 0x10000 block, offset 0x10000 does not.
  auto it = s.blocks.upper_bound(address);
  if (it != s.blocks.begin()) {
    --it;
    if (address - it->first < it->second.size) return it->second.protect & ~kMemLargePages;
  }
  if (s.arena && s.arena->IsCommitted(address, 1)) return kPageReadWrite;
  return 0;
}

}  // namespace detail

uint64_t KeQueryPerformanceCounter() { return Clock::QueryGuestTickCount(); }
uint64_t KeQueryPerformanceFrequency() { return Clock::QueryGuestTickFrequency(); }

uint32_t KeQueryTickCountMs() {
  // The division runs in 64 bits and only its result is cut, so the tick wraps exactly at 2^32 ms.
  return static_cast<uint32_t>(Clock::QueryGuestTickCount() / (Clock::kGuestTickFrequency / 1000));
}

namespace detail {

void QuerySystemTime(uint64_t* current_time) {
  if (current_time == nullptr) return;
  constexpr uint64_t kTicksPerUnit = kGuestTicksPer100ns;
  // Read before start is initialised, so on the first call a clock that does not run backwards
  // gives no more than start.ticks, and the elapsed time is zero.
  uint64_t ticks = Clock::QueryGuestTickCount();
  struct Start {
    uint64_t wall;  // 100 ns units since 1601
    uint64_t ticks;
  };
  static const Start start = [] {
    // Seconds from 1601-01-01 to 1970-01-01, in 100 ns units.
    constexpr uint64_t kUnixEpochIn1601 = 116'444'736'000'000'000ull;
    auto since_unix = std::chrono::system_clock::now().time_since_epoch();
    auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count() / 100;
    return Start{kUnixEpochIn1601 + static_cast<uint64_t>(units < 0 ? 0 : units),
                 Clock::QueryGuestTickCount()};
  }();
  // A clock source installed after the first call may stand behind the start: no time passed.
  uint64_t elapsed = ticks >= start.ticks ? ticks - start.ticks : 0;
  *current_time = start.wall + elapsed / kTicksPerUnit;
}

uint32_t FillRandom(uint8_t* buffer, uint32_t length) {
  uint32_t done = 0;
  int attempts = 0;
  while (done < length) {
    ssize_t n = getrandom(buffer + done, length - done, 0);
    if (n < 0) {
      // Interrupted calls are retried up to 15 times over the whole fill; the 16th interruption
      // fails it.
      if (errno == EINTR && ++attempts < 16) continue;
      log::Warning(log::kKernel, "platform random source failed (errno {})", errno);
      return 1;
    }
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

}  // namespace detail

}  // namespace rex::kernel
