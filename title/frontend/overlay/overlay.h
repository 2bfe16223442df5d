// The 2D screen layer's overlay inside the front end: the item classes behind the queue
// operations of title/frontend/screen_layer.h, the render-state cache the item draws set their
// states through, and the geometry helpers of the draws.
//
// Items are built with the title's new (heap kind 7) and destroyed by the queue's clear. The
// per-draw operations change an item's own fields (adapted position and scale, pivot, matrix,
// transformed vertices), so an item is drawn once per frame; the display passes draw each layer
// once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "title/base/matrix.h"
#include "title/frontend/overlay/overlay_vertex.h"
#include "title/frontend/screen_layer.h"

namespace title::render {
struct TextureRecord;
}  // namespace title::render
namespace title::files {
struct GroupRecord;
}  // namespace title::files

namespace title::frontend {

using base::Matrix4;
using base::Vector3;

// A texture-coordinate pair.
struct TexCoordPair {
  float u, v;
};

// --- items --------------------------------------------------------------------------------------

// Everything the queue holds: destroyed through its virtual destructor, drawn through Draw.
class OverlayItem {
 public:
  OverlayItem() = default;
  OverlayItem(const OverlayItem&) = delete;
  OverlayItem& operator=(const OverlayItem&) = delete;
  virtual ~OverlayItem() = default;
  virtual void Draw() = 0;
};

// The deleting destructor of every kind: destroys the item and, with bit 0 of flags, frees its
// memory through the title's delete (the queue always passes 1).
void DestroyOverlayItem(OverlayItem* item, uint32_t flags);

class OverlayRectItem final : public OverlayItem {
 public:
  explicit OverlayRectItem(const RectDrawParams& params);
  void Draw() override;

  float x, y, width, height;
  int32_t blendMode;
  uint8_t colour[4];
  int32_t videoMode;
};
void DrawRectItem(OverlayRectItem& item);

// The bounds of a shape's vertices: x, y of the minimum, width, height.
struct ShapeBounds {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

class OverlayShapeItem : public OverlayItem {
 public:
  // ConstructShapeItem: the texture of the resource id (null when none is loaded), the flags, a
  // copy of the vertices in storage of exactly their size from the title's new, bounds 0, the
  // start matrix, position, rotation and scale, pivot 0, the modes.
  explicit OverlayShapeItem(const ShapeDrawParams& params);
  // DestroyShapeItem: frees the vertex storage.
  ~OverlayShapeItem() override;
  void Draw() override;

  // The per-draw operations, in the order the draw runs them.
  virtual void AdaptShapeToDisplayMode();
  virtual void ComputeShapeBounds();
  virtual void UpdateItemTransformB();
  virtual void TransformShapeVertices();

  ShapeVertex* begin() { return vertices_; }
  ShapeVertex* end() { return vertices_ + vertexCount_; }
  uint32_t vertexCount() const { return vertexCount_; }

  const render::TextureRecord* texture = nullptr;
  uint32_t flags = 0;
  ShapeBounds bounds;
  Matrix4 matrix;
  Vector3 position, rotation, scale;
  Vector3 pivot = {0.0f, 0.0f, 0.0f};
  int32_t blendMode = 0;
  int32_t environmentMode = 0;
  int32_t videoMode = kDisplayModePixels;
  int32_t secondVideoMode = kDisplayModePixels;

 private:
  ShapeVertex* vertices_ = nullptr;
  uint32_t vertexCount_ = 0;
  uint32_t storage_ = 0;  // title address of the vertex storage (0: none)
};
// The constructor on storage a caller holds; the draw queue's callers allocate through the
// title's new instead (QueueShapeItem), so nothing calls it.
OverlayShapeItem* ConstructShapeItem(void* storage, const ShapeDrawParams& params);
void DrawShapeItem(OverlayShapeItem& item);

// The texture record a resource id names (a texture with bit 16 set, else the texture of an
// image frame), or null: for 0xFFFFFFFF, an id that names nothing and a group not loaded.
const render::TextureRecord* FindDefinitionById(uint32_t id);

class OverlaySpriteItem : public OverlayItem {
 public:
  // ConstructSpriteItem.
  explicit OverlaySpriteItem(const SpriteDrawParams& params);
  // DestroySpriteItem: destroys the rest of the chain, member after member.
  ~OverlaySpriteItem() override;
  void Draw() override;

