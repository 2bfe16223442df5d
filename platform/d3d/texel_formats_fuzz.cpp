// The texel and vertex readers over bytes of a title's textures and vertex buffers: any bytes
// as a level of the format byte 0 names (its pitch and the texel asked for in bytes 1-6), a
// 4x4 block of each block format (the compressed formats 18, 19 and 20), and a vertex element
// of each declaration type. Every read stays inside the bytes it is given (copies of exactly
// their size, so the sanitizer sees a read past them), whatever the pitch and position claim.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d/formats.h"
#include "rex/base/byte_order.h"
#include "testing/d3d/texel_fetch.h"

using namespace platform::d3d;
using test::d3d::FetchTexel;
using test::d3d::FetchTexelBytes;
using test::d3d::StoreResolvedTexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const uint32_t format = data[0] & 0x3F;
  const uint32_t pitch = rex::LoadLe16(data + 1);
  const uint32_t x = rex::LoadLe16(data + 3) & 0x3FF, y = data[5];
  const uint32_t selectors = data[6];
  const std::vector<uint8_t> level(data + 7, data + size);

  if (IsSupportedTextureFormat(format)) {
    (void)ReadSourceTexel(format, level.data(), level.size(), pitch, x, y);
    const uint32_t word = format | selectors << 18;
    (void)FetchTexel(word, level.data(), level.size(), pitch, x, y);
    if (TexelBytes(format) == 4 && !IsBlockFormat(format) && level.size() >= 4) {
      (void)FetchTexelBytes(word, level.data());
      std::array<uint8_t, 4> stored{};
      StoreResolvedTexel(word, {level[0], level[1], level[2], level[3]}, stored.data());
    }
  }
  // One block of each block format, from the first bytes of the level.
  for (uint32_t block_format : {18u, 19u, 20u}) {
    const size_t bytes = TexelBytes(block_format);
    if (bytes == 0 || level.size() < bytes) continue;
    const std::vector<uint8_t> block(level.begin(), level.begin() + static_cast<long>(bytes));
    std::array<std::array<uint8_t, 4>, 16> texels{};
    DecodeBlock(block_format, block.data(), texels);
  }
  // The level's bytes as a vertex element of the declaration type the first bytes give.
  const uint32_t type = rex::LoadLe32(data + 1);
  const size_t element = GetDeclTypeSize(type);
  (void)ReadVertexElement(type, level.data(), level.size() < element ? level.size() : element);
  return 0;
}
