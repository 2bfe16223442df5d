// The vertices the overlay hands to the render layer's client arrays. They are data the
// graphics device reads, so they are in host order: floats as they are, and the colour as four
// bytes red, green, blue, alpha in memory (the record's bytes b0, b1, b2, b3, alpha last), which
// is the word (b3 << 24) | (b2 << 16) | (b1 << 8) | b0 stored little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace title::frontend {

// The rectangle's vertex, 16 bytes.
struct OverlayColorVertex {
  float x, y, z;
  uint8_t colour[4];
};
static_assert(sizeof(OverlayColorVertex) == 16);

// The one-layer textured vertex (shapes and one-layer sprites), 24 bytes.
struct OverlayTexturedVertex {
  float x, y, z;
  uint8_t colour[4];
  float u, v;
};
static_assert(sizeof(OverlayTexturedVertex) == 24);
static_assert(offsetof(OverlayTexturedVertex, u) == 16);

// The layered vertex of a sprite chain, 80 bytes: pair k (u, v) for texture unit k at 16 + 8k.
inline constexpr uint32_t kOverlayVertexPairs = 8;
struct OverlayVertex {
  float x, y, z;
  uint8_t colour[4];
  float uv[2 * kOverlayVertexPairs];
};
static_assert(sizeof(OverlayVertex) == 80);
static_assert(offsetof(OverlayVertex, uv) == 16);

// The colour word of the four record bytes (b3 the alpha), as the device reads it.
inline void StoreVertexColour(uint8_t* out, const uint8_t* colour) { std::memcpy(out, colour, 4); }
inline constexpr uint32_t ColourWord(const uint8_t* c) {
  return (static_cast<uint32_t>(c[3]) << 24) | (static_cast<uint32_t>(c[2]) << 16) |
         (static_cast<uint32_t>(c[1]) << 8) | c[0];
}

}  // namespace title::frontend
