/*
 * Allocation uses the title's function when one is installed and an arena is current, and malloc
 * otherwise; Place then writes a header directly in front of the block it returns. KitRelease
 * reads that header to choose between the title's free function and free, so the choice does not
 * depend on what is installed by then. Both paths share one counter, g_live.
 */
#include "platform/audio/kit_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio_kit.h"
#include "platform/audio/audio_log.h"
#include "rex/memory/guest_arena.h"

namespace platform::audio {
namespace {

constexpr uint32_t kMagic = 0x4B4D454Du;  // "KMEM"
// The header in front of each block, and the slack that lets the block start at 16.
constexpr size_t kHeader = 16;
constexpr size_t kSlack = kHeader + 16;

struct Header {
  uint32_t magic;
  uint32_t address;   // the title address of the allocation, 0 for host memory
  uint32_t from_kit;  // 1: the kit's functions
  uint32_t offset;    // from the allocation's start to the block
};
static_assert(sizeof(Header) == kHeader);

std::atomic<size_t> g_live{0};

void* Place(uint8_t* start, uint32_t address, bool from_kit) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(start) + kHeader;
  auto* block = reinterpret_cast<uint8_t*>((at + 15u) & ~uintptr_t{15});
  // The offset lies between 16 and 31, so the slack of 32 still leaves room for the whole block: a
  // start at 0x1008 gives a block at 0x1020 and an offset of 24.
  const Header header{kMagic, address, from_kit ? 1u : 0u, static_cast<uint32_t>(block - start)};
  std::memcpy(block - kHeader, &header, sizeof header);
  g_live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void* KitAllocate(size_t size) {
  // Keeps size plus 32 within the 32 bits that the title's function takes.
  if (size > 0xFFFFFFFFu - kSlack) return nullptr;
  const auto total = static_cast<uint32_t>(size + kSlack);
  const KitAllocFunction alloc = CurrentKitAllocFunction();
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (alloc && arena) {
    const uint32_t address = alloc(CurrentKitAllocWord(), total);
    if (address == 0) return nullptr;
    uint8_t* host = arena->Translate(address, total);
    if (!host) {
      rex::log::Error(kAudioLog, "the kit's allocation function gave {:#x}, which is not memory", address);
      if (KitFreeFunction free_fn = CurrentKitFreeFunction()) free_fn(CurrentKitFreeWord(), address);
      return nullptr;
    }
    return Place(host, address, true);
  }
  auto* host = static_cast<uint8_t*>(std::malloc(total));
  return host ? Place(host, 0, false) : nullptr;
}

void KitRelease(void* block) {
  if (!block) return;
  auto* p = static_cast<uint8_t*>(block);
  Header header;
  std::memcpy(&header, p - kHeader, sizeof header);
  if (header.magic != kMagic) {
    rex::log::Error(kAudioLog, "a kit block without its header was given back; it is kept");
    return;
  }
  const uint32_t cleared = 0;
  // With the magic cleared, a second release of the block fails the check above as long as its
  // memory has not been written again.
  std::memcpy(p - kHeader, &cleared, sizeof cleared);
  g_live.fetch_sub(1, std::memory_order_relaxed);
  if (header.from_kit) {
    if (KitFreeFunction free_fn = CurrentKitFreeFunction()) free_fn(CurrentKitFreeWord(), header.address);
  } else {
    // free needs the pointer malloc gave, which lies `offset` bytes before the block.
    std::free(p - header.offset);
  }
}

size_t LiveKitBlocks() { return g_live.load(std::memory_order_relaxed); }

}  // namespace platform::audio
