// Menu windows: the states and their nodes, the part cache and the cursor; the status icons and
// held scene objects.
#include <algorithm>

#include "title/frontend/widgets/widgets.h"
#include "title/frontend/widgets/widget_values.h"

namespace title::frontend {
namespace {

// Zeroing the handle makes a second release do nothing and lets the callers' tests against 0 skip
// the node.
void ReleaseNode(SceneObjectHandle& handle) {
  if (handle == 0) return;
  ReleaseSceneObject(handle);
  handle = 0;
}

void MoveNode(SceneObjectHandle handle, float x, float y) {
  const base::Vector3 p = {x, y, 0.0f};
  SetSceneObjectPosition(handle, &p);
}

}  // namespace

// A kind outside the table gets a row with cursorStyle -1, for which BuildWindowNodes makes no
// cursor.
const WindowKindRow& WindowKind(int32_t kind) {
  static constexpr WindowKindRow kNone = {0xFFFFFFFFu, 0xFFFFFFFFu, -1};
  if (kind < 0 || kind >= kWindowKindCount) return kNone;
  return CurrentWidgetTitleValues().windowKinds[static_cast<size_t>(kind)];
}

// The node handles are overwritten without a release, so a window that still holds nodes needs
// ResetWindow first.
uint32_t InitWindow(MenuWindow& window) {
  window.state = kWindowHidden;
  window.kind = kNoWindowKind;
  window.shown = 1;
  window.option = 0;
  window.animationSpeed = 1.0f;
  window.mainNode = 0;
  window.cursorNode = 0;
  window.cursorPlaced = 0;
  window.partCache.clear();
  window.partSource = {};
  window.drawSlot = kWindowDrawSlot;
  window.x = CurrentWidgetTitleValues().windowDefaultX;
  window.y = CurrentWidgetTitleValues().windowDefaultY;
  return 1;
}

// Records the request; the nodes appear in the next UpdateWindow. Position, draw slot and speed
// set before that update still apply to the opening node.
void OpenWindow(MenuWindow& window, int32_t kind) {
  if (window.state != kWindowHidden) ResetWindow(window);
  window.kind = kind;
  window.state = kWindowOpenRequested;
}

// The closing phase plays just from the open state. In the others the window vanishes at once, so
// a second close right after the first finds kWindowCloseRequested and resets.
void CloseWindow(MenuWindow& window) {
  if (window.state == kWindowOpen) {
    window.state = kWindowCloseRequested;
  } else {
    ResetWindow(window);
  }
}

// Kind, position, draw slot and shown survive a reset.
uint32_t ResetWindow(MenuWindow& window) {
  ReleaseNode(window.mainNode);
  ReleaseNode(window.cursorNode);
  window.state = kWindowHidden;
  window.partCache.clear();
  window.partSource = {};
  return 1;
}

// Phases 0, 1 and 2 are opening, open and closing, each with its own main node and marker pair.
// Draw slot, speed and position are read here, so a later change reaches the main node when the
// next phase is built.
void BuildWindowNodes(MenuWindow& window, int32_t phase) {
  const size_t p = static_cast<size_t>(std::clamp(phase, 0, 2));
  const WindowKindRow& row = WindowKind(window.kind);
  ReleaseNode(window.mainNode);
  SceneObjectDesc desc;
  InitSceneObjectDesc(&desc);
  desc.itemId = row.itemId;
  desc.trackId = row.trackId;
  desc.startMarkerId = kWindowPhaseMarkers[p][0];
  desc.endMarkerId = kWindowPhaseMarkers[p][1];
  // The open phase loops. The other two hold at their end, which is what UpdateWindow waits for
  // through IsSceneObjectDone.
  desc.flags = p == 1 ? kSceneLoop : kSceneHoldAtEnd;
  desc.drawSlot = window.drawSlot;
  desc.speed = window.animationSpeed;
  desc.layoutVideoMode = kWindowLayoutVideoMode;
  window.mainNode = CreateSceneObject(&desc);
  MoveNode(window.mainNode, window.x, window.y);
  // The cursor is made with the opening node and kept through the open and closing phases.
  if (p != 0 || row.cursorStyle < 0) return;
  ReleaseNode(window.cursorNode);
  // Styles past the table use its last row: with four styles, style 5 becomes 3.
  const CursorStyleRow& style = CurrentWidgetTitleValues().cursorStyles[static_cast<size_t>(std::min(row.cursorStyle, kWindowCursorStyleCount - 1))];
  SceneObjectDesc cursor;
  InitSceneObjectDesc(&cursor);
  cursor.itemId = style.itemId;
  cursor.trackId = style.trackId;
  cursor.flags = kSceneLoop;
  cursor.drawSlot = window.drawSlot + 1;
  cursor.layoutVideoMode = kWindowLayoutVideoMode;
  window.cursorNode = CreateSceneObject(&cursor);
  SetSceneObjectHidden(window.cursorNode, true);
}

// Call once per frame: each call makes at most one state change. The result is false for a hidden
// window and in the very call that finishes the closing.
bool UpdateWindow(MenuWindow& window) {
  bool visible = true;
  switch (window.state) {
    case kWindowOpenRequested:
      BuildWindowNodes(window, 0);
      window.state = kWindowOpening;
      break;
    case kWindowOpening:
      if (IsSceneObjectDone(window.mainNode)) {
        BuildWindowNodes(window, 1);
        window.state = kWindowOpen;
      }
      break;
    case kWindowOpen: break;
    case kWindowCloseRequested:
      BuildWindowNodes(window, 2);
      window.state = kWindowClosing;
      break;
    case kWindowClosing:
      if (IsSceneObjectDone(window.mainNode)) {
        ResetWindow(window);
        visible = false;
      }
      break;
    default: visible = false; break;
  }
  // Applied in every update because a phase change builds a new main node, which would not know
  // that the window is not shown.
  if (window.mainNode != 0) SetSceneObjectHidden(window.mainNode, window.shown == 0);
  if (window.cursorNode != 0) SetSceneObjectHidden(window.cursorNode, window.cursorPlaced == 0);
  // Cleared after use, so the owner must place the cursor again before each update or it is
  // hidden.
  window.cursorPlaced = 0;
  return visible;
}

bool IsWindowOpen(const MenuWindow& window) { return window.state == kWindowOpen; }
bool IsWindowHidden(const MenuWindow& window) { return window.state == kWindowHidden; }
void SetWindowPriority(MenuWindow& window, int32_t slot) { window.drawSlot = slot; }
void SetWindowShown(MenuWindow& window, uint8_t shown) { window.shown = shown; }
void SetWindowOption(MenuWindow& window, uint8_t value) { window.option = value; }
void SetWindowPosition(MenuWindow& window, float x, float y) {
  window.x = x;
  window.y = y;
}

// On failure out is left alone; on success out[2] is the part's alpha, not a depth. The window
// position is added after the cache lookup, so moving the window needs no refresh: a cached x of 7
// in a window at x 10 gives 17.
bool GetWindowPartPosition(MenuWindow& window, float out[3], uint32_t part, bool refresh) {
  if (window.kind == kNoWindowKind) return false;
  if (refresh || window.partCache.empty()) {
    // Without a main node there is no pose to evaluate.
    const float* time = GetSceneObjectTimer(window.mainNode);
    // Emptying the cache keeps later lookups without refresh from answering with a pose whose node
    // is gone.
    if (time == nullptr) {
      window.partCache.clear();
      window.partSource = {};
      return false;
    }
    const WindowKindRow& row = WindowKind(window.kind);
    SceneObjectDesc desc;
    InitSceneObjectDesc(&desc);
    desc.itemId = row.itemId;
    desc.trackId = row.trackId;
    // The parts are evaluated at the main node's current time, so they match the pose on screen.
    desc.startTime = *time;
    desc.layoutVideoMode = kWindowLayoutVideoMode;
    // The parts are evaluated again only when they could have moved since the cache was filled.
    RefreshSceneAnchors(desc, window.partCache, window.partSource);
  }
  const auto it = window.partCache.find(part);
  if (it == window.partCache.end()) return false;
  out[0] = it->second.position.x + window.x;
  out[1] = it->second.position.y + window.y;
  out[2] = it->second.alpha;
  return true;
}

// The cursor part's x, with the window's x already in it, replaces the caller's when the part
// exists. The caller's y is used as given, without window.y.
void PlaceWindowCursor(MenuWindow& window, float x, float y) {
  if (window.state != kWindowOpen || window.cursorNode == 0) return;
  float p[3] = {0.0f, 0.0f, 0.0f};
  if (GetWindowPartPosition(window, p, kWindowCursorPart, false)) x = p[0];
  MoveNode(window.cursorNode, x, y);
  window.cursorPlaced = 1;
}

// --- held scene objects and status icons -----------------------------------------------------------

void SetHeldSceneObjectVisible(HeldSceneObject& holder, uint8_t visible) {
  if (holder.handle != 0) SetSceneObjectHidden(holder.handle, visible == 0);
}

void SetHeldSceneObjectPosition(HeldSceneObject& holder, float x, float y) {
  if (holder.handle != 0) MoveNode(holder.handle, x, y);
}

void ReleaseHeldSceneObject(HeldSceneObject& holder) { ReleaseNode(holder.handle); }

// Replaces the icon the holder had and leaves the new one hidden; CreateStatusIconB then shows its
// own, while one from CreateStatusIconA waits for SetHeldSceneObjectVisible.
void CreateStatusIconNode(HeldSceneObject& holder, uint32_t item_id, uint32_t track_id, int32_t draw_slot, float x,
                          float y) {
  ReleaseNode(holder.handle);
  SceneObjectDesc desc;
  InitSceneObjectDesc(&desc);
  desc.itemId = item_id;
  desc.trackId = track_id;
  desc.flags = kSceneLoop;
  desc.drawSlot = draw_slot;
  desc.layoutVideoMode = kWindowLayoutVideoMode;
  desc.position = {x, y, 0.0f};
  holder.handle = CreateSceneObject(&desc);
  SetSceneObjectHidden(holder.handle, true);
}

void CreateStatusIconA(HeldSceneObject& holder) {
  CreateStatusIconNode(holder, 0, kStatusIconTrackA, kStatusIconDrawSlot, 0.0f, 0.0f);
}

void CreateStatusIconB(HeldSceneObject& holder) {
  CreateStatusIconNode(holder, 0, kStatusIconTrackB, kStatusIconDrawSlot, 0.0f, 0.0f);
  if (holder.handle != 0) SetSceneObjectHidden(holder.handle, false);
}

}  // namespace title::frontend
