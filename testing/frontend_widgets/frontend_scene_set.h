// The synthetic front-end scene set every widget test plays: scene item 0 of bank 0 with a
// window track for each kind (200 + kind, the opening, open and closing phases between markers
// 113/112, 83/82 and 29/28, each kPhaseFrames long) over the anchors of parts 89 to 98, the
// layout tracks 110, 15 and 22 (marker 83) over the same anchors, the status icons 168 and 109,
// the arrow track 84 (markers 111, 27 and 114) and the cursor track 512; items 6 and 7 hold the
// other cursor tracks (514, 516; 550), item 6 also the layouts a test asks for. The window kind
// table that matches it has kinds 0 to 43 on their tracks (kind 0 is the save progress window's
// and the match notice's), with the built-in cursor styles, and two kinds of tests' own: kind 11
// with cursor style 5 and kind 12, whose window lacks part 98; the list kinds 13, 14 and 25 have
// a cursor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "testing/frontend/scene_fixture.h"
#include "title/frontend/widgets/widgets_constants.h"

namespace test::frontend_widgets {

// Where the anchors lie (x, y, opacity), in video mode 13.
struct FrontEndPart {
  uint32_t id;
  float x, y, alpha;
};
inline constexpr std::array<FrontEndPart, 10> kFrontEndParts = {{
    {89, 0.0f, 640.0f, 1.0f},    // guide strip: text y
    {90, 1200.0f, 0.0f, 1.0f},   // guide strip: right edge
    {91, 200.0f, 250.0f, 1.0f},  // message area: top left
    {92, 1080.0f, 400.0f, 1.0f},  // message area: bottom right
    {93, 0.0f, 0.0f, 1.0f},
    {94, 600.0f, 440.0f, 1.0f},  // the button row
    {95, 680.0f, 440.0f, 1.0f},
    {96, 560.0f, 420.0f, 0.5f},  // the choice
    {97, 720.0f, 420.0f, 0.5f},
    {98, 540.0f, 0.0f, 1.0f},    // the cursor's column
}};
inline constexpr FrontEndPart Part(uint32_t id) { return kFrontEndParts[id - 89]; }

inline constexpr float kPhaseFrames = 3.0f;
inline constexpr int32_t kCursorStyleFiveKind = 11;
inline constexpr int32_t kNoCursorPartKind = 12;
// Kinds whose windows carry a cursor in the table of the set besides the dialog boxes.
inline constexpr std::array<int32_t, 3> kListCursorKinds = {13, 14, 25};

// A layout track of item 6: its anchors, shown from the track's start.
struct FrontEndLayout {
  uint32_t track;
  std::vector<FrontEndPart> parts;
};

// A window kind's own look: anchors that take the place of the set's own in that kind's window,
// and a backdrop behind its texts: a group image stretched over the box (x, y, width, height),
// in the window's slot; a frame is one more drawn under it (a larger one shows as a border
// around the backdrop).
struct FrontEndBackdrop {
  uint32_t image = 0;
  float imageSize = 16.0f;  // the image's side in pixels
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
struct FrontEndKindScene {
  int32_t kind = 0;
  std::vector<FrontEndPart> parts = {};
  std::optional<FrontEndBackdrop> backdrop = std::nullopt;
  std::optional<FrontEndBackdrop> frame = std::nullopt;
  // Smaller images drawn over the backdrop (under the texts), such as a light plate behind a
  // line drawn in a dark colour.
  std::vector<FrontEndBackdrop> plates = {};
};

struct FrontEndScenes {
  std::set<uint32_t> omittedParts = {};  // anchors left out of every window and layout
  // Further anchors of every window and layout; one with the id of one of the set's own takes
  // its place.
  std::vector<FrontEndPart> extraParts = {};
  float phaseFrames = kPhaseFrames;  // the length of each window phase
  // Anchors that take the place of the set's own in the text lines' layouts (tracks 110 and
  // 15), so that a line can stand apart from the windows' lists.
  std::vector<FrontEndPart> lineLayoutParts = {};
  // The image (a group image's id) the cursor tracks (512, 514, 516 and 550) show, at this
  // offset from the cursor's place; none: they are anchors, and a cursor draws nothing.
  std::optional<uint32_t> cursorImage = std::nullopt;
  float cursorOffsetX = 0.0f, cursorOffsetY = 0.0f;
  std::vector<FrontEndLayout> itemSixLayouts = {};  // further tracks of item 6
  std::vector<FrontEndKindScene> kindScenes = {};    // window kinds with a look of their own
};

// Bank 0 with items 0, 6 and 7, for SceneTest::LoadBanks.
std::vector<test::frontend::SceneBankFile> BuildFrontEndSceneSet(const FrontEndScenes& wanted = {});
// The window kind table matching the set.
const title::frontend::WindowKindRow* FrontEndWindowKinds();
// Installs the widget title values in force with `rows` (kWindowKindCount of them) as their
// window kinds; null installs the values that were in force before again.
void UseWindowKinds(const title::frontend::WindowKindRow* rows);

}  // namespace test::frontend_widgets
