// The runtime's host blocks for tests that watch the routing of allocations. A test program that
// links testing_memory_recording_blocks gets its rex::memory::detail::NewBlock, DeleteBlock and
// LiveBlocks in place of the runtime's own (rex/memory/blocks.cpp): the same blocks, and each
// call handed to the observer set here.
#pragma once

#include <cstddef>

#include "rex/memory/blocks.h"

namespace test::memory {

struct BlockEvent {
  bool is_new;
  void* block;
  size_t size;
  size_t alignment;
  rex::memory::detail::AllocType kind;
};
using BlockObserver = void (*)(const BlockEvent& event);
// Sees every NewBlock and DeleteBlock call (null: none).
void SetBlockObserver(BlockObserver observer);

}  // namespace test::memory
