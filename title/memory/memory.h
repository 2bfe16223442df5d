// The title's memory manager and core services: the allocation entry points over the four
// heaps, heap locks, operator new and delete, shared-reference release, event channels,
// archive directory lookups and the random streams. Addresses are title (guest) addresses in
// the current guest arena; 0 is the null address.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory_constants.h"
#include "title/memory/heap.h"

namespace title::memory {

// --- allocation entry points ------------------------------------------------------------------

// The attribute word of AllocateMemory: bit 31 physical, bit 30 zero-fill, bits 28-29
// protection code, bits 24-27 alignment code, bits 16-23 allocator id (not read).
inline constexpr uint32_t kMemoryPhysical = 0x80000000;
inline constexpr uint32_t kMemoryZeroFill = 0x40000000;
constexpr uint32_t MakeMemoryAttributes(bool physical, bool zero_fill, uint32_t protection,
                                        uint32_t alignment_code, uint32_t allocator_id = 0) {
  return (physical ? kMemoryPhysical : 0) | (zero_fill ? kMemoryZeroFill : 0) |
         ((protection & 3) << 28) | ((alignment_code & 15) << 24) | ((allocator_id & 0xFF) << 16);
}

// A heap kind 0-7 indexes the heap table; kinds 2k and 2k+1 are one heap under one lock, the
// odd kind allocating from the top. 8 means no heap.
inline constexpr uint32_t kNoHeap = 8;

uint32_t AllocateMemory(uint32_t size, uint32_t attributes);
void FreeMemory(uint32_t address, uint32_t attributes);
uint32_t HeapAllocate(uint32_t kind, uint32_t size, uint32_t tag, uint32_t alignment);
void HeapFree(uint32_t kind, uint32_t address);
uint32_t FindHeapOfAddress(uint32_t address);
void InitMemoryManager();
bool IsMemoryManagerReady();
// Changes with every set-up and tear-down of the heaps, so that a holder of a block can tell
// that its block went with the heaps (tests tear them down between cases).
uint32_t MemoryManagerGeneration();
uint32_t AlignmentFromCode(uint32_t code, uint32_t physical);
uint32_t DefaultHeapAlignment(uint32_t kind);
uint32_t DefaultHeapTag();
// The static initialiser that takes and returns one 4 KB block of the kind-6 heap.
void WarmUpHeaps();
void BeginBatchedFree(uint32_t kind);
void EndBatchedFree(uint32_t kind);
// Copies count bytes; the cache-line-clearing copy only between plain cached read-write
// memory. Ranges that are not committed are not copied (logged). Returns the destination.
uint32_t CopyMemoryChecked(uint32_t destination, uint32_t source, uint32_t count);
// The heap of a kind (nullptr when none or not ready).
Heap* GetHeap(uint32_t kind);

// The descriptors the next InitMemoryManager builds from (four entries; the title's values give
// them at start, tests their own; their names are copied, at most kHeapNameCapacity - 1
// characters). Nothing changes once the heaps are built. Tests: a full tear-down of heaps,
// locks and hooks (no descriptors again).
void SetHeapDescriptors(std::span<const HeapDescriptor> descriptors);
void ResetMemoryManager();

// --- heap locks ---------------------------------------------------------------------------------

// One heap lock: the holder's thread id (0 when free) and an unnamed kernel mutant.
struct OwnedMutex {
  std::atomic<uint32_t> owner{0};
  uint32_t handle = 0;
};

inline constexpr uint32_t kHeapLockCount = 5;

void CreateHeapLocks();
// Takes (acquire != 0) or gives back the lock of the kind's pair; kinds 10 and up have none.
// Taking waits at most kHeapLockTimeoutMs; false (logged) when the lock could not be had, and
// the caller must then leave the heap alone. An abandoned lock is taken over.
bool LockHeap(uint32_t kind, uint8_t acquire);
int32_t CreateOwnedMutex(OwnedMutex& record);
int32_t TryLockOwnedMutex(OwnedMutex& record);
int32_t UnlockOwnedMutex(OwnedMutex& record);
OwnedMutex& HeapLock(uint32_t index);

// --- operator new and delete ------------------------------------------------------------------

using AllocationHookFn = uint32_t (*)(uint32_t size, uint32_t alignment);
using FreeHookFn = void (*)(uint32_t address);

// Never returns 0: throws std::bad_alloc instead.
uint32_t OperatorNew(uint32_t size);
uint32_t OperatorNewNothrow(uint32_t size);
void OperatorDelete(uint32_t address);
void SetAllocHook(AllocationHookFn function);
void SetFreeHook(FreeHookFn function);
AllocationHookFn CurrentAllocationHook();
FreeHookFn CurrentFreeHook();
uint32_t FirstUseAllocate(uint32_t size, uint32_t alignment);
void FirstUseFree(uint32_t address);
void InstallAllocationHooks();
bool AllocationHooksInstalled();
uint32_t NewHookAllocate(uint32_t size, uint32_t alignment);
void HookFree(uint32_t address);
uint32_t RenderHeapAllocate(uint32_t size);
// The render area's allocator slots take the render heap's allocate and free. The render area
// sets the function that fills them at the title's start (title::render::InstallRenderUpperCalls),
// before the first allocation; InstallAllocationHooks calls it. The start's check of the calls up
// reads it as the one slot of "MemoryUpperCalls" (AddUnfilledMemoryUpperSlots).
using RenderAllocatorSink = void (*)(uint32_t (*allocate)(uint32_t size), void (*free)(uint32_t address));
void SetRenderAllocatorSink(RenderAllocatorSink sink);
void AddUnfilledMemoryUpperSlots(std::vector<std::string>& unfilled);

// Host view of a title address in the current arena (unchecked: the caller holds a block).
inline uint8_t* HostPointer(uint32_t address) { return rex::memory::CurrentArena()->ToHost(address); }
inline uint32_t GuestAddressOf(const void* host) { return rex::memory::CurrentArena()->ToGuest(host); }

// A title object built in a block from OperatorNew (the title's new), destroyed and freed by
// TitleDelete (the title's delete).
template <class T, class... Args>
T* TitleNew(Args&&... args) {
  static_assert(alignof(T) <= 32, "title heaps align blocks to 32 bytes");
  const uint32_t address = OperatorNew(static_cast<uint32_t>(sizeof(T)));
  void* memory = HostPointer(address);
  try {
    return ::new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    OperatorDelete(address);
    throw;
  }
}

template <class T>
void TitleDelete(T* object) {
  if (object == nullptr) return;
  const uint32_t address = GuestAddressOf(object);
  object->~T();
  OperatorDelete(address);
}

// --- shared references ------------------------------------------------------------------------

// A reference-counted holder of a shared object (made by the texture layer's MakeSharedRef).
struct SharedRefBlock {
  uint32_t use_count = 1;
  uint32_t weak_count = 1;
  void* object = nullptr;
  void (*delete_function)(SharedRefBlock* block) = nullptr;
  void (*destroy_function)(SharedRefBlock* block, void* object) = nullptr;
};

// Drops one use; the last use disposes of the object, the last weak count frees the block.
void ReleaseSharedRef(SharedRefBlock* block);
// The standard delete function: frees the block through the title's delete.
void DeleteSharedRefBlock(SharedRefBlock* block);

// --- event channels -----------------------------------------------------------------------------

inline constexpr uint32_t kEventChannelCount = 16;
inline constexpr uint32_t kEventSubscriberCount = 128;

using EventCallback = void (*)(uint32_t context, uint32_t parameter);

struct EventChannel {
  int32_t enabled = 0;
  uint32_t first = 0;  // node number 1..128 of the first subscriber, 0 when none
};

struct EventSubscriber {
  uint32_t previous = 0;  // node numbers, 0 at the ends
  uint32_t next = 0;
  uint32_t context = 0;
  EventCallback callback = nullptr;
  uint8_t enabled = 0;
  uint32_t generation = 0;  // advanced by every subscription that takes the node
};

// Sixteen channels over a fixed pool of 128 subscribers; nothing allocates.
class EventChannelTable {
 public:
  constexpr EventChannelTable() = default;
  uint32_t Init();
  uint32_t Shutdown();
  void SetReady();
  void Raise(uint32_t channel, uint32_t parameter);
  uint32_t Subscribe(uint32_t channel, EventCallback callback, uint32_t context, uint8_t at_tail);
  uint32_t Unsubscribe(uint32_t channel, EventCallback callback, uint32_t context);

