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

#include "title/base/tasks.h"
#include "title/base/matrix.h"
#include "title/frontend/scene_toolkit.h"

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
  base::Vector3 position = {0.0f, 0.0f, 0.0f};
  base::Vector3 rotation = {0.0f, 0.0f, 0.0f};  // radians about x, y, z
  base::Vector3 scale = {1.0f, 1.0f, 1.0f};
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
  base::Matrix4 placement = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  base::Vector3 translation = {0.0f, 0.0f, 0.0f};
  base::Vector3 rotation = {0.0f, 0.0f, 0.0f};  // radians about x, y, z
  base::Vector3 scale = {1.0f, 1.0f, 1.0f};
  base::Vector3 pivot = {0.0f, 0.0f, 0.0f};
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

// --- message texts ------------------------------------------------------------------------------
// One table of NUL-terminated UTF-8 texts by id, read at boot from the language's message file
// and kept until the game modules are released. Ids 0 to 5272 are in use; 5273 is no text.

// Queues the read of the language's message file (nothing when a table is loaded).
void StartMessageTextLoad();
// 1 while the load is in progress, 0 once it has ended (also on every later call). A file that
// is missing, unreadable or malformed ends the load with no table (one error line).
uint32_t PollMessageTextLoad();
// Releases the table; the start and poll sequence can load it again.
void FreeMessageTextTable();
// The text of an id, or null without a table, for a negative id and for 5273 and above. While
// the confirm/cancel swap is off, ids 0 to 30 answer the texts of ids 31 to 61.
const char* GetMessageText(int32_t id);
// The text of an id, "" where the table has none (no table, 5273 and above, negative).
const char* MessageTextOrEmpty(int32_t id);
// Row 84 of the title's initialiser table: the table's file request, destroyed at exit.
void ConstructMessageTextRequest();
void DestroyMessageTextRequest();

// --- menu windows ---------------------------------------------------------------------------------
// A window part's opacity as an alpha byte: opacity x 255, saturated to 0..255 (NaN gives 0).
uint8_t PartAlpha(float opacity);

// An animated window frame: a main scene object that plays the opening, open (looping) and
// closing phases of its kind's track, and an optional cursor object. The owner embeds it, opens
// and closes it, steps it once per frame (UpdateWindow) and asks in its draw where the window's
// parts (anchor tracks of its scene) are now. The window owns its two nodes.

enum WindowState : int32_t {
  kWindowHidden = 0,
  kWindowOpenRequested = 1,
  kWindowOpening = 2,
  kWindowOpen = 3,
  kWindowCloseRequested = 4,
  kWindowClosing = 5,
};

struct MenuWindow {
  int32_t state = kWindowHidden;
  int32_t kind = 44;  // a row of the window kind table; 44 is no kind
  uint8_t shown = 1;  // 0 hides the main node at every update; the states still run
  uint8_t option = 0;
  float animationSpeed = 1.0f;
  SceneObjectHandle mainNode = 0;
  SceneObjectHandle cursorNode = 0;
  uint8_t cursorPlaced = 0;  // set by PlaceWindowCursor, consumed by the next update
  AnchorMap partCache;
  AnchorSource partSource;  // what the part cache was evaluated from
  int32_t drawSlot = 10;  // the main node's slot; the cursor draws one above
  float x = 0.0f;
  float y = 0.0f;
};

// The defaults above, the part cache emptied; node handles are cleared, not released (for a
// window that holds none).
uint32_t InitWindow(MenuWindow& window);
// Resets a window that is not hidden, then kind and state 1: the opening starts at the next
// update.
void OpenWindow(MenuWindow& window, int32_t kind);
// An open window starts closing at the next update; any other is reset at once.
void CloseWindow(MenuWindow& window);
// Releases both nodes, state 0, the part cache emptied; kind, shown, option, speed, slot and
// position stay.
uint32_t ResetWindow(MenuWindow& window);
// One step of the states, then the nodes' visibility; false when the window is hidden after it.
bool UpdateWindow(MenuWindow& window);
// Replaces the main node by one for the phase (0 opening, 1 open, 2 closing); phase 0 also
// builds the hidden cursor node when the kind has a cursor.
void BuildWindowNodes(MenuWindow& window, int32_t phase);
bool IsWindowOpen(const MenuWindow& window);
bool IsWindowHidden(const MenuWindow& window);
void SetWindowPriority(MenuWindow& window, int32_t slot);
void SetWindowShown(MenuWindow& window, uint8_t shown);
void SetWindowOption(MenuWindow& window, uint8_t value);
void SetWindowPosition(MenuWindow& window, float x, float y);
// out = (part x + window x, part y + window y, part alpha): true when the part was found, else
// out stays. refresh brings the cache up to the main node's time first, evaluating the kind's
// track again only when the parts could have moved since the cache was filled (see
// RefreshSceneAnchors); an empty cache is filled the same way. False for kind 44 and for a
// window without a main node (a refresh then empties the cache).
bool GetWindowPartPosition(MenuWindow& window, float out[3], uint32_t part, bool refresh);
// Moves the cursor node to (x of part 98 when the scene has it, else x; y) and keeps it shown
// for the next update; only for an open window with a cursor node.
void PlaceWindowCursor(MenuWindow& window, float x, float y);

