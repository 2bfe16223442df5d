/*
 * Turns the "layout" object of the title's JSON document into the floats of ScreenLayout and the
 * window position of WidgetTitleValues. One table of screen, key, field and range is used twice:
 * the document's names are checked against it, then its rows are walked and the number of each is
 * checked and stored. A failed check leaves through Refuse as a Fault, which ReadLayoutValues
 * catches and returns as text, so reading ends at the first one. Fields stored before a fault keep
 * their new values, so the record is complete only when nullopt comes back.
 */
#include "title/core/title_values/layout_values.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::Member;
using values_json::Refuse;

// The name check, the read and ScreenLayoutKeys share this table, so a new number needs one row
// here besides its ScreenLayout field. A key is unique only together with its screen:
// "arrow_scale" stands under four screens, with a field for each. Rows are read from top to
// bottom, which decides the missing or bad number that is reported first.
constexpr auto kKeys = std::to_array<LayoutKey>({
    {"shared", "part_alpha_scale", &frontend::ScreenLayout::partAlphaScale, LayoutRange::kAlphaScale},
    {"top_menu", "layout_factor", &frontend::ScreenLayout::topMenuLayoutFactor, LayoutRange::kZeroToOne},
    {"top_menu", "text_height", &frontend::ScreenLayout::topMenuListTextHeight, LayoutRange::kAboveZero},
    {"top_menu", "line_gap", &frontend::ScreenLayout::topMenuLineGap, LayoutRange::kAnyNumber},
    {"top_menu", "shadow_offset", &frontend::ScreenLayout::topMenuShadowOffset, LayoutRange::kAnyNumber},
    {"character_info", "list_text_height", &frontend::ScreenLayout::characterListTextHeight, LayoutRange::kAboveZero},
    {"character_info", "list_char_gap", &frontend::ScreenLayout::characterListCharGap, LayoutRange::kAnyNumber},
    {"character_info", "list_line_gap", &frontend::ScreenLayout::characterListLineGap, LayoutRange::kAnyNumber},
    {"character_info", "row_text_height", &frontend::ScreenLayout::characterRowTextHeight, LayoutRange::kAboveZero},
    {"character_info", "row_line_gap", &frontend::ScreenLayout::characterRowLineGap, LayoutRange::kAnyNumber},
    {"character_info", "row_pitch", &frontend::ScreenLayout::characterRowPitch, LayoutRange::kAboveZero},
    {"character_info", "title_measure", &frontend::ScreenLayout::characterTitleMeasure, LayoutRange::kZeroOrMore},
    {"character_info", "arrow_height_factor", &frontend::ScreenLayout::characterArrowHeightFactor, LayoutRange::kAnyNumber},
    {"character_info", "arrow_scale", &frontend::ScreenLayout::characterArrowScale, LayoutRange::kAboveZero},
    {"text_roll", "heading_size", &frontend::ScreenLayout::rollHeadingSize, LayoutRange::kAboveZero},
    {"text_roll", "subheading_size", &frontend::ScreenLayout::rollSubheadingSize, LayoutRange::kAboveZero},
    {"text_roll", "line_size", &frontend::ScreenLayout::rollLineSize, LayoutRange::kAboveZero},
    {"text_roll", "heading_gap", &frontend::ScreenLayout::rollHeadingGap, LayoutRange::kAnyNumber},
    {"text_roll", "subheading_gap", &frontend::ScreenLayout::rollSubheadingGap, LayoutRange::kAnyNumber},
    {"text_roll", "line_gap", &frontend::ScreenLayout::rollLineGap, LayoutRange::kAnyNumber},
    {"text_roll", "heading_column", &frontend::ScreenLayout::rollHeadingColumn, LayoutRange::kAnyNumber},
    {"text_roll", "text_column", &frontend::ScreenLayout::rollTextColumn, LayoutRange::kAnyNumber},
    {"text_roll", "normal_step", &frontend::ScreenLayout::rollNormalStep, LayoutRange::kAboveZero},
    {"text_roll", "fast_step", &frontend::ScreenLayout::rollFastStep, LayoutRange::kAboveZero},
    {"text_roll", "shadow_offset", &frontend::ScreenLayout::rollShadowOffset, LayoutRange::kAnyNumber},
    {"item_screens", "arrow_scale", &frontend::ScreenLayout::itemArrowScale, LayoutRange::kAboveZero},
    {"item_screens", "half", &frontend::ScreenLayout::itemHalf, LayoutRange::kZeroToOne},
    {"item_screens", "body_text_height", &frontend::ScreenLayout::itemBodyTextHeight, LayoutRange::kAboveZero},
    {"item_screens", "body_char_gap", &frontend::ScreenLayout::itemBodyCharGap, LayoutRange::kAnyNumber},
    {"item_screens", "body_line_gap", &frontend::ScreenLayout::itemBodyLineGap, LayoutRange::kAnyNumber},
    {"item_screens", "value_measure_width", &frontend::ScreenLayout::itemValueMeasureWidth, LayoutRange::kZeroOrMore},
    {"settings", "disabled_factor", &frontend::ScreenLayout::settingsDisabledFactor, LayoutRange::kZeroToOne},
    {"info_pages", "heading_height", &frontend::ScreenLayout::infoHeadingHeight, LayoutRange::kAboveZero},
    {"info_pages", "box_text_height", &frontend::ScreenLayout::infoBoxTextHeight, LayoutRange::kAboveZero},
    {"info_pages", "box_line_gap", &frontend::ScreenLayout::infoBoxLineGap, LayoutRange::kAnyNumber},
    {"menu_list", "text_height", &frontend::ScreenLayout::menuListTextHeight, LayoutRange::kAboveZero},
    {"menu_list", "char_gap", &frontend::ScreenLayout::menuListCharGap, LayoutRange::kAnyNumber},
    {"menu_list", "line_gap", &frontend::ScreenLayout::menuListLineGap, LayoutRange::kAnyNumber},
    {"menu_list", "half", &frontend::ScreenLayout::menuListHalf, LayoutRange::kZeroToOne},
    {"rankings", "title_height", &frontend::ScreenLayout::rankingTitleHeight, LayoutRange::kAboveZero},
    {"rankings", "list_height", &frontend::ScreenLayout::rankingListHeight, LayoutRange::kAboveZero},
    {"rankings", "char_gap", &frontend::ScreenLayout::rankingCharGap, LayoutRange::kAnyNumber},
    {"rankings", "line_gap", &frontend::ScreenLayout::rankingLineGap, LayoutRange::kAnyNumber},
    {"rankings", "row_gap", &frontend::ScreenLayout::rankingRowGap, LayoutRange::kAnyNumber},
    {"rankings", "shadow_offset", &frontend::ScreenLayout::rankingShadowOffset, LayoutRange::kAnyNumber},
    {"rankings", "measure_limit", &frontend::ScreenLayout::rankingMeasureLimit, LayoutRange::kZeroOrMore},
    {"rankings", "arrow_scale", &frontend::ScreenLayout::rankingArrowScale, LayoutRange::kAboveZero},
    {"rankings", "centring", &frontend::ScreenLayout::rankingCentring, LayoutRange::kZeroToOne},
    {"online_menu", "text_height", &frontend::ScreenLayout::onlineMenuTextHeight, LayoutRange::kAboveZero},
    {"online", "half", &frontend::ScreenLayout::onlineHalf, LayoutRange::kZeroToOne},
    {"online", "row_text_height", &frontend::ScreenLayout::onlineRowTextHeight, LayoutRange::kAboveZero},
    {"online", "small_text_height", &frontend::ScreenLayout::onlineSmallTextHeight, LayoutRange::kAboveZero},
    {"online", "menu_char_spacing", &frontend::ScreenLayout::onlineMenuCharSpacing, LayoutRange::kAnyNumber},
    {"online", "menu_line_spacing", &frontend::ScreenLayout::onlineMenuLineSpacing, LayoutRange::kAnyNumber},
    {"online", "legend_line_spacing", &frontend::ScreenLayout::onlineLegendLineSpacing, LayoutRange::kAnyNumber},
    {"online", "measure_width", &frontend::ScreenLayout::onlineMeasureWidth, LayoutRange::kZeroOrMore},
    {"online", "arrow_scale", &frontend::ScreenLayout::onlineArrowScale, LayoutRange::kAboveZero},
    {"online", "lobby_value_gap", &frontend::ScreenLayout::lobbyValueGap, LayoutRange::kAnyNumber},
    {"online", "lobby_name_indent", &frontend::ScreenLayout::lobbyNameIndent, LayoutRange::kAnyNumber},
    {"online", "lobby_icon_offset", &frontend::ScreenLayout::lobbyIconOffset, LayoutRange::kAnyNumber},
    {"online", "lobby_icon_scale", &frontend::ScreenLayout::lobbyIconScale, LayoutRange::kAboveZero},
    {"online", "label_highlight_offset", &frontend::ScreenLayout::labelHighlightOffset, LayoutRange::kAnyNumber},
    {"online", "player_name_offset", &frontend::ScreenLayout::playerNameOffset, LayoutRange::kAnyNumber},
    {"online", "points_text_width", &frontend::ScreenLayout::pointsTextWidth, LayoutRange::kAboveZero},
    {"online", "points_text_height", &frontend::ScreenLayout::pointsTextHeight, LayoutRange::kAboveZero},
    {"online", "points_offset", &frontend::ScreenLayout::pointsOffset, LayoutRange::kAnyNumber},
    {"online", "gained_points_offset", &frontend::ScreenLayout::gainedPointsOffset, LayoutRange::kAnyNumber},
    {"online", "points_line_offset", &frontend::ScreenLayout::pointsLineOffset, LayoutRange::kAnyNumber},
});