  bool dispatching() const { return dispatching_ == 1; }
  bool started() const { return started_ != 0; }
  uint32_t free_head() const { return free_head_; }
  const EventChannel& channel(uint32_t index) const { return channels_[index]; }
  // Node by number 1..128.
  const EventSubscriber& node(uint32_t number) const { return pool_[number - 1]; }

 private:
  EventSubscriber& Node(uint32_t number) { return pool_[number - 1]; }
  std::array<EventChannel, kEventChannelCount> channels_{};
  uint32_t dispatching_ = 0;
  uint32_t free_head_ = 0;
  std::array<EventSubscriber, kEventSubscriberCount> pool_{};
  uint8_t started_ = 0;
};

// The title's one table.
EventChannelTable& GlobalEventChannels();
uint32_t InitEventChannels();
uint32_t ShutdownEventChannels();
void SetEventSystemReady();
void RaiseEvent(uint32_t channel, uint32_t parameter);
uint32_t SubscribeEvent(uint32_t channel, EventCallback callback, uint32_t context, uint8_t at_tail);
uint32_t UnsubscribeEvent(uint32_t channel, EventCallback callback, uint32_t context);

// --- archive directory lookups ------------------------------------------------------------------

inline constexpr uint32_t kArchiveEntrySize = 144;
inline constexpr uint32_t kArchiveNameSize = 128;
// Entry words after the name.
inline constexpr uint32_t kArchiveEntryOffsetField = 128;
inline constexpr uint32_t kArchiveEntrySizeField = 132;
inline constexpr uint32_t kArchiveEntryDataField = 140;

// The fields of an archive's directory that the lookups read: the title address of the
// archive's bytes (0 while none is loaded) and the bounds of its 144-byte entry array.
struct ArchiveDirectoryView {
  uint32_t data_base = 0;
  uint32_t entries_begin = 0;
  uint32_t entries_end = 0;
};

// Where the words after an entry's name lie in its record and how they are stored. The records
// in title memory hold big-endian words and a 4-byte title address of the entry's own data; the
// files area's parsed records hold words in host order and a host pointer.
struct ArchiveEntryLayout {
  uint32_t offsetField = kArchiveEntryOffsetField;
  uint32_t sizeField = kArchiveEntrySizeField;
  uint32_t dataField = kArchiveEntryDataField;
  uint32_t dataWidth = 4;  // 4 or 8 bytes
  bool bigEndian = true;
};

// An archive's entry array in host memory, the form every lookup works on: `count` records of
// `stride` bytes from `first`, each beginning with its name (at most 128 bytes, NUL-terminated
// when shorter) and holding its words where `layout` says. The directories in title memory give
// their 144-byte records; the files area's parsed directories give their entry structures.
struct ArchiveEntryArray {
  const uint8_t* first = nullptr;
  uint32_t count = 0;
  size_t stride = 0;
  ArchiveEntryLayout layout{};
};

// Exact byte comparison of the entry names with name up to its first NUL; the lowest matching
// index, or -1 (also for an empty array).
int32_t FindArchiveEntry(const ArchiveEntryArray& entries, std::string_view name);
// The record of entry index; null when the index is negative or not below the count.
const uint8_t* ArchiveEntryAt(const ArchiveEntryArray& entries, int32_t index);
// The entry's data offset and size; 0 when the index is out of range.
uint32_t ArchiveEntryOffset(const ArchiveEntryArray& entries, int32_t index);
uint32_t ArchiveEntrySize(const ArchiveEntryArray& entries, int32_t index);
// The address of the entry's data buffer of its own; 0 when it has none or the index is out of
// range.
uint64_t ArchiveEntryOwnData(const ArchiveEntryArray& entries, int32_t index);
// Where the entry's data lies: its own data address when not 0, else base + its offset; 0 when
// the index is out of range.
uint64_t ArchiveEntryDataAddress(const ArchiveEntryArray& entries, int32_t index, uint64_t base);

// The lookups on a directory in title memory read the entries from the current arena, never
// outside [begin, end), and treat an array that is reversed or not committed as empty. An index
// out of range gives 0 from every reader.
uint32_t IsArchiveLoaded(const ArchiveDirectoryView& directory);
int32_t GetArchiveEntryCount(const ArchiveDirectoryView& directory);
// FindArchiveEntry on the directory's entry array.
int32_t FindArchiveEntry(const ArchiveDirectoryView& directory, std::string_view name);
uint32_t GetArchiveEntryOffset(const ArchiveDirectoryView& directory, int32_t index);
// The entry's own data address when not 0, else data base + offset.
uint32_t GetArchiveEntryData(const ArchiveDirectoryView& directory, int32_t index);
uint32_t GetArchiveEntrySize(const ArchiveDirectoryView& directory, int32_t index);

// --- random streams (MT19937) -------------------------------------------------------------------

inline constexpr uint32_t kRandomStateWords = 624;
inline constexpr uint32_t kRandomStreamCount = 4;

class RandomGenerator {
 public:
  virtual ~RandomGenerator() = default;
  std::array<uint32_t, kRandomStateWords> state{};
  uint32_t index = 0;
};

void SeedRandom(RandomGenerator& generator, uint32_t seed);
// A key length of 0 or less (or no key) counts as a key of zero words of value 0.
void SeedRandomByArray(RandomGenerator& generator, const uint32_t* key, int32_t length);
uint32_t NextRandom(RandomGenerator& generator);

struct RandomStreamSlot {
  virtual ~RandomStreamSlot();
  RandomGenerator* generator = nullptr;
  uint32_t seed = 0;
  uint8_t seeded_by_value = 0;
};

// The four slots (0 the master), or nullptr while the streams do not exist.
RandomStreamSlot* RandomStreams();
void SeedRandomStreams();
void GatherRandomSeeds(uint32_t slot_index);
void SeedRandomStreamByArray(RandomStreamSlot& slot, const uint32_t* key, int32_t length);
void CreateRandomStream(uint32_t seed, uint32_t index);
// 0 for an index outside 0-3 or a stream without a generator.
uint32_t DrawRandomStream(uint32_t index);
void ReleaseRandomStreamGenerator(RandomStreamSlot& slot);
void ReleaseAllRandomStreamGenerators();
void ReleaseRandomStreams();

}  // namespace title::memory