// The save-data task's progress window: the Live layer opens, steps, draws and closes it through
// the front end's part of live::LiveUpperServices.
MenuWindow& SaveProgressWindow();

// --- held scene objects, status icons -------------------------------------------------------------

// A holder of one scene-object handle (0: none); it owns the object it names.
struct HeldSceneObject {
  SceneObjectHandle handle = 0;
};
void SetHeldSceneObjectVisible(HeldSceneObject& holder, uint8_t visible);
void SetHeldSceneObjectPosition(HeldSceneObject& holder, float x, float y);
void ReleaseHeldSceneObject(HeldSceneObject& holder);
// Replaces the holder's node by a hidden, looping node of the item and track at the slot and
// position (layout video mode 13).
void CreateStatusIconNode(HeldSceneObject& holder, uint32_t item_id, uint32_t track_id, int32_t draw_slot, float x,
                          float y);
// The small status icon (hidden) and the save-progress icon (shown), both at draw slot 27.
void CreateStatusIconA(HeldSceneObject& holder);
void CreateStatusIconB(HeldSceneObject& holder);

// --- list arrows ----------------------------------------------------------------------------------
// A pair of arrows beside a list or a value: arrow 0 left (or up), arrow 1 right (or down). A
// placement from the owner's draw rebuilds an arrow's object only when its position or enabled
// state changed or the list moved towards it (which plays its pushed animation once).

struct ListArrows {
  SceneObjectHandle arrowHandle0 = 0;
  SceneObjectHandle arrowHandle1 = 0;
  uint8_t arrowEnabled0 = 1;
  uint8_t arrowEnabled1 = 1;
  int32_t moveDirection = 0;  // < 0 towards arrow 0, > 0 towards arrow 1
  int32_t builtState0 = 0;    // the enabled state the object was built with; -1 forces a rebuild
  int32_t builtState1 = 0;
  float arrowPos0[2] = {0.0f, 0.0f};
  float arrowPos1[2] = {0.0f, 0.0f};
};
// The extended form of PlaceListArrowsAround.
struct ListArrowsEx : ListArrows {
  float centreX = 0.0f;
  float centreY = 0.0f;
  float spanWidth = 0.0f;
};
void InitListArrows(ListArrows& arrows);
void InitListArrowsEx(ListArrowsEx& arrows);
// side < 0 sets arrow 0, side > 0 arrow 1, side 0 nothing.
void SetListArrowEnabled(ListArrows& arrows, int32_t side, uint8_t enabled);
void SetListArrowsDirection(ListArrows& arrows, int32_t direction);
// Releases both objects; direction and built states 0; enabled bytes and positions stay.
void ReleaseListArrows(ListArrows& arrows);
// Arrow 0 at (x0, y0), arrow 1 at (x1, y1), playing `track` of scene item 0 at the slot; arrow 0
// mirrored in x, or with `vertical` arrow 1 mirrored in y.
void PlaceListArrows(ListArrows& arrows, float x0, float y0, float x1, float y1, int32_t draw_slot, uint32_t track,
                     uint8_t vertical);
// The arrows on both sides of a span of the width at height y: align 1 x is the span's left
// edge, 4 its right edge, else its centre. Track 84; arrow 0 mirrored in x; both scaled by
// scale_y vertically.
void PlaceListArrowsAround(ListArrowsEx& arrows, float x, float y, float span, float scale_y, int32_t align,
                           int32_t draw_slot);

// --- menu sounds ----------------------------------------------------------------------------------

// The cursor sound (category 1); 1 whether or not it was queued.
uint32_t PlayCursorSound();
// The decide sound (category 0), then the decided byte is set.
void PlayDecideSound(uint8_t& decided);
// The cancel sound (category 0).
void PlayCancelSound();

// --- text lines -----------------------------------------------------------------------------------
// A task that shows one message text, bare or on a window frame of its own that animates in and
// out. The point line ends its text at a point (right-aligned), the box line wraps it inside a
// box; both take their places from anchors of a layout of scene item 0 at every start.

class TextLineTask : public base::Task {
 public:
  // The end: an open frame is closed and its closing played; done once the frame is hidden.
  uint8_t OnEnd() override;  // FinishTextLineTask
  uint8_t OnUpdate() override;  // UpdateTextLineTask

