// What the rest of the title calls of the 2D screen layer: the deferred 2D draw queue and its
// overlay pass, the records and queue operations of the overlay items, and the 2D screen-space
// record. Included by title/frontend/frontend.h.
//
// One frame of the overlay, within the frame's end stage: ClearDrawQueue destroys the items of
// the previous frame; the tasks' draw calls queue new items; the display passes call
// DrawOverlayPass for layer 0 (over the board's front layer) and layer 1 (overlay only). No pass
// draws layer 2. An item queued anywhere else in the frame is destroyed by the next clear
// without being drawn. The queue owns every queued item; callers never touch one again.
#pragma once

#include <cstdint>
#include <vector>

#include "title/core/base/matrix.h"

namespace title::frontend {

class OverlayItem;
class OverlaySpriteItem;

// --- the draw queue -----------------------------------------------------------------------------

// Appends the item to the list of (layer + layer_offset, slot); a layer of -1 stands for the
// queue's base layer (0). Slot 0 draws first, slot 31 last; within a slot, in queue order. A slot
// outside 0..31 or an effective layer outside 0..2 destroys the item (logged).
void AddToDrawQueue(OverlayItem* item, int32_t slot, int32_t layer_offset, int32_t layer);
// Draws layer 0..2 (the display passes draw 0 and 1): resets the overlay render states, loads the
// identity into matrix stack 378, draws every item of slots 0 to 31, resets the render states
// again. Items stay queued. Another layer draws no item.
void DrawOverlayPass(uint32_t layer);
// Destroys every queued item of all three layers inside one free batch of heap kind 7 and
// empties the lists, keeping their storage.
void ClearDrawQueue();
// The queue's entry in the application's module release at stop.
void ClearDrawQueueOnRelease();

// The queue's rows of the title's initialiser table: row 81 builds the queue (with an exit
// function that releases the lists' storage; items are not destroyed there), row 82 the 2D
// screen-space record.
void ConstructDrawQueue();
void DestroyDrawQueue();
void ConstructScreenSpace2D();

// --- the 2D screen-space record -----------------------------------------------------------------

struct ScreenSpace2D {
  int32_t displayModeIndex = 0;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};
// Fills the record from the display mode (index, 0, 0, width, height). Boot states 1 and 4.
void SetUp2DScreenSpace();
const ScreenSpace2D& GetScreenSpace2D();

// --- overlay items ------------------------------------------------------------------------------
// Coordinates are pixels of a video mode: 0..15 a row of the render layer's video-mode table,
// 16 the display mode itself (nothing is converted). Colours are four bytes b0, b1, b2 and the
// alpha b3. Blend, wrap, filter and environment modes are rows of the overlay's tables
// (title/frontend/overlay/overlay_constants.h).

inline constexpr int32_t kDisplayModePixels = 16;

// Anchor flags of sprite and shape items: bits 18..26 choose the pivot on a 3 x 3 grid over the
// item's size (bit 18 top left, 22 the centre, 26 bottom right); of several, the first in the
// order 18, 21, 24, 19, 22, 25, 20, 23, 26 wins.
inline constexpr uint32_t kAnchorFlagsMask = 0x07FC0000;
inline constexpr uint32_t kAnchorTopLeft = 0x40000;
inline constexpr uint32_t kAnchorTop = 0x80000;
inline constexpr uint32_t kAnchorTopRight = 0x100000;
inline constexpr uint32_t kAnchorLeft = 0x200000;
inline constexpr uint32_t kAnchorCentre = 0x400000;
inline constexpr uint32_t kAnchorRight = 0x800000;
inline constexpr uint32_t kAnchorBottomLeft = 0x1000000;
inline constexpr uint32_t kAnchorBottom = 0x2000000;
inline constexpr uint32_t kAnchorBottomRight = 0x4000000;

// A flat-coloured axis-aligned rectangle.
struct RectDrawParams {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  int32_t blendMode = 0;
  uint8_t colour[4] = {0, 0, 0, 0};
  int32_t videoMode = kDisplayModePixels;
};
void QueueRectItem(const RectDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer);

// A vertex of a shape: position, texture coordinates in texels of the shape's texture, colour.
struct ShapeVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  uint8_t colour[4] = {0, 0, 0, 0};
};
static_assert(sizeof(ShapeVertex) == 24);

// A batch of textured quads with one texture and one transform (the glyph runs of a text).
// Four consecutive vertices form one quad, given in order around its edge; a trailing partial
// quad is not drawn. The item copies the vertices; the record stays the caller's.
struct ShapeDrawParams {
  uint32_t resourceId = 0xFFFFFFFF;  // a texture (bit 16 set) or an image frame of a loaded group
  uint32_t flags = 0;                // only the anchor bits are read
  std::vector<ShapeVertex> vertices;
  core::base::Vector3 position = {0.0f, 0.0f, 0.0f};
  core::base::Vector3 rotation = {0.0f, 0.0f, 0.0f};  // radians about x, y, z
  core::base::Vector3 scale = {1.0f, 1.0f, 1.0f};
  int32_t blendMode = 0;
  int32_t environmentMode = 0;
  int32_t videoMode = kDisplayModePixels;
  int32_t secondVideoMode = kDisplayModePixels;  // kept with the item, not read
};
void QueueShapeItem(const ShapeDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer);

// Sprite flags besides the anchor bits: mirroring in x and y, and the cull test of the draw.
inline constexpr uint32_t kSpriteMirrorX = 0x10000;
inline constexpr uint32_t kSpriteMirrorY = 0x20000;
inline constexpr uint32_t kSpriteCullOffScreen = 0x8000000;

// One textured quad: a source rectangle of a texture (resource id with bit 16 set) or of an
// image frame of a loaded group (bit 16 clear), placed by the placement matrix and the sprite's
// own translation, rotation, scale and pivot. A local point c ends at
// T(translation) Rx Ry Rz S T(-pivot) P c. A rectangle whose width or height is not above 0 is
// empty and selects the whole frame or texture.
//
// A chain: `next` names a further sprite (made by CreateSpriteItem) that textures the same quad
// on the next texture unit; the item built from the record owns it. Of a chain of n members
// (the head is member 0) the last one's quad and blend mode are drawn, with the head's colour,
// alpha and cull flag, and each member's texture, wrap, filter and environment mode on unit i.
// At most 8 members draw; a member without a texture ends the chain before it.
struct SpriteDrawParams {
  uint32_t resourceId = 0xFFFFFFFF;
  float sourceRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height in texels
  int32_t blendMode = 0;
  int32_t wrapMode = 1;
  int32_t filterMode = 1;
  int32_t environmentMode = 0;
  uint32_t flags = 0;
  core::base::Matrix4 placement = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  core::base::Vector3 translation = {0.0f, 0.0f, 0.0f};
  core::base::Vector3 rotation = {0.0f, 0.0f, 0.0f};  // radians about x, y, z
  core::base::Vector3 scale = {1.0f, 1.0f, 1.0f};
  core::base::Vector3 pivot = {0.0f, 0.0f, 0.0f};
  uint8_t colour[4] = {255, 255, 255, 255};
  int32_t videoMode = 13;
  int32_t secondVideoMode = 13;  // kept with the item, not read
  OverlaySpriteItem* next = nullptr;
};
void QueueSpriteItem(const SpriteDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer);
// A sprite that is not queued, for a record's next member; its caller owns it until then.
OverlaySpriteItem* CreateSpriteItem(const SpriteDrawParams& params);
// Destroys an unqueued sprite (and its chain) that no record took over.
void DestroySpriteChain(OverlaySpriteItem* item);

}  // namespace title::frontend
