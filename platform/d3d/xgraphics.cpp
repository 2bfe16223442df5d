// The functions of the graphics utility library that need no device: texture headers over
// caller memory, the tiled copy and EDRAM surface descriptions.
#include <algorithm>
#include <cstring>

#include "platform/d3d/device.h"
#include "rex/base/log.h"

namespace platform::d3d {
namespace {

using rex::log::kGpu;

// Fills the fields common to the four InitTextureHeader functions. The header ends up without
// memory, so PlaceTextureMemory or SetTextureBaseAddress has to follow before it refers to any
// texels.
void InitHeader(Texture* h, uint32_t type, uint32_t width, uint32_t height, uint32_t levels,
                uint32_t usage, uint32_t format, uint32_t base_offset) {
  if (!h) return;
  h->PlaceAt(nullptr, 0);
  h->type = type;
  h->width = std::max(1u, width);
  h->height = type == kTextureTypeLine ? 1 : std::max(1u, height);
  h->depth = 1;
  // A request for 0 levels becomes 1 and one for 20 becomes 14. Levels thus run from 0 to 13 at
  // most, the same limit CopyTextureDataTiled puts on its level.
  h->levels = std::clamp(levels, 1u, 14u);
  h->usage = usage;
  h->format = format;
  h->base_offset = base_offset;
}

uint32_t SurfaceBytesPerSample(uint32_t format) {
  // Only the low six bits choose the size, so bits above them may be set freely: 0x5D masks to 29
  // and gives 8.
  switch (format & 0x3F) {
    case 29: case 32: case 38: case 63: return 8;
    default: return 4;
  }
}

}  // namespace

void InitTextureHeaderA(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        uint32_t format, uint32_t, uint32_t base_offset, uint32_t, uint32_t,
                        Texture* header, uint32_t, uint32_t) {
  InitHeader(header, kTextureType2D, width, height, levels, usage, format, base_offset);
}

uint32_t InitTextureHeaderB(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t, uint32_t, uint32_t base_offset, uint32_t,
                            uint32_t, Texture* header, uint32_t, uint32_t) {
  // The offset is the eighth argument here but the seventh in InitTextureHeaderA.
  InitHeader(header, kTextureType2D, width, height, levels, usage, format, base_offset);
  // The size depends on the fields just filled in, so it is asked for last; a null header gives 0.
  return header ? static_cast<uint32_t>(header->MemorySize()) : 0;
}

void InitTextureHeaderC(uint32_t width, uint32_t levels, uint32_t usage, uint32_t format, uint32_t,
                        uint32_t, uint32_t, Texture* header, uint32_t, uint32_t) {
  InitHeader(header, kTextureTypeLine, width, 1, levels, usage, format, 0);
}

void InitTextureHeaderD(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t,
                        uint32_t, uint32_t, Texture* header, uint32_t, uint32_t) {
  InitHeader(header, kTextureTypeCube, edge, edge, levels, usage, format, 0);
}

void PlaceTextureMemory(Texture* header, uint8_t* memory) {
  if (!header) return;
  // Null is tested before the offset is added, so a null block stays null instead of becoming a
  // small bogus pointer.
  header->PlaceAt(memory ? memory + header->base_offset : nullptr, header->MemorySize());
}

void SetTextureBaseAddress(Texture* header, uint8_t* base, uint8_t*) {
  if (!header) return;
  // Unlike PlaceTextureMemory, this takes base as the final address and does not add base_offset.
  header->PlaceAt(base, header->MemorySize());
}

// Copies one whole level in plain row order; the point and rectangle are ignored. Row 0 lands at
// dest itself, so the caller passes the address of the level, not of the texture.
bool CopyTextureDataTiled(uint32_t width0, uint32_t height0, uint32_t level, uint32_t gpu_format,
                          uint32_t, uint8_t* dest, const Point*, const uint8_t* source,
                          uint32_t source_pitch, const Rect*) {
  uint32_t texel = TexelBytes(gpu_format);
  if (!dest || !source || texel == 0 || level > 13 || width0 == 0 || height0 == 0) {
    rex::log::Warning(kGpu, "CopyTextureDataTiled: format {} level {} refused", gpu_format, level);
    return false;
  }
  LevelLayout l = ComputeLevel(gpu_format, width0, height0, level);
  uint32_t row_bytes = l.row_units * texel;
  // Both checks come before the first write, so a refused copy changes nothing. With 64 units of 8
  // bytes a row needs 512 bytes, and a source pitch of 500 is refused.
  if (source_pitch < row_bytes || !IsResourceMemory(dest, l.size)) {
    rex::log::Warning(kGpu, "CopyTextureDataTiled: source pitch {} below {} or destination outside a texture",
                      source_pitch, row_bytes);
    return false;
  }
  // Source and destination advance by their own pitches; padding after row_bytes in the
  // destination is left as it was.
  for (uint32_t y = 0; y < l.rows; ++y)
    std::memcpy(dest + size_t{y} * l.pitch, source + size_t{y} * source_pitch, row_bytes);
  // Follows the last row, so that the range handed over already holds the new data.
  TransferRangeToGpu(dest, l.size);
  return true;
}

void GetTextureDescription(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                           uint32_t edram_tile, Surface* header) {
  if (!header) return;
  header->width = width;
  header->height = height;
  header->format = format;
  header->multisample = std::min(multisample, 2u);
  header->edram_tile = edram_tile;
  // Uses the clamped multisample value, so the size agrees with the stored field: an argument of 5
  // counts as 2 in both.
  header->edram_size = EdramSurfaceBytes(width, height, header->multisample, SurfaceBytesPerSample(format));
}

uint32_t GetTextureFetchFormat(const Surface& header) { return header.format; }

void CopyMemoryBlocks(void* dest, const void* source, size_t size) {
  // memmove lets the two blocks overlap.
  if (dest && source && size) std::memmove(dest, source, size);
}

}  // namespace platform::d3d
