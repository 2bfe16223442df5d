// Scene item data from a bank loaded and relocated by the bank registry: the three lookups,
// the fields as the records hold them, and damaged blocks (counts and refs that leave the block)
// read as absent without a read outside it, reported once per item.
#include <gtest/gtest.h>

#include "testing/frontend/scene_faults.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/frontend/scene_fixture.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_data.h"
#include "title/frontend/scene/scene_object.h"

namespace title::frontend {
namespace {

using namespace test::frontend;

class SceneDataTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    test::frontend::ForgetSceneDataFaults();
  }
  // Three lists: (10, 20), (20, 30 with markers (8, 5) and (2, 5)), (40).
  static SceneItemSpec ThreeLists() {
    SceneItemSpec item;
    item.lists.resize(3);
    item.lists[0].tracks = {{.id = 10, .start = 1}, {.id = 20, .start = 2}};
    item.lists[1].tracks = {{.id = 20, .start = 3}, {.id = 30, .start = 4, .markers = {{8, 5}, {2, 5}, {6, 7}}}};
    item.lists[2].tracks = {{.id = 40, .start = 5}};
    SceneElement e;
    e.colour[0] = 1;
    e.colour[1] = 2;
    e.colour[2] = 3;
    e.width = 64;
    e.height = 32;
    e.frameRate = 0.5f;
    e.frames = {0x10001, 0x10002};
    item.elements = {e};
    item.lists[2].tracks[0].kind = 1;
    item.lists[2].tracks[0].element = 0;
    item.lists[2].tracks[0].blendKind = 5;
    item.lists[2].tracks[0].maskMode = 2;
    item.lists[2].tracks[0].curves[kTranslationX] = {{{0, 5, 0}, {10, 7, 0.5f}}};
    item.lists[2].tracks[0].curves3D = std::array<SceneCurve, 8>{};
    (*item.lists[2].tracks[0].curves3D)[kScaleZ] = SceneCurve::Constant(3.0f);
    return item;
  }
  // The loaded block of bank 1 in guest memory.
  uint32_t Block() const {
    return files::GetBankTable()[static_cast<size_t>(files::FindBankIndex(1))].image();
  }
  size_t Warnings() { return capture_.sink().Count("frontend", rex::log::Level::kWarning); }
  rex::log::ScopedCapture capture_;
};

TEST_F(SceneDataTest, LookupsOverLoadedLists) {
  const SceneItem item = ResolveSceneItem(LoadItem(ThreeLists()));
  ASSERT_TRUE(item);
  EXPECT_EQ(item.trackListCount(), 3u);
  EXPECT_EQ(GetLastTrackList(item), item.trackList(2));
  // The first list's track of a duplicate id.
  EXPECT_EQ(FindTrackById(item, 20).startTime(), 2.0f);
  EXPECT_EQ(FindTrackById(item, 40).startTime(), 5.0f);
  EXPECT_FALSE(FindTrackById(item, 41));
  // The first marker of an id in marker order.
  const SceneTrack t30 = FindTrackById(item, 30);
  EXPECT_EQ(FindTrackMarker(t30, 5).time(), 8.0f);
  EXPECT_EQ(FindTrackMarker(t30, 7).time(), 6.0f);
  EXPECT_FALSE(FindTrackMarker(t30, 6));
  // Null arguments.
  EXPECT_FALSE(GetLastTrackList(SceneItem()));
  EXPECT_FALSE(FindTrackById(SceneItem(), 20));
  EXPECT_FALSE(FindTrackMarker(SceneTrack(), 5));
  EXPECT_FALSE(ResolveSceneItem(0xFFFFFFFF));
  EXPECT_FALSE(ResolveSceneItem(SceneItemId(1, 2)));  // no such item
  EXPECT_FALSE(ResolveSceneItem(SceneItemId(3, 1)));  // no such bank
  EXPECT_EQ(Warnings(), 0u);
}

