// The shading-ramp texture: row i holds the 64 shade levels of colour entry i, each texel the
// level of the entry's three ramps and an opaque alpha.
//
// Colour block (big-endian): 1024 u16 colour entries (bits 0-4, 5-9, 10-14: the ramp numbers in
// ramp tables 0, 1, 2; bit 15 unused), then ramp tables 0, 1 and 2 of 2048 bytes each, ramp j
// level k at byte 64 j + k.
#include "rex/base/byte_order.h"
#include "title/memory/memory.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace title::display {

namespace {
constexpr uint32_t kColourEntries = 1024;
constexpr uint32_t kRampTableOffset = kColourEntries * 2;
constexpr uint32_t kRampTableBytes = 2048;
constexpr uint32_t kRampLevels = 64;
}  // namespace

void RebuildShadingRampTexture(DisplayListWorkBuffer& work) {
  const uint8_t* colours = work.colourBlock.data();
  const uint8_t* table0 = colours + kRampTableOffset;
  const uint8_t* table1 = table0 + kRampTableBytes;
  const uint8_t* table2 = table1 + kRampTableBytes;
  uint8_t* texel = work.shadingTexels.data();
  for (uint32_t i = 0; i < kColourEntries; ++i) {
    const uint32_t entry = rex::LoadBe16(colours + 2 * i);
    const uint8_t* ramp0 = table0 + kRampLevels * (entry & 31u);
    const uint8_t* ramp1 = table1 + kRampLevels * ((entry >> 5) & 31u);
    const uint8_t* ramp2 = table2 + kRampLevels * ((entry >> 10) & 31u);
    for (uint32_t k = 0; k < kRampLevels; ++k, texel += 4) {
      texel[0] = ramp2[k];
      texel[1] = ramp1[k];
      texel[2] = ramp0[k];
      texel[3] = 0xFF;
    }
  }
  if (work.shadingRampTexture == nullptr) return;
  render::SetTextureUploadFlag(1);
  render::UploadTextureData(work.shadingRampTexture, work.shadingTexels.data());
  render::SetTextureUploadFlag(0);
}

void BindShadingRampTexture(uint8_t on) {
  BoardDisplayRef ref;
  GetSharedDisplayRef(&ref);
  if (ref.display != nullptr) {
    const DisplayListWorkBuffer* work = DisplayListWork();
    if (on != 0 && work != nullptr) {
      ref.display->BindBoardTexture(kShadingRampUnit, work->shadingRampTexture, kFilterLinear);
    } else {
      ref.display->BindBoardTexture(kShadingRampUnit, nullptr, kFilterNearest);
    }
  }
  if (ref.block != nullptr) memory::ReleaseSharedRef(ref.block);
}

}  // namespace title::display
