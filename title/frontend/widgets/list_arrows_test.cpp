// List arrows over the front-end scene set (arrow track 84: marker 111 at 0, 27 at 2, 114 at 4):
// which placements rebuild which arrow with which markers, the pair around a span, and the menu
// sounds through the sound manager.
#include <gtest/gtest.h>

#include "testing/frontend_widgets/widget_fixture.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

class ListArrowsTest : public test::frontend_widgets::WidgetTest {
 protected:
  static const SceneObject& Object(SceneObjectHandle h) {
    static SceneObjectDesc none;
    static const SceneObject kNone(none);
    const auto* o = dynamic_cast<SceneObject*>(LookupSceneObject(h));
    EXPECT_NE(o, nullptr) << h;
    return o ? *o : kNone;
  }
  // The play range of an arrow's object: (0, 0) enabled, (0, 2) pushed, (4, 4) disabled, (0, 4)
  // disabled and pushed.
  static std::pair<float, float> Range(SceneObjectHandle h) { return {Object(h).playStart, Object(h).playEnd}; }
  void Place(ListArrows& a, float x0 = 10.0f, float x1 = 90.0f) { PlaceListArrows(a, x0, 20.0f, x1, 20.0f, 15, 84, 0); }
  static constexpr std::pair<float, float> kEnabled{0.0f, 0.0f}, kPushed{0.0f, 2.0f}, kDisabled{4.0f, 4.0f},
      kDisabledPushed{0.0f, 4.0f};
};

