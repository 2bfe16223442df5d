// The scene object's drawing over banks from SceneBankBuilder: keyframe curves, track windows,
// opacity and local time, markers, the object matrix and the track transforms with their
// rotations and parent chains, the placement of the current track, the sprites of the elements'
// frames on the draw queue, anchors, and the bounds of cyclic data.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/frontend/scene_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/scene/scene_values.h"

namespace title::frontend {
namespace {

using namespace test::frontend;
SceneCurve Keys(std::vector<SceneCurve::Key> keys) { return SceneCurve{std::move(keys)}; }

// An object kind that logs the elements its evaluation reaches: track id, local time, alpha.
class Recording : public SceneObject {
 public:
  using SceneObject::SceneObject;
  void DrawTrackElement(const SceneTrack& track, const Matrix4& m, float lt, float alpha) override {
    calls.push_back({track.id(), lt, alpha});
    last = m;
  }
  struct Call {
    uint32_t id;
    float lt, alpha;
  };
  std::vector<Call> calls;
  Matrix4 last{};
};

class SceneTracksTest : public SceneTest {
 protected:
  // An item of one list holding the tracks given, 1280 x 720 (item video mode 6).
  uint32_t Load(std::vector<SceneTrackSpec> tracks, std::vector<SceneElement> elements = {},
                std::vector<SceneListSpec> more_lists = {}, uint32_t width = 1280, uint32_t height = 720) {
    SceneItemSpec item;
    item.width = width;
    item.height = height;
    item.lists.push_back({std::move(tracks)});
    for (auto& l : more_lists) item.lists.push_back(std::move(l));
    item.elements = std::move(elements);
    return LoadItem(item);
  }
  static SceneObjectDesc Desc(uint32_t item, uint32_t track = 0xFFFFFFFF) {
    SceneObjectDesc d;
    InitSceneObjectDesc(&d);
    d.itemId = item;
    d.trackId = track;
    return d;
  }
  // The sprite items queued at slot 6 of layer 0.
  std::vector<OverlaySpriteItem*> Sprites() {
    std::vector<OverlaySpriteItem*> out;
    for (OverlayItem* i : GetDrawQueue()->lists[6]) out.push_back(dynamic_cast<OverlaySpriteItem*>(i));
    return out;
  }
  // The point (x, y, 0) through a matrix.
  static Vector3 Apply(const Matrix4& m, float x, float y) {
    Vector3 p = {x, y, 0.0f};
    base::MultiplyMatrixVector(m, p, p);
    return p;
  }
};

TEST_F(SceneTracksTest, KeyframeCurves) {
  SceneTrackSpec t;
  t.id = 1;
  t.curves[kTranslationX] = Keys({{0, 5, 0}, {10, 7, 0}});
  t.curves[kTranslationY] = Keys({{0, 1, 0}, {4, 2, 0}, {4, 3, 0}, {8, 4, 0}});
  t.curves[kRotationZ] = SceneCurve::Constant(9.0f);
  const uint32_t id = Load({t});
  const TrackCurveSet c = FindTrackById(ResolveSceneItem(id), 1).curveSet();
  ASSERT_TRUE(c);
  struct Case {
    TrackCurveSet::Curve curve;
    float t, value;
  };
  const Case cases[] = {
      {TrackCurveSet::kTranslationX, 0, 5},   {TrackCurveSet::kTranslationX, 5, 6},
      {TrackCurveSet::kTranslationX, 10, 7},  {TrackCurveSet::kTranslationX, 12, 7},
      {TrackCurveSet::kTranslationX, -1, 5},  {TrackCurveSet::kTranslationX, NAN, 5},
      {TrackCurveSet::kTranslationY, 4, 3},  // the later of equal keys
      // Before the equal keys, between (0, 1) and (4, 2) with flat tangents: s = 3/4, h00 = 0.15625,
      // h01 = 0.84375, so 0.15625 + 2 x 0.84375.
      {TrackCurveSet::kTranslationY, 3, 1.84375f},
      {TrackCurveSet::kPivotX, 3, 0},          // no keys
      {TrackCurveSet::kRotationZ, 123, 9},     // one key
  };
  for (const Case& k : cases) EXPECT_EQ(SampleKeyframeCurve(c.curve(k.curve), k.t), k.value) << k.curve << " " << k.t;
  // With tangents: value + tangent terms at s = 1/2, fused as the title does.
  SceneTrackSpec u;
  u.id = 2;
  u.curves[kTranslationX] = Keys({{0, 0, 1}, {2, 0, 1}});
  files::ShutdownBankRegistry();
  const TrackCurveSet d = FindTrackById(ResolveSceneItem(Load({u})), 2).curveSet();
  const float s = 0.5f, h10 = s * s * s - 2 * s * s + s, h11 = s * s * s - s * s;
  EXPECT_EQ(SampleKeyframeCurve(d.curve(TrackCurveSet::kTranslationX), 1.0f), std::fma(h11, 1.0f, h10) * 2.0f);
}

TEST_F(SceneTracksTest, TrackWindowsOpacityLocalTimeAndMarkers) {
  SceneElement anchor;
  std::vector<SceneTrackSpec> tracks(3);
  tracks[0] = {.id = 1, .start = 2, .end = 5, .kind = 1, .element = 0};
  tracks[1] = {.id = 2, .start = 3, .end = 50, .base = 10, .rate = 2, .kind = 1, .element = 0};
  tracks[2] = {.id = 3, .start = 0, .end = 50, .kind = 1, .element = 0};
  tracks[1].curves[kOpacity] = SceneCurve::Constant(-0.3f);
  tracks[2].curves[kOpacity] = SceneCurve::Constant(1.7f);
  tracks[0].markers = {{8, 1}, {2, 2}};
  const uint32_t id = Load(tracks, {anchor});
  Recording o(Desc(id));
  o.colour[3] = 0.5f;
  struct Case {
    float t;
    std::vector<uint32_t> ids;
  };
  for (const Case& c : {Case{2.0f, {3, 1}}, Case{4.99f, {3, 2, 1}}, Case{5.0f, {3, 2}}}) {
    o.calls.clear();
    o.currentTime = c.t;
    o.DrawSceneObject();
    std::vector<uint32_t> ids;
    for (const auto& call : o.calls) ids.push_back(call.id);
    EXPECT_EQ(ids, c.ids) << c.t;  // the list from its last track to its first
  }
  o.calls.clear();
  o.currentTime = 4.0f;
  o.DrawSceneObject();
  ASSERT_EQ(o.calls.size(), 3u);
  EXPECT_EQ(o.calls[0].alpha, 0.5f);  // opacity 1.7 is clamped to 1
  EXPECT_EQ(o.calls[1].alpha, 0.0f);  // -0.3 to 0
  EXPECT_EQ(o.calls[1].lt, 12.0f);    // 10 + (4 - 3) x 2
  // Markers 8 and 2 of track 1: range 2..8 played in reverse; markers in order clear it.
  SceneObject m(Desc(id, 1));
  m.SetPlayRangeByMarkers(1, 2);
  EXPECT_EQ(m.playStart, 2.0f);
  EXPECT_EQ(m.playEnd, 8.0f);
  EXPECT_NE(m.flags & kSceneReverse, 0u);
  m.SetPlayRangeByMarkers(2, 1);
  EXPECT_EQ(m.flags & kSceneReverse, 0u);
  m.SetPlayRangeByMarkers(-1, 9);  // neither marker: only the range test
  EXPECT_EQ(m.playEnd, 8.0f);
}

TEST_F(SceneTracksTest, ObjectMatrices) {
  const uint32_t hd = Load({{.id = 1}}, {}, {}, 1280, 720);
  struct Case {
    const char* name;
    uint32_t flags;
    Vector3 position, rotation, scale, pivot;
    int32_t layout;
    float x, y;  // where (10, 0) lands
  };
  const float eps = kSceneRotationEpsilon;
  const Case cases[] = {
      {"identity", 0, {100, 50, 3}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 13, 110, 50},
      {"layout mode 16 is not mapped", 0, {100, 50, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 16, 110, 50},
      {"a rotation of exactly epsilon is skipped", 0, {0, 0, 0}, {0, 0, eps}, {1, 1, 1}, {0, 0, 0}, 13, 10, 0},
      {"flip x mirrors", kSceneFlipX, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 13, -10, 0},
      {"pivot at the centre", kScenePivotAtCentre, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {5, 5, 0}, 13, -630, -360},
      {"pivot of the object", 0, {0, 0, 0}, {0, 0, 0}, {2, 1, 1}, {5, 5, 0}, 13, 10, -5},
  };
  for (const Case& c : cases) {
    SceneObjectDesc d = Desc(hd);
    d.flags = c.flags;
    d.position = c.position;
    d.rotation = c.rotation;
    d.scale = c.scale;
    d.pivot = c.pivot;
    d.layoutVideoMode = c.layout;
    SceneObject o(d);
    const Vector3 p = Apply(o.ObjectMatrix(), 10, 0);
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
  }
  // Rotation z 0.5 with flip x turns by -0.5 and negates scale x; with both flips the turn
  // keeps its sign and both scales are negated.
  for (uint32_t flags : {kSceneFlipX, kSceneFlipX | kSceneFlipY}) {
    SceneObjectDesc d = Desc(hd);
    d.flags = flags;
    d.rotation = {0, 0, 0.5f};
    SceneObject o(d);
    const float sign = flags == kSceneFlipX ? -1.0f : 1.0f;
    base::Matrix4 e;
    base::SetIdentityMatrix(e);
    base::RotateMatrixZ(e, 0.5f * sign);
    base::ScaleMatrixAxes(e, -1.0f, flags == kSceneFlipX ? 1.0f : -1.0f, 1.0f);
    const Matrix4 m = o.ObjectMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], e[i]) << flags << " " << i;
  }
  // A rotation just above epsilon is applied.
  SceneObjectDesc r = Desc(hd);
  r.rotation = {0, 0, 2 * eps};
  EXPECT_NE(SceneObject(r).ObjectMatrix()[1], 0.0f);
  // A 1920 x 1080 item laid out in mode 13 (1280 wide): the offset from the centre grows 1.5
  // times; the pivot bit takes the item's centre whatever the object's pivot.
  files::ShutdownBankRegistry();
  const uint32_t full = Load({{.id = 1}}, {}, {}, 1920, 1080);
  SceneObjectDesc f = Desc(full);
  f.position = {740, 360, 0};
  SceneObject big(f);
  EXPECT_EQ(big.itemVideoMode, 8);
  EXPECT_EQ(Apply(big.ObjectMatrix(), 0, 0).x, 960.0f + 100.0f * 1.5f);
  files::ShutdownBankRegistry();
  const uint32_t small = Load({{.id = 1}}, {}, {}, 64, 32);
  SceneObjectDesc s = Desc(small);
  s.flags = kScenePivotAtCentre;
  s.pivot = {7, 7, 7};
  s.layoutVideoMode = 16;
  const Vector3 origin = Apply(SceneObject(s).ObjectMatrix(), 0, 0);
  EXPECT_EQ(origin.x, -32.0f);
  EXPECT_EQ(origin.y, -16.0f);
}

TEST_F(SceneTracksTest, TrackTransformsRoundingAndChains) {
  // Rounding of curve positions: floor(v + 1/2) for x, y; trunc32 for z.
  struct Round {
    float v;
    float xy, z;
  };
  for (const Round& c : {Round{2.5f, 3, 3}, Round{-2.5f, -2, -2}, Round{-0.7f, -1, 0}}) {
    SceneTrackSpec t;
    t.id = 1;
    t.curves[kTranslationX] = SceneCurve::Constant(c.v);
    t.curves3D = std::array<SceneCurve, 8>{};
    (*t.curves3D)[kTranslationZ] = SceneCurve::Constant(c.v);
    (*t.curves3D)[kScaleZ] = SceneCurve::Constant(1.0f);
    files::ShutdownBankRegistry();
    SceneObject o(Desc(Load({t}), 1));
    Matrix4 m;
    base::SetIdentityMatrix(m);
    Vector3 out;
    o.ApplyTrackTransform(o.currentTrack, m, out, o.flip, 0.0f);
    EXPECT_EQ(m[3], c.xy) << c.v;
    EXPECT_EQ(m[11], -c.z) << c.v;  // the translation's z is negated
  }
  // A chain child -> parent -> root: the root's transform first. Root moves by (100, 0), the
  // parent turns by 90 degrees, the child scales x by 2: (1, 0) lands at (100, 2).
  std::vector<SceneTrackSpec> tracks(3);
  tracks[0] = {.id = 10};  // root
  tracks[0].curves[kTranslationX] = SceneCurve::Constant(100.0f);
  tracks[1] = {.id = 11, .parent = std::pair{0, 0}};
  tracks[1].curves[kRotationZ] = SceneCurve::Constant(90.0f);
  tracks[2] = {.id = 12, .parent = std::pair{0, 1}};
  tracks[2].curves[kScaleX] = SceneCurve::Constant(2.0f);
  files::ShutdownBankRegistry();
  SceneObject o(Desc(Load(tracks), 12));
  Matrix4 m;
  base::SetIdentityMatrix(m);
  Vector3 out;
  o.ApplyTrackTransform(o.currentTrack, m, out, o.flip, 0.0f);
  const Vector3 p = Apply(m, 1, 0);
  EXPECT_NEAR(p.x, 100.0f, 1e-4);
  EXPECT_NEAR(p.y, 2.0f, 1e-4);
  // A placement without a current track leaves the record as it was.
  SceneObject whole(Desc(o.item.address() ? SceneItemId(1, 1) : 0));
  PlacementRecord r;
  r.width = 77.0f;
  whole.ComputeTrackPlacement(r);
  EXPECT_EQ(r.width, 77.0f);
  o.ComputeTrackPlacement(r);
  EXPECT_EQ(r.width, 1280.0f);  // not an element track: the item's size
  EXPECT_EQ(r.videoMode, 6u);
}

// The 3D set's five rotations and the flat set's z rotation, in degrees: x and y turn by the
// negated angle, z by the angle times both flips; first x1, y1, z1, then x2, y2, then z2.
TEST_F(SceneTracksTest, RotationsOfTheCurveSets) {
  struct Case {
    const char* name;
    float x1, y1, z1, x2, y2, z2;
    uint32_t flags;  // the object's flips
  };
  const Case cases[] = {
      {"x1", 30, 0, 0, 0, 0, 0, 0},
      {"y1", 0, 30, 0, 0, 0, 0, 0},
      {"z1", 0, 0, 30, 0, 0, 0, 0},
      {"z1 flipped in x", 0, 0, 30, 0, 0, 0, kSceneFlipX},
      {"z1 flipped in y", 0, 0, 30, 0, 0, 0, kSceneFlipY},
      {"z1 flipped in both", 0, 0, 30, 0, 0, 0, kSceneFlipX | kSceneFlipY},
      {"x2", 0, 0, 0, 30, 0, 0, 0},
      {"y2", 0, 0, 0, 0, 30, 0, 0},
      {"z2 flipped in x", 0, 0, 0, 0, 0, 30, kSceneFlipX},
      {"all six", 10, 20, 30, 40, 50, 60, 0},
      {"all six flipped in x", 10, 20, 30, 40, 50, 60, kSceneFlipX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneTrackSpec t;
    t.id = 1;
    t.curves[kRotationZ] = SceneCurve::Constant(c.z2);
    t.curves3D = std::array<SceneCurve, 8>{};
    (*t.curves3D)[kRotationX1] = SceneCurve::Constant(c.x1);
    (*t.curves3D)[kRotationY1] = SceneCurve::Constant(c.y1);
    (*t.curves3D)[kRotationZ1] = SceneCurve::Constant(c.z1);
    (*t.curves3D)[kRotationX2] = SceneCurve::Constant(c.x2);
    (*t.curves3D)[kRotationY2] = SceneCurve::Constant(c.y2);
    (*t.curves3D)[kScaleZ] = SceneCurve::Constant(1.0f);
    files::ShutdownBankRegistry();
    SceneObjectDesc d = Desc(Load({t}), 1);
    d.flags = c.flags;
    SceneObject o(d);
    Matrix4 m;
    base::SetIdentityMatrix(m);
    Vector3 out;
    o.ApplyTrackTransform(o.currentTrack, m, out, o.flip, 0.0f);
    const float flips = o.flip[0] * o.flip[1];
    const float k = kSceneDegreesToRadians;
    Matrix4 e;
    base::SetIdentityMatrix(e);
    if (c.x1 != 0) base::RotateMatrixX(e, -c.x1 * k);
    if (c.y1 != 0) base::RotateMatrixY(e, -c.y1 * k);
    if (c.z1 != 0) base::RotateMatrixZ(e, c.z1 * k * flips);
    if (c.x2 != 0) base::RotateMatrixX(e, -c.x2 * k);
    if (c.y2 != 0) base::RotateMatrixY(e, -c.y2 * k);
    if (c.z2 != 0) base::RotateMatrixZ(e, c.z2 * k * flips);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], e[i], 1e-6) << i;
  }
}