// A block checked once when its span is made: a read inside it comes from the block, a read
// that runs past its end goes to the guest memory, which answers 0 for the page after it.
TEST_F(SceneDataTest, ReadsPastTheCheckedBlockAskTheGuestMemory) {
  rex::memory::GuestArena& arena = *rex::memory::CurrentArena();
  constexpr uint32_t kPage = 0x7F000000;
  ASSERT_TRUE(arena.Commit(kPage, rex::memory::kPageSize));
  const uint32_t end = kPage + rex::memory::kPageSize;  // the next page is not committed
  const uint32_t marker = end - 10;
  ASSERT_TRUE(arena.StoreBeF32(marker, 2.5f));
  ASSERT_TRUE(arena.StoreBe16(marker + 8, 0x1234));
  SceneSpan span{kPage, end, marker};
  span.host = arena.Translate(span.begin, span.end - span.begin);
  ASSERT_NE(span.host, nullptr);
  const TrackMarker m(span, marker);
  EXPECT_EQ(m.time(), 2.5f);
  EXPECT_EQ(m.id(), 0u);  // its last two bytes would lie past the block, in no memory
  ASSERT_TRUE(arena.Decommit(kPage, rex::memory::kPageSize));
}

TEST_F(SceneDataTest, FieldsAsStored) {
  const SceneItem item = ResolveSceneItem(LoadItem(ThreeLists()));
  EXPECT_EQ(item.startTime(), 0.0f);
  EXPECT_EQ(item.endTime(), 101.0f);
  EXPECT_EQ(item.width(), 1280u);
  EXPECT_EQ(item.height(), 720u);
  const SceneTrack k = FindTrackById(item, 40);
  EXPECT_EQ(k.kind(), 1);
  EXPECT_EQ(k.flags(), 1);
  EXPECT_EQ(k.endTime(), 100.0f);
  const ElementDefinition e = k.targetElement();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.colour(0), 1);
  EXPECT_EQ(e.colour(2), 3);
  EXPECT_EQ(e.width(), 64);
  EXPECT_EQ(e.height(), 32);
  EXPECT_EQ(e.frameRate(), 0.5f);
  ASSERT_EQ(e.frameCount(), 2u);
  EXPECT_EQ(e.frameImageId(1), 0x10002u);
  const TrackCurveSet c = k.curveSet();
  ASSERT_TRUE(c);
  EXPECT_EQ(c.blendKind(), 5);
  EXPECT_EQ(c.maskMode(), 2);
  const KeyframeCurve tx = c.curve(TrackCurveSet::kTranslationX);
  ASSERT_EQ(tx.keyCount(), 2u);
  EXPECT_EQ(tx.time(1), 10.0f);
  EXPECT_EQ(tx.value(1), 7.0f);
  EXPECT_EQ(tx.tangent(1), 0.5f);
  EXPECT_EQ(c.curve(TrackCurveSet::kOpacity).keyCount(), 1u);
  EXPECT_EQ(c.curve(TrackCurveSet::kPivotX).keyCount(), 0u);
  ASSERT_TRUE(c.set3D());
  EXPECT_EQ(c.set3D().curve(TrackCurveSet3D::kScaleZ).firstFloat(), 3.0f);
  EXPECT_FALSE(FindTrackById(item, 10).curveSet().set3D());
}

TEST_F(SceneDataTest, DamagedBlocksReadAsAbsent) {
  SceneBankBuilder builder;
  builder.AddItem(ThreeLists());
  const std::vector<uint8_t> bank = builder.Build();
  struct Case {
    const char* name;
    uint32_t offset;  // in the bank file
    uint32_t value;   // stored at it (big-endian), relative to the block when `relative`
    bool relative;
  };
  const uint32_t t40 = builder.TrackOffset(0, 2, 0);
  const uint32_t c40 = builder.CurveSetOffset(0, 2, 0);
  const uint32_t e0 = builder.ElementOffset(0, 0);
  const uint32_t end = static_cast<uint32_t>(bank.size());
  const Case cases[] = {
      {"a list count past the block", builder.ItemOffset(0) + 28, 0x20000000, false},
      {"no track-list array", builder.ItemOffset(0) + 32, 0, false},
      {"a key count past the block", c40 + 4 + 8 * kTranslationX, 0x1000000, false},
      {"a frame count past the block", e0 + 12, 0xFFFFFFFF, false},
      {"a target outside the block", t40 + 28, end, true},
      {"a target straddling the block's end", t40 + 28, end - 8, true},
      {"a marker count past the block", builder.TrackOffset(0, 1, 1) + 36, 0x40000000, false},
      {"a 3D set outside the block", c40 + 68, end + 64, true},
  };
  for (const Case& c : cases) {
    test::frontend::ForgetSceneDataFaults();
    files::ShutdownBankRegistry();
    ASSERT_TRUE(LoadBanks({{1, {1}, bank}}));
    const uint32_t block = Block();
    rex::memory::CurrentArena()->StoreBe32(block + c.offset, c.relative ? block + c.value : c.value);
    const size_t before = Warnings();
    const SceneItem item = ResolveSceneItem(SceneItemId(1, 1));
    ASSERT_TRUE(item) << c.name;
    // Read everything the scene code reads; nothing may leave the block (ASan would say so).
    for (uint32_t l = 0; l < item.trackListCount(); ++l) {
      const TrackList list = item.trackList(l);
      for (uint32_t t = 0; t < list.trackCount(); ++t) {
        const SceneTrack k = list.track(t);
        for (uint32_t m = 0; m < k.markerCount(); ++m) (void)k.marker(m).time();
        if (const ElementDefinition e = k.targetElement())
          for (uint32_t f = 0; f < e.frameCount(); ++f) (void)e.frameImageId(f);
        if (const TrackCurveSet cs = k.curveSet()) {
          for (uint32_t cv = 0; cv < 8; ++cv) {
            const KeyframeCurve curve = cs.curve(static_cast<TrackCurveSet::Curve>(cv));
            for (uint32_t i = 0; i < curve.keyCount(); ++i) (void)curve.value(i);
          }
          (void)cs.set3D();
        }
      }
    }
    SceneObject object(SceneObjectDesc{.itemId = SceneItemId(1, 1), .trackId = 30});
    object.UpdateSceneObject();
    EXPECT_LE(Warnings() - before, 1u) << c.name;  // once per item
  }
}