// Expects a finite d: kAnyNumber accepts whatever it is given, so NaN and the infinities have to
// be stopped by LayoutNumber. The ends of the closed ranges count: 0 and 1 both pass kZeroToOne,
// while 0 fails kAboveZero.
bool InRange(double d, LayoutRange range) {
  switch (range) {
    case LayoutRange::kAnyNumber: return true;
    case LayoutRange::kAboveZero: return d > 0.0;
    case LayoutRange::kZeroOrMore: return d >= 0.0;
    case LayoutRange::kZeroToOne: return d >= 0.0 && d <= 1.0;
    case LayoutRange::kAlphaScale: return d >= 0.0 && d <= 255.0;
  }
  // Reached only by a value that is none of the enumerators. With no default in the switch, a
  // compiler can warn when a new enumerator has no case.
  return false;
}

// The bounds named here have to stay the same as those InRange tests. The last two texts need no
// word about a single, since a float's range reaches far beyond 1 and 255.
const char* RangeText(LayoutRange range) {
  switch (range) {
    case LayoutRange::kAnyNumber: return "is not a number a single holds";
    case LayoutRange::kAboveZero: return "is not a number above 0 that a single holds";
    case LayoutRange::kZeroOrMore: return "is not a number 0 or more that a single holds";
    case LayoutRange::kZeroToOne: return "is not a number from 0 to 1";
    case LayoutRange::kAlphaScale: return "is not a number from 0 to 255";
  }
  return "";
}