// The placement of the current track: the object's matrix with the track's transform at the
// current time, the track's pivot at its local time through it, the track's opacity times the
// object's alpha, and an element track's own size.
TEST_F(SceneTracksTest, PlacementOfTheCurrentTrack) {
  // Local time = (t - 10) x 2 + 1: at the object's time 12 it is 5. The pivot curves read their
  // time (x, z) or 7 (y); the opacity reads a hundredth of its time.
  const SceneCurve ramp = Keys({{0, 0, 1}, {100, 100, 1}});
  SceneTrackSpec t{.id = 1, .start = 10, .base = 1, .rate = 2, .kind = 1, .element = 0};
  t.curves[kPivotX] = ramp;
  t.curves[kPivotY] = SceneCurve::Constant(7.0f);
  t.curves[kTranslationX] = SceneCurve::Constant(30.0f);
  t.curves[kOpacity] = Keys({{0, 0, 0.01f}, {100, 1, 0.01f}});
  t.curves3D = std::array<SceneCurve, 8>{};
  (*t.curves3D)[kPivotZ] = ramp;
  (*t.curves3D)[kScaleZ] = SceneCurve::Constant(1.0f);
  std::vector<SceneElement> elements(1);
  elements[0].width = 48;
  elements[0].height = 20;
  SceneObjectDesc d = Desc(Load({t}, elements), 1);
  d.startTime = 12.0f;
  d.position = {100, 50, 0};
  d.scale = {2, 1, 1};
  d.colour[3] = 0.5f;
  SceneObject o(d);
  ASSERT_EQ(o.currentTime, 12.0f);
  PlacementRecord r;
  r.colour[0] = 9;
  o.ComputeTrackPlacement(r);
  Matrix4 m = o.ObjectMatrix();
  Vector3 v;
  o.ApplyTrackTransform(o.currentTrack, m, v, o.flip, 12.0f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.matrix[i], m[i]) << i;
  // The pivot (5, 7, 5) through T(100, 50) S(2, 1) T(30, 0) T(-12, -7, -12).
  EXPECT_EQ(r.position.x, 100.0f + 2.0f * (30.0f - 12.0f + 5.0f));
  EXPECT_EQ(r.position.y, 50.0f);
  EXPECT_EQ(r.position.z, -7.0f);
  EXPECT_FLOAT_EQ(r.alpha, 0.12f * 0.5f);
  EXPECT_EQ(r.width, 48.0f);
  EXPECT_EQ(r.height, 20.0f);
  EXPECT_EQ(r.videoMode, 6u);
  EXPECT_EQ(r.colour[0], 9);  // the colour bytes are not written
}

