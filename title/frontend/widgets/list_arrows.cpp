// List arrows and their placement, and the menu sounds.
#include "title/board/board.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

// Where one arrow stands and how it is scaled; a scale of -1 on an axis mirrors the shared arrow
// picture so it points the other way.
struct ArrowSpec {
  float x, y;
  float scaleX, scaleY;
};

// Steps 3.1 to 3.3 of a placement for arrow i: release on a move towards it (pushed) or a change
// of its enabled state, then build it when it has no object.
void PlaceArrow(ListArrows& arrows, int i, const ArrowSpec& look, int32_t draw_slot, uint32_t track) {
  // Both are references, so the new handle and built state are written back into the record for
  // the next placement to compare.
  SceneObjectHandle& handle = i == 0 ? arrows.arrowHandle0 : arrows.arrowHandle1;
  int32_t& built = i == 0 ? arrows.builtState0 : arrows.builtState1;
  const int32_t enabled = (i == 0 ? arrows.arrowEnabled0 : arrows.arrowEnabled1) != 0 ? 1 : 0;
  bool pushed = false;
  if (handle != 0) {
    // A push needs an existing object and wins over the state check below; a first build is
    // therefore plain even with a move pending.
    if ((i == 0 && arrows.moveDirection < 0) || (i == 1 && arrows.moveDirection > 0)) {
      pushed = true;
      ReleaseSceneObject(handle);
      handle = 0;
    } else if (built != enabled) {
      ReleaseSceneObject(handle);
      handle = 0;
    }
  }
  if (handle != 0) return;
  // Stored after a push too, so the next placement without a move finds a match and leaves the
  // pushed object playing.
  built = enabled;
  SceneObjectDesc desc;
  InitSceneObjectDesc(&desc);
  desc.itemId = 0;
  desc.trackId = track;
  // An enabled push plays from the enabled to the pushed marker, a disabled push from enabled to
  // disabled. Without a push, start equals end and the arrow holds one still frame.
  desc.startMarkerId = enabled != 0 || pushed ? kArrowEnabledMarker : kArrowDisabledMarker;
  desc.endMarkerId = !pushed ? desc.startMarkerId : (enabled != 0 ? kArrowPushedMarker : kArrowDisabledMarker);
  desc.flags = kSceneHoldAtEnd;
  desc.drawSlot = draw_slot;
  desc.layoutVideoMode = kWindowLayoutVideoMode;
  desc.position = {look.x, look.y, 0.0f};
  desc.scale = {look.scaleX, look.scaleY, 1.0f};
  handle = CreateSceneObject(&desc);
}

}  // namespace

// Overwrites the handles without releasing them, so a record that still holds objects must go
// through ReleaseListArrows first.
void InitListArrows(ListArrows& arrows) {
  arrows.arrowHandle0 = arrows.arrowHandle1 = 0;
  arrows.arrowEnabled0 = arrows.arrowEnabled1 = 1;
  arrows.moveDirection = 0;
  arrows.builtState0 = arrows.builtState1 = 0;
  arrows.arrowPos0[0] = arrows.arrowPos0[1] = 0.0f;
  arrows.arrowPos1[0] = arrows.arrowPos1[1] = 0.0f;
}

void InitListArrowsEx(ListArrowsEx& arrows) {
  InitListArrows(arrows);
  arrows.centreX = arrows.centreY = arrows.spanWidth = 0.0f;
}

// Only the sign of side counts, and 0 changes neither arrow. The new state shows at the next
// placement.
void SetListArrowEnabled(ListArrows& arrows, int32_t side, uint8_t enabled) {
  if (side < 0) arrows.arrowEnabled0 = enabled;
  if (side > 0) arrows.arrowEnabled1 = enabled;
}

void SetListArrowsDirection(ListArrows& arrows, int32_t direction) { arrows.moveDirection = direction; }

// The enabled flags and positions survive, so the next placement builds both arrows again in the
// same enabled state.
void ReleaseListArrows(ListArrows& arrows) {
  ReleaseSceneObject(arrows.arrowHandle0);
  ReleaseSceneObject(arrows.arrowHandle1);
  arrows.arrowHandle0 = arrows.arrowHandle1 = 0;
  arrows.moveDirection = 0;
  arrows.builtState0 = arrows.builtState1 = 0;
}

void PlaceListArrows(ListArrows& arrows, float x0, float y0, float x1, float y1, int32_t draw_slot, uint32_t track,
                     uint8_t vertical) {
  // -1 matches neither enabled state (0 or 1), which forces PlaceArrow to rebuild. The comparison
  // must run before the new position is stored.
  if (arrows.arrowPos0[0] != x0 || arrows.arrowPos0[1] != y0) arrows.builtState0 = -1;
  if (arrows.arrowPos1[0] != x1 || arrows.arrowPos1[1] != y1) arrows.builtState1 = -1;
  arrows.arrowPos0[0] = x0;
  arrows.arrowPos0[1] = y0;
  arrows.arrowPos1[0] = x1;
  arrows.arrowPos1[1] = y1;
  const bool v = vertical != 0;
  PlaceArrow(arrows, 0, {x0, y0, v ? 1.0f : -1.0f, 1.0f}, draw_slot, track);
  PlaceArrow(arrows, 1, {x1, y1, 1.0f, v ? -1.0f : 1.0f}, draw_slot, track);
  // The move is used up here; left set, it would rebuild the pushed arrow at every placement.
  arrows.moveDirection = 0;
}

void PlaceListArrowsAround(ListArrowsEx& arrows, float x, float y, float span, float scale_y, int32_t align,
                           int32_t draw_slot) {
  const float h = span * 0.5f;
  // With x 200 and span 60, align 1 takes x as the left edge (centre 230), align 4 as the right
  // edge (centre 170); other values take it as the centre.
  if (align == 1) x = x + h;
  if (align == 4) x = x - h;
  // The arrows share one centre and span, so any change rebuilds both.
  if (arrows.centreX != x || arrows.centreY != y || arrows.spanWidth != span) arrows.builtState0 = arrows.builtState1 = -1;
  arrows.centreX = x;
  arrows.centreY = y;
  arrows.spanWidth = span;
  const float d = h + kArrowGap;
  PlaceArrow(arrows, 0, {x - d, y, -1.0f, scale_y}, draw_slot, kArrowTrack);
  PlaceArrow(arrows, 1, {x + d, y, 1.0f, scale_y}, draw_slot, kArrowTrack);
  arrows.moveDirection = 0;
}

// --- menu sounds ---------------------------------------------------------------------------------------

uint32_t PlayCursorSound() {
  // The result is 1 whether or not a cue was queued.
  board::PlayUiSoundSecondChannel();
  return 1;
}

void PlayDecideSound(uint8_t& decided) {
  board::PlayUiSoundA();
  decided = 1;
}

void PlayCancelSound() { board::PlayUiSoundB(); }

}  // namespace title::frontend