  const char* text = nullptr;  // NUL-terminated UTF-8, not owned; null draws nothing
  MenuWindow window;
  int32_t drawSlot = 19;  // the frame's slot; the text draws one above
  uint8_t flags = 0xC0;   // 0x80 shown, 0x40 framed, 0x20 close requested
  int32_t frameCounter = 0;
  int32_t showDelay = 0;  // updates before an unframed line shows its text
  float x = 0.0f;
  float y = 0.0f;

 protected:
  // The start both kinds share: the frame (re)initialised and opened with `kind` when framed,
  // then the place from the layout.
  void StartLine(int32_t kind, uint32_t layout_track);
  // Whether the draw shows the text this frame.
  bool IsLineVisible() const;
  virtual void PlaceFromLayout(const AnchorMap& anchors) = 0;
};

// The point line (its text ends at (x, y)): layout track 110, frame kind 10.
class PointTextLineTask : public TextLineTask {
 public:
  uint8_t OnStart() override;  // StartTextLineTaskA
  void OnDraw() override;      // DrawTextLine

 protected:
  void PlaceFromLayout(const AnchorMap& anchors) override;
};

// The box line (its text wraps inside the box from (x, y)): layout track 15, frame kind 9.
class BoxTextLineTask : public TextLineTask {
 public:
  uint8_t OnStart() override;  // StartTextLineTaskB
  void OnDraw() override;      // DrawTextLineAlt

  float boxWidth = 0.0f;
  float boxHeight = 0.0f;

 protected:
  void PlaceFromLayout(const AnchorMap& anchors) override;
};

// No text, slot 19, shown and framed: for a stand-alone line before its start.
void InitTextLineTask(TextLineTask& line);
// Resets the frame at once, then ends the task: the line finishes without its closing.
void EndTaskAndResetWindow(TextLineTask& line);
// Destroys the line (its part cache goes) and, with bit 0 of flags, frees it with the title's
// operator delete. The line.
TextLineTask* DestroyTextLineTask(TextLineTask* line, uint32_t flags);

// --- menu panels ------------------------------------------------------------------------------------
// The base of the front-end screens: a task with a row and column cursor over the pads of the
// active sides, four reactions the screen provides, and two text lines as child tasks. A screen
// sets the line modes, slots and texts and calls InitMenuPanel in its start, sets lastRow and
// lastColumn, calls UpdateMenuPanel in its update, ends the lines with EndPanelLineTasks (waiting
// until IsMenuPanelBusy is false) or ResetPanelLines in its end.

class MenuPanel : public base::Task {
 public:
  // Direction -1 (up or left) or +1: non-zero accepts the index now stored in the panel.
  virtual uint8_t OnRowChanged(int32_t /*direction*/) { return 1; }
  virtual uint8_t OnColumnChanged(int32_t /*direction*/) { return 1; }
  // The side (0 or 1) whose pad pressed the button.
  virtual void OnCancel(int32_t /*side*/) {}
  virtual void OnConfirm(int32_t /*side*/) {}

  int32_t row = 0;
  int32_t column = 0;
  uint8_t decided = 0;
  BoxTextLineTask line1;
  PointTextLineTask line2;
  uint8_t line1WindowMode = 1;  // becomes line 1's framed bit when the lines start
  uint8_t line2WindowMode = 1;
  int32_t line1DrawSlot = 19;
  int32_t line2DrawSlot = 19;
  int32_t line1TextId = 5273;  // 5273: no text
  int32_t line2TextId = 5273;
  int32_t lastRow = 0;  // the highest selectable row; 0 or less: no rows to step
  uint8_t rowWrap = 0;
  int32_t lastColumn = 0;
  uint8_t columnWrap = 0;
  uint8_t skipInputOnce = 0;  // the next input step reads no pads
};

