// Scene objects inside the 2D scene toolkit: the classes behind the handles of
// title/frontend/scene_toolkit.h, their construction from a descriptor, playback, and the
// registry's own operations.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "title/base/tasks.h"
#include "title/frontend/scene/scene_data.h"
#include "title/frontend/scene_toolkit.h"
#include "title/frontend/screen_layer.h"

namespace title::frontend {

using base::Matrix4;
using base::Vector3;

// What the registry stores: updated once per due tick, drawn once per frame, advanced once per
// frame after drawing (true: the object ended and is to be deleted).
class SceneObjectBase {
 public:
  SceneObjectBase() = default;
  SceneObjectBase(const SceneObjectBase&) = delete;
  SceneObjectBase& operator=(const SceneObjectBase&) = delete;
  virtual ~SceneObjectBase() = default;
  virtual void UpdateSceneObject() = 0;
  virtual void DrawSceneObject() = 0;
  virtual bool AdvanceSceneObject() = 0;
};

// Object state bits (the low half of the flag word).
inline constexpr uint32_t kSceneDone = 0x1;
inline constexpr uint32_t kSceneReverse = 0x2;
inline constexpr uint32_t kScenePaused = 0x4;
inline constexpr uint32_t kSceneHidden = 0x8;

class SceneObject : public SceneObjectBase {
 public:
  // ConstructSceneObject: the item and its lookups, the play range (explicit times over markers
  // over the track's or item's own range; a range given backwards plays in reverse), the clock
  // at the given start.
  explicit SceneObject(const SceneObjectDesc& desc);
  // The same over an item already resolved (the descriptor's item id is not read).
  SceneObject(const SceneObjectDesc& desc, const SceneItem& item);
  // DestroySceneObject: the id map goes with the object, and a pending sprite that no later
  // frame took is destroyed with it.
  ~SceneObject() override;

  void UpdateSceneObject() override;
  // Builds the object matrix and evaluates the current track, or the item's last track list.
  void DrawSceneObject() override;
  bool AdvanceSceneObject() override;

  // The track tree's evaluation: every track of a list from the last to the first; one track
  // within its time window (its transform, opacity and local time; kind 1 draws its element,
  // kind 3 evaluates its target list); an element's frames at the local time; one frame as a
  // sprite item (or as the pending sprite a masked frame leaves for the next drawn frame).
  virtual void EvaluateTrackList(const TrackList& list, const Matrix4& m, const float flip[2], float t, float alpha);
  virtual void EvaluateSceneObjectTrack(const SceneTrack& track, Matrix4 parent, const float flip[2], float t,
                                        float alpha);
  virtual void DrawTrackElement(const SceneTrack& track, const Matrix4& m, float local_time, float alpha);
  virtual void DrawSceneObjectSprite(const SceneTrack& track, const Matrix4& m, int32_t frame, float alpha);
  // The track's transform multiplied into m, its parent chain first (the root's first).
  virtual void ApplyTrackTransform(const SceneTrack& track, Matrix4& m, Vector3& out, const float flip[2], float t);
  // The play range from two markers of the current track (-1: that end stays); a range given
  // backwards plays in reverse, else forward.
  virtual void SetPlayRangeByMarkers(int32_t start_marker, int32_t end_marker);
  // Where the current track places its content now; nothing without a current track.
  virtual void ComputeTrackPlacement(PlacementRecord& out);
  // The object matrix: position mapped from the layout to the item's video mode, rotation,
  // flipped scale, pivot (the item's centre under kScenePivotAtCentre).
  Matrix4 ObjectMatrix() const;

  // The per-tick walk over the track tree at the current time.
  virtual void VisitTrackList(const TrackList& list, float t);
  virtual void VisitTrack(const SceneTrack& track, float t);

  // Accessors. The getters hand out the live field.
  virtual uint32_t IsDone() const { return flags & kSceneDone ? 1 : 0; }
  virtual uint32_t IsPaused() const { return flags & kScenePaused ? 1 : 0; }
  virtual uint32_t IsHidden() const { return flags & kSceneHidden ? 1 : 0; }
  virtual uint32_t IsLooping() const { return flags & kSceneLoop ? 1 : 0; }
  virtual void SetPaused(uint8_t on) { SetFlag(kScenePaused, on); }
  virtual void SetHidden(uint8_t on) { SetFlag(kSceneHidden, on); }
  virtual void SetLooping(uint8_t on) { SetFlag(kSceneLoop, on); }
  virtual Vector3* GetPosition() { return &position; }
  virtual Vector3* GetRotation() { return &rotation; }
  virtual Vector3* GetScale() { return &scale; }
  virtual float* GetColor() { return colour; }
  virtual float* GetSpeed() { return &speed; }
  virtual float* GetTime() { return &currentTime; }
  virtual float* GetPlayStart() { return &playStart; }
  virtual float* GetPlayEnd() { return &playEnd; }
  virtual void SetPosition(const Vector3* v);
  virtual void SetRotation(const Vector3* v);
  virtual void SetScale(const Vector3* v);
  virtual void SetColor(const float* c);
  virtual void SetSpeed(const float* s) {
    if (s != nullptr) speed = *s;
  }
  virtual void SetTime(const float* t) {
    if (t != nullptr) currentTime = *t;
  }
  virtual void SetDrawSlot(const int32_t* slot) {
    if (slot != nullptr) drawSlot = *slot;
  }
  virtual float GetTimeScale() const { return 1.0f; }
  // Back to the start of the play range, not done.
  virtual void Rewind();
  virtual void SetSceneObjectIdMap(const IdSubstitutionMap* map);

