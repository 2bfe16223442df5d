// Scene objects made from descriptors over a loaded bank: the play range, flags, flips and
// item video mode of the construction; the clock at the end of the play range and its rate
// factor; rewinding;
// paused against hidden; the accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/frontend/scene_fixture.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/scene/scene_values.h"

namespace title::frontend {
namespace {

using namespace test::frontend;

// The cases build objects on the stack straight from descriptors, without the registry, and read
// their public fields. Each test starts from the same loaded bank of two items, so an expected
// number can be traced back to SetUp: item 1 supplies the range, the video mode and track 7 with
// its markers, item 2 the fallbacks. Times, speeds and colours go in through pointers, as the
// object's setters take them.
class SceneObjectTest : public SceneTest {
 protected:
  // Item 1: range 5..50 (end 51), rate 1, 1024 x 576 (video mode 4 of the table); track 7
  // (2..20) with markers (8, id 1) and (3, id 2). Item 2: 123 x 45, no mode.
  void SetUp() override {
    SceneTest::SetUp();
    SceneItemSpec a;
    a.start = 5;
    // The item's end is exclusive while the play range's is the last time played, so 51 here gives
    // the 50 expected below; track 7's end of 20 gives 19 in the same way.
    a.end = 51;
    a.width = 1024;
    a.height = 576;
    a.lists.resize(1);
    // Marker 1 lies later (8) than marker 2 (3) on purpose: playing from 1 to 2 then gives a
    // backwards range.
    a.lists[0].tracks = {{.id = 7, .start = 2, .end = 20, .markers = {{8, 1}, {3, 2}}}};
    // Start and end stay at the spec's defaults, which the table below expects as a range of 0 to
    // 100.
    SceneItemSpec b;
    b.width = 123;
    b.height = 45;
    SceneBankBuilder builder;
    builder.AddItem(a);
    builder.AddItem(b);
    ASSERT_TRUE(LoadBanks({{1, {1, 2}, builder.Build()}}));
  }
  // Everything but the item keeps its initial value, so a case changes just the field it is about.
  static SceneObjectDesc Desc(uint32_t item = SceneItemId(1, 1)) {
    SceneObjectDesc d;
    InitSceneObjectDesc(&d);
    d.itemId = item;
    return d;
  }
};

// The rows show which source of the range wins: the item's range is the base, a known track
// replaces it, markers of that track replace its bounds, and explicit times of 0 or more override
// them all. A range that ends up backwards is swapped and played in reverse, starting from its
// upper end.
TEST_F(SceneObjectTest, ConstructionFromDescriptors) {
  struct Expect {
    float start, end, time;
    uint32_t flags;
    float flipX, flipY;
    int32_t itemMode;
  };
  struct Case {
    const char* name;
    SceneObjectDesc desc;
    Expect e;
  };
  // 30 to 10 is stored as 10 to 30 with the reverse flag set, and the clock starts at 30, where
  // reverse play begins.
  SceneObjectDesc backwards = Desc();
  backwards.startTime = 30.0f;
  backwards.endTime = 10.0f;
  // Zero counts as a given time and moves the start from 5 to 0, whereas -0.5 counts as not given.
  SceneObjectDesc zero = Desc();
  zero.startTime = 0.0f;
  SceneObjectDesc negative = Desc();
  negative.startTime = -0.5f;
  // The expected 0xFFFF0000 shows that construction drops the low 16 bits a descriptor asks for,
  // while both flips still take effect.
  SceneObjectDesc all_flags = Desc();
  all_flags.flags = 0xFFFFFFFF;
  // Markers belong to a track, so without one the id finds nothing and the item's range stands.
  SceneObjectDesc marker_without_track = Desc();
  marker_without_track.startMarkerId = 1;
  SceneObjectDesc flip_x = Desc();
  flip_x.flags = kSceneFlipX;
  SceneObjectDesc markers;
  // Start marker 1 is at 8 and end marker 2 at 3: the range becomes 3 to 8, reverse joins the loop
  // flag, and the clock starts at 8.
  InitSceneObjectDescC(&markers, SceneItemId(1, 1), 7, 1, 2, kSceneLoop, 9);
  SceneObjectDesc track_only;
  InitSceneObjectDescB(&track_only, SceneItemId(1, 1), 7, 0, 3);
  // A track id that the item lacks falls back to the item's own 5 to 50, as if none had been
  // given.
  SceneObjectDesc unknown_track = Desc();
  unknown_track.trackId = 99;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SceneObjectDesc nan_start = Desc();
  nan_start.startTime = nan;
  SceneObjectDesc nan_end = Desc();
  nan_end.endTime = nan;
  SceneObjectDesc nan_over_marker;  // the explicit time wins over the track's marker too
  InitSceneObjectDescC(&nan_over_marker, SceneItemId(1, 1), 7, 1, 2, 0, 9);
  // The start stays 8 without reverse because the bounds are compared after this time is in place:
  // 8 > NaN is false, so nothing is swapped. Compared before it, 8 and 3 would have changed
  // places.
  nan_over_marker.endTime = nan;
  const Case cases[] = {
      {"default", Desc(), {5, 50, 5, 0, 1, 1, 4}},
      {"explicit 30 to 10", backwards, {10, 30, 30, kSceneReverse, 1, 1, 4}},
      {"explicit start 0", zero, {0, 50, 0, 0, 1, 1, 4}},
      {"explicit start -0.5 ignored", negative, {5, 50, 5, 0, 1, 1, 4}},
      {"flags 0xFFFFFFFF", all_flags, {5, 50, 5, 0xFFFF0000, -1, -1, 4}},
      {"a start marker without a track", marker_without_track, {5, 50, 5, 0, 1, 1, 4}},
      {"flip x alone", flip_x, {5, 50, 5, kSceneFlipX, -1, 1, 4}},
      {"markers 8 and 3 of track 7", markers, {3, 8, 8, kSceneLoop | kSceneReverse, 1, 1, 4}},
      {"track 7's own range", track_only, {2, 19, 2, 0, 1, 1, 4}},
      {"an unknown track", unknown_track, {5, 50, 5, 0, 1, 1, 4}},
      {"an item of no mode", Desc(SceneItemId(1, 2)), {0, 100, 0, 0, 1, 1, 13}},
      {"an unknown item", Desc(SceneItemId(1, 3)), {0, 0, 0, 0, 1, 1, 13}},
      {"no item", Desc(0xFFFFFFFF), {0, 0, 0, 0, 1, 1, 13}},
      // A time that is not a number is not below 0: it overrides, and compares greater with nothing.
      {"explicit start not a number", nan_start, {nan, 50, nan, 0, 1, 1, 4}},
      {"explicit end not a number", nan_end, {5, nan, 5, 0, 1, 1, 4}},
      {"explicit end not a number over marker 3", nan_over_marker, {8, nan, 8, 0, 1, 1, 4}},
  };
  // Equal, or both not a number.
  const auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  for (const Case& c : cases) {
    SceneObject o(c.desc);
    // The three times go through the predicate because NaN never equals itself, so EXPECT_EQ would
    // fail the rows that expect it.
    EXPECT_PRED2(same, o.playStart, c.e.start) << c.name;
    EXPECT_PRED2(same, o.playEnd, c.e.end) << c.name;
    EXPECT_PRED2(same, o.currentTime, c.e.time) << c.name;
    EXPECT_EQ(o.flags, c.e.flags) << c.name;
    EXPECT_EQ(o.flip[0], c.e.flipX) << c.name;
    EXPECT_EQ(o.flip[1], c.e.flipY) << c.name;
    EXPECT_EQ(o.itemVideoMode, c.e.itemMode) << c.name;
  }
  // The other fields come from the descriptor; the id map is a copy.
  SceneObjectDesc d = Desc();
  d.idMap[5] = 6;
  EXPECT_EQ(d.drawSlot, kSceneDefaultDrawSlot);
  EXPECT_EQ(d.layoutVideoMode, 13);
  SceneObject o(d);
  d.idMap.clear();
  EXPECT_EQ(o.idMap.at(5), 6u);
  EXPECT_EQ(o.drawSlot, 6);
  EXPECT_FALSE(o.currentTrack);
  // With no track chosen, this list is what the object draws.
  EXPECT_EQ(o.lastTrackList, GetLastTrackList(o.item));
  SceneObject t(markers);
  EXPECT_EQ(t.drawSlot, 9);
  EXPECT_EQ(t.currentTrack.id(), 7u);
}

// Each row takes a single step from a set time. Passing the end has three outcomes: a plain object
// reports that it ended, which makes the registry release it; a looping one jumps to the other end
// of the range; a holding one stops on the bound, sets done and stays alive.
TEST_F(SceneObjectTest, AdvanceAtTheEndOfThePlayRange) {
  struct Case {
    const char* name;
    float start, end;  // explicit times (a range given backwards plays in reverse)
    uint32_t flags;
    float speed, time;
    float after;
    bool ended, done;
  };
  // With a step of 2, 9.5 becomes 11.5 against an end of 10. Looping lands on exactly 0, so the
  // 1.5 of overshoot is not carried over. In reverse the bound is the lower one: 2.5 - 1 = 1.5
  // passes 2, and a loop goes back to 10.
  const Case cases[] = {
      {"past the end", 0, 10, 0, 2, 9.5f, 11.5f, true, false},
      {"loop", 0, 10, kSceneLoop, 2, 9.5f, 0, false, false},
      {"hold", 0, 10, kSceneHoldAtEnd, 2, 9.5f, 10, false, true},
      {"within the range", 0, 10, 0, 2, 5, 7, false, false},
      {"reverse past the start", 10, 2, 0, 1, 2.5f, 1.5f, true, false},
      {"reverse with loop", 10, 2, kSceneLoop, 1, 2.5f, 10, false, false},
      {"reverse with hold", 10, 2, kSceneHoldAtEnd, 1, 2.5f, 2, false, true},
  };
  for (const Case& c : cases) {
    SceneObjectDesc d = Desc();
    d.startTime = c.start;
    d.endTime = c.end;
    d.flags = c.flags;
    d.speed = c.speed;
    SceneObject o(d);
    // Construction has put the clock at the start of play, so the row's time has to be set
    // afterwards.
    o.SetTime(&c.time);
    EXPECT_EQ(o.AdvanceSceneObject(), c.ended) << c.name;
    EXPECT_EQ(o.currentTime, c.after) << c.name;
    EXPECT_EQ(o.IsDone(), c.done ? 1u : 0u) << c.name;
  }
  // Without an item nothing moves.
  SceneObject none(Desc(0xFFFFFFFF));
  // False here means that the registry's late pass does not release an object for lacking an item.
  EXPECT_FALSE(none.AdvanceSceneObject());
  EXPECT_EQ(none.currentTime, 0.0f);
}

// The step is rate x R x time scale x speed, with R from the title's values.
TEST_F(SceneObjectTest, TheRateFactorComesWithTheTitlesValues) {
  const float start = 5.0f;
  // From 5 at speed 2, a factor of 0.25 steps to 5.5 and a factor of 3 to 11. These sums are exact
  // in float, so the reverse step must land on 5 again.
  for (float r : {test::title_values::kStandardSceneValues.rateFactor, 0.25f, 3.0f}) {
    const SceneTitleValues values{.rateFactor = r, .frameOffset = test::title_values::kStandardSceneValues.frameOffset};
    SetSceneTitleValues(&values);
    SceneObjectDesc d = Desc();
    d.speed = 2.0f;
    SceneObject o(d);
    o.SetTime(&start);
    o.AdvanceSceneObject();
    EXPECT_EQ(o.currentTime, start + 2.0f * r) << r;
    o.flags |= kSceneReverse;
    o.AdvanceSceneObject();
    EXPECT_EQ(o.currentTime, start) << r;
  }
  // The title's values are shared state, so the standard ones go back for whatever runs next. The
  // checks above are EXPECTs, which do not leave the test, so this line is reached even when one
  // fails.
  SetSceneTitleValues(&test::title_values::kStandardSceneValues);
}

TEST_F(SceneObjectTest, RewindOnTheThreeRanges) {
  struct Case {
    float start, end;
    bool reverse;
    float expect;
  };
  // Forward play rewinds to the start and reverse play to the end; a start of -2 shows that the
  // clock is not set below 0.
  for (const Case& c : {Case{3, 8, false, 3}, Case{3, 8, true, 8}, Case{-2, 8, false, 0}}) {
    SceneObject o(Desc());
    *o.GetPlayStart() = c.start;
    *o.GetPlayEnd() = c.end;
    if (c.reverse) o.flags |= kSceneReverse;
    *o.GetTime() = 5.5f;
    // Done is set by hand so that the check after Rewind proves it was cleared.
    o.flags |= kSceneDone;
    o.Rewind();
    EXPECT_EQ(o.currentTime, c.expect) << c.start << " " << c.end << " " << c.reverse;
    EXPECT_EQ(o.IsDone(), 0u);
  }
}

// A kind that counts its walk.
class Walked : public SceneObject {
 public:
  using SceneObject::SceneObject;
  // Forwards to the base after counting, so the walk itself behaves as in a plain object.
  void VisitTrack(const SceneTrack& track, float t) override {
    ++visits;
    SceneObject::VisitTrack(track, t);
  }
  int visits = 0;
};

TEST_F(SceneObjectTest, PausedStandsStillHiddenMoves) {
  Walked paused(Desc()), hidden(Desc());
  // A nonzero argument other than 1 is passed to show that the state reads back as exactly 1.
  paused.SetPaused(2);
  EXPECT_EQ(paused.IsPaused(), 1u);
  EXPECT_EQ(paused.flags & kScenePaused, kScenePaused);
  hidden.SetHidden(1);
  EXPECT_FALSE(paused.AdvanceSceneObject());
  paused.UpdateSceneObject();
  EXPECT_EQ(paused.currentTime, 5.0f);
  EXPECT_EQ(paused.visits, 0);
  hidden.AdvanceSceneObject();
  hidden.UpdateSceneObject();
  // One step at the default speed takes the clock from 5 to 6: hiding suppresses drawing but not
  // time.
  EXPECT_EQ(hidden.currentTime, 6.0f);
  EXPECT_EQ(hidden.visits, 1);  // track 7, active at 6
  EXPECT_EQ(hidden.IsHidden(), 1u);
  hidden.SetHidden(0);
  EXPECT_EQ(hidden.IsHidden(), 0u);
}

TEST_F(SceneObjectTest, Accessors) {
  SceneObject o(Desc());
  const Vector3 p = {1, 2, 3};
  o.SetPosition(&p);
  o.SetPosition(o.GetPosition());  // its own address: unchanged
  EXPECT_EQ(o.GetPosition()->y, 2.0f);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  o.SetColor(colour);
  EXPECT_EQ(o.GetColor()[3], 0.4f);
  const float speed = 3.0f;
  o.SetSpeed(&speed);
  EXPECT_EQ(*o.GetSpeed(), 3.0f);
  const int32_t slot = 12;
  o.SetDrawSlot(&slot);
  EXPECT_EQ(o.drawSlot, 12);
  o.SetLooping(1);
  EXPECT_EQ(o.IsLooping(), 1u);
  EXPECT_EQ(o.GetTimeScale(), 1.0f);
  EXPECT_EQ(*o.GetPlayStart(), 5.0f);
  EXPECT_EQ(*o.GetPlayEnd(), 50.0f);
  *o.GetTime() = 7.0f;  // the getters hand out the live field
  EXPECT_EQ(o.currentTime, 7.0f);
  IdSubstitutionMap m = {{1, 2}};
  // The map is handed over by address, and its one entry must be found in the object's own map.
  o.SetSceneObjectIdMap(&m);
  EXPECT_EQ(o.idMap.size(), 1u);
}

}  // namespace
}  // namespace title::frontend
