/*
 * Builds the synthetic scene bank for widget tests, and a matching window kind table.
 * BuildFrontEndSceneSet merges the default anchors with the wanted ones, writes them into part
 * lists, and gives list 0 of the first item the tracks that name those lists by index. List and
 * element indices are plain positions, so the order in which lists and elements are appended is
 * part of the data. FrontEndWindowKinds and UseWindowKinds are independent of the bank: one makes
 * the table, the other puts it in force and later restores the earlier values.
 */
#include "testing/frontend_widgets/frontend_scene_set.h"
#include "testing/title_values/game_values.h"
#include "title/frontend/widgets/widget_values.h"

#include <algorithm>

namespace test::frontend_widgets {
namespace {

using test::frontend::SceneCurve;
using test::frontend::SceneItemSpec;
using test::frontend::SceneListSpec;
using test::frontend::SceneTrackSpec;

constexpr float kTrackEnd = 1000.0f;

// Makes a track with constant position and opacity for its whole length; `element` is a position
// in the owning item's elements, where 0 is the frameless one.
SceneTrackSpec Anchor(uint32_t id, float x, float y, float alpha, int element) {
  SceneTrackSpec a;
  a.id = id;
  a.end = kTrackEnd;
  a.kind = 1;
  a.element = element;
  a.curves[test::frontend::kTranslationX] = SceneCurve::Constant(x);
  a.curves[test::frontend::kTranslationY] = SceneCurve::Constant(y);
  a.curves[test::frontend::kOpacity] = SceneCurve::Constant(alpha);
  return a;
}

// Makes a track that plays another list of the same item; `list` is that list's position, so the
// list must end up at exactly that index.
SceneTrackSpec Nested(uint32_t id, int list, std::vector<test::frontend::SceneMarker> markers) {
  SceneTrackSpec t;
  t.id = id;
  t.end = kTrackEnd;
  t.kind = 3;
  t.list = list;
  t.markers = std::move(markers);
  return t;
}

// The cursor's element: one frame of the wanted image.
test::frontend::SceneElement CursorElement(uint32_t image) {
  test::frontend::SceneElement e;
  e.frames = {image};
  return e;
}

// A cursor track: an anchor, or the cursor's image (element 1) at the wanted offset.
SceneTrackSpec CursorTrack(uint32_t id, const FrontEndScenes& wanted) {
  // Without an image the track uses element 0, which has no frames, so the cursor has a place but
  // no picture.
  if (!wanted.cursorImage) return Anchor(id, 0.0f, 0.0f, 1.0f, 0);
  return Anchor(id, wanted.cursorOffsetX, wanted.cursorOffsetY, 1.0f, 1);
}

// An item whose one list holds the given cursor tracks.
SceneItemSpec CursorItem(std::initializer_list<uint32_t> tracks, const FrontEndScenes& wanted) {
  SceneItemSpec item;
  item.end = kTrackEnd + 1.0f;
  item.elements.resize(1);
  // This must be the second element pushed, because CursorTrack refers to the cursor's image as
  // element 1.
  if (wanted.cursorImage) item.elements.push_back(CursorElement(*wanted.cursorImage));
  item.lists.resize(1);
  for (uint32_t id : tracks) item.lists[0].tracks.push_back(CursorTrack(id, wanted));
  return item;
}

}  // namespace

std::vector<test::frontend::SceneBankFile> BuildFrontEndSceneSet(const FrontEndScenes& wanted) {
  SceneItemSpec item;
  item.end = kTrackEnd + 1.0f;
  item.elements.resize(1);  // an anchor: no frames
  // Added before the looks of the kinds, so that it lands at index 1, where CursorTrack expects
  // it.
  if (wanted.cursorImage) item.elements.push_back(CursorElement(*wanted.cursorImage));
  item.lists.resize(4);     // 0 the tracks, 1 every part, 2 every part but 98, 3 the lines' parts
  std::vector<FrontEndPart> parts(kFrontEndParts.begin(), kFrontEndParts.end());
  // An extra part replaces the part with its id or is appended; the search covers parts appended
  // earlier, so the last of two extras with one id wins.
  for (const FrontEndPart& extra : wanted.extraParts) {
    const auto own = std::find_if(parts.begin(), parts.end(), [&](const FrontEndPart& p) { return p.id == extra.id; });
    if (own != parts.end()) {
      *own = extra;
    } else {
      parts.push_back(extra);
    }
  }
  for (const FrontEndPart& p : parts) {
    // Omission is tested after the merge, so an omitted id stays out even when extraParts names
    // it.
    if (wanted.omittedParts.contains(p.id)) continue;
    item.lists[1].tracks.push_back(Anchor(p.id, p.x, p.y, p.alpha, 0));
    if (p.id != 98) item.lists[2].tracks.push_back(Anchor(p.id, p.x, p.y, p.alpha, 0));
    const auto line = std::find_if(wanted.lineLayoutParts.begin(), wanted.lineLayoutParts.end(),
                                   [&](const FrontEndPart& q) { return q.id == p.id; });
    // The line override applies only to ids in the merged set; a line part with another id adds no
    // track.
    const FrontEndPart& at = line != wanted.lineLayoutParts.end() ? *line : p;
    item.lists[3].tracks.push_back(Anchor(at.id, at.x, at.y, at.alpha, 0));
  }
  // The kinds with a look of their own: a list each, the plates, the backdrop and its frame first,
  // then every part with the kind's own in their places.
  // The backdrop shows while its window opens, stays while it is open and goes while it closes
  // (the window's phases below), so a hidden window shows none.
  const float f = wanted.phaseFrames;
  std::vector<std::pair<int32_t, int>> kind_lists;
  for (const FrontEndKindScene& k : wanted.kindScenes) {
    // The index is taken before the append, so it is the new list's own: 4 for the first kind
    // scene, after the four fixed lists.
    const int list = static_cast<int>(item.lists.size());
    // This reference holds for the rest of the pass because nothing more is appended to item.lists
    // until the next kind.
    SceneListSpec& own = item.lists.emplace_back();
    // The scene draws a list's tracks from its last: the plates go before the backdrop, over it,
    // and the frame after it, under it.
    std::vector<const FrontEndBackdrop*> looks;
    for (const FrontEndBackdrop& plate : k.plates) looks.push_back(&plate);
    for (const std::optional<FrontEndBackdrop>* b : {&k.backdrop, &k.frame})
      if (*b) looks.push_back(&**b);
    for (const FrontEndBackdrop* look : looks) {
      const FrontEndBackdrop& d = *look;
      // Each look gets its own element; the first has index 2 when there is a cursor image and 1
      // when there is none.
      const int element = static_cast<int>(item.elements.size());
      test::frontend::SceneElement e;
      e.frames = {d.image};
      item.elements.push_back(e);
      SceneTrackSpec back = Anchor(0, d.x, d.y, 1.0f, element);
      // The scale stretches the square image to the box: a width of 64 with an imageSize of 16
      // gives 4.
      back.curves[test::frontend::kScaleX] = SceneCurve::Constant(d.width / d.imageSize);
      back.curves[test::frontend::kScaleY] = SceneCurve::Constant(d.height / d.imageSize);
      // With f = 3 the opacity rises from 0 to 1 over frames 0 to 3, holds until 6 and is back at
      // 0 at 9, in step with the window's markers.
      back.curves[test::frontend::kOpacity] = SceneCurve{{{0.0f, 0.0f, 0.0f}, {f, 1.0f, 0.0f}, {2 * f, 1.0f, 0.0f}, {3 * f, 0.0f, 0.0f}}};
      own.tracks.push_back(back);
    }
    for (const FrontEndPart& p : parts) {
      if (wanted.omittedParts.contains(p.id)) continue;
      const auto mine = std::find_if(k.parts.begin(), k.parts.end(), [&](const FrontEndPart& q) { return q.id == p.id; });
      const FrontEndPart& at = mine != k.parts.end() ? *mine : p;
      own.tracks.push_back(Anchor(at.id, at.x, at.y, at.alpha, 0));
    }
    // Parts of the kind whose id the merged set lacks are added as well. An omitted id is still in
    // `parts`, so it does not come back here.
    for (const FrontEndPart& q : k.parts) {
      if (std::none_of(parts.begin(), parts.end(), [&](const FrontEndPart& p) { return p.id == q.id; }))
        own.tracks.push_back(Anchor(q.id, q.x, q.y, q.alpha, 0));
    }
    kind_lists.emplace_back(k.kind, list);
  }
  for (int32_t kind = 0; kind < title::frontend::kWindowKindCount; ++kind) {
    int list = kind == kNoCursorPartKind ? 2 : 1;
    // A kind's own list takes precedence over lists 1 and 2; if a kind is given twice, the later
    // entry wins.
    for (const auto& [k, l] : kind_lists)
      if (k == kind) list = l;
    // With f = 3 the markers fall at frames 0 (113), 3 (112 and 83), 6 (82 and 29) and 9 (28), so
    // one phase ends on the frame where the next begins.
    item.lists[0].tracks.push_back(Nested(test::title_values::kStandardWindowTrackBase + static_cast<uint32_t>(kind), list,
                                          {{0.0f, 113}, {f, 112}, {f, 83}, {2 * f, 82}, {2 * f, 29}, {3 * f, 28}}));
  }
  for (uint32_t layout : {110u, 15u, 22u}) {
    // Layout 22 keeps the common parts even when the lines have parts of their own.
    const bool line = layout != 22u && !wanted.lineLayoutParts.empty();
    item.lists[0].tracks.push_back(Nested(layout, line ? 3 : 1, {{0.0f, 83}}));
  }
  for (uint32_t icon : {168u, 109u}) item.lists[0].tracks.push_back(Anchor(icon, 0.0f, 0.0f, 1.0f, 0));
  item.lists[0].tracks.push_back(CursorTrack(512, wanted));
  SceneTrackSpec arrow = Anchor(84, 0.0f, 0.0f, 1.0f, 0);
  arrow.markers = {{0.0f, 111}, {2.0f, 27}, {4.0f, 114}};
  item.lists[0].tracks.push_back(arrow);

  SceneItemSpec six = CursorItem({514, 516}, wanted);
  for (const FrontEndLayout& layout : wanted.itemSixLayouts) {
    // The list's index is read before the list is appended, so the first layout points at list 1,
    // behind the cursor tracks' list 0.
    six.lists[0].tracks.push_back(Nested(layout.track, static_cast<int>(six.lists.size()), {}));
    SceneListSpec& parts_list = six.lists.emplace_back();
    for (const FrontEndPart& p : layout.parts) parts_list.tracks.push_back(Anchor(p.id, p.x, p.y, p.alpha, 0));
  }

  test::frontend::SceneBankBuilder b;
  b.AddItem(item);
  b.AddItem(six);
  b.AddItem(CursorItem({550}, wanted));
  // The ids 0, 6 and 7 follow the order of the AddItem calls above, so the two must change
  // together.
  return {{0, {0, 6, 7}, b.Build()}};
}

// The table is built on the first call and kept for the program's life, so the returned pointer
// stays valid.
const title::frontend::WindowKindRow* FrontEndWindowKinds() {
  static const auto table = [] {
    auto rows = test::title_values::StandardWindowKinds();
    rows[kCursorStyleFiveKind].cursorStyle = 5;
    rows[kNoCursorPartKind].cursorStyle = 0;
    // The item screens' list windows (the main menu's list, options, settings) have a cursor.
    for (int32_t kind : kListCursorKinds) rows[static_cast<size_t>(kind)].cursorStyle = 0;
    return rows;
  }();
  return table.data();
}

// Both statics outlive the call because the installed values are passed by address. A null without
// an earlier install changes nothing.
void UseWindowKinds(const title::frontend::WindowKindRow* rows) {
  static title::frontend::WidgetTitleValues with_rows{};
  static const title::frontend::WidgetTitleValues* before = nullptr;
  if (rows == nullptr) {
    if (before != nullptr) title::frontend::SetWidgetTitleValues(before);
    before = nullptr;
    return;
  }
  const title::frontend::WidgetTitleValues& current = title::frontend::CurrentWidgetTitleValues();
  // Only the first install records the earlier values; on a repeated install the current values
  // are already `with_rows`, and saving them would lose the originals.
  if (before == nullptr) before = &current;
  // The whole record is copied first so that everything except the window kinds stays as it was in
  // force.
  with_rows = current;
  std::copy(rows, rows + title::frontend::kWindowKindCount, with_rows.windowKinds.begin());
  title::frontend::SetWidgetTitleValues(&with_rows);
}

}  // namespace test::frontend_widgets