// The name check sees only the objects that are in the document; a screen left out altogether
// comes to light here, at the first row that asks for it. The reference points into the document
// and is good only as long as that is.
const Json& Screen(const Json& layout, std::string_view screen) {
  const Json& s = Member(layout, "layout", screen);
  if (!s.is_object()) Refuse(fmt::format("layout.{}", screen), "is not an object");
  return s;
}

// Works on a double and narrows it last, so the checks see the number before a float could
// overflow.
float LayoutNumber(const Json& object, std::string_view path, std::string_view key, LayoutRange range) {
  const Json& v = Member(object, path, key);
  // A text such as "24", or null, becomes NaN and is refused below, so wrong types and bad numbers
  // share one message. Calling get on a text would throw the library's own exception, which is not
  // a Fault.
  const double d = v.is_number() ? v.get<double>() : std::numeric_limits<double>::quiet_NaN();
  // 1e39 is finite as a double but above the largest float, about 3.4e38, and converting it would
  // be undefined behaviour. The finite test has to stand beside InRange, which lets NaN through
  // for kAnyNumber.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max() || !InRange(d, range)) {
    Refuse(fmt::format("{}.{}", path, key), RangeText(range));
  }
  return static_cast<float>(d);
}

// The windows' default position, the widgets' own (InitWindow).
void ReadWindow(const Json& layout, frontend::WidgetTitleValues& out) {
  // These two fields are in WidgetTitleValues, out of reach of a LayoutKey's pointer into
  // ScreenLayout, so they are read by name and not from the table. ReadLayout's name check skips
  // this object; a new key therefore goes into the list below and gets its own read.
  const Json& w = Screen(layout, "window");
  values_json::OnlyKeys(w, "layout.window", {"default_x", "default_y"});
  out.windowDefaultX = LayoutNumber(w, "layout.window", "default_x", LayoutRange::kAnyNumber);
  out.windowDefaultY = LayoutNumber(w, "layout.window", "default_y", LayoutRange::kAnyNumber);
}