TEST_F(SceneTracksTest, CyclicParentsAndListsEndAtTheirBounds) {
  rex::log::ScopedCapture capture;
  std::vector<SceneTrackSpec> tracks(2);
  tracks[0] = {.id = 1, .kind = 3, .list = 0, .parent = std::pair{0, 0}};  // its own parent and target
  tracks[0].curves[kTranslationX] = SceneCurve::Constant(1.0f);
  tracks[1] = {.id = 2, .parent = std::pair{0, 0}};
  SceneObject o(Desc(Load(tracks)));
  o.DrawSceneObject();
  Matrix4 m;
  base::SetIdentityMatrix(m);
  Vector3 out;
  o.ApplyTrackTransform(FindTrackById(o.item, 2), m, out, o.flip, 0.0f);
  EXPECT_EQ(m[3], 32.0f);  // track 1's translation once per parent, 32 of them
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kWarning), 1u);  // once per item
}

TEST_F(SceneTracksTest, SpritesOfTheFrames) {
  std::vector<SceneElement> elements(3);
  elements[0].frames = {0x10001};                        // one frame
  elements[1].frames = {0x10011, 0x10012, 0x10013, 0x10014};  // four
  elements[2] = {};                                      // an anchor: no frames
  std::vector<SceneTrackSpec> tracks(3);
  tracks[0] = {.id = 'A', .kind = 1, .element = 0};
  tracks[1] = {.id = 'B', .kind = 1, .element = 0, .blendKind = 7};
  tracks[2] = {.id = 'C', .kind = 1, .element = 2};
  SceneObjectDesc d = Desc(Load(tracks, elements));
  d.colour[0] = 1.0f;
  d.colour[1] = 0.5f;
  d.colour[2] = 0.0f;
  d.colour[3] = 1.0f;
  SceneObject o(d);
  o.DrawSceneObject();
  auto s = Sprites();
  ASSERT_EQ(s.size(), 2u);  // C has no frames; B then A (A on top)
  EXPECT_EQ(s[0]->blendMode, 1);
  EXPECT_EQ(s[1]->blendMode, 0);
  EXPECT_EQ(s[1]->colour[0], 255);
  EXPECT_EQ(s[1]->colour[1], 127);
  EXPECT_EQ(s[1]->colour[2], 0);
  EXPECT_EQ(s[1]->colour[3], 255);
  EXPECT_EQ(s[1]->videoMode, 6);
  EXPECT_EQ(s[1]->wrapMode, 1);
  ClearDrawQueue();
  // The object's alpha enters byte 3 twice: 0.5 with opaque tracks gives 63.
  o.colour[3] = 0.5f;
  o.DrawSceneObject();
  EXPECT_EQ(Sprites()[1]->colour[3], 63);
  ClearDrawQueue();
  // The alpha argument itself: 255, 127, 0 and 127 at 0.5.
  o.colour[3] = 1.0f;
  o.DrawSceneObjectSprite(FindTrackById(o.item, 'A'), o.ObjectMatrix(), 0, 0.5f);
  EXPECT_EQ(Sprites()[0]->colour[3], 127);
  ClearDrawQueue();
  // Blend kinds.
  for (auto [kind, mode] : {std::pair{5, 2}, {6, 3}, {7, 1}, {4, 0}}) {
    std::vector<SceneTrackSpec> one = {{.id = 1, .kind = 1, .element = 0, .blendKind = static_cast<uint8_t>(kind)}};
    files::ShutdownBankRegistry();
    SceneObject k(Desc(Load(one, elements)));
    k.DrawSceneObject();
    EXPECT_EQ(Sprites().at(0)->blendMode, mode) << kind;
    ClearDrawQueue();
  }
}

