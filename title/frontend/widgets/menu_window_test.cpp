// Menu windows frame by frame over the front-end scene set: the states and their nodes, closes
// and re-opens, the cursor, the part lookups and their cache, and the status icons.
#include <gtest/gtest.h>

#include "testing/frontend_widgets/widget_fixture.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/widgets/widget_values.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

using test::frontend_widgets::kPhaseFrames;
using test::frontend_widgets::Part;

class MenuWindowTest : public test::frontend_widgets::WidgetTest {
 protected:
  static SceneObject* Object(SceneObjectHandle h) { return dynamic_cast<SceneObject*>(LookupSceneObject(h)); }
  // Updates the window once per frame until it reaches the state (bounded); the updates it took.
  int UpdateUntil(MenuWindow& w, int32_t state) {
    int updates = 0;
    while (w.state != state && updates < 50) {
      UpdateWindow(w);
      Frame();
      ++updates;
    }
    EXPECT_EQ(w.state, state);
    return updates;
  }
  MenuWindow OpenedWindow(int32_t kind) {
    MenuWindow w;
    InitWindow(w);
    OpenWindow(w, kind);
    UpdateUntil(w, kWindowOpen);
    return w;
  }
  static void ExpectRange(SceneObjectHandle h, uint32_t track, float start, float end, uint32_t flag) {
    const SceneObject* o = Object(h);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->currentTrack.id(), track);
    EXPECT_EQ(o->playStart, start);
    EXPECT_EQ(o->playEnd, end);
    EXPECT_NE(o->flags & flag, 0u);
  }
};

// A window starts at the title's default position until its owner places it.
TEST_F(MenuWindowTest, AWindowStartsAtTheTitlesDefaultPosition) {
  WidgetTitleValues values = CurrentWidgetTitleValues();
  values.windowDefaultX = 30.0f;
  values.windowDefaultY = -40.0f;
  const WidgetTitleValues* before = &CurrentWidgetTitleValues();
  SetWidgetTitleValues(&values);
  MenuWindow w;
  w.x = 5.0f;
  InitWindow(w);
  EXPECT_EQ(w.x, 30.0f);
  EXPECT_EQ(w.y, -40.0f);
  SetWidgetTitleValues(before);
}

TEST_F(MenuWindowTest, OpensHoldsLoopsAndCloses) {
  MenuWindow w;
  InitWindow(w);
  SetWindowPosition(w, 10.0f, 20.0f);
  SetWindowPriority(w, 14);
  EXPECT_TRUE(IsWindowHidden(w));
  EXPECT_FALSE(UpdateWindow(w));  // hidden: nothing to do
  OpenWindow(w, 1);
  EXPECT_EQ(w.state, kWindowOpenRequested);
  EXPECT_TRUE(UpdateWindow(w));
  EXPECT_EQ(w.state, kWindowOpening);
  // The opening plays markers 113 to 112 once and holds, at (10, 20), slot 14; the cursor waits
  // hidden one slot above.
  ExpectRange(w.mainNode, 201, 0.0f, kPhaseFrames, kSceneHoldAtEnd);
  EXPECT_EQ(Object(w.mainNode)->position.x, 10.0f);
  EXPECT_EQ(Object(w.mainNode)->position.y, 20.0f);
  EXPECT_EQ(Object(w.mainNode)->drawSlot, 14);
  ASSERT_NE(w.cursorNode, 0u);
  EXPECT_TRUE(IsSceneObjectHidden(w.cursorNode));
  EXPECT_EQ(Object(w.cursorNode)->drawSlot, 15);
  const SceneObjectHandle cursor = w.cursorNode;
  // Opening until the hold ends it, then one more update opens the window.
  Frame();
  EXPECT_EQ(UpdateUntil(w, kWindowOpen), static_cast<int>(kPhaseFrames) + 1);
  EXPECT_TRUE(IsWindowOpen(w));
  ExpectRange(w.mainNode, 201, kPhaseFrames, 2 * kPhaseFrames, kSceneLoop);
  EXPECT_EQ(w.cursorNode, cursor);  // the open phase keeps the cursor
  EXPECT_EQ(CountSceneObjects(), 2u);  // the opening node went at the deletion point
  // The open loop runs on; closing plays 29 to 28 and ends hidden, with every node gone.
  Frames(10);
  EXPECT_TRUE(UpdateWindow(w));
  EXPECT_EQ(w.state, kWindowOpen);
  CloseWindow(w);
  EXPECT_EQ(w.state, kWindowCloseRequested);
  EXPECT_TRUE(UpdateWindow(w));
  ExpectRange(w.mainNode, 201, 2 * kPhaseFrames, 3 * kPhaseFrames, kSceneHoldAtEnd);
  Frame();
  bool visible = true;
  for (int i = 0; i < 10 && visible; ++i) {
    visible = UpdateWindow(w);
    Frame();
  }
  EXPECT_FALSE(visible);
  EXPECT_EQ(w.state, kWindowHidden);
  EXPECT_EQ(w.mainNode, 0u);
  EXPECT_EQ(w.cursorNode, 0u);
  EXPECT_EQ(CountSceneObjects(), 0u);
  EXPECT_EQ(w.kind, 1);  // kept for a later open
}