// The panel's start step: both lines' slots, flags and texts back to their defaults (the text ids
// stay), the lines started as children of the running task, no rows or columns, input skipped
// once. 1.
uint32_t InitMenuPanel(MenuPanel& panel);
void StartPanelLineTasks(MenuPanel& panel);
// The per-frame input step: rows, else columns, else cancel, else confirm, then the texts of
// both lines refreshed from their ids. 0.
int32_t UpdateMenuPanel(MenuPanel& panel);
void SetPanelLine1Text(MenuPanel& panel, int32_t id);
void SetPanelLine2Text(MenuPanel& panel, int32_t id);
void SetPanelLine1Flags(MenuPanel& panel, uint8_t window_mode);
void SetPanelLine2Flags(MenuPanel& panel, uint8_t window_mode);
void SetPanelLine1DrawSlot(MenuPanel& panel, int32_t slot);
// Bit 0 of show: the line's shown flag and its frame's shown byte.
void ShowPanelLine1(MenuPanel& panel, uint8_t show);
void ShowPanelLine2(MenuPanel& panel, uint8_t show);
// The panel's end step: both frames reset and both lines ended (no closing), ids 5273, no rows
// or columns. 1.
uint32_t ResetPanelLines(MenuPanel& panel);
// Ends both lines, which close their frames before they finish.
void EndPanelLineTasks(MenuPanel& panel);
uint8_t IsMenuPanelBusy(const MenuPanel& panel);
// The panel's destruction without freeing (line 2, line 1, then the task base).
void DestroyScreenTaskBase(MenuPanel& panel);
// DestroyScreenTaskBase and, with bit 0 of flags, the panel freed with the title's operator
// delete. The panel.
MenuPanel* DestroyMenuPanel(MenuPanel* panel, uint32_t flags);
// PlayDecideSound on the panel's decided byte.
void PlayDecideSound(MenuPanel& panel);

// --- dialogs -------------------------------------------------------------------------------------------
// The front end's message box: a task that shows a message in a box window sized to it, a guide
// strip beside it, and either one button row or a choice of two rows, until a side confirms. Its
// owner initialises it, starts it, sets its fields in the same frame and polls GetDialogAnswer.

class DialogTask : public base::Task {
 public:
  DialogTask() = default;  // ConstructDialogTask
  uint8_t OnStart() override;   // StartDialogTask
  uint8_t OnUpdate() override;  // UpdateDialogTask
  uint8_t OnEnd() override;     // ResetDialogWindows
  void OnDraw() override;       // DrawDialogTask

  int32_t sizeRequest = 0;  // 0 from the text; 1 small, 2 medium, 3 large; others as 0
  int32_t sizeClass = 0;    // 0, 2 or 4, plus 1 with a choice
  int32_t choiceOffered = 0;
  int32_t answer = 0;  // with a choice the selected row
  uint8_t answered = 0;
  const char* message = nullptr;  // NUL-terminated UTF-8, not owned
  float textWidth = 0.0f;
  float textHeight = 0.0f;
  float textMargin = 0.0f;
  int32_t drawSlotBase = 24;  // both windows; the guide text base + 1, message and rows base + 2
  int32_t inputSideMode = 2;  // 0 side 0, 1 side 1, 2 both
  uint8_t guideOpen = 1;
  uint8_t guideShown = 1;
  MenuWindow boxWindow;
  MenuWindow guideWindow;
};

// The defaults (size class, text width and height stay).
void InitDialogTask(DialogTask& dialog);
// Offers the two-row choice with the row preselected.
void SetDialogAnswer(DialogTask& dialog, int32_t row);
uint32_t StartDialogTask(DialogTask& dialog);
bool UpdateDialogTask(DialogTask& dialog);
void DrawDialogTask(DialogTask& dialog);
uint32_t ResetDialogWindows(DialogTask& dialog);
// -1 until the dialog is answered and its task has left the list, then the answer.
int32_t GetDialogAnswer(const DialogTask& dialog);
// The centre of the open box's message area (parts 91 and 92) with part 91's alpha.
bool GetDialogTextCentre(DialogTask& dialog, float out[3]);
// The rows of the title's initialiser table for a dialog object: constructed, and destroyed
// (freed too with bit 0 of flags).
void ConstructDialogTask(DialogTask* dialog);
DialogTask* DestroyDialogTask(DialogTask* dialog, uint32_t flags);

// The save notice: text 747 in a large box listening to side 0, with the save-progress icon at the
// centre of its message; it also ends by itself, unanswered, after 180 updates in which an
// accepted invite waits and no system interface shows.
class SaveNoticeDialog : public DialogTask {
 public:
  uint8_t OnStart() override;   // StartSaveNoticeDialog
  uint8_t OnUpdate() override;  // UpdateSaveNoticeDialog
  uint8_t OnEnd() override;     // EndSaveNoticeDialog

  int32_t countdown = 0;
  HeldSceneObject icon;
};
uint32_t EndSaveNoticeDialog(SaveNoticeDialog& dialog);
// The one save notice (the game flow's notice dialog), built by row 108 of the title's
// initialiser table with its exit function (or by the first call here).
SaveNoticeDialog& GetSaveNoticeDialogObject();
base::Task& GetSaveNoticeDialog();
void ConstructSaveNoticeDialog();
void DestroySaveNoticeDialog();
// The save notice as the core's flow task drives it: null until it is built (and after it is
// destroyed). SetNoticeDialogSlot puts a task in its slot (null: none).
base::Task* NoticeDialogTaskObject();
void SetNoticeDialogSlot(base::Task* task);

}  // namespace title::frontend