TEST_F(SceneTracksTest, FramesCrossFadesAndTheIdMap) {
  std::vector<SceneElement> elements(1);
  elements[0].frames = {0x10010, 0x10011, 0x10012, 0x10013};
  struct Case {
    const char* name;
    float rate, lt;
    bool fade;
    std::vector<uint32_t> frames;
    std::vector<double> weights;  // of the alpha, in draw order
  };
  const double k = test::title_values::kStandardSceneValues.frameOffset;
  const Case cases[] = {
      {"no fade", 1.0f, 2.5f, false, {0x10012}, {1.0}},
      {"rate 0.5 at p = 2.25", 0.5f, 4.5f, true, {0x10012, 0x10013}, {std::cos(0.25 + k), std::sin(0.25 + k)}},
      {"rate 4 at p = 0.4", 4.0f, 0.1f, true, {0x10010, 0x10011},
       {std::cos(0.75), std::sin(0.75)}},
      {"rate 4 inside", 4.0f, 0.5f, true, {0x10011, 0x10012, 0x10013}, {std::sin(0.75), std::cos(0.75), std::sin(0.75)}},
      {"past the last frame: clamped", 1.0f, 9.0f, false, {0x10013}, {1.0}},
  };
  for (const Case& c : cases) {
    elements[0].frameRate = c.rate;
    std::vector<SceneTrackSpec> tracks = {{.id = 1, .flags = static_cast<uint16_t>(c.fade ? 9 : 1), .kind = 1,
                                           .element = 0}};
    files::ShutdownBankRegistry();
    SceneObject o(Desc(Load(tracks, elements)));
    o.DrawTrackElement(o.lastTrackList.track(0), o.ObjectMatrix(), c.lt, 1.0f);
    auto s = Sprites();
    ASSERT_EQ(s.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(s[i]->sourceRect[2], 0.0f) << c.name;  // no group: the frames resolve to nothing
      EXPECT_EQ(s[i]->colour[3], static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(1.0 * c.weights[i]) * 255.0f)))
          << c.name << " " << i;
    }
    ClearDrawQueue();
  }
  // K comes with the title's values: the fade at rate 0.5 and local time 4.5 with an offset of
  // 0.75 lands on p = 3, the last frame, whole and alone.
  {
    const SceneTitleValues offset{.rateFactor = test::title_values::kStandardSceneValues.rateFactor, .frameOffset = 0.75};
    SetSceneTitleValues(&offset);
    elements[0].frameRate = 0.5f;
    files::ShutdownBankRegistry();
    SceneObject o(Desc(Load({{.id = 1, .flags = 9, .kind = 1, .element = 0}}, elements)));
    o.DrawTrackElement(o.lastTrackList.track(0), o.ObjectMatrix(), 4.5f, 1.0f);
    SetSceneTitleValues(&test::title_values::kStandardSceneValues);
    ASSERT_EQ(Sprites().size(), 1u);
    EXPECT_EQ(Sprites()[0]->colour[3], 255);
    ClearDrawQueue();
  }
  // The id map: an id found with a value other than 0xFFFFFFFF is replaced.
  std::vector<SceneTrackSpec> tracks = {{.id = 1, .kind = 1, .element = 0}};
  elements[0].frames = {0x10};  // an image frame (bit 16 clear)
  files::ShutdownBankRegistry();
  ASSERT_TRUE(LoadGroup(0, {{0x10, 0, 1, 2, 3, 4}, {0x20, 0, 5, 6, 7, 8}}, {{1, test::archive::DdsBuilder(16, 16).Build()}}));
  SceneObjectDesc d = Desc(Load(tracks, elements));
  for (auto [value, x] : {std::pair{0x20u, 5.0f}, {0xFFFFFFFFu, 1.0f}}) {
    d.idMap = {{0x10, value}};
    SceneObject o(d);
    o.DrawSceneObject();
    ASSERT_EQ(Sprites().size(), 1u);
    EXPECT_EQ(Sprites()[0]->sourceRect[0], x) << value;  // frame 0x20 at (5, 6) or frame 0x10 at (1, 2)
    ClearDrawQueue();
  }
}

