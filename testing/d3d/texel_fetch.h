// What the GPU's texel fetch returns and what its resolve stores, worked out on the processor
// from the format word, so that tests can check the textures and resolves the devices make
// against them (the devices leave both to the GPU).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace test::d3d {

// What a fetch returns: the source channels of the texel at (x, y) through the selectors of
// the format word. `data` holds rows of `pitch` bytes.
std::array<float, 4> FetchTexel(uint32_t format_word, const uint8_t* data, size_t size, uint32_t pitch,
                                uint32_t x, uint32_t y);
// The 8-bit channel bytes a fetch returns for the 8-bit formats (exact).
std::array<uint8_t, 4> FetchTexelBytes(uint32_t format_word, const uint8_t* texel);
// Stores one rendered RGBA8 pixel into a 4-byte texel of an 8-bit-channel format, as a resolve
// does (platform::d3d::ResolveStoreOrder).
void StoreResolvedTexel(uint32_t format_word, const std::array<uint8_t, 4>& rgba, uint8_t* texel);

}  // namespace test::d3d