  // The per-draw operations, run on every member from the last to the head.
  virtual void AdaptSpriteToDisplayMode(Vector3& position, Vector3& scale, int32_t mode);
  virtual void UpdateItemTransformA();
  virtual void ComputeSpriteCorners();
  // The texture coordinates of the reference's corners in this member's texture; called only
  // on members with a texture.
  virtual void ComputeSpriteTexCoords(const OverlaySpriteItem& reference);

  uint32_t resourceId;  // the id the texture and the image frame are found by
  const render::TextureRecord* texture = nullptr;
  float sourceRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Vector3 corners[4] = {};
  TexCoordPair texCoords[4] = {};
  int32_t blendMode, wrapMode, filterMode, environmentMode;
  uint32_t flags;
  Matrix4 matrix;
  Vector3 translation, rotation, scale, pivot;
  uint8_t colour[4];
  int32_t videoMode, secondVideoMode;
  OverlaySpriteItem* next;
};
// The constructor on storage a caller holds; the draw queue's callers allocate through the
// title's new instead (QueueSpriteItem, CreateSpriteItem), so nothing calls it.
OverlaySpriteItem* ConstructSpriteItem(void* storage, const SpriteDrawParams& params);
void DrawSpriteItem(OverlaySpriteItem& item);
// The image frame an image-frame id (bit 16 clear) names in a loaded group, or null.
const files::GroupRecord* FindDefinitionByIdB(uint32_t id);

// --- the queue ------------------------------------------------------------------------------------

// The lists of one frame, list number = layer x 32 + slot, and the vertex storage of the
// textured draws (one buffer of 24-byte vertices for shapes and one-layer sprites; it grows and
// never shrinks, so steady frames allocate nothing beyond the items).
// The render layer's calls the overlay makes: the state cache's and the item draws'. Each one
// forwards to the render layer, and the program's queue makes them as they are. A test's or a
// benchmark's queue is built on a derived set that also records the calls, or that has the
// cache make every call (RepeatsStates).
class OverlayRenderCalls {
 public:
  virtual ~OverlayRenderCalls() = default;
  virtual void EnableCapability(uint32_t id);
  virtual void DisableCapability(uint32_t id);
  virtual void EnableClientArray(uint32_t kind);
  virtual void DisableClientArray(uint32_t kind);
  virtual void SetBlendFactorsSeparate(uint32_t src_color, uint32_t dst_color, uint32_t src_alpha, uint32_t dst_alpha);
  virtual void SetActiveTextureUnit(uint32_t unit_id);
  virtual void SelectClientTextureUnit(uint32_t unit_id);
  virtual void BindTextureObject(uint32_t target, uint32_t id);
  virtual void SetTextureEnvironment(uint32_t target, uint32_t name, int32_t value);
  virtual void SetTextureParameter(uint32_t target, uint32_t name, uint32_t value);
  virtual void SetPositionArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
  virtual void SetColorArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
  virtual void SetTexCoordArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
  virtual void SetTextureParameterVector(uint32_t target, uint32_t name, const void* values);
  virtual void SelectMatrixStack(uint32_t mode);
  virtual void LoadIdentityMatrix();
  // The draw state prepared, then the primitives drawn.
  virtual void DrawArrayPrimitives(uint32_t mode, int32_t first, int32_t count);
  // False: the state cache leaves out a call whose value the render layer already holds.
  virtual bool RepeatsStates() const { return false; }
};

struct DrawQueue {
  explicit DrawQueue(OverlayRenderCalls& render_calls) : calls(&render_calls) {}
  std::array<std::vector<OverlayItem*>, 96> lists;
  int32_t baseLayer = 0;
  std::vector<OverlayTexturedVertex> texturedVertices;
  OverlayRenderCalls* calls;  // outlives the queue
};
// The queue, null before its row built it.
DrawQueue* GetDrawQueue();
// Builds the queue as its row does, without the exit function (DestroyDrawQueue ends it); the
// second form on the render calls given, which must outlive the queue.
// Gives the render area's display passes the overlay's pass (title::render::OverlayPassServices).
void InstallOverlayPassServices();
void BuildDrawQueue();
void BuildDrawQueue(OverlayRenderCalls& calls);
// The queue's render calls; the plain ones while there is no queue.
OverlayRenderCalls& OverlayCalls();
// Items queued now (all layers).
size_t CountQueuedItems();

// A text line the text layout queued since the last clear: its characters, its box (the pen
// after alignment, the laid-out width and height) in its screen mode's units, that mode's size
// and the item's draw slot. The queue keeps them with its items, so the front end's last frame
// can be written out: a pad script's `texts FILE` writes one line per text, "x y width height
// slot" in a 1280 x 720 screen, a tab and the text in UTF-8.
struct QueuedText {
  std::u16string text;
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  float modeWidth = 0.0f, modeHeight = 0.0f;
  int32_t slot = 0;
};
void NoteQueuedText(QueuedText text);
const std::vector<QueuedText>& QueuedTexts();
// The file the `texts` step writes; false with a reason when it cannot be written.
bool WriteQueuedTexts(const std::string& path, std::string* error);

// --- the render-state cache ------------------------------------------------------------------------

struct OverlayRenderStateCache {
  uint8_t blending = 0;
  int32_t blendMode = 0;
  uint32_t activeUnit = 0;
  std::array<uint32_t, 8> unitTarget{};
  std::array<uint8_t, 8> unitEnabled{};
  std::array<uint32_t, 8> boundTexture{};
  std::array<int32_t, 8> environmentMode{};
  uint8_t positionEnabled = 0;
  uintptr_t positionAddress = 0;
  uint8_t colourEnabled = 0;
  uintptr_t colourAddress = 0;
  uint32_t clientUnit = 0;
  std::array<uint8_t, 8> texCoordEnabled{};
  std::array<uintptr_t, 8> texCoordAddress{};
};
OverlayRenderStateCache& RenderStateCache();

// Each cached setter calls the render layer only when the request differs from what it recorded
// last, then records the request. Units are 0..7 (the render layer's 541 + unit); a unit outside
// that range is refused (logged).
void CachedSetCapability(uint8_t enabled);  // blending, capability 172
void CachedSetBlendFactors(int32_t mode);
void CachedSetActiveTexture(uint32_t unit);
// The texture target of the active unit: skipped only when both target and flag equal the
// record. A different target that is still on is switched off first, so one unit never has two
// targets on.
void CachedSetCapabilityB(uint32_t target, uint8_t enabled);
// Compares the texture id only (the target goes to the render layer, not into the record).
void CachedBindTexture(uint32_t target, uint32_t texture_id);
void CachedSetTextureEnvironment(int32_t mode);
void CachedSetClientArrayA(uint8_t enabled);  // positions, array 299
void CachedSetClientArrayB(uint8_t enabled);  // texture coordinates of the client unit, 303
void CachedSetClientArrayC(uint8_t enabled);  // colours, 301
void CachedSelectClientTextureUnit(uint32_t unit);
// Compare the address only; the stride goes to the render layer, not into the record.
void CachedSetVertexPositionArray(int32_t stride, const void* address);
void CachedSetColorArray(int32_t stride, const void* address);
void CachedSetTexCoordArray(int32_t stride, const void* address);
// Not cached: every call sets the two wrap directions (the border colour first for the border
// mode), or the two filters.
void CachedSetTextureParameters(uint32_t target, uint32_t mode);
void CachedSetTextureParameter(uint32_t target, uint32_t mode);
// Forces every cached state to its reset value, on the render layer and in the record.
void ResetOverlayRenderStates();

// --- geometry ------------------------------------------------------------------------------------

// Outcode of a point against a rectangle (x, y, width, height): 1 left, 2 right, 4 above, 8
// below; strict comparisons, so a point on an edge is inside.
uint8_t ClipOutcode2D(const float rect[4], float x, float y);
// 1 when the quad may be visible on the display, 0 when each edge lies beyond one side of it.
uint8_t IsQuadOnScreen(const Vector3 corners[4]);
void TransformPointInPlace(const Matrix4& matrix, Vector3& point);
// One layered vertex: position, colour, then at most 8 (u, v) pairs; pairs beyond the eighth
// are ignored and the slots past the last pair are not written.
void EmitOverlayVertex(OverlayVertex& vertex, const Vector3& position, std::span<const TexCoordPair> pairs,
                       const uint8_t colour[4]);
// The pivot the anchor flags choose over a size; false (pivot unchanged) without an anchor bit.
bool ApplyAnchorFlags(uint32_t flags, float width, float height, Vector3& pivot);
// The display mode's index (the display record's).
int32_t DisplayModeIndex();
// Converts a position's x, y and a scale's x, y from a video mode to the display mode (mode 16:
// nothing changes); with scale_position_z the position's z takes the vertical factor too.
void AdaptToDisplayMode(Vector3& position, Vector3& scale, int32_t mode, bool scale_position_z);

}  // namespace title::frontend
