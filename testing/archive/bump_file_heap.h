// A bump heap for file-layer tests: blocks from `base` upwards in the current guest arena,
// committed as they are handed out; the top falls back to the end of the highest block
// still held. Allocations can be made to fail on purpose.
#pragma once

#include <cstdint>
#include <map>

#include "title/files/file_heap.h"

namespace test::archive {

class BumpFileHeap final : public title::files::FileHeap {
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

}  // namespace test::archive