TEST_F(ListArrowsTest, APlacementRebuildsOnlyWhatChanged) {
  ListArrows a;
  InitListArrows(a);
  Place(a);
  const SceneObjectHandle h0 = a.arrowHandle0, h1 = a.arrowHandle1;
  ASSERT_NE(h0, 0u);
  ASSERT_NE(h1, 0u);
  EXPECT_EQ(Range(h0), kEnabled);
  EXPECT_EQ(Object(h0).scale.x, -1.0f);  // arrow 0 mirrored
  EXPECT_EQ(Object(h1).scale.x, 1.0f);
  EXPECT_EQ(Object(h0).drawSlot, 15);
  EXPECT_NE(Object(h0).flags & kSceneHoldAtEnd, 0u);
  Place(a);  // the same again: nothing made, nothing released
  EXPECT_EQ(a.arrowHandle0, h0);
  EXPECT_EQ(a.arrowHandle1, h1);
  EXPECT_TRUE(SceneReleaseList()->empty());

  // A move towards arrow 0 pushes it once; arrow 1 keeps its object.
  SetListArrowsDirection(a, -1);
  Place(a);
  EXPECT_NE(a.arrowHandle0, h0);
  EXPECT_EQ(Range(a.arrowHandle0), kPushed);
  EXPECT_EQ(a.arrowHandle1, h1);
  EXPECT_EQ(a.moveDirection, 0);
  const SceneObjectHandle pushed = a.arrowHandle0;
  Place(a);
  EXPECT_EQ(a.arrowHandle0, pushed);

  // Arrow 1 disabled without a move: rebuilt disabled. Then a move towards it: pushed disabled.
  SetListArrowEnabled(a, 1, 0);
  Place(a);
  EXPECT_EQ(Range(a.arrowHandle1), kDisabled);
  EXPECT_EQ(a.arrowHandle0, pushed);
  SetListArrowsDirection(a, 1);
  Place(a);
  EXPECT_EQ(Range(a.arrowHandle1), kDisabledPushed);
  // Without an object, a move towards it builds it plainly disabled.
  ReleaseListArrows(a);
  SetListArrowsDirection(a, 1);
  Place(a);
  EXPECT_EQ(Range(a.arrowHandle1), kDisabled);

  // Moving arrow 0 rebuilds arrow 0 only, in its plain look.
  const SceneObjectHandle keep = a.arrowHandle1;
  const SceneObjectHandle moved = a.arrowHandle0;
  Place(a, 11.0f);
  EXPECT_NE(a.arrowHandle0, moved);
  EXPECT_EQ(Range(a.arrowHandle0), kEnabled);
  EXPECT_EQ(Object(a.arrowHandle0).position.x, 11.0f);
  EXPECT_EQ(a.arrowHandle1, keep);

  // Vertical: arrow 1 mirrored in y, arrow 0 not.
  ListArrows v;
  InitListArrows(v);
  PlaceListArrows(v, 0.0f, 0.0f, 0.0f, 40.0f, 15, 84, 1);
  EXPECT_EQ(Object(v.arrowHandle0).scale.x, 1.0f);
  EXPECT_EQ(Object(v.arrowHandle1).scale.y, -1.0f);
  ReleaseListArrows(v);
  ReleaseListArrows(a);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(ListArrowsTest, ThePairAroundASpan) {
  struct Case {
    int32_t align;
    float x;
  };
  // Span 40: the centre is 120 whichever edge x names.
  for (const Case& c : {Case{1, 100.0f}, Case{4, 140.0f}, Case{0, 120.0f}}) {
    SCOPED_TRACE(c.align);
    ListArrowsEx a;
    InitListArrowsEx(a);
    PlaceListArrowsAround(a, c.x, 50.0f, 40.0f, 0.5f, c.align, 12);
    EXPECT_EQ(a.centreX, 120.0f);
    EXPECT_EQ(Object(a.arrowHandle0).position.x, 120.0f - (20.0f + kArrowGap));
    EXPECT_EQ(Object(a.arrowHandle1).position.x, 120.0f + (20.0f + kArrowGap));
    EXPECT_EQ(Object(a.arrowHandle0).position.y, 50.0f);
    EXPECT_EQ(Object(a.arrowHandle0).scale.x, -1.0f);
    EXPECT_EQ(Object(a.arrowHandle1).scale.y, 0.5f);
    EXPECT_EQ(Object(a.arrowHandle0).currentTrack.id(), kArrowTrack);
    // The same placement keeps both; a new span rebuilds both.
    const SceneObjectHandle h0 = a.arrowHandle0, h1 = a.arrowHandle1;
    PlaceListArrowsAround(a, c.x, 50.0f, 40.0f, 0.5f, c.align, 12);
    EXPECT_EQ(a.arrowHandle0, h0);
    EXPECT_EQ(a.arrowHandle1, h1);
    PlaceListArrowsAround(a, c.x, 50.0f, 42.0f, 0.5f, c.align, 12);
    EXPECT_NE(a.arrowHandle0, h0);
    EXPECT_NE(a.arrowHandle1, h1);
    ReleaseListArrows(a);
  }
}

TEST_F(ListArrowsTest, RecordOperationsKeepWhatTheyShould) {
  ListArrowsEx a;
  InitListArrowsEx(a);
  SetListArrowEnabled(a, 0, 0);  // side 0 changes neither
  EXPECT_EQ(a.arrowEnabled0, 1);
  EXPECT_EQ(a.arrowEnabled1, 1);
  SetListArrowEnabled(a, -3, 0);
  EXPECT_EQ(a.arrowEnabled0, 0);
  a.moveDirection = 1;
  a.builtState0 = -1;
  a.arrowPos1[0] = 8.0f;
  ReleaseListArrows(a);  // no objects: handles stay 0, the rest is cleared
  EXPECT_EQ(a.arrowHandle0, 0u);
  EXPECT_EQ(a.moveDirection, 0);
  EXPECT_EQ(a.builtState0, 0);
  EXPECT_EQ(a.arrowEnabled0, 0);
  EXPECT_EQ(a.arrowPos1[0], 8.0f);
}

TEST_F(ListArrowsTest, MenuSoundsGoThroughTheSoundManager) {
  EXPECT_EQ(PlayCursorSound(), 1u);
  uint8_t decided = 0;
  PlayDecideSound(decided);
  EXPECT_EQ(decided, 1);
  PlayCancelSound();
  EXPECT_EQ(PendingCues(), (std::vector<std::string>{std::string("1:") + std::string(test::title_values::kStandardInputValues.cueCursor),
                                                     std::string("0:") + std::string(test::title_values::kStandardInputValues.cueDecide),
                                                     std::string("0:") + std::string(test::title_values::kStandardInputValues.cueCancel)}));
  // Nothing queued (the same cue is already waiting): the cursor still answers 1 and the decided
  // byte is still set.
  decided = 0;
  EXPECT_EQ(PlayCursorSound(), 1u);
  PlayDecideSound(decided);
  EXPECT_EQ(decided, 1);
  EXPECT_EQ(PendingCues().size(), 3u);
}

}  // namespace
}  // namespace title::frontend