// An object kind that counts the lists its walk visits.
class CountingWalk : public SceneObject {
 public:
  using SceneObject::SceneObject;
  void VisitTrackList(const TrackList& list, float t) override {
    ++lists;
    SceneObject::VisitTrackList(list, t);
  }
  int lists = 0;
};

TEST_F(SceneDataTest, AListThatHoldsItselfEndsAtTheNestingBound) {
  SceneItemSpec item;
  item.lists.resize(1);
  item.lists[0].tracks = {{.id = 1, .kind = 3, .list = 0}};
  const uint32_t id = LoadItem(item);
  CountingWalk object(SceneObjectDesc{.itemId = id});
  object.UpdateSceneObject();
  EXPECT_EQ(object.lists, 17);  // the item's list and 16 nested ones
  object.UpdateSceneObject();
  EXPECT_EQ(object.lists, 34);
  EXPECT_EQ(Warnings(), 1u);
}

// The kinds of walk, counting the lists they enter and the tracks those hold.
template <class Base>
class CountingEvaluation : public Base {
 public:
  using Base::Base;
  void EvaluateTrackList(const TrackList& list, const Matrix4& m, const float flip[2], float t, float alpha) override {
    ++lists;
    tracks += list.trackCount();
    Base::EvaluateTrackList(list, m, flip, t, alpha);
  }
  uint64_t lists = 0, tracks = 0;
};

// A damaged item found by fuzzing: its one list holds two kind-3 tracks that lead back to it.
// Nesting alone stopped each walk only after 2^17 - 1 lists (some 90 ms a frame); every walk's
// work ends at the track bound instead, frame after frame, and the item is logged once.
TEST_F(SceneDataTest, TracksThatLeadBackToTheirListEndAtTheWalksTrackBound) {
  SceneItemSpec item;
  item.lists.resize(1);
  item.lists[0].tracks = {{.id = 1, .kind = 3, .list = 0}, {.id = 2, .kind = 3, .list = 0}};
  const uint32_t id = LoadItem(item);
  const SceneObjectDesc desc{.itemId = id};
  CountingWalk tick(desc);
  CountingEvaluation<SceneObject> draw(desc);
  AnchorMap anchors;
  CountingEvaluation<AnchorCollector> collect(desc, &anchors);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    tick.lists = 0;
    draw.lists = draw.tracks = 0;
    collect.lists = collect.tracks = 0;
    tick.UpdateSceneObject();
    draw.DrawSceneObject();
    collect.DrawSceneObject();
    // The item's own list, then nested lists of two tracks each up to the bound.
    EXPECT_EQ(tick.lists, static_cast<int>(1 + kSceneWalkTrackLimit / 2));
    EXPECT_EQ(draw.lists, 1 + kSceneWalkTrackLimit / 2);
    EXPECT_EQ(draw.tracks, 2 + kSceneWalkTrackLimit);
    EXPECT_EQ(collect.tracks, 2 + kSceneWalkTrackLimit);
  }
  EXPECT_EQ(Warnings(), 1u);
  EXPECT_NE(capture_.sink().Messages("frontend").at(0).find("the walk goes no further there"), std::string::npos);
}

}  // namespace
}  // namespace title::frontend