  SceneItem item;
  TrackList lastTrackList;
  SceneTrack currentTrack;
  float playStart = 0.0f;
  float playEnd = 0.0f;
  uint32_t flags = 0;
  int32_t drawLayer = 0;
  int32_t layerOffset = 0;
  int32_t drawSlot = 0;
  int32_t layoutVideoMode = 0;
  Vector3 position, rotation, scale, pivot;
  float speed = 1.0f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float currentTime = 0.0f;
  int32_t itemVideoMode = 13;
  float flip[2] = {1.0f, 1.0f};  // horizontal, vertical: -1 when flipped
  uint32_t pendingMaskMode = 0;
  OverlaySpriteItem* pendingSprite = nullptr;  // owned: the destructor destroys its chain
  IdSubstitutionMap idMap;

 protected:
  void SetFlag(uint32_t bit, uint8_t on) { flags = on != 0 ? flags | bit : flags & ~bit; }

  // A walk over the track tree starts (the draw's, the tick's): its depth and its work are 0.
  void StartWalk() {
    listDepth_ = 0;
    walkTracks_ = 0;
  }
  // Enters `list`, the target of the kind-3 `track`, for the current walk: false (logged once
  // per item) when the walk is kSceneListNestingLimit lists deep already, or when the list's
  // tracks would take it past kSceneWalkTrackLimit tracks. LeaveTrackList after a true.
  bool EnterTrackList(const SceneTrack& track, const TrackList& list);
  void LeaveTrackList() { --listDepth_; }

  // How deep the current walk is in kind-3 lists and how many tracks its entered lists held
  // (bounded by EnterTrackList), and the current transform in its parent chain (bounded by
  // kSceneParentChainLimit).
  uint32_t listDepth_ = 0;
  uint32_t walkTracks_ = 0;
  uint32_t parentDepth_ = 0;
  // Where the curve reads of a walk note what they answered at the time they were read at (the
  // anchor collector's record of it), or null.
  AnchorSource::Time* timeNote_ = nullptr;
};

// The object kind of DrawSceneDescriptorOnce: records anchors instead of queueing sprites.
class AnchorCollector : public SceneObject {
 public:
  AnchorCollector(const SceneObjectDesc& desc, AnchorMap* anchors) : SceneObject(desc), anchors(anchors) {}
  AnchorCollector(const SceneObjectDesc& desc, const SceneItem& item, AnchorMap* anchors)
      : SceneObject(desc, item), anchors(anchors) {}
  // CollectSceneObjectTrack: visible tracks only; a kind-1 track whose element has no frames
  // records its placement under its id (an id already there keeps its record).
  void EvaluateSceneObjectTrack(const SceneTrack& track, Matrix4 parent, const float flip[2], float t,
                                float alpha) override;
  // From the next draw on, notes into `times` (emptied; the object's own time first) what each
  // window and curve the walk reads answered at its time (see AnchorSource).
  void NoteTimes(std::vector<AnchorSource::Time>* times);
  // After the draw: false when the walk derived more local times than are noted.
  bool TimesComplete() const { return !timesOverflow_; }
  AnchorMap* anchors;

  // The most local times noted for one draw.
  static constexpr size_t kNotedTimes = 32;

 private:
  // The entry of the local time that `track` derives from entry `from`: an equal one already
  // noted, else a new one; -1 when there is no room (nothing is noted, the record is incomplete).
  int32_t LocalTimeEntry(int32_t from, const SceneTrack& track);
  // The walk goes on at that entry's time.
  void AtTime(int32_t entry);

  std::vector<AnchorSource::Time>* times_ = nullptr;
  int32_t timeEntry_ = -1;
  bool timesOverflow_ = false;
  AnchorSource::Time spareTime_;  // where notes go that no entry keeps
};

// A keyframe curve at t: cubic Hermite between the keys around t (the later of equal keys),
// the first value before the first key and the last after the last, 0 without keys.
float SampleKeyframeCurve(const KeyframeCurve& curve, float t);
// The same, noting into `note` (unless null) what the curve's key times answered at t.
float SampleKeyframeCurve(const KeyframeCurve& curve, float t, AnchorSource::Time* note);
// The local time of a track at t: fma(t - start, rate, base), one fused step.
float SceneLocalTime(float t, float start, float rate, float base);
// The defaults of a sprite record (the default source rectangle selects the whole frame).
void InitSpriteDrawParams(SpriteDrawParams& params);
void InitPlacementRecord(PlacementRecord& record);

// The video mode whose size is the item's (the first of 0..15), else 13.
int32_t FindItemVideoMode(const SceneItem& item);

// --- the registry ---------------------------------------------------------------------------------

SceneObjectHandle RegisterSceneObject(SceneObjectBase* object);
SceneObjectBase* LookupSceneObject(SceneObjectHandle handle);
// The passes of the scene task, in ascending handle order; a walk visits objects created
// during it.
void UpdateSceneObjects();
void DrawSceneObjects();
void CollectFinishedSceneObjects();
void DeleteReleasedSceneObjects();

// Counts the registry's lives: it moves on whenever every object goes at once (the banks they
// played may be released and others loaded in their place).
uint32_t SceneRegistryEpoch();

// Test access: the handle counter, the number of registered objects and the release list.
uint32_t& SceneHandleCounter();
size_t CountSceneObjects();
const std::vector<SceneObjectHandle>* SceneReleaseList();
base::Task* SceneTaskObject();
// Builds the registry's objects as their rows do, without the exit functions, and ends them
// (tests).
void BuildSceneRegistry();
void DestroySceneRegistry();

}  // namespace title::frontend