TEST_F(MenuWindowTest, ClosingOutsideTheOpenStateHidesAtOnce) {
  for (int32_t state : {kWindowOpenRequested, kWindowOpening, kWindowCloseRequested, kWindowClosing}) {
    SCOPED_TRACE(state);
    MenuWindow w;
    InitWindow(w);
    OpenWindow(w, 4);
    if (state >= kWindowCloseRequested) {
      UpdateUntil(w, kWindowOpen);
      CloseWindow(w);
    }
    UpdateUntil(w, state);
    CloseWindow(w);
    EXPECT_EQ(w.state, kWindowHidden);
    EXPECT_EQ(w.mainNode, 0u);
    EXPECT_EQ(w.cursorNode, 0u);
    Frame();
    EXPECT_EQ(CountSceneObjects(), 0u);
  }
  // Closing an open window twice: the second close finds state 4 and resets.
  MenuWindow w = OpenedWindow(1);
  CloseWindow(w);
  EXPECT_EQ(w.state, kWindowCloseRequested);
  CloseWindow(w);
  EXPECT_EQ(w.state, kWindowHidden);
}

TEST_F(MenuWindowTest, OpeningAnOpenWindowStartsOver) {
  MenuWindow w = OpenedWindow(1);
  const SceneObjectHandle main = w.mainNode, cursor = w.cursorNode;
  OpenWindow(w, 2);
  EXPECT_EQ(w.state, kWindowOpenRequested);
  EXPECT_EQ(w.kind, 2);
  EXPECT_EQ(w.mainNode, 0u);
  Frame();
  EXPECT_EQ(LookupSceneObject(main), nullptr);
  EXPECT_EQ(LookupSceneObject(cursor), nullptr);
  UpdateWindow(w);
  ExpectRange(w.mainNode, 202, 0.0f, kPhaseFrames, kSceneHoldAtEnd);
}

TEST_F(MenuWindowTest, TheCursorShowsOnlyInFramesItIsPlaced) {
  MenuWindow w = OpenedWindow(1);
  SetWindowPosition(w, 5.0f, 0.0f);
  float p[3] = {0, 0, 0};
  ASSERT_TRUE(GetWindowPartPosition(w, p, 91, true));
  PlaceWindowCursor(w, 100.0f, 50.0f);
  // The column comes from part 98 (window x included), the row is the caller's.
  EXPECT_EQ(Object(w.cursorNode)->position.x, Part(98).x + 5.0f);
  EXPECT_EQ(Object(w.cursorNode)->position.y, 50.0f);
  UpdateWindow(w);
  EXPECT_FALSE(IsSceneObjectHidden(w.cursorNode));
  UpdateWindow(w);  // not placed since the last update
  EXPECT_TRUE(IsSceneObjectHidden(w.cursorNode));
  // A scene without part 98 keeps the given x.
  MenuWindow plain = OpenedWindow(test::frontend_widgets::kNoCursorPartKind);
  PlaceWindowCursor(plain, 100.0f, 50.0f);
  EXPECT_EQ(Object(plain.cursorNode)->position.x, 100.0f);
  // A window that is not open places nothing.
  CloseWindow(plain);
  UpdateWindow(plain);
  PlaceWindowCursor(plain, 300.0f, 50.0f);
  EXPECT_EQ(plain.cursorPlaced, 0);
  EXPECT_EQ(Object(plain.cursorNode)->position.x, 100.0f);
  ResetWindow(plain);
  ResetWindow(w);
}

