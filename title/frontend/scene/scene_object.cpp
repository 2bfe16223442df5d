// Scene objects: construction from a descriptor, the descriptor's constructors, playback (the
// clock, the end of the play range, the per-tick walk) and the accessors.
#include "title/frontend/scene/scene_object.h"

#include <cmath>

#include "title/frontend/frontend_log.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_values.h"
#include "title/render/render.h"

namespace title::frontend {

// --- descriptors ------------------------------------------------------------------------------

void InitSceneObjectDesc(SceneObjectDesc* desc) {
  if (desc != nullptr) *desc = SceneObjectDesc{};
}

// The descriptor is reset to its defaults first, so every field not passed here, such as the
// markers and the explicit times, is at its default whatever it held before.
void InitSceneObjectDescB(SceneObjectDesc* desc, uint32_t item_id, uint32_t track_id, uint32_t flags,
                          int32_t draw_slot) {
  if (desc == nullptr) return;
  InitSceneObjectDesc(desc);
  desc->itemId = item_id;
  desc->trackId = track_id;
  desc->flags = flags;
  desc->drawSlot = draw_slot;
}

// A null descriptor is let through by the call to InitSceneObjectDescB, so the check after it
// guards only the two marker writes.
void InitSceneObjectDescC(SceneObjectDesc* desc, uint32_t item_id, uint32_t track_id, uint32_t start_marker,
                          uint32_t end_marker, uint32_t flags, int32_t draw_slot) {
  InitSceneObjectDescB(desc, item_id, track_id, flags, draw_slot);
  if (desc == nullptr) return;
  desc->startMarkerId = start_marker;
  desc->endMarkerId = end_marker;
}

// --- construction -------------------------------------------------------------------------------

int32_t FindItemVideoMode(const SceneItem& item) {
  if (!item) return kSceneDefaultVideoMode;
  for (uint32_t index = 0; index < 16; ++index) {
    render::VideoModeRecord r;
    render::DescribeVideoMode(&r, index);
    if (r.width == item.width() && r.height == item.height()) return static_cast<int32_t>(index);
  }
  return kSceneDefaultVideoMode;
}

SceneObject::SceneObject(const SceneObjectDesc& desc) : SceneObject(desc, ResolveSceneItem(desc.itemId)) {}

// Only the high half of the descriptor's flags is taken over. The state bits in the low half start
// clear, and the body sets kSceneReverse when the range turns out backwards.
SceneObject::SceneObject(const SceneObjectDesc& desc, const SceneItem& resolved)
    : item(resolved),
      flags(desc.flags & 0xFFFF0000u),
      drawLayer(desc.drawLayer),
      layerOffset(desc.layerOffset),
      drawSlot(desc.drawSlot),
      layoutVideoMode(desc.layoutVideoMode),
      position(desc.position),
      rotation(desc.rotation),
      scale(desc.scale),
      pivot(desc.pivot),
      speed(desc.speed),
      idMap(desc.idMap) {
  for (int i = 0; i < 4; ++i) colour[i] = desc.colour[i];
  lastTrackList = GetLastTrackList(item);
  if (desc.trackId != 0xFFFFFFFFu) currentTrack = FindTrackById(item, desc.trackId);
  float start = 0.0f, end = 0.0f;
  // VisitTrack treats an end time as exclusive, so the play range stops one unit earlier: a track
  // from 0 to 60 plays 0 to 59.
  if (currentTrack) {
    start = currentTrack.startTime();
    end = currentTrack.endTime() - 1.0f;
  } else if (item) {
    start = item.startTime();
    end = item.endTime() - 1.0f;
  }
  itemVideoMode = FindItemVideoMode(item);
  flip[0] = (flags & kSceneFlipX) != 0 ? -1.0f : 1.0f;
  flip[1] = (flags & kSceneFlipY) != 0 ? -1.0f : 1.0f;
  // A marker that isn't found leaves its end of the range as it was. A found end marker's time is
  // used as it is, without the 1 taken off.
  if (currentTrack) {
    if (desc.startMarkerId != 0xFFFFFFFFu)
      if (const TrackMarker m = FindTrackMarker(currentTrack, desc.startMarkerId)) start = m.time();
    if (desc.endMarkerId != 0xFFFFFFFFu)
      if (const TrackMarker m = FindTrackMarker(currentTrack, desc.endMarkerId)) end = m.time();
  }
  // Explicit times win; a value that is not a number is not "less than 0" and wins too.
  if (!(desc.startTime < 0.0f)) start = desc.startTime;
  if (!(desc.endTime < 0.0f)) end = desc.endTime;
  // With a start of 40 and an end of 10, the object gets the range 10 to 40, the reverse bit and a
  // clock at 40. The advance relies on playStart being the lower end in both directions.
  if (start > end) {
    flags |= kSceneReverse;
    std::swap(start, end);
  }
  playStart = start;
  playEnd = end;
  currentTime = (flags & kSceneReverse) != 0 ? end : start;
}

void SceneObject::SetSceneObjectIdMap(const IdSubstitutionMap* map) {
  idMap.clear();
  if (map != nullptr) idMap = *map;
}

// --- playback ------------------------------------------------------------------------------------

bool SceneObject::AdvanceSceneObject() {
  // A paused object, or one without an item, keeps its clock and never reports that it ended.
  if (!item || (flags & kScenePaused) != 0) return false;
  const float s = GetTimeScale();
  float step = item.timeRate() * CurrentSceneTitleValues().rateFactor;
  step = step * s;
  step = step * speed;
  if ((flags & kSceneReverse) != 0) step = step * -1.0f;
  currentTime = currentTime + step;
  bool ended = false;
  if ((flags & kSceneReverse) == 0) {
    // The time playEnd itself still plays. A loop drops the overshoot: in a range of 0 to 59, a
    // step of 2 from 58 gives 60 and restarts at 0. Looping wins over holding, and a held object
    // is marked done but returns false, so it isn't deleted.
    if (currentTime > playEnd) {
      if ((flags & kSceneLoop) != 0) {
        currentTime = playStart;
      } else if ((flags & kSceneHoldAtEnd) != 0) {
        flags |= kSceneDone;
        currentTime = playEnd;
      } else {
        ended = true;
      }
    }
  } else if (currentTime < playStart) {
    if ((flags & kSceneLoop) != 0) {
      currentTime = playEnd;
    } else if ((flags & kSceneHoldAtEnd) != 0) {
      flags |= kSceneDone;
      currentTime = playStart;
    } else {
      ended = true;
    }
  }
  return ended;
}

void SceneObject::Rewind() {
  flags &= ~kSceneDone;
  // For a range of 10 to 40, a reversed object goes back to 40, while a forward one starts from 0
  // and is raised to 10.
  currentTime = (flags & kSceneReverse) != 0 ? playEnd : 0.0f;
  if (!(currentTime > playStart)) currentTime = playStart;
}

void SceneObject::UpdateSceneObject() {
  if (!item || (flags & kScenePaused) != 0) return;
  const float t = currentTime;
  // The counters must restart for each walk, or the tracks counted in earlier ticks would add up
  // until EnterTrackList refused every list that has tracks.
  StartWalk();
  if (currentTrack) {
    VisitTrack(currentTrack, t);
  } else if (lastTrackList) {
    VisitTrackList(lastTrackList, t);
  }
}

void SceneObject::VisitTrackList(const TrackList& list, float t) {
  for (uint32_t i = list.trackCount(); i-- > 0;) VisitTrack(list.track(i), t);
}

void SceneObject::VisitTrack(const SceneTrack& track, float t) {
  const float start = track.startTime();
  // The window includes its start and excludes its end. The negated test also skips the track when
  // either time is not a number.
  if (t < start || !(t < track.endTime())) return;
  if ((track.flags() & 0x2) != 0) return;
  // The target list runs on the track's own clock: at t 30, with start 10, rate 0.5 and base 5, it
  // is visited at 15.
  const float lt = SceneLocalTime(t, start, track.localRate(), track.localBase());
  if (track.kind() != 3) return;
  const TrackList list = track.targetList();
  if (!EnterTrackList(track, list)) return;
  VisitTrackList(list, lt);
  LeaveTrackList();
}

bool SceneObject::EnterTrackList(const SceneTrack& track, const TrackList& list) {
  if (listDepth_ >= kSceneListNestingLimit) {
    ReportSceneWalkCut(item.span(), "track lists nested deeper than a walk follows", track.address());
    return false;
  }
  const uint32_t n = list.trackCount();
  // walkTracks_ never exceeds the limit, so this subtraction can't wrap, whereas adding a huge
  // count read from the data could.
  if (n > kSceneWalkTrackLimit - walkTracks_) {
    ReportSceneWalkCut(item.span(), "track lists that reach more tracks than a walk follows", track.address());
    // The budget counts as spent, so the rest of this walk enters no further list that has tracks.
    // The depth cut above has no such effect, and sibling lists are still tried.
    walkTracks_ = kSceneWalkTrackLimit;
    return false;
  }
  walkTracks_ += n;
  ++listDepth_;
  return true;
}


// --- accessors -----------------------------------------------------------------------------------

void SceneObject::SetPosition(const Vector3* v) {
  // GetPosition hands out the live field, so a caller may pass that same pointer back. Null leaves
  // the position unchanged.
  if (v != nullptr && v != &position) position = *v;
}
void SceneObject::SetRotation(const Vector3* v) {
  if (v != nullptr && v != &rotation) rotation = *v;
}
void SceneObject::SetScale(const Vector3* v) {
  if (v != nullptr && v != &scale) scale = *v;
}
void SceneObject::SetColor(const float* c) {
  if (c == nullptr || c == colour) return;
  for (int i = 0; i < 4; ++i) colour[i] = c[i];
}

}  // namespace title::frontend
