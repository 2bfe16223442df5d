// Values of the application core and the memory manager that the title image would supply.
// Every value here is ours (chosen for this program); tests override them where they need to.
#pragma once

#include <cstdint>

namespace title::core {

// --- heaps -----------------------------------------------------------------------------------

// One heap descriptor: the even kind whose pair of table entries the heap fills, its size,
// its default alignment and its name.
struct HeapDescriptor {
  uint32_t kind;
  uint32_t size;
  uint32_t default_alignment;
  const char* name;
};

// Names that make a heap of class A take write-combined (first two) or uncached (third)
// memory. Ours.
inline constexpr const char* kWriteCombinedHeapName = "heap.physical.wc";
inline constexpr const char* kWriteCombinedHeapName2 = "heap.gpu.wc";
inline constexpr const char* kUncachedHeapName = "heap.gpu.uncached";

// The four heaps, in the order the memory manager builds them. Sizes are ours, kept small
// enough that a test builds all four quickly; kind 2 is the class-B (physical) heap.
inline constexpr HeapDescriptor kHeapDescriptors[4] = {
    {0, 16u << 20, 32, "heap.system"},
    {2, 64u << 20, 32, kWriteCombinedHeapName},
    {4, 16u << 20, 128, "heap.gpu"},
    {6, 96u << 20, 32, "heap.main"},
};

// Tags and labels stored with blocks. Ours; any distinct constants serve.
inline constexpr uint32_t kDefaultAllocationTag = 0x4D454D30;  // "MEM0"
inline constexpr uint32_t kWarmUpAllocationTag = 0x4D454D57;   // "MEMW"
inline constexpr uint32_t kNewAllocationTag = 0x4E455730;      // "NEW0"
inline constexpr uint32_t kRenderAllocationTag = 0x524E4452;   // "RNDR"
inline constexpr uint32_t kFreeBlockLabel = 0x46524545;        // "FREE"
inline constexpr uint32_t kBoundaryBlockLabel = 0x424F554E;    // "BOUN"
inline constexpr uint32_t kPaddingLabel = 0x50414444;          // "PADD"
inline constexpr uint32_t kRemainderLabel = 0x52454D41;        // "REMA"

// A heap lock wait gives up after this long (logged), so a lost lock cannot hang the title.
inline constexpr uint32_t kHeapLockTimeoutMs = 10000;
inline constexpr uint32_t kHeapLockWaitSliceMs = 100;

}  // namespace title::core
