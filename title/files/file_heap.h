// Where the file layer's memory comes from: the title's heaps by heap kind (6 for the file
// system's own buffers, 7 for name copies, the opener's kind for data buffers), or the C
// run-time heap for kind 8. Blocks of the title's heaps live in guest memory.
//
// The heaps sit behind one small interface so that tests can use a bump heap over a scratch
// arena and make allocations fail on purpose (testing/files/file_heap.h).
#pragma once

#include <cstdint>

namespace title::files {

inline constexpr int32_t kCrtHeapKind = 8;

class FileHeap {
 public:
  virtual ~FileHeap() = default;
  // A block's guest address, or 0 when the heap cannot serve it.
  virtual uint32_t Allocate(int32_t kind, uint32_t size, const char* tag, uint32_t alignment) = 0;
  virtual void Free(int32_t kind, uint32_t address) = 0;
  // The most one block of `kind` can ever hold, however much is freed (the size of its heap):
  // a read larger than that is refused at once instead of being asked for again and again.
  // Without a bound of its own a heap answers the largest 64-bit number.
  virtual uint64_t Capacity(int32_t kind) const;
};

// The title's heaps (HeapAllocate and HeapFree of the memory manager).
class TitleFileHeap final : public FileHeap {
 public:
  uint32_t Allocate(int32_t kind, uint32_t size, const char* tag, uint32_t alignment) override;
  void Free(int32_t kind, uint32_t address) override;
  // The size of the heap that serves `kind` (0 when there is none).
  uint64_t Capacity(int32_t kind) const override;
};

// The heap the file layer uses: the title's heaps. Alone in current_file_heap.cpp, so that a
// test program can link its own (testing/files/file_heap.h).
FileHeap& CurrentFileHeap();

// Host-pointer helpers over the current heap; kind 8 uses the C run-time heap. A title-heap
// block needs a current guest arena. Null on failure.
uint8_t* HeapAllocateBlock(int32_t kind, uint32_t size, const char* tag, uint32_t alignment = 0);
void HeapFreeBlock(int32_t kind, void* block);

}  // namespace title::files
