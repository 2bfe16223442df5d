// The audio middleware kit's memory callbacks: the kit's memory comes from heap kind 6.
#include "title/memory/memory.h"
#include "title/render/render.h"
#include "title/render/resources/resources_constants.h"

namespace title::render {

uint32_t AudioKitAlloc(uint32_t /*word*/, uint32_t size) {
  return memory::HeapAllocate(kAudioKitHeapKind, size, kAudioKitAllocationTag, 0);
}

void AudioKitFree(uint32_t /*word*/, uint32_t block) { memory::HeapFree(kAudioKitHeapKind, block); }

}  // namespace title::render
