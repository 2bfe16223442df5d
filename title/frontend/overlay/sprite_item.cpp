// The sprite item: one textured quad with its own transform, optionally a chain of further
// sprites that texture the same quad on further texture units.
#include <cmath>
#include <new>

#include "title/memory/memory.h"
#include "title/files/resources/resources.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/frontend/overlay/overlay_values.h"
#include "title/frontend/overlay/overlay_textured.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

// The layered strip of a chain, where no draw of another vertex size places an array.
constinit OverlayVertex g_layered_vertices[4] = {};

// A rectangle with a width and a height above 0 (NaN is not).
bool IsRectSet(const float r[4]) { return r[2] > 0.0f && r[3] > 0.0f; }

}  // namespace

// Ids with bit 16 set name a texture directly and have no frame record: 0x10005 gives null, 5 is
// looked up.
const files::GroupRecord* FindDefinitionByIdB(uint32_t id) {
  if (id == 0xFFFFFFFFu || (id & 0x10000u) != 0) return nullptr;
  return files::FindGroupRecord(id);
}

// The source rectangle has several origins. With bit 16 set in the id, a given rectangle is used
// as it is, and an unset one becomes the whole texture. With the bit clear, the frame record
// decides and replaces whatever the first step stored.
OverlaySpriteItem::OverlaySpriteItem(const SpriteDrawParams& p)
    : resourceId(p.resourceId),
      texture(FindDefinitionById(p.resourceId)),
      blendMode(p.blendMode),
      wrapMode(p.wrapMode),
      filterMode(p.filterMode),
      environmentMode(p.environmentMode),
      flags(p.flags),
      matrix(p.placement),
      translation(p.translation),
      rotation(p.rotation),
      scale(p.scale),
      pivot(p.pivot),
      videoMode(p.videoMode),
      secondVideoMode(p.secondVideoMode),
      next(p.next) {
  if (IsRectSet(p.sourceRect)) {
    for (int i = 0; i < 4; ++i) sourceRect[i] = p.sourceRect[i];
  } else if (texture != nullptr) {
    sourceRect[2] = static_cast<float>(static_cast<uint32_t>(texture->width));
    sourceRect[3] = static_cast<float>(static_cast<uint32_t>(texture->height));
  }
  for (int i = 0; i < 4; ++i) colour[i] = p.colour[i];
  if ((p.resourceId & 0x10000u) == 0) {
    const files::GroupRecord* frame = FindDefinitionByIdB(p.resourceId);
    if (frame == nullptr) {
      // A frame id that names nothing leaves a quad without area, even if the caller gave a
      // rectangle.
      for (float& v : sourceRect) v = 0.0f;
    } else if (IsRectSet(p.sourceRect)) {
      // A given rectangle counts from the frame's corner: (8, 4, 16, 16) in a frame at (64, 32)
      // becomes (72, 36, 16, 16). Its size is not clipped to the frame.
      sourceRect[0] = frame->Rect(0) + p.sourceRect[0];
      sourceRect[1] = frame->Rect(1) + p.sourceRect[1];
      sourceRect[2] = p.sourceRect[2];
      sourceRect[3] = p.sourceRect[3];
    } else {
      for (int i = 0; i < 4; ++i) sourceRect[i] = frame->Rect(i);
    }
  }
}

// A head owns the members behind it, so destroying the head ends the chain.
OverlaySpriteItem::~OverlaySpriteItem() {
  // Member after member, without recursion: each member's own next is taken first.
  OverlaySpriteItem* member = next;
  next = nullptr;
  while (member != nullptr) {
    OverlaySpriteItem* after = member->next;
    // With next cleared, the member's own destructor finds no chain; otherwise it would destroy
    // the members this loop is still to visit.
    member->next = nullptr;
    DestroyOverlayItem(member, 1);
    member = after;
  }
}

OverlaySpriteItem* ConstructSpriteItem(void* storage, const SpriteDrawParams& params) {
  return ::new (storage) OverlaySpriteItem(params);
}

void QueueSpriteItem(const SpriteDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer) {
  AddToDrawQueue(memory::TitleNew<OverlaySpriteItem>(params), slot, layer_offset, layer);
}

// The item is not queued: the caller owns it until it is linked as another sprite's next, queued,
// or given to DestroySpriteChain.
OverlaySpriteItem* CreateSpriteItem(const SpriteDrawParams& params) { return memory::TitleNew<OverlaySpriteItem>(params); }

void DestroySpriteChain(OverlaySpriteItem* item) { DestroyOverlayItem(item, 1); }

void OverlaySpriteItem::Draw() { DrawSpriteItem(*this); }

// Both vectors are changed in place. In the test, mode 0 turns x 320 into 640 and scale (1, 1, 1)
// into (2, 2, 1).
void OverlaySpriteItem::AdaptSpriteToDisplayMode(Vector3& position, Vector3& item_scale, int32_t mode) {
  AdaptToDisplayMode(position, item_scale, mode, true);
}