TEST_F(SceneTracksTest, MaskFramesBecomeTheNextFramesSecondLayer) {
  std::vector<SceneElement> elements(1);
  elements[0].frames = {0x10001};
  // Item 1: the list is evaluated from its last track, so the masks (C, B) come before the
  // frame (A). Item 2: a mask with no frame after it.
  SceneItemSpec masked;
  masked.lists.resize(1);
  masked.lists[0].tracks = {{.id = 'A', .kind = 1, .element = 0},
                            {.id = 'B', .kind = 1, .element = 0, .maskMode = 1},
                            {.id = 'C', .kind = 1, .element = 0, .maskMode = 2}};
  masked.elements = elements;
  SceneItemSpec lone = masked;
  lone.lists[0].tracks = {{.id = 'M', .kind = 1, .element = 0, .maskMode = 1}};
  SceneBankBuilder b;
  b.AddItem(masked);
  b.AddItem(lone);
  ASSERT_TRUE(LoadBanks({{1, {1, 2}, b.Build()}}));
  memory::Heap* heap = memory::GetHeap(7);
  const uint32_t free_before = heap->RefreshStatistics().words[14];
  {
    SceneObject o(Desc(SceneItemId(1, 1)));
    o.DrawSceneObject();
    auto s = Sprites();
    ASSERT_EQ(s.size(), 1u);  // C became the pending sprite, B was dropped, A took C
    EXPECT_NE(s[0]->next, nullptr);
    EXPECT_EQ(s[0]->next->next, nullptr);
    EXPECT_EQ(s[0]->wrapMode, 2);
    EXPECT_EQ(s[0]->environmentMode, 3);  // pending mask mode 2
    EXPECT_EQ(o.pendingSprite, nullptr);
    ClearDrawQueue();
    // The lone mask stays pending and goes with its object.
    SceneObject m(Desc(SceneItemId(1, 2)));
    m.DrawSceneObject();
    EXPECT_TRUE(Sprites().empty());
    EXPECT_NE(m.pendingSprite, nullptr);
  }
  EXPECT_EQ(heap->RefreshStatistics().words[14], free_before);
}

