// The memory manager in front of the heaps: the heap table, the allocation entry points,
// the heap locks, the backing pages and the operator new and delete hooks.
#include <algorithm>
#include <cstring>

#include "rex/base/log.h"
#include "rex/kernel/kernel.h"
#include "title/memory/memory.h"
#include "title/memory/memory_log.h"

namespace title::memory {
namespace {

// The descriptors, names and heaps share one index, the order in which descriptors were given,
// while the table is indexed by kind and holds each heap under two kinds.
struct ManagerState {
  std::array<Heap*, 8> table{};
  std::array<Heap*, 4> heaps{};  // owned; heaps live until the process ends (or a test resets)
  std::atomic<bool> ready{false};
  std::array<OwnedMutex, kHeapLockCount> locks{};
  // None until SetHeapDescriptors: the title's values give them.
  std::array<HeapDescriptor, 4> descriptors{};
  // The names of descriptors given by SetHeapDescriptors, which the heaps keep pointing to.
  std::array<std::array<char, kHeapNameCapacity>, 4> names{};
  bool hooks_installed = false;
};

constinit ManagerState g_state;
// Goes up on every build and every reset, so a caller that kept an earlier
// MemoryManagerGeneration() can tell that heaps it remembers may be gone.
constinit std::atomic<uint32_t> g_generation{0};
// Constant initialisation puts the first-use hooks in place before constructors of global objects
// run, so an allocation made that early still finds a function to call.
constinit AllocationHookFn g_allocation_hook = FirstUseAllocate;
constinit FreeHookFn g_free_hook = FirstUseFree;
constinit RenderAllocatorSink g_render_allocator_sink = nullptr;

Heap* TableEntry(uint32_t kind) { return kind < 8 ? g_state.table[kind] : nullptr; }

void VectorCopy(uint8_t* d, const uint8_t* s, uint32_t n) {
  // Whole 128-byte lines first, as the console's line-clearing copy works; the effect on the
  // bytes is that of a plain copy.
  if (d + n <= s || s + n <= d) {
    // For 300 bytes this is 2 lines (256 bytes) and a tail of 44. memcpy needs the ranges to be
    // disjoint; overlapping ones go to memmove.
    uint32_t lines = n / 128;
    for (uint32_t i = 0; i < lines; ++i) std::memcpy(d + 128 * i, s + 128 * i, 128);
    std::memcpy(d + 128 * lines, s + 128 * lines, n % 128);
  } else {
    std::memmove(d, s, n);
  }
}

}  // namespace

// --- backing pages ----------------------------------------------------------------------------

uint32_t AllocPhysicalPages(uint32_t size, uint32_t page_code) {
  using namespace rex::kernel;
  uint32_t protect = kMemLargePages | kPageReadWrite;
  if (page_code >= 3 && page_code <= 6) protect |= kPageWriteCombine;
  if (page_code == 7) protect |= kPageNoCache;
  return MmAllocatePhysicalMemoryEx(0, size, protect, 0, 0xFFFFFFFF, 0x10000);
}

void FreePhysicalPages(uint32_t address) { rex::kernel::MmFreePhysicalMemory(0, address); }

// --- heap table and entry points --------------------------------------------------------------

void SetHeapDescriptors(std::span<const HeapDescriptor> descriptors) {
  if (IsMemoryManagerReady()) return;  // the heaps are built: their descriptors stay
  for (size_t i = 0; i < 4 && i < descriptors.size(); ++i) {
    HeapDescriptor d = descriptors[i];
    if (d.name != nullptr) {
      std::array<char, kHeapNameCapacity>& name = g_state.names[i];
      // Names too long for the buffer are cut to one character less than its size, which leaves
      // room for the terminator.
      const size_t length = std::min(std::strlen(d.name), name.size() - 1);
      std::memcpy(name.data(), d.name, length);
      name[length] = '\0';
      d.name = name.data();
    }
    g_state.descriptors[i] = d;
  }
}

void ResetMemoryManager() {
  // Deleting goes through the owning array, because the table holds each heap twice. No other
  // thread may be using the heaps, since their locks are not taken here.
  for (Heap*& heap : g_state.heaps) {
    delete heap;
    heap = nullptr;
  }
  g_state.table.fill(nullptr);
  for (auto& lock : g_state.locks) {
    lock.owner.store(0);
    lock.handle = 0;
  }
  g_state.descriptors = {};
  g_state.hooks_installed = false;
  // The next use of operator new installs the hooks and builds the heaps again. The descriptors
  // are cleared above, so new ones have to be given first; the render sink is kept.
  g_allocation_hook = FirstUseAllocate;
  g_free_hook = FirstUseFree;
  g_state.ready.store(false);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t MemoryManagerGeneration() { return g_generation.load(std::memory_order_acquire); }

// The acquire load pairs with the release store at the end of InitMemoryManager: a thread that
// reads true also sees the filled table and the created locks.
bool IsMemoryManagerReady() { return g_state.ready.load(std::memory_order_acquire); }

Heap* GetHeap(uint32_t kind) { return IsMemoryManagerReady() ? TableEntry(kind) : nullptr; }

void InitMemoryManager() {
  if (IsMemoryManagerReady()) return;
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  // Only the first slot is checked, and the run goes on after the error. With no descriptors at
  // all the manager still becomes ready, and allocations then return 0 from an empty table.
  if (g_state.descriptors[0].size == 0) {
    rex::log::Error(kHeapLog, "no heap descriptors were given: the title's values name the heaps; nothing is allocated");
  }
  for (size_t i = 0; i < 4; ++i) {
    const HeapDescriptor& d = g_state.descriptors[i];
    if (d.size == 0) continue;  // not given
    Heap* heap = nullptr;
    if (d.kind == 2) {
      heap = HeapClassB::Create(d).release();
    } else {
      heap = HeapClassA::Create(d).release();
    }
    g_state.heaps[i] = heap;
    if (d.kind < 8) {
      g_state.table[d.kind] = heap;
      // The heap also serves the kind after its own: a descriptor of kind 4 fills entries 4 and 5.
      // The bound keeps kind 7 from writing past the table.
      if (d.kind + 1 < 8) g_state.table[d.kind + 1] = heap;
    }
  }
  CreateHeapLocks();
  g_state.ready.store(true, std::memory_order_release);
}

uint32_t AlignmentFromCode(uint32_t code, uint32_t physical) {
  // 0 means that no alignment was asked for, and HeapAllocate then uses the default of the kind.
  // Code 1 gives the same answer through the table.
  if (physical == 0 || code > 15) return 0;
  static constexpr uint32_t kBytes[16] = {4096, 0,    32,   32,   32,   32,    64,    128,
                                          256,  512,  1024, 2048, 4096, 8192,  16384, 32768};
  return kBytes[code];
}

uint32_t DefaultHeapAlignment(uint32_t kind) {
  // Halving joins the two kinds of a heap: 5 / 2 and 4 / 2 are both 2, so kind 5 gets the default
  // of the descriptor for kind 4.
  const int32_t k = static_cast<int32_t>(kind) / 2;
  for (const HeapDescriptor& d : g_state.descriptors)
    if (static_cast<int32_t>(d.kind) / 2 == k) return d.default_alignment;
  return 32;
}

uint32_t DefaultHeapTag() { return kDefaultAllocationTag; }

namespace {
uint32_t KindForAttributes(uint32_t attributes) {
  if ((attributes & kMemoryPhysical) == 0) return 6;
  // Bits 28 and 29 hold the protection, bits 24 to 27 the alignment code. A physical request with
  // code 3 goes to kind 4 for protection 1, kind 6 for protection 2 and otherwise kind 0.
  const uint32_t protection = (attributes >> 28) & 3;
  const uint32_t code = (attributes >> 24) & 15;
  if (protection == 2 || code == 1) return 6;
  if (code == 0 || code == 11 || code == 12) return 2;
  if (code >= 2 && code <= 5) return protection == 1 ? 4 : 0;
  return 0;
}
}  // namespace

uint32_t AllocateMemory(uint32_t size, uint32_t attributes) {
  const uint32_t kind = KindForAttributes(attributes);
  const uint32_t alignment = AlignmentFromCode((attributes >> 24) & 15, attributes >> 31);
  const uint32_t address = HeapAllocate(kind, size, DefaultHeapTag(), alignment);
  // The fill covers the size asked for, not the block's: a request for 0 bytes gets a block of 4,
  // and none of it is cleared.
  if (address != 0 && (attributes & kMemoryZeroFill) && size != 0) {
    if (uint8_t* p = rex::memory::CurrentArena()->Translate(address, size)) std::memset(p, 0, size);
  }
  return address;
}

void FreeMemory(uint32_t address, uint32_t /*attributes*/) {
  // The kind comes from the address, so the attributes need not match those of the allocation. An
  // address outside the heaps is ignored without a log entry.
  const uint32_t kind = FindHeapOfAddress(address);
  if (kind != kNoHeap) HeapFree(kind, address);
}

uint32_t HeapAllocate(uint32_t kind, uint32_t size, uint32_t tag, uint32_t alignment) {
  if (!IsMemoryManagerReady()) InitMemoryManager();
  if (alignment == 0) alignment = DefaultHeapAlignment(kind);
  if (size == 0) size = 4;
  if (!LockHeap(kind, 1)) return 0;
  uint32_t result = 0;
  if (IsMemoryManagerReady()) {
    if (Heap* heap = TableEntry(kind)) result = heap->AllocateBlock(size, kind, tag, alignment);
  }
  LockHeap(kind, 0);
  return result;
}

void HeapFree(uint32_t kind, uint32_t address) {
  if (!IsMemoryManagerReady()) InitMemoryManager();
  if (!LockHeap(kind, 1)) {
    rex::log::Error(kHeapLog, "release of {:#010x} dropped: heap lock of kind {} not taken", address, kind);
    return;
  }
  if (IsMemoryManagerReady()) {
    if (Heap* heap = TableEntry(kind)) heap->ReleaseBlock(address);
  }
  LockHeap(kind, 0);
}

uint32_t FindHeapOfAddress(uint32_t address) {
  if (address == 0 || !IsMemoryManagerReady()) return kNoHeap;
  for (const HeapDescriptor& d : g_state.descriptors) {
    Heap* heap = TableEntry(d.kind);
    if (heap == nullptr) continue;
    const uint32_t base = heap->GetHeapBase();
    // Subtracting after the lower bound is checked avoids the sum of base and size, which could
    // wrap past 32 bits. The kind returned is the descriptor's, so a block allocated as kind 7
    // reports 6.
    if (address >= base && address - base < heap->GetHeapSize()) return d.kind;
  }
  return kNoHeap;
}

void WarmUpHeaps() {
  if (!IsMemoryManagerReady()) InitMemoryManager();
  const uint32_t alignment = DefaultHeapAlignment(6);
  uint32_t block = 0;
  if (LockHeap(6, 1)) {
    if (Heap* heap = TableEntry(6)) block = heap->AllocateBlock(4096, 6, kWarmUpAllocationTag, alignment);
    LockHeap(6, 0);
  }
  // The lock has to be given back before this, because HeapFree takes it itself and a thread's
  // second request for a lock it holds is refused.
  HeapFree(6, block);
}

void BeginBatchedFree(uint32_t kind) {
  // The lock covers only the switch into batch mode; the HeapFree calls of the batch each take it
  // for themselves.
  if (!LockHeap(kind, 1)) return;
  if (IsMemoryManagerReady())
    if (Heap* heap = TableEntry(kind)) heap->BeginFreeBatch();
  LockHeap(kind, 0);
}

void EndBatchedFree(uint32_t kind) {
  if (!LockHeap(kind, 1)) return;
  if (IsMemoryManagerReady())
    if (Heap* heap = TableEntry(kind)) heap->EndFreeBatch();
  LockHeap(kind, 0);
}

uint32_t CopyMemoryChecked(uint32_t destination, uint32_t source, uint32_t count) {
  if (count == 0) return destination;
  auto* arena = rex::memory::CurrentArena();
  uint8_t* d = arena ? arena->Translate(destination, count) : nullptr;
  const uint8_t* s = arena ? arena->Translate(source, count) : nullptr;
  if (d == nullptr || s == nullptr) {
    rex::log::Warning(kHeapLog, "copy of {} bytes from {:#010x} to {:#010x} outside committed memory dropped",
                      count, source, destination);
    return destination;
  }
  using rex::kernel::kPageReadWrite;
  // Only the first address of each range is queried. Both must be exactly plain read-write, so
  // write-combined or uncached memory takes the memmove path.
  if (rex::kernel::MmQueryAddressProtect(source) == kPageReadWrite &&
      rex::kernel::MmQueryAddressProtect(destination) == kPageReadWrite) {
    VectorCopy(d, s, count);
  } else {
    std::memmove(d, s, count);
  }
  return destination;
}

// --- heap locks -------------------------------------------------------------------------------

OwnedMutex& HeapLock(uint32_t index) { return g_state.locks[index % kHeapLockCount]; }

void CreateHeapLocks() {
  for (auto& lock : g_state.locks) CreateOwnedMutex(lock);
}

int32_t CreateOwnedMutex(OwnedMutex& record) {
  record.owner.store(0);
  uint32_t handle = 0;
  if (rex::kernel::NtCreateMutant(&handle, 0, 0) != rex::kernel::kStatusSuccess) handle = 0;
  record.handle = handle;
  if (handle == 0) rex::log::Error(kHeapLog, "heap lock mutant could not be created");
  return handle != 0 ? 0 : -1;
}

namespace {

// One wait on the record's mutant. An abandoned mutant (its holder ended) is ours now.
int32_t WaitOwnedMutex(OwnedMutex& record, int64_t timeout_100ns, uint32_t* status_out) {
  const int64_t timeout = timeout_100ns;
  const uint32_t status = rex::kernel::NtWaitForSingleObjectEx(record.handle, 1, 0, &timeout);
  if (status_out) *status_out = status;
  if (status != rex::kernel::kStatusWait0 && status != rex::kernel::kStatusAbandonedWait0) return -1;
  if (status == rex::kernel::kStatusAbandonedWait0)
    rex::log::Warning(kHeapLog, "heap lock mutant {:#x} was abandoned by its holder; taken over", record.handle);
  // Written only once the mutant is held, so a thread that reads its own id here is the holder.
  // Relaxed order is enough for that question.
  record.owner.store(rex::kernel::GetCurrentThreadId(), std::memory_order_relaxed);
  return 0;
}

bool AcquireHeapLock(uint32_t index) {
  OwnedMutex& record = g_state.locks[index];
  if (record.handle == 0) {
    rex::log::Error(kHeapLog, "heap lock {} has no mutant; heap operation refused", index);
    return false;
  }
  const uint32_t self = rex::kernel::GetCurrentThreadId();
  // A mutant would let its holder in a second time, and the first unlock would then clear the
  // owner while the mutant stayed held.
  if (record.owner.load(std::memory_order_relaxed) == self) {
    rex::log::Error(kHeapLog, "thread {} asked again for heap lock {}, which it holds", self, index);
    return false;
  }
  // One millisecond is 10000 units of 100 ns, so a slice of 100 ms would be -1000000; the minus
  // sign makes the time relative.
  const int64_t slice = -int64_t{kHeapLockWaitSliceMs} * 10000;
  uint32_t waited = 0;
  for (;;) {
    uint32_t status = 0;
    if (WaitOwnedMutex(record, slice, &status) == 0) return true;
    if (status != rex::kernel::kStatusTimeout) {
      rex::log::Error(kHeapLog, "wait for heap lock {} failed with status {:#x}", index, status);
      return false;
    }
    waited += kHeapLockWaitSliceMs;
    if (waited >= kHeapLockTimeoutMs) {
      rex::log::Error(kHeapLog, "heap lock {} not free after {} ms (held by thread {}); operation refused",
                      index, waited, record.owner.load());
      return false;
    }
    if (waited % 1000 == 0)
      rex::log::Warning(kHeapLog, "thread {} still waiting for heap lock {} after {} ms", self, index, waited);
  }
}

}  // namespace

int32_t TryLockOwnedMutex(OwnedMutex& record) {
  // Needed because the wait would succeed for a thread that already holds the mutant.
  if (record.owner.load(std::memory_order_relaxed) == rex::kernel::GetCurrentThreadId()) return -1;
  return WaitOwnedMutex(record, 0, nullptr);
}

int32_t UnlockOwnedMutex(OwnedMutex& record) {
  const uint32_t self = rex::kernel::GetCurrentThreadId();
  if (record.owner.load(std::memory_order_relaxed) != self) return -1;
  // The owner is cleared before the mutant is released. In the other order, a waiting thread could
  // take the lock and store its id, and this store would wipe it out.
  record.owner.store(0, std::memory_order_relaxed);
  return rex::kernel::NtReleaseMutant(record.handle, nullptr) == rex::kernel::kStatusSuccess ? 0 : -1;
}

bool LockHeap(uint32_t kind, uint8_t acquire) {
  // Kinds 6 and 7 share lock 3. An index past the last lock counts as success, because such a kind
  // has no heap to guard and the table lookup then finds none.
  const uint32_t index = kind >> 1;
  if (index >= kHeapLockCount) return true;
  if (acquire != 0) return AcquireHeapLock(index);
  UnlockOwnedMutex(g_state.locks[index]);
  return true;
}

// --- hooks and operators ----------------------------------------------------------------------

void SetAllocHook(AllocationHookFn function) { g_allocation_hook = function; }
void SetFreeHook(FreeHookFn function) { g_free_hook = function; }
AllocationHookFn CurrentAllocationHook() { return g_allocation_hook; }
FreeHookFn CurrentFreeHook() { return g_free_hook; }
bool AllocationHooksInstalled() { return g_state.hooks_installed; }
// Has to be set before InstallAllocationHooks runs, since the sink is called from there and not
// when it is stored.
void SetRenderAllocatorSink(RenderAllocatorSink sink) { g_render_allocator_sink = sink; }
void AddUnfilledMemoryUpperSlots(std::vector<std::string>& unfilled) {
  if (g_render_allocator_sink == nullptr) unfilled.push_back("MemoryUpperCalls.renderAllocatorSink");
}

void InstallAllocationHooks() {
  if (g_state.hooks_installed) return;
  // The hooks are replaced first, so that FirstUseAllocate and FirstUseFree, which call through
  // the pointers afterwards, reach the real functions and not themselves.
  SetAllocHook(NewHookAllocate);
  SetFreeHook(HookFree);
  if (g_render_allocator_sink != nullptr) g_render_allocator_sink(RenderHeapAllocate, HookFree);
  InitMemoryManager();
  g_state.hooks_installed = true;
}

uint32_t FirstUseAllocate(uint32_t size, uint32_t alignment) {
  InstallAllocationHooks();
  return g_allocation_hook(size, alignment);
}

void FirstUseFree(uint32_t address) {
  InstallAllocationHooks();
  g_free_hook(address);
}

uint32_t NewHookAllocate(uint32_t size, uint32_t alignment) {
  return HeapAllocate(7, size, kNewAllocationTag, alignment);
}

void HookFree(uint32_t address) { HeapFree(7, address); }

uint32_t RenderHeapAllocate(uint32_t size) { return HeapAllocate(7, size, kRenderAllocationTag, 0); }

uint32_t OperatorNew(uint32_t size) {
  const uint32_t address = g_allocation_hook(size, 0);
  if (address == 0) throw std::bad_alloc();
  return address;
}

uint32_t OperatorNewNothrow(uint32_t size) { return g_allocation_hook(size, 0); }

void OperatorDelete(uint32_t address) {
  // Deleting 0 ends before the hook, so it neither installs the hooks nor builds the heaps.
  if (address == 0) return;
  g_free_hook(address);
}

// --- shared references ------------------------------------------------------------------------

void ReleaseSharedRef(SharedRefBlock* block) {
  if (block == nullptr) return;
  if (--block->use_count != 0) return;
  if (block->destroy_function) block->destroy_function(block, block->object);
  // The strong references together own one weak count, given back here once the object is
  // destroyed. The block outlives the object until the last weak holder lets go.
  if (--block->weak_count != 0) return;
  if (block->delete_function) block->delete_function(block);
}

void DeleteSharedRefBlock(SharedRefBlock* block) { TitleDelete(block); }

}  // namespace title::memory