// Works in place on pivot, scale, rotation and matrix, so it must run once per prepared state: a
// second call would undo the mirroring and apply the placement to an already finished matrix.
void OverlaySpriteItem::UpdateItemTransformA() {
  if ((flags & kAnchorFlagsMask) != 0) ApplyAnchorFlags(flags, sourceRect[2], sourceRect[3], pivot);
  // Mirroring one axis reverses the sense of a rotation, so z is negated with the scale. With both
  // bits set, the two negations cancel and 0.5 stays 0.5.
  if ((flags & kSpriteMirrorX) != 0) {
    scale.x *= -1.0f;
    rotation.z *= -1.0f;
  }
  if ((flags & kSpriteMirrorY) != 0) {
    scale.y *= -1.0f;
    rotation.z *= -1.0f;
  }
  // The matrix field holds the placement on entry and the product on exit, so the placement is
  // copied first.
  const Matrix4 placement = matrix;
  Matrix4 local;
  base::SetTranslationMatrix(local, translation);
  // NaN angles compare false and are skipped with the negligible ones.
  const float angle_threshold = CurrentOverlayTitleValues().angleThreshold;
  if (std::fabs(rotation.x) > angle_threshold) base::RotateMatrixX(local, rotation.x);
  if (std::fabs(rotation.y) > angle_threshold) base::RotateMatrixY(local, rotation.y);
  if (std::fabs(rotation.z) > angle_threshold) base::RotateMatrixZ(local, rotation.z);
  base::ScaleMatrixAxes(local, scale.x, scale.y, scale.z);
  // Coming after the scale, this takes the pivot off a point before scaling, so mirroring turns
  // about the pivot: at x 100 with pivot 32 and scale -1, the left edge goes to 100 + 32 = 132.
  base::TranslateMatrix(local, -pivot.x, -pivot.y, -pivot.z);
  base::MultiplyMatrix4Simd(matrix, local, placement);
}

// Runs around the quad from the local origin, so UpdateItemTransformA must have built the matrix.
// The source x and y do not move the quad; they count in the texture coordinates alone.
void OverlaySpriteItem::ComputeSpriteCorners() {
  const float w = sourceRect[2], h = sourceRect[3];
  corners[0] = {0.0f, 0.0f, 0.0f};
  corners[1] = {0.0f, h, 0.0f};
  corners[2] = {w, h, 0.0f};
  corners[3] = {w, 0.0f, 0.0f};
  for (Vector3& c : corners) TransformPointInPlace(matrix, c);
}

// Finds which texels of this sprite lie under the reference's quad. For itself those are the local
// corners; for another sprite its transformed corners, which must be ready, go back through the
// inverse matrix. A 32 x 32 quad at the origin of a sprite with a 256 x 128 texture ends at
// (0.125, 0.25).
void OverlaySpriteItem::ComputeSpriteTexCoords(const OverlaySpriteItem& reference) {
  TexCoordPair points[4];
  if (&reference == this) {
    const float w = sourceRect[2], h = sourceRect[3];
    points[0] = {0.0f, 0.0f};
    points[1] = {0.0f, h};
    points[2] = {w, h};
    points[3] = {w, 0.0f};
  } else {
    Matrix4 inverse = matrix;
    base::InvertMatrix4(inverse);  // a singular matrix stays as it is
    for (int i = 0; i < 4; ++i) {
      Vector3 p;
      base::MultiplyMatrixVector(inverse, reference.corners[i], p);
      points[i] = {p.x, p.y};
    }
  }
  float ru = 0.0f, rv = 0.0f;
  if (texture != nullptr) detail::TexelScale(*texture, ru, rv);
  for (int i = 0; i < 4; ++i)
    texCoords[i] = {(points[i].u + sourceRect[0]) * ru, (points[i].v + sourceRect[1]) * rv};
}

