#include "testing/d3d/texel_fetch.h"

#include "platform/d3d/formats.h"

namespace test::d3d {

using namespace platform::d3d;

std::array<float, 4> FetchTexel(uint32_t word, const uint8_t* data, size_t size, uint32_t pitch, uint32_t x,
                                uint32_t y) {
  const FormatWord f = DecodeFormatWord(word);
  const std::array<float, 4> src = ReadSourceTexel(f.format, data, size, pitch, x, y);
  std::array<float, 4> out;
  for (int i = 0; i < 4; ++i) {
    const uint8_t s = f.select[i];
    out[i] = s < 4 ? src[s] : s == kSelectOne ? 1.0f : 0.0f;
  }
  return out;
}

std::array<uint8_t, 4> FetchTexelBytes(uint32_t word, const uint8_t* texel) {
  const FormatWord f = DecodeFormatWord(word);
  uint8_t src[4] = {0, 0, 0, 0};
  const uint32_t n = f.format == kFormat8 ? 1 : f.format == kFormat88 ? 2 : f.format == kFormat8888 ? 4 : 0;
  for (uint32_t k = 0; k < n; ++k) src[k] = texel[k];
  std::array<uint8_t, 4> out;
  for (int i = 0; i < 4; ++i) {
    const uint8_t s = f.select[i];
    out[i] = s < 4 ? src[s] : s == kSelectOne ? 255 : 0;
  }
  return out;
}

void StoreResolvedTexel(uint32_t word, const std::array<uint8_t, 4>& rgba, uint8_t* texel) {
  const std::array<uint8_t, 4> order = ResolveStoreOrder(word);
  for (int m = 0; m < 4; ++m) texel[m] = order[m] < 4 ? rgba[order[m]] : 0xFF;
}

}  // namespace test::d3d