// Names are checked before numbers are read: with "text_heigth" under top_menu, the fault names
// the misspelt key and not the missing "text_height".
void ReadLayout(const Json& doc, frontend::ScreenLayout& out, frontend::WidgetTitleValues& widgets) {
  const Json& layout = Member(doc, "the file", "layout");
  // On an array, it.key() below would throw the library's own exception, which ReadLayoutValues
  // does not catch.
  if (!layout.is_object()) Refuse("layout", "is not an object");
  // Every screen object and every key of one must be known: a misspelt key is a fault, not a
  // value left out.
  for (auto it = layout.begin(); it != layout.end(); ++it) {
    // The table has no "window" row, so without this skip the object would be refused as unknown.
    if (it.key() == "window") continue;
    bool known = false;
    for (const LayoutKey& k : kKeys) known = known || it.key() == k.screen;
    if (!known) Refuse("layout", fmt::format("\"{}\" is not a value of this file", it.key()));
    if (!it->is_object()) Refuse(fmt::format("layout.{}", it.key()), "is not an object");
    for (auto key = it->begin(); key != it->end(); ++key) {
      bool found = false;
      // Screen and key must match in the same row: "arrow_scale" is good under "rankings" but a
      // fault under "top_menu", although the word is in the table.
      for (const LayoutKey& k : kKeys) found = found || (it.key() == k.screen && key.key() == k.key);
      if (!found) Refuse(fmt::format("layout.{}", it.key()), fmt::format("\"{}\" is not a value of this file", key.key()));
    }
  }
  // This pass finds what is missing, since it asks for each row whether or not the document has
  // it.
  for (const LayoutKey& k : kKeys) {
    const std::string path = fmt::format("layout.{}", k.screen);
    // The row's member pointer picks the target: 24 at layout.top_menu.text_height passes
    // kAboveZero and lands in out.topMenuListTextHeight as 24.0f.
    out.*k.field = LayoutNumber(Screen(layout, k.screen), path, k.key, k.range);
  }
  ReadWindow(layout, widgets);
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and callers need
// not copy it.
std::span<const LayoutKey> ScreenLayoutKeys() { return kKeys; }

// Writes straight into `values`, without a temporary record. Only a Fault becomes a returned text;
// another exception passes on to the caller.
std::optional<std::string> ReadLayoutValues(const nlohmann::json& doc, TitleValues& values) {
  try {
    ReadLayout(doc, values.screens.layout, values.widgets);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

}  // namespace title::core