TEST_F(MenuWindowTest, PartLookupsShareOneEvaluationUntilThePartsCanMove) {
  MenuWindow w;
  InitWindow(w);
  float p[3] = {-1.0f, -1.0f, -1.0f};
  EXPECT_FALSE(GetWindowPartPosition(w, p, 91, true));  // kind 44
  OpenWindow(w, 1);
  EXPECT_FALSE(GetWindowPartPosition(w, p, 91, true));  // no main node yet
  EXPECT_EQ(p[0], -1.0f);
  UpdateUntil(w, kWindowOpen);
  SetWindowPosition(w, 10.0f, 20.0f);
  ASSERT_TRUE(GetWindowPartPosition(w, p, 91, true));
  EXPECT_EQ(p[0], Part(91).x + 10.0f);
  EXPECT_EQ(p[1], Part(91).y + 20.0f);
  EXPECT_EQ(p[2], 1.0f);
  // The lookups after the refreshing one answer from its cache (here doctored). So does a
  // refresh at a later time of the open loop, since nothing this scene's parts are read from
  // changes over it, and an unknown part leaves the output alone. A cache its owner emptied
  // is evaluated again.
  w.partCache[92].position.x = 7.0f;
  ASSERT_TRUE(GetWindowPartPosition(w, p, 92, false));
  EXPECT_EQ(p[0], 17.0f);
  const float before = *GetSceneObjectTimer(w.mainNode);
  UpdateWindow(w);
  Frame();
  ASSERT_NE(*GetSceneObjectTimer(w.mainNode), before);
  ASSERT_TRUE(GetWindowPartPosition(w, p, 92, true));
  EXPECT_EQ(p[0], 17.0f);
  EXPECT_FALSE(GetWindowPartPosition(w, p, 77, false));
  EXPECT_EQ(p[0], 17.0f);
  w.partCache.clear();
  ASSERT_TRUE(GetWindowPartPosition(w, p, 92, true));
  EXPECT_EQ(p[0], Part(92).x + 10.0f);
  EXPECT_EQ(p[2], 1.0f);
  // A window that lost its main node answers nothing, and a refresh empties its cache.
  const SceneObjectHandle node = w.mainNode;
  w.mainNode = 0;
  EXPECT_FALSE(GetWindowPartPosition(w, p, 92, true));
  EXPECT_TRUE(w.partCache.empty());
  w.mainNode = node;
  // A reset empties the cache; after a re-open a lookup without refresh fills it again.
  ResetWindow(w);
  EXPECT_TRUE(w.partCache.empty());
  OpenWindow(w, 1);
  UpdateUntil(w, kWindowOpen);
  ASSERT_TRUE(GetWindowPartPosition(w, p, 96, false));
  EXPECT_EQ(p[0], Part(96).x + 10.0f);
  EXPECT_EQ(p[2], 0.5f);
  ResetWindow(w);
}

TEST_F(MenuWindowTest, NodesByPhaseAndCursorStyle) {
  // Style 5 counts as style 3: item 7, track 550.
  MenuWindow w;
  InitWindow(w);
  OpenWindow(w, test::frontend_widgets::kCursorStyleFiveKind);
  UpdateWindow(w);
  ExpectRange(w.cursorNode, 550, 0.0f, 999.0f, kSceneLoop);  // the whole track
  EXPECT_EQ(Object(w.cursorNode)->item.address(), files::ResolveBankItem(7));
  ResetWindow(w);
  // Phase 1 without a main node builds one and releases nothing; a kind without a cursor builds
  // none.
  Frame();
  MenuWindow open;
  InitWindow(open);
  open.kind = 9;
  BuildWindowNodes(open, 1);
  ExpectRange(open.mainNode, 209, kPhaseFrames, 2 * kPhaseFrames, kSceneLoop);
  EXPECT_TRUE(SceneReleaseList()->empty());
  BuildWindowNodes(open, 0);
  EXPECT_EQ(open.cursorNode, 0u);
  ResetWindow(open);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(MenuWindowTest, AWindowNotShownStillRunsItsStates) {
  MenuWindow w;
  InitWindow(w);
  SetWindowShown(w, 0);
  OpenWindow(w, 1);
  UpdateWindow(w);
  EXPECT_TRUE(IsSceneObjectHidden(w.mainNode));
  UpdateUntil(w, kWindowOpen);
  EXPECT_TRUE(IsSceneObjectHidden(w.mainNode));
  SetWindowShown(w, 1);
  UpdateWindow(w);
  EXPECT_FALSE(IsSceneObjectHidden(w.mainNode));
  ResetWindow(w);
}

TEST_F(MenuWindowTest, StatusIconsAndHolders) {
  HeldSceneObject icon;
  CreateStatusIconA(icon);
  const SceneObjectHandle first = icon.handle;
  CreateStatusIconA(icon);
  Frame();
  EXPECT_EQ(LookupSceneObject(first), nullptr);
  EXPECT_EQ(CountSceneObjects(), 1u);  // the first icon was released
  ExpectRange(icon.handle, kStatusIconTrackA, 0.0f, 999.0f, kSceneLoop);
  EXPECT_TRUE(IsSceneObjectHidden(icon.handle));
  EXPECT_EQ(Object(icon.handle)->drawSlot, kStatusIconDrawSlot);
  CreateStatusIconB(icon);
  EXPECT_EQ(Object(icon.handle)->currentTrack.id(), kStatusIconTrackB);
  EXPECT_FALSE(IsSceneObjectHidden(icon.handle));
  SetHeldSceneObjectVisible(icon, 0);
  EXPECT_TRUE(IsSceneObjectHidden(icon.handle));
  SetHeldSceneObjectVisible(icon, 2);
  EXPECT_FALSE(IsSceneObjectHidden(icon.handle));
  Object(icon.handle)->position.z = 5.0f;
  SetHeldSceneObjectPosition(icon, 3.0f, 4.0f);
  EXPECT_EQ(Object(icon.handle)->position.x, 3.0f);
  EXPECT_EQ(Object(icon.handle)->position.z, 0.0f);
  ReleaseHeldSceneObject(icon);
  EXPECT_EQ(icon.handle, 0u);
  // An empty holder does nothing.
  SetHeldSceneObjectVisible(icon, 1);
  ReleaseHeldSceneObject(icon);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

}  // namespace
}  // namespace title::frontend
