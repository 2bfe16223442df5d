// What the rest of the title calls of the 2D scene toolkit: scene objects made from
// descriptors, their registry and scene task, and the by-handle operations. Included by
// title/frontend/frontend.h.
//
// A scene object plays one scene item of a loaded resource bank (or one track of it) over a play
// range. Creators describe it in a SceneObjectDesc on their own stack and keep only the handle
// CreateSceneObject gives back; the registry owns the object and deletes it at one of two points
// of a frame after it was released (or ended by itself). A handle is never 0; a handle whose
// object was deleted is dead: every by-handle operation on it answers false or null.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "title/base/format.h"
#include "title/base/matrix.h"

namespace title::frontend {

using SceneObjectHandle = uint32_t;

// Image id -> replacement image id, applied to the frames an object draws unless the
// replacement is 0xFFFFFFFF.
using IdSubstitutionMap = std::map<uint32_t, uint32_t>;

// Object flags a descriptor may carry (bits 16..31; the low half is the object's own state).
inline constexpr uint32_t kSceneLoop = 0x10000;       // past the end the clock wraps
inline constexpr uint32_t kSceneHoldAtEnd = 0x20000;  // past the end it stops, the object is done
inline constexpr uint32_t kSceneFlipX = 0x40000;
inline constexpr uint32_t kSceneFlipY = 0x80000;
inline constexpr uint32_t kScenePivotAtCentre = 0x100000;
inline constexpr uint32_t kSceneCullSprites = 0x800000;

struct SceneObjectDesc {
  uint32_t itemId = 0xFFFFFFFF;  // bank in bits 16-27, item in bits 0-15
  uint32_t trackId = 0xFFFFFFFF;  // a track played instead of the whole item
  uint32_t startMarkerId = 0xFFFFFFFF;  // markers of that track bounding the play range
  uint32_t endMarkerId = 0xFFFFFFFF;
  float startTime = -1.0f;  // explicit play range; negative: not given
  float endTime = -1.0f;
  uint32_t flags = 0;
  int32_t drawLayer = 0;
  int32_t layerOffset = 0;
  int32_t drawSlot = 6;
  int32_t layoutVideoMode = 13;  // the video mode the position is given in
  base::Vector3 position = {0.0f, 0.0f, 0.0f};
  base::Vector3 rotation = {0.0f, 0.0f, 0.0f};  // radians
  base::Vector3 scale = {1.0f, 1.0f, 1.0f};
  base::Vector3 pivot = {0.0f, 0.0f, 0.0f};
  float speed = 1.0f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // c0, c1, c2, alpha, 0..1
  IdSubstitutionMap idMap = {};
};

void InitSceneObjectDesc(SceneObjectDesc* desc);
void InitSceneObjectDescB(SceneObjectDesc* desc, uint32_t item_id, uint32_t track_id, uint32_t flags,
                          int32_t draw_slot);
void InitSceneObjectDescC(SceneObjectDesc* desc, uint32_t item_id, uint32_t track_id, uint32_t start_marker,
                          uint32_t end_marker, uint32_t flags, int32_t draw_slot);

// Where an anchor of a scene lies (the placement of a visible kind-1 track without frames).
struct PlacementRecord {
  base::Matrix4 matrix = {};
  base::Vector3 position = {0.0f, 0.0f, 0.0f};
  uint8_t colour[3] = {0, 0, 0};
  float width = 0.0f;
  float height = 0.0f;
  float alpha = 0.0f;
  uint32_t videoMode = 0;
};
// Track id -> placement; an id already present keeps its record.
using AnchorMap = std::map<uint32_t, PlacementRecord>;

// What RefreshSceneAnchors last collected a map of anchors from: the scene data and the pose of
// the object it built, and for the object's time and each local time its walk derived from it,
// the range of that time over which every track window and curve the walk read answers as it
// did. Anchors whose inputs all still hold are the same bits; they are not evaluated again.
struct AnchorSource {
  struct Time {
    int32_t from = -1;  // the time it is derived from (an earlier entry); -1 the object's time
    float start = 0.0f, rate = 0.0f, base = 0.0f;  // this time = fma(that time - start, rate, base)
    float low = 0.0f, high = 0.0f;                 // the range that answers alike, ends included
    bool exact = false;  // a curve was read between two keys: only the same bits answer alike
    uint32_t bits = 0;
  };
  bool valid = false;
  size_t anchorCount = 0;
  std::array<uint32_t, 32> pose{};  // the scene data and the object's pose
  std::vector<Time> times;
};

// --- the registry ---------------------------------------------------------------------------

// Handles start over at 1 and the scene task starts at level 4 (every tick).
void StartSceneTask();
// Ends the scene task and deletes every registered object (the banks they play are released
// right after), emptying the release list.
void StopSceneTask();
// Builds and registers an object; the descriptor is only read (its id map is copied).
SceneObjectHandle CreateSceneObject(const SceneObjectDesc* desc);
// Queues the object for deletion at the next deletion point; any value is accepted.
void ReleaseSceneObject(SceneObjectHandle handle);
// Evaluates the descriptor once on an object that is never registered and adds the placement of
// its anchors to the map (a null map collects nothing).
void DrawSceneDescriptorOnce(const SceneObjectDesc* desc, AnchorMap* anchors);
// The anchors of the descriptor as DrawSceneDescriptorOnce collects them into an emptied map,
// unless `source` shows that `anchors` was collected from the same scene data and pose at a
// time that answers alike and still holds as many anchors: then the map stays as it is. False
// when nothing was evaluated.
bool RefreshSceneAnchors(const SceneObjectDesc& desc, AnchorMap& anchors, AnchorSource& source);

// By handle: a dead handle (or one whose object is not a SceneObject) answers false or null and
// changes nothing.
bool IsSceneObjectHidden(SceneObjectHandle handle);
bool IsSceneObjectDone(SceneObjectHandle handle);
void SetSceneObjectHidden(SceneObjectHandle handle, bool hidden);
// The object's live animation time, valid while the object lives.
float* GetSceneObjectTimer(SceneObjectHandle handle);
void SetSceneObjectPosition(SceneObjectHandle handle, const base::Vector3* position);
// The object's playback speed (its slot 31): 0 holds it on its current frame, 1 plays it at its
// item's rate. The lobby holds a ready mark on its first frame while it hides it; the match
// screen plays it when it shows it.
void CallSceneObjectSlot31(SceneObjectHandle handle, float speed);

// The registry's rows of the title's initialiser table, each with its exit function: the object
// map (row 5; its exit frees the entries, not the objects), the release list (row 6) and the
// scene task object (row 7).
void ConstructSceneObjectMap();
void ConstructSceneReleaseList();
void ConstructSceneTask();

// --- fonts -----------------------------------------------------------------------------------
// Three faces: face 0 a built-in grid of 256 cells, faces 1 and 2 from the font file read at
// boot; three selectors pick a face and a default size.

struct FontFace;

// Queues the font file's read (once loaded, nothing happens).
void StartFontLoad();
// True while the font file is being read; false once it is parsed, on every later call too. A
// read that cannot complete ends the load with the built-in faces (one error line).
bool PollFontLoad();
// Closes the font file's request; the faces keep their tables.
void ReleaseFont();

// --- text elements and styles ---------------------------------------------------------------------

// How the characters of a text look: font selector and face, layout mode (0 fixed advance, 1
// fixed advance for a face scaled other than 1:1, 2 proportional), the face's metrics (font
// units: texels of the face's texture) and the size on screen.
struct TextElement {
  int32_t selectorIndex = -1;
  const FontFace* face = nullptr;
  uint32_t layoutMode = 0;
  float cellWidth = 0.0f, cellHeight = 0.0f;
  float pitchX = 0.0f, pitchY = 0.0f;
  float charWidth = 0.0f, charHeight = 0.0f;
  float scaleX = 0.0f, scaleY = 0.0f;
  float spacingX = 0.0f, spacingY = 0.0f;
};

// Style flags: bit 4 draws the style's items with blend mode 2 (else 0), bit 6 its glyphs with
// texture-environment mode 1 (else 0).
inline constexpr uint32_t kTextStyleBlendMode2 = 0x10;
inline constexpr uint32_t kTextStyleEnvironment1 = 0x40;

// Where and how a text run goes: colours, box, draw slot and layer offset (the layer is the
// queue's base layer), the video mode its positions are given in, the pen, and the element.
struct TextStyle {
  uint8_t textColour[4] = {255, 255, 255, 255};
  uint8_t boxColour[4] = {128, 128, 128, 255};
  uint8_t boxFlag = 0;  // set by SetTextPlacement; the layout then clips to the box
  float box[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height
  int32_t drawSlot = 6;
  int32_t layerOffset = 0;
  int32_t screenMode = 13;
  uint32_t flags = 0;
  float pen[2] = {0.0f, 0.0f};
  float lineOrigin[2] = {0.0f, 0.0f};  // the x new lines start at, the top of the current line
  TextElement* element = nullptr;
};

// The one element every new style refers to (selector 0), filled by row 14 of the title's
// initialiser table.
TextElement& DefaultTextElement();
void ApplyDefaultTextFont();

TextElement& InitTextElement(TextElement& element);
TextElement& InitTextElementSized(TextElement& element, uint32_t selector, float width, float height);
// Selector 3 or more gives selector 0's metrics; the index given is kept.
void ApplyTextFont(TextElement& element, uint32_t selector);
void SetTextLayoutMode(TextElement& element, int32_t mode);
void SetTextHeight(TextElement& element, float height);
void SetTextSize(TextElement& element, float width, float height);
float GetTextCharWidth(const TextElement& element);
void InitTextStyle(TextStyle& style);
// Box flag 1, the box, pen and line origin at (x, y), the screen mode.
void SetTextPlacement(TextStyle& style, float x, float y, float width, float height, int32_t screen_mode);
// Queues the rectangle behind a text in the style's box colour, slot and layer offset.
void DrawTextBox(const TextStyle& style, float x, float y, float width, float height, int32_t video_mode);
// True when the element draws its face at another size and the face's cells touch in the
// texture, so the layout insets each glyph's texture rectangle by half a texel.
bool NeedsGlyphInset(const TextElement& element);

// --- layout ------------------------------------------------------------------------------------------

// Layout flags. Horizontal placement takes the first of AdvancePen, AlignRight, CenterInBox and
// CenterOnPen that is set (none: the pen x); vertical MiddleInBox before MiddleOnPen (none: the
// pen y is the first line's top). Clip comes with the style's box flag, InsetTexels with
// NeedsGlyphInset, WrapAtSpaces with Wrap unless the console language is Japanese.
inline constexpr uint32_t kTextAdvancePen = 0x1;
inline constexpr uint32_t kTextAlignRight = 0x2;
inline constexpr uint32_t kTextCenterInBox = 0x4;
inline constexpr uint32_t kTextCenterOnPen = 0x8;
inline constexpr uint32_t kTextMiddleInBox = 0x10;
inline constexpr uint32_t kTextMiddleOnPen = 0x20;
inline constexpr uint32_t kTextClip = 0x200;
inline constexpr uint32_t kTextInsetTexels = 0x400;
inline constexpr uint32_t kTextWrap = 0x800;
inline constexpr uint32_t kTextWrapAtSpaces = 0x1000;

struct TextExtent {
  float width = 0.0f;
  float height = 0.0f;
};

// Formats (at most 1023 bytes), converts (at most 512 UTF-16 units) and draws into the draw
// queue of this frame, one shape item per line. Returns the formatter's result: the length of
// the whole formatted text, or -1 when an argument could not be formatted (what came before it
// is drawn). Formats are literals of the title: a text from elsewhere is an argument of "%s".
int32_t FormatText(TextStyle& style, uint32_t flags, base::FormatLiteral format, ...);
// FormatText with AdvancePen: the next call continues after this text.
int32_t FormatTextV(TextStyle& style, base::FormatLiteral format, ...);
int32_t FormatTextInto(TextStyle& style, uint32_t flags, base::FormatLiteral format, va_list args);
// Draws a UTF-8 text of `length` bytes (AdvancePen among the flags as the caller gives them).
void SetTextString(TextStyle& style, uint32_t flags, const char* text, int32_t length);
// Draws `count` UTF-16 units; line feeds separate lines.
void LayoutTextString(TextStyle& style, uint32_t flags, const char16_t* text, int32_t count);

// --- measurement ---------------------------------------------------------------------------------

// The size a text takes when drawn with the style's element, lines broken at line feeds and,
// for a maximum width above 0, wrapped at it (at spaces unless the language is Japanese).
TextExtent& MeasureTextString(TextExtent& out, const TextStyle& style, const char* text, int32_t length,
                              float max_width);
TextExtent& MeasureText(TextExtent& out, const TextStyle& style, const char16_t* text, int32_t count,
                        float max_width);
TextExtent& MeasureTextLine(TextExtent& out, const TextStyle& style, const char16_t* first, const char16_t* end,
                            float max_width);

}  // namespace title::frontend