TEST_F(SceneTracksTest, AnchorsThroughTheOneShotEvaluation) {
  std::vector<SceneElement> elements(2);
  elements[0].colour[0] = 9;  // an anchor
  elements[1].frames = {0x10001};
  std::vector<SceneTrackSpec> tracks(4);
  tracks[0] = {.id = 5, .kind = 1, .element = 0};  // evaluated after the one of track 3: not kept
  tracks[0].curves[kPivotX] = SceneCurve::Constant(1.0f);
  tracks[1] = {.id = 6, .kind = 1, .element = 1};  // a frame, not an anchor
  tracks[2] = {.id = 7, .flags = 0, .kind = 1, .element = 0};  // hidden: skipped
  // Its translation places it; its pivot, sampled at the local time as at t, cancels out.
  tracks[3] = {.id = 5, .kind = 1, .element = 0};
  tracks[3].curves[kTranslationX] = Keys({{0, 0, 0}, {10, 20, 0}});
  tracks[3].curves[kTranslationY] = SceneCurve::Constant(4.4f);
  tracks[3].curves[kPivotX] = SceneCurve::Constant(7.0f);
  tracks[3].curves[kOpacity] = SceneCurve::Constant(0.5f);
  SceneObjectDesc d = Desc(Load(tracks, elements));
  d.position = {100, 200, 0};
  d.startTime = 10.0f;  // evaluated at t = 10
  AnchorMap anchors;
  DrawSceneDescriptorOnce(&d, &anchors);
  ASSERT_EQ(anchors.size(), 1u);
  const PlacementRecord& r = anchors.at(5);
  EXPECT_EQ(r.position.x, 120.0f);  // translation 20 at t = 10
  EXPECT_EQ(r.position.y, 204.0f);  // floor(4.4 + 1/2)
  EXPECT_EQ(r.colour[0], 9);
  EXPECT_EQ(r.alpha, 0.5f);
  EXPECT_TRUE(Sprites().empty());  // the one-shot evaluation queues nothing
  DrawSceneDescriptorOnce(&d, nullptr);  // no map: nothing collected
  EXPECT_TRUE(Sprites().empty());
}


