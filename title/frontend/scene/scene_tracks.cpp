// The scene object's drawing: keyframe curves, the object matrix and the track transforms, the
// evaluation of the track tree, anchors for the one-shot evaluation, and the sprites of the
// elements' frames.
#include <bit>
#include <cmath>
#include <limits>

#include "title/base/fused_path.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_values.h"
#include "title/frontend/scene/scene_object.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {
// floor(v + 1/2), the rounding of curve translations and pivots.
float Round(float v) { return std::floor(v + 0.5f); }

// v + 1/2 converted to a signed 32-bit integer toward zero, saturating (NaN gives the lowest),
// and back to float.
float Trunc32(float v) {
  // Adding a half and cutting toward zero differs from Round below zero: -2.2 becomes -1.7 and
  // then -1, where Round gives -2.
  const float w = v + 0.5f;
  // The limits are tested before the cast because converting a float outside the int32 range is
  // undefined in C++.
  if (std::isnan(w) || w < -2147483648.0f) return -2147483648.0f;
  if (w >= 2147483647.0f) return 2147483647.0f;
  return static_cast<float>(static_cast<int32_t>(w));
}

// The low 8 bits of a product converted to an integer toward zero (saturating).
uint8_t LowByte(float v) {
  // The value saturates as an integer first and only then loses its upper bits, so colours above
  // 255 wrap instead of clamping: 382.5 becomes 382 and then 126. The highest integer gives 255,
  // the lowest gives 0.
  int32_t i = 0;
  if (std::isnan(v) || v <= -2147483648.0f) {
    i = std::numeric_limits<int32_t>::min();
  } else if (v >= 2147483647.0f) {
    i = std::numeric_limits<int32_t>::max();
  } else {
    i = static_cast<int32_t>(v);
  }
  return static_cast<uint8_t>(static_cast<uint32_t>(i) & 0xFF);
}

