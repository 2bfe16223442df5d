// Where the file layer's memory comes from: the title's heaps by heap kind (6 for the file
// system's own buffers, 7 for name copies, the opener's kind for data buffers), or the C
// run-time heap for kind 8. Blocks of the title's heaps live in guest memory.
//
// The title's heaps sit behind one small interface so that tests can use a bump heap over a
// scratch arena and make allocations fail on purpose.
#pragma once

#include <cstdint>
#include <map>

namespace zqr::files {

inline constexpr int32_t kCrtHeapKind = 8;

class FileHeap {
 public:
  virtual ~FileHeap() = default;
  // A block's guest address, or 0 when the heap cannot serve it.
  virtual uint32_t Allocate(int32_t kind, uint32_t size, const char* tag, uint32_t alignment) = 0;
  virtual void Free(int32_t kind, uint32_t address) = 0;
};

// A bump heap over the current guest arena: blocks from `base` upwards, committed as they
// are handed out; the top falls back to the end of the highest block still held.
class BumpFileHeap final : public FileHeap {
 public:
  explicit BumpFileHeap(uint32_t base = 0x40000000u, uint32_t limit = 0x7FFF0000u)
      : base_(base), top_(base), limit_(limit) {}
  uint32_t Allocate(int32_t kind, uint32_t size, const char* tag, uint32_t alignment) override;
  void Free(int32_t kind, uint32_t address) override;

  // Fails the next `count` allocations (of any kind).
  void FailNext(int count) { fail_next_ = count; }
  int live_blocks() const { return static_cast<int>(blocks_.size()); }
  int allocations() const { return allocations_; }

 private:
  uint32_t base_;
  uint32_t top_;
  uint32_t limit_;
  std::map<uint32_t, uint32_t> blocks_;  // address -> size
  int allocations_ = 0;
  int fail_next_ = 0;
};

// The heap the file layer uses (a process-wide BumpFileHeap until one is installed).
FileHeap& CurrentFileHeap();
FileHeap* SetFileHeap(FileHeap* heap);

// Host-pointer helpers over the current heap; kind 8 uses the C run-time heap. A title-heap
// block needs a current guest arena. Null on failure.
uint8_t* HeapAllocateBlock(int32_t kind, uint32_t size, const char* tag, uint32_t alignment = 0);
void HeapFreeBlock(int32_t kind, void* block);

}  // namespace zqr::files
