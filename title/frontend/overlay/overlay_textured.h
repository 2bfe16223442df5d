// What the textured item draws of the overlay share (shapes and sprites).
#pragma once

#include <cstddef>

#include "title/frontend/overlay/overlay_vertex.h"

namespace title::render {
struct TextureRecord;
}  // namespace title::render

namespace title::frontend::detail {

// The queue's buffer of 24-byte vertices, at least `count` long (null without a queue).
OverlayTexturedVertex* TexturedVertexBuffer(size_t count);
// 1 / width and 1 / height of the texture in single precision (0 for a side of 0).
void TexelScale(const render::TextureRecord& texture, float& ru, float& rv);

}  // namespace title::frontend::detail