// A double truncated toward zero into 32 bits (saturating; NaN gives 0).
int32_t TruncFrame(double p) {
  // NaN has to be caught first, since it fails both comparisons below and would reach the cast.
  if (std::isnan(p)) return 0;
  if (p <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (p >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(p);
}

// --- what the reads of a time answered ------------------------------------------------------------
// Each note narrows the range of times that answer a comparison as t did: t itself is never
// NaN there (a record over a NaN time is never reused), and a NaN bound that answers alike for
// every time narrows nothing.

using Time = AnchorSource::Time;

void NoteLow(Time* note, float low) {
  // The range only ever shrinks. A null note means that nobody is recording, and a NaN bound fails
  // the comparison and changes nothing.
  if (note != nullptr && low > note->low) note->low = low;
}
void NoteHigh(Time* note, float high) {
  if (note != nullptr && high < note->high) note->high = high;
}
// t < x answered true, or false.
void NoteBelow(Time* note, float x) { NoteHigh(note, std::nextafter(x, -std::numeric_limits<float>::infinity())); }
// Both bounds of a note are inclusive, so x itself is allowed here, while NoteBelow has to take
// the next float under x.
void NoteNotBelow(Time* note, float x) {
  if (!std::isnan(x)) NoteLow(note, x);
}
// t > x answered false; t >= x answered true.
void NoteNotAbove(Time* note, float x) {
  if (!std::isnan(x)) NoteHigh(note, x);
}
void NoteAtLeast(Time* note, float x) { NoteLow(note, x); }
// The answer was computed from t itself.
void NoteExact(Time* note, float t) {
  if (note == nullptr) return;
  // Once this is set, a later time must match bit for bit and the low and high bounds are no
  // longer consulted.
  note->exact = true;
  note->bits = std::bit_cast<uint32_t>(t);
}

float Sample(const TrackCurveSet& set, TrackCurveSet::Curve c, float t, Time* note) {
  // A track without a curve set reads 0 from each curve, which makes its opacity 0 as well as its
  // x and y scale.
  return set ? SampleKeyframeCurve(set.curve(c), t, note) : 0.0f;
}

// The clamped opacity of a track at t.
float Opacity(const SceneTrack& track, float t, Time* note) {
  float w = Sample(track.curveSet(), TrackCurveSet::kOpacity, t, note);
  w = w > 0.0f ? w : 0.0f;  // NaN gives 0
  return w > 1.0f ? 1.0f : w;
}

float LocalTime(const SceneTrack& track, float t) {
  // Turns the time of the list holding the track into the time that the track's own content runs
  // on.
  return SceneLocalTime(t, track.startTime(), track.localRate(), track.localBase());
}

// The anchor point of a track at the local time: the rounded pivot (z from the 3D set).
Vector3 Pivot(const SceneTrack& track, float lt, Time* note) {
  const TrackCurveSet c = track.curveSet();
  // The 3D set hangs off the curve set, so it may be asked for only when the curve set exists;
  // either one missing gives z = 0.
  const TrackCurveSet3D e = c ? c.set3D() : TrackCurveSet3D();
  return {Round(Sample(c, TrackCurveSet::kPivotX, lt, note)), Round(Sample(c, TrackCurveSet::kPivotY, lt, note)),
          e ? Round(SampleKeyframeCurve(e.curve(TrackCurveSet3D::kPivotZ), lt, note)) : 0.0f};
}

Time OpenTime(int32_t from, float start, float rate, float base) {
  Time time;
  // The index of the time this one is derived from, or -1 for the object's own clock. The range
  // starts unbounded, so the first comparison noted already narrows it.
  time.from = from;
  time.start = start;
  time.rate = rate;
  time.base = base;
  time.low = -std::numeric_limits<float>::infinity();
  time.high = std::numeric_limits<float>::infinity();
  return time;
}

}  // namespace

float SampleKeyframeCurve(const KeyframeCurve& curve, float t) { return SampleKeyframeCurve(curve, t, nullptr); }

void InitSpriteDrawParams(SpriteDrawParams& p) {
  p = SpriteDrawParams{};
  for (int i = 0; i < 4; ++i) p.sourceRect[i] = kSceneDefaultSourceRect[i];
}

void InitPlacementRecord(PlacementRecord& r) {
  base::ZeroMatrix(r.matrix);
  r.position = {0.0f, 0.0f, 0.0f};
  r.colour[0] = r.colour[1] = r.colour[2] = 0;
  r.width = r.height = 0.0f;
}

SceneObject::~SceneObject() {
  // A mask sprite still waiting for the sprite it applies to belongs to the object and was never
  // queued, so it has to be destroyed here.
  if (pendingSprite != nullptr) DestroySpriteChain(pendingSprite);
  pendingSprite = nullptr;
}

// --- transforms ----------------------------------------------------------------------------------

Matrix4 SceneObject::ObjectMatrix() const {
  float p[2] = {position.x, position.y};
  // Only x and y are converted between the item's and the layout's video modes; z is used as it
  // stands.
  render::MapPointBetweenVideoModes(p, itemVideoMode, p, layoutVideoMode);
  Vector3 q = pivot;
  if ((flags & kScenePivotAtCentre) != 0) {
    // The flag overrides the stored pivot with the item's middle: a 1024 x 576 item turns about
    // (512, 288, 0).
    q = {static_cast<float>(item.width()) / 2.0f, static_cast<float>(item.height()) / 2.0f, 0.0f};
  }
  Matrix4 m;
  base::ZeroMatrix(m);
  base::SetIdentityMatrix(m);
  // The order matters: position, rotation, scale, then minus the pivot. That way the pivot lands
  // on the position, and rotation and scale act around it.
  base::TranslateMatrix(m, p[0], p[1], position.z);
  if (std::fabs(rotation.x) > kSceneRotationEpsilon) base::RotateMatrixX(m, rotation.x);
  if (std::fabs(rotation.y) > kSceneRotationEpsilon) base::RotateMatrixY(m, rotation.y);
  // Mirroring one axis reverses the direction of a z rotation, and mirroring both restores it: the
  // factor is -1 for a single flip and +1 for none or two.
  if (std::fabs(rotation.z) > kSceneRotationEpsilon) base::RotateMatrixZ(m, rotation.z * flip[1] * flip[0]);
  base::ScaleMatrixAxes(m, scale.x * flip[0], scale.y * flip[1], scale.z);
  base::TranslateMatrix(m, -q.x, -q.y, -q.z);
  return m;
}

// Ancestors are applied first, each multiplying into the same matrix, so the track's own transform
// ends up innermost. All of them are sampled at the same t, which is why they can share one time
// note.
void SceneObject::ApplyTrackTransform(const SceneTrack& track, Matrix4& m, Vector3& out, const float fl[2], float t) {
  if (const SceneTrack parent = track.parent()) {
    // The depth limit ends a chain that loops back on itself. The cut is reported, and the track
    // goes on with the transforms gathered so far.
    if (parentDepth_ >= kSceneParentChainLimit) {
      ReportSceneWalkCut(item.span(), "a parent chain longer than the transform follows", parent.address());
    } else {
      ++parentDepth_;
      ApplyTrackTransform(parent, m, out, fl, t);
      --parentDepth_;
    }
  }
  const TrackCurveSet c = track.curveSet();
  Time* const note = timeNote_;
  const float tx = Round(Sample(c, TrackCurveSet::kTranslationX, t, note));
  const float ty = Round(Sample(c, TrackCurveSet::kTranslationY, t, note));
  const float rz2 = Sample(c, TrackCurveSet::kRotationZ, t, note) * kSceneDegreesToRadians;
  const float sx = Sample(c, TrackCurveSet::kScaleX, t, note);
  const float sy = Sample(c, TrackCurveSet::kScaleY, t, note);
  const float qx = Round(Sample(c, TrackCurveSet::kPivotX, t, note));
  const float qy = Round(Sample(c, TrackCurveSet::kPivotY, t, note));
  // These stand for a track without 3D curves: no depth, no extra rotation, and a z scale of 1 so
  // that z is left unchanged.
  float tz = 0.0f, rx1 = 0.0f, ry1 = 0.0f, rz1 = 0.0f, rx2 = 0.0f, ry2 = 0.0f, sz = 1.0f, qz = 0.0f;
  if (const TrackCurveSet3D e = c ? c.set3D() : TrackCurveSet3D()) {
    auto at = [&](TrackCurveSet3D::Curve k) { return SampleKeyframeCurve(e.curve(k), t, note); };
    // The z translation and z pivot are rounded toward zero by Trunc32, unlike x and y, which use
    // Round; negative values can differ by one.
    tz = Trunc32(at(TrackCurveSet3D::kTranslationZ));
    rx1 = at(TrackCurveSet3D::kRotationX1) * kSceneDegreesToRadians;
    ry1 = at(TrackCurveSet3D::kRotationY1) * kSceneDegreesToRadians;
    rz1 = at(TrackCurveSet3D::kRotationZ1) * kSceneDegreesToRadians;
    rx2 = at(TrackCurveSet3D::kRotationX2) * kSceneDegreesToRadians;
    ry2 = at(TrackCurveSet3D::kRotationY2) * kSceneDegreesToRadians;
    sz = at(TrackCurveSet3D::kScaleZ);
    qz = Trunc32(at(TrackCurveSet3D::kPivotZ));
  }
  // Depth and the x and y rotations enter with their sign reversed, while the z rotations take
  // theirs from the flips, as in ObjectMatrix. The two rotation groups cannot be merged, because
  // rotations about different axes do not commute.
  base::TranslateMatrix(m, tx, ty, -tz);
  if (std::fabs(rx1) > kSceneRotationEpsilon) base::RotateMatrixX(m, -rx1);
  if (std::fabs(ry1) > kSceneRotationEpsilon) base::RotateMatrixY(m, -ry1);
  if (std::fabs(rz1) > kSceneRotationEpsilon) base::RotateMatrixZ(m, rz1 * fl[1] * fl[0]);
  if (std::fabs(rx2) > kSceneRotationEpsilon) base::RotateMatrixX(m, -rx2);
  if (std::fabs(ry2) > kSceneRotationEpsilon) base::RotateMatrixY(m, -ry2);
  if (std::fabs(rz2) > kSceneRotationEpsilon) base::RotateMatrixZ(m, rz2 * fl[1] * fl[0]);
  base::ScaleMatrixAxes(m, sx, sy, sz);
  base::TranslateMatrix(m, -qx, -qy, -qz);
  // The matrix's translation with the pivot added back, unrotated. Every ancestor writes it too,
  // and the track itself writes last.
  out = {m[3] + qx, m[7] + qy, m[11] + qz};
}

// Starts the walk with the object's matrix, time and alpha, from the chosen track alone or else
// from the whole last list. AnchorCollector goes through the same walk but replaces the handling
// of a track, so it gathers records instead of drawing sprites.
void SceneObject::DrawSceneObject() {
  if (!item || (flags & kSceneHidden) != 0) return;
  const Matrix4 m = ObjectMatrix();
  StartWalk();
  parentDepth_ = 0;
  if (currentTrack) {
    EvaluateSceneObjectTrack(currentTrack, m, flip, currentTime, colour[3]);
  } else if (item.trackListCount() >= 1) {
    EvaluateTrackList(lastTrackList, m, flip, currentTime, colour[3]);
  }
}

void SceneObject::ComputeTrackPlacement(PlacementRecord& out) {
  // Without a current track the record is left exactly as the caller passed it.
  if (!currentTrack) return;
  Matrix4 m = ObjectMatrix();
  Vector3 v = {0.0f, 0.0f, 0.0f};
  parentDepth_ = 0;
  ApplyTrackTransform(currentTrack, m, v, flip, currentTime);
  const float alpha = Opacity(currentTrack, currentTime, nullptr) * colour[3];
  // Transform and opacity are sampled at the object's time but the pivot at the track's local
  // time, so the two must not be swapped.
  const float lt = LocalTime(currentTrack, currentTime);
  out.matrix = m;
  base::MultiplyMatrixVector(m, Pivot(currentTrack, lt, nullptr), out.position);
  out.alpha = alpha;
  if (currentTrack.kind() == 1) {
    const ElementDefinition e = currentTrack.targetElement();
    out.width = static_cast<float>(e.width());
    out.height = static_cast<float>(e.height());
  } else {
    out.width = static_cast<float>(item.width());
    out.height = static_cast<float>(item.height());
  }
  out.videoMode = static_cast<uint32_t>(itemVideoMode);
}

void SceneObject::SetPlayRangeByMarkers(int32_t start_marker, int32_t end_marker) {
  if (currentTrack) {
    // -1 means that no marker was asked for. A marker that the track lacks leaves that bound as it
    // was.
    if (start_marker != -1)
      if (const TrackMarker m = FindTrackMarker(currentTrack, static_cast<uint32_t>(start_marker))) playStart = m.time();
    if (end_marker != -1)
      if (const TrackMarker m = FindTrackMarker(currentTrack, static_cast<uint32_t>(end_marker))) playEnd = m.time();
  }
  // Keeps playStart at or below playEnd, with the direction in the flag alone: 8 and 3 become 3 to
  // 8 in reverse. A NaN bound compares false and is left in place.
  if (playStart > playEnd) {
    std::swap(playStart, playEnd);
    flags |= kSceneReverse;
  } else {
    // Clears the direction left by an earlier backwards range; this also happens when no marker
    // was found and the stored range is already in order.
    flags &= ~kSceneReverse;
  }
}

// --- evaluation --------------------------------------------------------------------------------------

void SceneObject::EvaluateTrackList(const TrackList& list, const Matrix4& m, const float fl[2], float t, float alpha) {
  // Runs from the last track to the first, so track 0 is drawn last. The order also decides which
  // sprite a held mask is attached to. Testing before the decrement keeps the unsigned index from
  // wrapping on an empty list.
  for (uint32_t i = list.trackCount(); i-- > 0;) EvaluateSceneObjectTrack(list.track(i), m, fl, t, alpha);
}

// The matrix is taken by value, so what this track multiplies into it does not leak into its
// siblings.
void SceneObject::EvaluateSceneObjectTrack(const SceneTrack& track, Matrix4 m, const float fl[2], float t,
                                           float alpha) {
  // A track is active from its start up to but not including its end. The negated second test also
  // turns away a NaN time, which passes the first.
  if (t < track.startTime() || !(t < track.endTime())) return;
  const uint8_t kind = track.kind();
  if (kind == 2) return;
  // A track with bit 0 clear is normally skipped, but it is evaluated while a mask sprite is
  // waiting to be used.
  if ((track.flags() & 0x1) == 0 && pendingSprite == nullptr) return;
  Vector3 v = {0.0f, 0.0f, 0.0f};
  ApplyTrackTransform(track, m, v, fl, t);
  // Opacity multiplies down the tree: a track at 0.5 inside a list at 0.5 draws at 0.25.
  const float a = Opacity(track, t, nullptr) * alpha;
  const float lt = LocalTime(track, t);
  if (kind == 1) {
    DrawTrackElement(track, m, lt, a);
  } else if (kind == 3) {
    const TrackList list = track.targetList();
    // Entry can be refused, and then there is nothing to leave. LeaveTrackList must pair only with
    // an entry that succeeded.
    if (!EnterTrackList(track, list)) return;
    EvaluateTrackList(list, m, fl, lt, a);
    LeaveTrackList();
  }
}

// Follows the drawing walk but notes each decision taken from a time, so that RefreshSceneAnchors
// can tell whether another time would give the same records. A time test added here needs its
// note, or old anchors would be kept too long.
void AnchorCollector::EvaluateSceneObjectTrack(const SceneTrack& track, Matrix4 m, const float fl[2], float t,
                                               float alpha) {
  const float start = track.startTime();
  if (t < start) {
    NoteBelow(timeNote_, start);
    return;
  }
  NoteNotBelow(timeNote_, start);
  const float end = track.endTime();
  if (!(t < end)) {
    NoteNotBelow(timeNote_, end);
    return;
  }
  // For a track of 2 to 20 met at time 6, the notes now allow 2 up to the last float below 20.
  NoteBelow(timeNote_, end);
  const uint8_t kind = track.kind();
  if (kind == 2 || (track.flags() & 0x1) == 0) return;
  // Only lists and frameless elements (the anchors) lead to a record: the transform of any
  // other track is not needed.
  const ElementDefinition e = kind == 3 ? ElementDefinition() : track.targetElement();
  // Without an anchor map only lists are still walked, since there is nowhere to put a record.
  if (kind != 3 && (kind != 1 || !e || e.storedFrameCount() != 0 || anchors == nullptr)) return;
  Vector3 v = {0.0f, 0.0f, 0.0f};
  ApplyTrackTransform(track, m, v, fl, t);
  const float a = Opacity(track, t, timeNote_) * alpha;
  const float lt = LocalTime(track, t);
  const int32_t here = timeEntry_;
  if (kind == 3) {
    const TrackList list = track.targetList();
    if (!EnterTrackList(track, list)) return;
    // The nested list runs on the local time, so its comparisons must go to that time's entry. The
    // entry in use before is restored afterwards, because the next sibling reads the outer time
    // again.
    AtTime(LocalTimeEntry(here, track));
    EvaluateTrackList(list, m, fl, lt, a);
    AtTime(here);
    LeaveTrackList();
    return;
  }
  PlacementRecord r;
  InitPlacementRecord(r);
  r.matrix = m;
  // The pivot is sampled at the local time, and noting it against the outer entry would bound the
  // wrong time.
  AtTime(LocalTimeEntry(here, track));
  const Vector3 pivot = Pivot(track, lt, timeNote_);
  AtTime(here);
  base::MultiplyMatrixVector(m, pivot, r.position);
  for (uint32_t i = 0; i < 3; ++i) r.colour[i] = e.colour(i);
  r.alpha = a;
  anchors->emplace(track.id(), r);
}

void AnchorCollector::NoteTimes(std::vector<Time>* times) {
  // Has to be called before the walk it is meant to record, since it empties the list and resets
  // the overflow mark. Null turns recording off.
  times_ = times;
  timesOverflow_ = false;
  if (times_ == nullptr) {
    AtTime(-1);
    return;
  }
  times_->clear();
  // timeNote_ points into this vector, so it must not reallocate during the walk. Reserving the
  // full limit, which LocalTimeEntry never exceeds, guarantees that.
  times_->reserve(kNotedTimes);
  times_->push_back(OpenTime(-1, 0.0f, 0.0f, 0.0f));
  AtTime(0);
}

int32_t AnchorCollector::LocalTimeEntry(int32_t from, const SceneTrack& track) {
  if (times_ == nullptr || from < 0) return -1;
  const float start = track.startTime(), rate = track.localRate(), base = track.localBase();
  // Compared by bits, so that 0 and -0 stay apart and identical NaNs match; float equality would
  // do neither.
  const auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  for (size_t i = 0; i < times_->size(); ++i) {
    const Time& k = (*times_)[i];
    // Tracks that derive their local time alike share one entry, which saves room and gathers all
    // their bounds in one range.
    if (k.from == from && same(k.start, start) && same(k.rate, rate) && same(k.base, base)) return static_cast<int32_t>(i);
  }
  // When the entries run out the walk still goes on, but the record is marked incomplete. Times
  // derived from one that did not fit also get -1, through the first test above.
  if (times_->size() >= kNotedTimes) {
    timesOverflow_ = true;
    return -1;
  }
  // Appending keeps an entry behind the one it derives from; TimesAnswerAlike relies on this to
  // recompute them in a single pass.
  times_->push_back(OpenTime(from, start, rate, base));
  return static_cast<int32_t>(times_->size() - 1);
}

void AnchorCollector::AtTime(int32_t entry) {
  timeEntry_ = entry;
  if (times_ == nullptr) {
    timeNote_ = nullptr;
  } else {
    // With recording on but no entry for the time, the notes go to a spare that is not part of the
    // recorded list.
    timeNote_ = entry >= 0 ? &(*times_)[static_cast<size_t>(entry)] : &spareTime_;
  }
}

void SceneObject::DrawTrackElement(const SceneTrack& track, const Matrix4& m, float lt, float alpha) {
  const ElementDefinition e = track.targetElement();
  const uint32_t n = e.frameCount();
  if (n == 0) return;
  if (n == 1) {
    DrawSceneObjectSprite(track, m, 0, alpha);
    return;
  }
  const float rate = e.frameRate();
  // The product is formed in float and only then widened, before the title's offset is added in
  // double; widening the factors first could select another frame.
  const double p = static_cast<double>(rate * lt) + CurrentSceneTitleValues().frameOffset;
  const int32_t f = TruncFrame(p);
  auto draw = [&](int64_t frame, double weight) {
    DrawSceneObjectSprite(track, m, static_cast<int32_t>(frame), static_cast<float>(alpha * weight));
  };
  // Without bit 0x8 the animation shows a single frame at a time; with it, neighbouring frames are
  // drawn over each other with weights.
  if ((track.flags() & 0x8) == 0) {
    DrawSceneObjectSprite(track, m, f, alpha);
  } else if (rate > 1.0f) {
    // A rate above 1 draws up to three frames with weights fixed by the rate: at 2, w is 0.5, the
    // middle frame gets cos 0.5, about 0.88, and each neighbour sin 0.5, about 0.48. A neighbour
    // before the first or after the last frame is left out.
    const double w = 1.0 - 1.0 / static_cast<double>(rate);
    if (p - 1.0 >= 0.0) draw(int64_t{f} - 1, std::sin(w));
    draw(f, std::cos(w));
    if (p + 1.0 < static_cast<double>(n)) draw(int64_t{f} + 1, std::sin(w));
  } else {
    // At lower rates the fraction of the position sets the blend: p = 2.5 draws frame 2 at about
    // 0.88 and frame 3 at about 0.48.
    const double w = p - static_cast<double>(f);
    draw(f, std::cos(w));
    if (p + 1.0 < static_cast<double>(n)) draw(int64_t{f} + 1, std::sin(w));
  }
}

void SceneObject::DrawSceneObjectSprite(const SceneTrack& track, const Matrix4& m, int32_t index, float alpha) {
  const ElementDefinition e = track.targetElement();
  const uint32_t n = e.frameCount();
  if (n == 0) return;
  // A frame outside the table is clamped into it (a held animation at its end shows its last).
  const uint32_t frame = index < 0 ? 0 : static_cast<uint32_t>(index) >= n ? n - 1 : static_cast<uint32_t>(index);
  SpriteDrawParams p;
  InitSpriteDrawParams(p);
  p.resourceId = e.frameImageId(frame);
  // A substitute of 0xFFFFFFFF counts as none, so the element's own image is kept.
  if (!idMap.empty())
    if (const auto it = idMap.find(p.resourceId); it != idMap.end() && it->second != 0xFFFFFFFFu)
      p.resourceId = it->second;
  const TrackCurveSet c = track.curveSet();
  switch (c.blendKind()) {
    case 5: p.blendMode = 2; break;
    case 6: p.blendMode = 3; break;
    case 7: p.blendMode = 1; break;
    default: p.blendMode = 0; break;
  }
  // A mask left by an earlier track in the walk. It selects this sprite's wrap and environment
  // modes and is chained behind it through next.
  OverlaySpriteItem* const held = pendingSprite;
  p.wrapMode = held != nullptr ? 2 : 1;
  p.filterMode = track.drawingSetting() == 3 ? 1 : 0;
  if (held != nullptr) p.environmentMode = pendingMaskMode == 1 ? 2 : pendingMaskMode == 2 ? 3 : 0;
  p.flags = 0;
  if ((flags & kSceneFlipX) != 0) p.flags |= kSpriteMirrorX;
  if ((flags & kSceneFlipY) != 0) p.flags |= kSpriteMirrorY;
  if ((flags & kSceneCullSprites) != 0) p.flags |= kSpriteCullOffScreen;
  p.placement = m;
  for (int k = 0; k < 3; ++k) p.colour[k] = LowByte(colour[k] * 255.0f);
  p.colour[3] = LowByte(colour[3] * alpha * 255.0f);
  p.videoMode = p.secondVideoMode = itemVideoMode;
  p.next = held;
  const uint8_t mask = c.maskMode();
  // A sprite without a mask mode is queued together with any held mask. One with a mask mode is
  // held back for the next sprite; if a mask is already waiting, that one stays and this sprite is
  // not created.
  if (mask == 0) {
    pendingSprite = nullptr;  // the queued item owns it now
    QueueSpriteItem(p, drawSlot, layerOffset, drawLayer);
  } else if (held == nullptr) {
    // Kept beside the sprite because the sprite that uses the mask derives its environment mode
    // from it.
    pendingMaskMode = mask;
    pendingSprite = CreateSpriteItem(p);
  }
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

namespace fused_library {
using ::title::base::fused_steps::library::Fma;
#include "title/frontend/scene/scene_tracks_fused.inc"
}  // namespace fused_library

// The same include is compiled twice, each time with its own Fma in its own namespace, so a change
// to the shared steps reaches both builds.
ZQR_FMA3_BEGIN
namespace fused_fma3 {
using ::title::base::fused_steps::fma3::Fma;
#include "title/frontend/scene/scene_tracks_fused.inc"
}  // namespace fused_fma3
ZQR_FMA3_END

float SceneLocalTime(float t, float start, float rate, float base) {
  // The walk and the later check in TimesAnswerAlike both derive local times here. Exact notes
  // compare bits, so a second formula elsewhere could make equal times look different.
  return ZQR_FUSED_CALL(SceneLocalTime(t, start, rate, base));
}
float SampleKeyframeCurve(const KeyframeCurve& curve, float t, Time* note) {
  return ZQR_FUSED_CALL(SampleKeyframeCurve(curve, t, note));
}

}  // namespace title::frontend
