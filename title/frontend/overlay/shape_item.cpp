// The shape item: a batch of textured quads with a colour per vertex, one texture and one
// transform, drawn as a single triangle strip (the glyph runs of the text layout).
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "title/memory/memory.h"
#include "title/files/resources/resources.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/frontend/overlay/overlay_values.h"
#include "title/frontend/overlay/overlay_textured.h"
#include "title/render/render.h"

namespace title::frontend {

// Turns a batch of quads, with texture coordinates in texels, into one triangle strip.
// Construction looks up the texture and copies the vertices into storage the item owns, and the
// draw queue then takes the item. Drawing adapts position and scale, measures the bounds, builds
// the matrix and transforms the vertices, in that order, then copies them into a buffer shared
// through the queue and draws with cached render states. These steps overwrite the item's own
// position, scale and vertices, so a second draw would start from the results of the first. An
// item without a texture draws nothing.
const render::TextureRecord* FindDefinitionById(uint32_t id) {
  if (id == 0xFFFFFFFFu) return nullptr;
  const uint32_t handle = files::FindGroupItemTexture(id);
  return handle != 0 ? render::FindTextureRecordByHandle(handle) : nullptr;
}

namespace detail {

// The buffer grows and is not shrunk here. Growing may move the storage, so a pointer from an
// earlier call must not be kept; take a new one for each draw.
OverlayTexturedVertex* TexturedVertexBuffer(size_t count) {
  DrawQueue* queue = GetDrawQueue();
  if (queue == nullptr) return nullptr;
  // Room for a sprite's quad at least, so the buffer has an address from the first draw on.
  const size_t want = count > 4 ? count : 4;
  if (queue->texturedVertices.size() < want) queue->texturedVertices.resize(want);
  return queue->texturedVertices.data();
}

// Gives the factors from texels to the 0 to 1 range: a width of 256 gives 1/256, so texel 64 lands
// at 0.25. A size of 0 gives factor 0 instead of a division by zero.
void TexelScale(const render::TextureRecord& texture, float& ru, float& rv) {
  const auto w = static_cast<float>(static_cast<uint32_t>(texture.width));
  const auto h = static_cast<float>(static_cast<uint32_t>(texture.height));
  ru = w != 0.0f ? 1.0f / w : 0.0f;
  rv = h != 0.0f ? 1.0f / h : 0.0f;
}

}  // namespace detail

OverlayShapeItem::OverlayShapeItem(const ShapeDrawParams& p)
    : texture(FindDefinitionById(p.resourceId)),
      flags(p.flags),
      matrix(kShapeStartMatrix),
      position(p.position),
      rotation(p.rotation),
      scale(p.scale),
      blendMode(p.blendMode),
      environmentMode(p.environmentMode),
      videoMode(p.videoMode),
      secondVideoMode(p.secondVideoMode) {
  const size_t n = p.vertices.size();
  if (n == 0) return;
  // The allocator takes a 32-bit byte count, so a larger batch is refused before the product could
  // be cut short. Nothing is allocated yet, so the throw leaks nothing.
  if (n > 0xFFFFFFFFu / sizeof(ShapeVertex)) throw std::bad_alloc();
  // Two forms of one block are kept: storage_ is what OperatorDelete needs, vertices_ is the
  // pointer the code reads through.
  storage_ = memory::OperatorNew(static_cast<uint32_t>(n * sizeof(ShapeVertex)));
  vertices_ = reinterpret_cast<ShapeVertex*>(memory::HostPointer(storage_));
  std::uninitialized_copy(p.vertices.begin(), p.vertices.end(), vertices_);
  vertexCount_ = static_cast<uint32_t>(n);
}

// Frees the vertex copy alone; the texture record is borrowed and left as it is.
OverlayShapeItem::~OverlayShapeItem() {
  if (storage_ != 0) memory::OperatorDelete(storage_);
  storage_ = 0;
  vertices_ = nullptr;
  vertexCount_ = 0;
}

OverlayShapeItem* ConstructShapeItem(void* storage, const ShapeDrawParams& params) {
  return ::new (storage) OverlayShapeItem(params);
}

void QueueShapeItem(const ShapeDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer) {
  AddToDrawQueue(memory::TitleNew<OverlayShapeItem>(params), slot, layer_offset, layer);
}

void OverlayShapeItem::Draw() { DrawShapeItem(*this); }

// Changes position and scale in place, so it has to run before UpdateItemTransformB reads them.
void OverlayShapeItem::AdaptShapeToDisplayMode() { AdaptToDisplayMode(position, scale, videoMode, false); }

void OverlayShapeItem::ComputeShapeBounds() {
  if (vertexCount_ == 0) return;
  // The seeds must lie beyond the coordinates in use, or they would remain in the result. A NaN
  // coordinate fails the comparisons and is passed over.
  float min_x = kBoundsSearchMinimumSeed, min_y = kBoundsSearchMinimumSeed;
  float max_x = kBoundsSearchMaximumSeed, max_y = kBoundsSearchMaximumSeed;
  for (const ShapeVertex& v : *this) {
    if (min_x > v.x) min_x = v.x;
    if (min_y > v.y) min_y = v.y;
    if (max_x < v.x) max_x = v.x;
    if (max_y < v.y) max_y = v.y;
  }
  bounds = {min_x, min_y, max_x - min_x, max_y - min_y};
}

// The last step applies to a vertex first: scale, then minus pivot, rotation and position. The
// pivot is thus not scaled: with position 100, scale 2 and pivot 10, x 20 goes to 100 + (40 - 10)
// = 130.
void OverlayShapeItem::UpdateItemTransformB() {
  if ((flags & kAnchorFlagsMask) != 0) ApplyAnchorFlags(flags, bounds.width, bounds.height, pivot);
  base::SetTranslationMatrix(matrix, position);
  const float angle_threshold = CurrentOverlayTitleValues().angleThreshold;
  if (std::fabs(rotation.x) > angle_threshold) base::RotateMatrixX(matrix, rotation.x);
  if (std::fabs(rotation.y) > angle_threshold) base::RotateMatrixY(matrix, rotation.y);
  if (std::fabs(rotation.z) > angle_threshold) base::RotateMatrixZ(matrix, rotation.z);
  base::TranslateMatrix(matrix, -pivot.x, -pivot.y, -pivot.z);
  base::ScaleMatrixAxes(matrix, scale.x, scale.y, scale.z);
}

void OverlayShapeItem::TransformShapeVertices() {
  for (ShapeVertex& v : *this) {
    // The vertex's own z takes no part and is not written back; it reaches the strip unchanged.
    Vector3 p = {v.x, v.y, 0.0f};
    base::MultiplyMatrixVector(matrix, p, p);
    v.x = p.x;
    v.y = p.y;
  }
}

void DrawShapeItem(OverlayShapeItem& item) {
  if (item.texture == nullptr) return;
  // The bounds need the untransformed vertices and the anchor needs the bounds, so the transform
  // comes last.
  item.AdaptShapeToDisplayMode();
  item.ComputeShapeBounds();
  item.UpdateItemTransformB();
  item.TransformShapeVertices();
  // Whole quads only: a trailing partial quad is left out.
  const uint32_t quads = item.vertexCount() / 4;
  // Each join between quads adds two vertices: 3 quads take 12 + 4 = 16. Without quads the first
  // formula would wrap below zero, so that case uses the second.
  const uint32_t count = quads >= 2 ? 6 * quads - 2 : 4 * quads;
  OverlayTexturedVertex* const strip = detail::TexturedVertexBuffer(count);
  if (strip == nullptr) return;  // no queue: nothing is drawn outside it
  float ru = 0.0f, rv = 0.0f;
  detail::TexelScale(*item.texture, ru, rv);
  for (ShapeVertex& v : item) {
    v.u *= ru;
    v.v *= rv;
  }
  CachedSetCapability(1);
  CachedSetBlendFactors(item.blendMode);
  const uint32_t target = item.texture->target;
  CachedSetActiveTexture(0);
  CachedSetCapabilityB(target, 1);
  CachedBindTexture(target, item.texture->textureId);
  CachedSetTextureEnvironment(item.environmentMode);
  CachedSetTextureParameters(target, 0);
  OverlayTexturedVertex* out = strip;
  const ShapeVertex* s = item.begin();
  auto put = [&out](const ShapeVertex& v) {
    *out = {v.x, v.y, v.z, {}, v.u, v.v};
    StoreVertexColour(out->colour, v.colour);
    ++out;
  };
  // Corners go out as 0, 3, 1, 2. The doubled vertices at a join make triangles without area, so
  // two quads a and b give a0 a3 a1 a2 a2 b0 b0 b3 b1 b2. Quad k starts at the even index 6k,
  // which keeps the winding the same.
  for (uint32_t k = 0; k < quads; ++k) {
    const ShapeVertex* q = s + 4 * k;
    if (k > 0) put(q[0]);
    put(q[0]);
    put(q[3]);
    put(q[1]);
    put(q[2]);
    if (k + 1 < quads) put(q[2]);
  }
  CachedSelectClientTextureUnit(0);
  CachedSetClientArrayA(1);
  CachedSetClientArrayC(1);
  CachedSetClientArrayB(1);
  CachedSetVertexPositionArray(sizeof(OverlayTexturedVertex), &strip->x);
  CachedSetColorArray(sizeof(OverlayTexturedVertex), strip->colour);
  CachedSetTexCoordArray(sizeof(OverlayTexturedVertex), &strip->u);
  OverlayCalls().DrawArrayPrimitives(kPrimitiveTriangleStrip, 0, static_cast<int32_t>(count));
  // The arrays and the texture are switched off again, while blending and the environment mode
  // stay as this draw set them.
  CachedSetClientArrayA(0);
  CachedSetClientArrayC(0);
  CachedSetClientArrayB(0);
  CachedBindTexture(target, 0);
  CachedSetCapabilityB(target, 0);
}

}  // namespace title::frontend
