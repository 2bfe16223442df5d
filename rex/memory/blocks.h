// Host memory blocks of the runtime. The game program routes its host allocations here. The three
// functions stand alone in blocks.cpp, so that a test program can link its own, which records
// every call (testing/memory/recording_blocks.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rex::memory::detail {

enum class AllocType : int { kScalar = 0, kArray = 1 };

// Returns a block of at least size bytes, aligned to alignment (0: the default alignment).
// On failure: throws std::bad_alloc when may_throw, else returns nullptr.
void* NewBlock(size_t size, size_t alignment, AllocType kind, bool may_throw);
// Frees a block from NewBlock; size is 0 when the caller does not know it.
void DeleteBlock(void* block, size_t size, AllocType kind);

// Blocks handed out and not yet freed (for leak checks in tests).
int64_t LiveBlocks();

}  // namespace rex::memory::detail