// The anchors RefreshSceneAnchors keeps are always the bits a fresh evaluation gives, over a
// walk through a nested list at its own local rate, anchors that move, a window that opens
// and closes, a pivot at the anchor's own local time and a sprite whose opacity animates; they
// are evaluated again only when the time reaches a range where something they read changes.
TEST_F(SceneTracksTest, RefreshedAnchorsAreEvaluatedAgainOnlyWhenTheyCouldHaveMoved) {
  std::vector<SceneElement> elements(2);
  elements[1].frames = {0x10001};
  std::vector<SceneTrackSpec> anchors(5);
  anchors[0] = {.id = 1, .kind = 1, .element = 0};  // still
  anchors[0].curves[kTranslationX] = SceneCurve::Constant(3.0f);
  anchors[1] = {.id = 2, .kind = 1, .element = 0};  // moves while its local time runs 10..20
  anchors[1].curves[kTranslationX] = Keys({{10, 0, 0}, {20, 30, 0}});
  anchors[2] = {.id = 3, .start = 30, .end = 40, .kind = 1, .element = 0};  // there for local times 30..40
  anchors[3] = {.id = 4, .base = 1, .rate = 0.5f, .kind = 1, .element = 0};
  // Its pivot is read at the list's local time (the transform) and at its own (the point).
  anchors[3].curves[kPivotX] = Keys({{31, 0, 0}, {36, 10, 0}});
  anchors[4] = {.id = 5, .kind = 1, .element = 1};  // a sprite: its fade moves no anchor
  anchors[4].curves[kOpacity] = Keys({{0, 0, 0}, {100, 1, 0}});
  SceneTrackSpec nested = {.id = 100, .start = 0, .end = 60, .base = 1, .rate = 2, .kind = 3, .list = 1};
  nested.curves[kTranslationY] = Keys({{40, 5, 0}, {41, 9, 0}});  // the whole list moves for t in 40..41
  SceneObjectDesc d = Desc(Load({nested}, elements, {{anchors}}), 100);
  d.position = {10, 20, 0};

  const auto same = [](const AnchorMap& a, const AnchorMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      const PlacementRecord &p = i->second, &q = j->second;
      const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
      if (i->first != j->first || bits(p.alpha) != bits(q.alpha) || bits(p.position.x) != bits(q.position.x) ||
          bits(p.position.y) != bits(q.position.y) || bits(p.position.z) != bits(q.position.z))
        return false;
      for (int k = 0; k < 16; ++k)
        if (bits(p.matrix[k]) != bits(q.matrix[k])) return false;
      for (int k = 0; k < 3; ++k)
        if (p.colour[k] != q.colour[k]) return false;
    }
    return true;
  };
  AnchorMap kept;
  AnchorSource source;
  // Refreshes at t: whether it evaluated; the map must be what a fresh evaluation gives.
  const auto refresh = [&](float t) {
    d.startTime = t;
    AnchorMap fresh;
    DrawSceneDescriptorOnce(&d, &fresh);
    const bool evaluated = RefreshSceneAnchors(d, kept, source);
    EXPECT_TRUE(same(kept, fresh)) << "t = " << t;
    return evaluated;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const auto below = [&](float v) { return std::nextafter(v, -inf); };
  const auto above = [&](float v) { return std::nextafter(v, inf); };

  EXPECT_TRUE(refresh(0.0f));
  ASSERT_EQ(kept.size(), 3u);  // 1, 2 and 4; 3 is not open yet
  // Local time 1 .. 10 (t up to 4.5): nothing moves.
  for (float t : {-0.0f, 0.5f, 1.0f, 4.0f, 4.5f}) EXPECT_FALSE(refresh(t)) << t;
  // Anchor 2 moves while t runs above 4.5 and below 9.5: each new time is evaluated, a repeat
  // is not.
  EXPECT_TRUE(refresh(above(4.5f)));
  EXPECT_TRUE(refresh(7.0f));
  EXPECT_FALSE(refresh(7.0f));
  EXPECT_TRUE(refresh(below(9.5f)));
  // From t = 9.5 it holds again, until anchor 3 opens at t = 14.5 and closes at 19.5.
  EXPECT_TRUE(refresh(9.5f));
  EXPECT_FALSE(refresh(12.0f));
  // Back from past anchor 2's last key into its curve: evaluated again, and so is the way out.
  EXPECT_TRUE(refresh(7.0f));
  EXPECT_TRUE(refresh(12.0f));
  EXPECT_FALSE(refresh(below(14.5f)));
  EXPECT_TRUE(refresh(14.5f));
  EXPECT_EQ(kept.count(3), 1u);
  // Anchor 4's pivot moves while the list's local time runs 31..36: t in 15..17.5.
  EXPECT_FALSE(refresh(15.0f));
  EXPECT_TRUE(refresh(16.0f));
  EXPECT_TRUE(refresh(17.5f));
  EXPECT_FALSE(refresh(below(19.5f)));
  EXPECT_TRUE(refresh(19.5f));
  EXPECT_EQ(kept.count(3), 0u);
  // And while its own local time runs 31..36: t in 29.5..34.5.
  EXPECT_FALSE(refresh(29.5f));
  EXPECT_TRUE(refresh(32.0f));
  EXPECT_TRUE(refresh(34.5f));
  EXPECT_FALSE(refresh(38.0f));
  // The list's own translation moves for t in 40..41.
  EXPECT_TRUE(refresh(40.5f));
  EXPECT_TRUE(refresh(41.0f));
  EXPECT_FALSE(refresh(45.0f));
  // The anchors close at local time 100 (t = 49.5), the list at t = 60.
  EXPECT_FALSE(refresh(below(49.5f)));
  EXPECT_TRUE(refresh(49.5f));
  EXPECT_TRUE(kept.empty());
  EXPECT_FALSE(refresh(below(60.0f)));
  EXPECT_TRUE(refresh(60.0f));
  EXPECT_FALSE(refresh(1000.0f));
  EXPECT_FALSE(refresh(inf));
  // Back to the start: a time before every range is evaluated again; NaN always is.
  EXPECT_TRUE(refresh(0.0f));
  EXPECT_TRUE(refresh(std::nanf("")));
  EXPECT_TRUE(refresh(std::nanf("")));

  // Whatever else the walk reads: the object's pose, a map emptied by its owner, the
  // registry's objects all gone (their banks may go with them).
  EXPECT_TRUE(refresh(1.0f));
  EXPECT_FALSE(refresh(2.0f));
  d.position = {11, 20, 0};
  EXPECT_TRUE(refresh(2.0f));
  kept.clear();
  EXPECT_TRUE(refresh(2.0f));
  EXPECT_FALSE(refresh(2.0f));
  StopSceneTask();
  EXPECT_TRUE(refresh(2.0f));
  d.trackId = 0xFFFFFFFF;  // the item's last list: the anchors themselves at t
  EXPECT_TRUE(refresh(2.0f));
  EXPECT_EQ(kept.size(), 3u);
}

}  // namespace
}  // namespace title::frontend