// Draws the chain as one quad with one texture unit per member. The last drawn member gives the
// corners and the blend row, the head gives the colour, alpha test and cull flag.
void DrawSpriteItem(OverlaySpriteItem& head) {
  if (head.texture == nullptr) return;
  // Equal counts as invisible: with a threshold of 40, alpha 40 draws nothing and 41 draws.
  if (static_cast<float>(head.colour[3]) <= CurrentOverlayTitleValues().alphaThreshold) return;
  // The members that draw: at most one per texture unit, up to the first without a texture.
  OverlaySpriteItem* chain[kSpriteChainMax];
  uint32_t n = 0;
  for (OverlaySpriteItem* m = &head; m != nullptr && n < kSpriteChainMax && m->texture != nullptr; m = m->next)
    chain[n++] = m;
  // The head has a texture, as tested above, so n is at least 1 and the index is valid.
  OverlaySpriteItem& last = *chain[n - 1];
  // Backwards, because the last member's corners must exist before the others map their
  // coordinates from them.
  for (uint32_t k = n; k-- > 0;) {
    OverlaySpriteItem& m = *chain[k];
    m.AdaptSpriteToDisplayMode(m.translation, m.scale, m.videoMode);
    m.UpdateItemTransformA();
    m.ComputeSpriteCorners();
    m.ComputeSpriteTexCoords(last);
  }
  // The test needs finished corners, so a culled sprite has already had its transform changed, but
  // no render state has been touched.
  if ((head.flags & kSpriteCullOffScreen) != 0 && IsQuadOnScreen(last.corners) == 0) return;
  OverlayTexturedVertex* const single = n == 1 ? detail::TexturedVertexBuffer(4) : nullptr;
  if (n == 1 && single == nullptr) return;  // no queue: nothing is drawn outside it
  CachedSetCapability(1);
  CachedSetBlendFactors(last.blendMode);
  // Unit k serves member k. Going down leaves unit 0 active, and the unit is selected first
  // because the settings after it apply to the active unit.
  for (uint32_t k = n; k-- > 0;) {
    const OverlaySpriteItem& m = *chain[k];
    const uint32_t target = m.texture->target;
    CachedSetActiveTexture(k);
    CachedSetCapabilityB(target, 1);
    CachedBindTexture(target, m.texture->textureId);
    CachedSetTextureParameters(target, static_cast<uint32_t>(m.wrapMode));
    CachedSetTextureParameter(target, static_cast<uint32_t>(m.filterMode));
    CachedSetTextureEnvironment(m.environmentMode);
  }
  // Corners run around the quad, while a strip needs them in zigzag order, so the last two change
  // places.
  static constexpr int kStrip[4] = {0, 1, 3, 2};
  if (n == 1) {
    for (int i = 0; i < 4; ++i) {
      const Vector3& c = last.corners[kStrip[i]];
      const TexCoordPair& t = head.texCoords[kStrip[i]];
      single[i] = {c.x, c.y, c.z, {}, t.u, t.v};
      StoreVertexColour(single[i].colour, head.colour);
    }
    CachedSelectClientTextureUnit(0);
    CachedSetClientArrayA(1);
    CachedSetClientArrayC(1);
    CachedSetClientArrayB(1);
    CachedSetVertexPositionArray(sizeof(OverlayTexturedVertex), &single->x);
    CachedSetColorArray(sizeof(OverlayTexturedVertex), single->colour);
    CachedSetTexCoordArray(sizeof(OverlayTexturedVertex), &single->u);
    OverlayCalls().DrawArrayPrimitives(kPrimitiveTriangleStrip, 0, 4);
    CachedSetClientArrayA(0);
    CachedSetClientArrayC(0);
    CachedSetClientArrayB(0);
  } else {
    for (int i = 0; i < 4; ++i) {
      TexCoordPair pairs[kSpriteChainMax];
      // Every strip vertex carries one coordinate pair per member, in the order of the units.
      for (uint32_t k = 0; k < n; ++k) pairs[k] = chain[k]->texCoords[kStrip[i]];
      EmitOverlayVertex(g_layered_vertices[i], last.corners[kStrip[i]], std::span(pairs, n), head.colour);
    }
    CachedSetClientArrayA(1);
    CachedSetClientArrayC(1);
    CachedSetVertexPositionArray(sizeof(OverlayVertex), &g_layered_vertices[0].x);
    CachedSetColorArray(sizeof(OverlayVertex), g_layered_vertices[0].colour);
    // Position and colour are set once for the draw, but each client unit has its own coordinate
    // array. Unit k reads from uv[2 * k], so unit 1 starts at the third float.
    for (uint32_t k = n; k-- > 0;) {
      CachedSelectClientTextureUnit(k);
      CachedSetClientArrayB(1);
      CachedSetTexCoordArray(sizeof(OverlayVertex), &g_layered_vertices[0].uv[2 * k]);
    }
    OverlayCalls().DrawArrayPrimitives(kPrimitiveTriangleStrip, 0, 4);
    for (uint32_t k = n; k-- > 0;) {
      CachedSelectClientTextureUnit(k);
      CachedSetClientArrayB(0);
    }
    CachedSetClientArrayA(0);
    CachedSetClientArrayC(0);
  }
  // Puts each used unit back to wrap row 1, filter row 1 and environment mode 0. The parameters
  // name a target and not a texture, so they must be set before the unbind. Going down ends on
  // unit 0 again.
  for (uint32_t k = n; k-- > 0;) {
    const uint32_t target = chain[k]->texture->target;
    CachedSetActiveTexture(k);
    CachedSetTextureParameters(target, 1);
    CachedSetTextureParameter(target, 1);
    CachedSetTextureEnvironment(0);
    CachedBindTexture(target, 0);
    CachedSetCapabilityB(target, 0);
  }
}

}  // namespace title::frontend
