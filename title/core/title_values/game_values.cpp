/*
 * Reads the save, storage, live, menu, widget, overlay, scene and flow sections of the parsed
 * values document into TitleValues, and hands those records on for use. ReadGameValues runs one
 * reader per section; these fetch members, check type and range and call Refuse with the member's
 * path, and the resulting Fault becomes the returned text. InstallGameValues passes on addresses
 * inside the caller's TitleValues, so that object has to outlive the installation, which
 * ClearGameValues ends. The menu record alone is copied, into g_screens, but its label pointers
 * still lead into the caller's object.
 */
#include "title/core/title_values/game_values.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "title/core/title_values/values_json.h"
#include "title/frontend/frontend_values.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::IsFolderName;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

// The longest save-file path and content name the save request holds (without the
// terminator), and the longest mount name.
constexpr size_t kMaxSaveFilePath = 31;
constexpr size_t kMaxContentName = 41;
constexpr size_t kMaxSaveRoot = 15;
// The option rows' and play-start rows' values are stored and handed on as bytes.
constexpr uint64_t kMaxRowValue = 255;

using values_json::Child;

const Json& Section(const Json& doc, const char* key) {
  const Json& v = Member(doc, "the file", key);
  if (!v.is_object()) Refuse(key, "is not an object");
  return v;
}

std::string Text(const Json& object, std::string_view path, std::string_view key) {
  const Json& v = Member(object, path, key);
  // An empty string is refused like a wrong type, and the || keeps get_ref from running on a value
  // that is no string, where it would throw something other than Fault.
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) Refuse(Child(path, key), "is not a text");
  return v.get<std::string>();
}

// A name that stands alone in a folder: one part, no separator or device.
std::string FileName(const Json& object, std::string_view path, std::string_view key, size_t max) {
  std::string name = Text(object, path, key);
  if (name.size() > max) Refuse(Child(path, key), fmt::format("is longer than {} characters", max));
  if (!IsFolderName(name) || name.find_first_of("/\\") != std::string::npos) {
    Refuse(Child(path, key), fmt::format("\"{}\" is not a plain file name", name));
  }
  return name;
}

// As a bound it switches that side of a range test off, since no finite number lies beyond
// infinity.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// A finite number that a single holds, from `min` to `max`.
float Number(const Json& object, std::string_view path, std::string_view key, double min, double max) {
  const Json& v = Member(object, path, key);
  // The 0 only fills in so that get is not called on a non-number; the type test in the condition
  // still refuses it.
  const double d = v.is_number() ? v.get<double>() : 0.0;
  // The limits apply to the double, so 255.0000001 is refused under a maximum of 255 even though
  // it would round to 255 as a single.
  if (!v.is_number() || !std::isfinite(d) || !std::isfinite(static_cast<float>(d)) || d < min || d > max) {
    Refuse(Child(path, key), std::isinf(min) && std::isinf(max) ? std::string("is not a finite number")
                                                                : fmt::format("is not a number from {} to {}", min, max));
  }
  return static_cast<float>(d);
}

float Step(const Json& object, std::string_view path, std::string_view key) {
  const Json& v = Member(object, path, key);
  const double d = v.is_number() ? v.get<double>() : 0.0;
  // Zero is excluded and 1 included: 0.05 and 1 pass, 0 and 1.5 do not.
  if (!v.is_number() || !std::isfinite(d) || d <= 0.0 || d > 1.0) {
    Refuse(Child(path, key), "is not a number above 0 and up to 1");
  }
  return static_cast<float>(d);
}

// The length comes from the target array, and the list must match it exactly. `max` has to fit T,
// because the cast at the end does not check: with max 255 the entry 256 is refused before it
// could wrap to 0 in a byte.
template <class T, size_t N>
void WholeList(const Json& object, std::string_view path, std::string_view key, uint64_t max, std::array<T, N>* out) {
  const std::string at = Child(path, key);
  const Json& list = Member(object, path, key);
  if (!list.is_array()) Refuse(at, "is not a list");
  if (list.size() != N) Refuse(at, fmt::format("holds {} entries, not {}", list.size(), N));
  for (size_t i = 0; i < N; ++i) {
    const Json& v = list[i];
    if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
      Refuse(fmt::format("{}[{}]", at, i), fmt::format("is not a whole number from 0 to {}", max));
    }
    (*out)[i] = static_cast<T>(v.get<uint64_t>());
  }
}

// Order matters here: the root is stored first because the file path is then checked against it.
// The path is kept whole, root included; only a view of it is cut down for the checks.
void ReadSaveData(const Json& doc, live::LiveTitleValues& v) {
  const std::string path = "save_data";
  const Json& s = Section(doc, "save_data");
  OnlyKeys(s, path, {"root", "file_path", "content_name", "display_name", "kilobytes_marker", "status_text"});
  v.saveRoot = FileName(s, path, "root", kMaxSaveRoot);
  v.saveFilePath = Text(s, path, "file_path");
  const std::string prefix = v.saveRoot + ":";
  // The file lies in the package: its path starts with the root and climbs out of nothing.
  std::string_view rest(v.saveFilePath);
  if (rest.size() > kMaxSaveFilePath) Refuse(Child(path, "file_path"), fmt::format("is longer than {} characters", kMaxSaveFilePath));
  if (!rest.starts_with(prefix)) Refuse(Child(path, "file_path"), fmt::format("does not lie under the root \"{}\"", prefix));
  // With root "save", the path "save:\data.bin" loses "save:" and then the leading separator,
  // which leaves "data.bin" for the name check.
  rest.remove_prefix(prefix.size());
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  if (!IsFolderName(rest)) Refuse(Child(path, "file_path"), "is not a file's path in the package");
  v.saveContentName = FileName(s, path, "content_name", kMaxContentName);
  v.saveDisplayName = Text(s, path, "display_name");
  v.kilobytesMarker = Text(s, path, "kilobytes_marker");
  const std::string at = Child(path, "status_text");
  const Json& t = Member(s, path, "status_text");
  if (!t.is_object()) Refuse(at, "is not an object");
  OnlyKeys(t, at, {"part_default", "text_height", "spacing_x", "spacing_y", "vertical_placement", "alpha_scale"});
  live::LiveTitleValues::StatusText& text = v.statusText;
  text.partDefault = Number(t, at, "part_default", -kNoLimit, kNoLimit);
  text.textHeight = Number(t, at, "text_height", 0.0, kNoLimit);
  text.spacingX = Number(t, at, "spacing_x", -kNoLimit, kNoLimit);
  text.spacingY = Number(t, at, "spacing_y", -kNoLimit, kNoLimit);
  text.verticalPlacement = Number(t, at, "vertical_placement", 0.0, 1.0);
  // A part's opacity (0 to 1) times the scale is the text's alpha byte.
  text.alphaScale = Number(t, at, "alpha_scale", 0.0, 255.0);
}

void ReadStorage(const Json& doc, live::LiveTitleValues& v) {
  const std::string path = "storage";
  const Json& s = Section(doc, "storage");
  OnlyKeys(s, path, {"volume_step", "display_factor_step"});
  v.volumeStep = Step(s, path, "volume_step");
  v.displayFactorStep = Step(s, path, "display_factor_step");
}

void ReadLive(const Json& doc, live::LiveTitleValues& v) {
  const std::string path = "live";
  const Json& s = Section(doc, "live");
  OnlyKeys(s, path, {"default_message_box_title", "profile_block_item", "exit_on_network_failure"});
  v.defaultMessageBoxTitle = Text(s, path, "default_message_box_title");
  v.profileBlockItem = FileName(s, path, "profile_block_item", 255);
  // Left out: a failed network start-up does not end the program.
  v.exitOnNetworkFailure = false;
  // The key has to be looked for first: operator[] on a const object is undefined for a missing
  // key. Setting false above keeps a reused record from carrying over an earlier true.
  if (s.contains("exit_on_network_failure")) {
    const Json& e = s["exit_on_network_failure"];
    if (!e.is_boolean()) Refuse(Child(path, "exit_on_network_failure"), "is not true or false");
    v.exitOnNetworkFailure = e.get<bool>();
  }
}

// The two labels go into strings outside the screen record, because that record holds plain
// pointers, which InstallGameValues sets from those strings.
void ReadMenus(const Json& doc, frontend::ScreenTitleValues& v, std::array<std::string, 2>& labels) {
  const std::string path = "menus";
  const Json& s = Section(doc, "menus");
  OnlyKeys(s, path,
           {"action_codes", "option_limits", "info_page_kinds", "extra_page_kinds", "single_play_last_values",
            "versus_play_last_values", "winner_label", "loser_label"});
  WholeList(s, path, "action_codes", UINT16_MAX, &v.actionCodes);
  WholeList(s, path, "option_limits", kMaxRowValue, &v.optionLimits);
  // Kinds run from 0 to the count less 1, the same indices that ReadWidgets fills in windowKinds,
  // so the count itself is refused.
  WholeList(s, path, "info_page_kinds", frontend::kWindowKindCount - 1, &v.infoPageKinds);
  WholeList(s, path, "extra_page_kinds", frontend::kWindowKindCount - 1, &v.extraPageKinds);
  WholeList(s, path, "single_play_last_values", kMaxRowValue, &v.singlePlayLastValues);
  WholeList(s, path, "versus_play_last_values", kMaxRowValue, &v.versusPlayLastValues);
  labels[0] = Text(s, path, "winner_label");
  labels[1] = Text(s, path, "loser_label");
}

// The 2D screen layer's thresholds: an alpha byte is compared with the one, an angle's magnitude
// with the other.
void ReadOverlay(const Json& doc, frontend::OverlayTitleValues& v) {
  const std::string path = "overlay";
  const Json& s = Section(doc, "overlay");
  OnlyKeys(s, path, {"alpha_threshold", "angle_threshold"});
  v.alphaThreshold = Number(s, path, "alpha_threshold", 0.0, 255.0);
  const Json& angle = Member(s, path, "angle_threshold");
  // 0 is a valid threshold, so a non-number is given -1, which fails the range test below.
  const double a = angle.is_number() ? angle.get<double>() : -1.0;
  if (!(a >= 0.0 && a < frontend::kMaxOverlayAngleThreshold)) {
    Refuse(Child(path, "angle_threshold"),
           fmt::format("is not a number 0 or more and below {} (radians)", frontend::kMaxOverlayAngleThreshold));
  }
  v.angleThreshold = static_cast<float>(a);
}

// The scene toolkit's rate factor R and frame offset K (a double).
void ReadScene(const Json& doc, frontend::SceneTitleValues& v) {
  const std::string path = "scene";
  const Json& s = Section(doc, "scene");
  OnlyKeys(s, path, {"rate_factor", "frame_offset"});
  const Json& rate = Member(s, path, "rate_factor");
  const double r = rate.is_number() ? rate.get<double>() : 0.0;
  // Two tests on two widths: the double must be above 0, and its single must not overflow, so 1e39
  // is refused.
  if (!(r > 0.0) || !std::isfinite(static_cast<float>(r))) {
    Refuse(Child(path, "rate_factor"), "is not a number above 0 that a single holds");
  }
  v.rateFactor = static_cast<float>(r);
  const Json& offset = Member(s, path, "frame_offset");
  // A non-number becomes -1 here, since the 0 used for the rate would be a valid offset.
  const double k = offset.is_number() ? offset.get<double>() : -1.0;
  if (!(k >= 0.0 && k < 1.0)) Refuse(Child(path, "frame_offset"), "is not a number 0 or more and below 1");
  v.frameOffset = k;
}

const Json& Rows(const Json& object, std::string_view path, std::string_view key, size_t count) {
  const Json& list = Member(object, path, key);
  if (!list.is_array()) Refuse(Child(path, key), "is not a list");
  if (list.size() != count) Refuse(Child(path, key), fmt::format("holds {} rows, not {}", list.size(), count));
  return list;
}

// Takes the full 32-bit range; the 64-bit comparison comes before the cast, so 4294967296 is
// refused and does not become 0.
uint32_t Word(const Json& v, std::string_view path) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX) Refuse(path, "is not a whole number from 0 to 0xFFFFFFFF");
  return static_cast<uint32_t>(v.get<uint64_t>());
}

// Heights, size limits and the margin may be 0 but not negative, whereas spacings and icon offsets
// may have either sign. The two tables at the end are filled by position, so reordering rows in
// the document changes which kind or style they describe.
void ReadWidgets(const Json& doc, frontend::WidgetTitleValues& v) {
  const std::string path = "widgets";
  const Json& s = Section(doc, "widgets");
  OnlyKeys(s, path,
           {"line_text_height", "line_spacing_x", "line_spacing_y", "dialog_text_height", "dialog_spacing_x",
            "dialog_spacing_y", "dialog_size_limit_a", "dialog_size_limit_b", "save_notice_margin",
            "save_notice_icon_offset_x", "save_notice_icon_offset_y", "window_kinds", "cursor_styles"});
  v.lineTextHeight = Number(s, path, "line_text_height", 0.0, kNoLimit);
  v.lineSpacingX = Number(s, path, "line_spacing_x", -kNoLimit, kNoLimit);
  v.lineSpacingY = Number(s, path, "line_spacing_y", -kNoLimit, kNoLimit);
  v.dialogTextHeight = Number(s, path, "dialog_text_height", 0.0, kNoLimit);
  v.dialogSpacingX = Number(s, path, "dialog_spacing_x", -kNoLimit, kNoLimit);
  v.dialogSpacingY = Number(s, path, "dialog_spacing_y", -kNoLimit, kNoLimit);
  v.dialogSizeLimitA = Number(s, path, "dialog_size_limit_a", 0.0, kNoLimit);
  v.dialogSizeLimitB = Number(s, path, "dialog_size_limit_b", 0.0, kNoLimit);
  v.saveNoticeMargin = Number(s, path, "save_notice_margin", 0.0, kNoLimit);
  v.saveNoticeIconOffsetX = Number(s, path, "save_notice_icon_offset_x", -kNoLimit, kNoLimit);
  v.saveNoticeIconOffsetY = Number(s, path, "save_notice_icon_offset_y", -kNoLimit, kNoLimit);
  const Json& kinds = Rows(s, path, "window_kinds", frontend::kWindowKindCount);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string at = fmt::format("{}.window_kinds[{}]", path, i);
    const Json& row = kinds[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"item", "track", "cursor_style"});
    frontend::WindowKindRow& kind = v.windowKinds[i];
    kind.itemId = Word(Member(row, at, "item"), Child(at, "item"));
    kind.trackId = Word(Member(row, at, "track"), Child(at, "track"));
    const Json& style = Member(row, at, "cursor_style");
    // -1 needs a signed reading, hence is_number_integer and not the unsigned test used for the
    // words. The upper bound is the row count of cursor_styles, so a style of 0 or more has a row
    // in that table.
    if (!style.is_number_integer() || style.get<int64_t>() < -1 || style.get<int64_t>() >= frontend::kWindowCursorStyleCount) {
      Refuse(Child(at, "cursor_style"), fmt::format("is not -1 (no cursor) or a style 0 to {}", frontend::kWindowCursorStyleCount - 1));
    }
    kind.cursorStyle = static_cast<int32_t>(style.get<int64_t>());
  }
  const Json& styles = Rows(s, path, "cursor_styles", frontend::kWindowCursorStyleCount);
  for (size_t i = 0; i < styles.size(); ++i) {
    const std::string at = fmt::format("{}.cursor_styles[{}]", path, i);
    const Json& row = styles[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"item", "track"});
    v.cursorStyles[i] = {Word(Member(row, at, "item"), Child(at, "item")), Word(Member(row, at, "track"), Child(at, "track"))};
  }
}

// This section is optional, and so is each colour in it: what is left out keeps the value the
// record already held.
void ReadFlow(const Json& doc, FlowTitleValues& v) {
  auto it = doc.find("flow");
  if (it == doc.end()) return;  // black
  if (!it->is_object()) Refuse("flow", "is not an object");
  OnlyKeys(*it, "flow", {"boot_background_colour", "play_background_colour"});
  for (auto [key, out] : {std::pair{"boot_background_colour", &v.bootBackgroundColour},
                          std::pair{"play_background_colour", &v.playBackgroundColour}}) {
    auto value = it->find(key);
    if (value == it->end()) continue;
    // JSON has no hexadecimal numbers, so 0xFF000000 has to be written as 4278190080; a quoted
    // text is refused.
    if (!value->is_number_unsigned() || value->get<uint64_t>() > UINT32_MAX) {
      Refuse(Child("flow", key), "is not a colour word (0 to 0xFFFFFFFF)");
    }
    *out = static_cast<uint32_t>(value->get<uint64_t>());
  }
}

// The menu screens' record as installed: the values' own, with the labels pointing into them.
frontend::ScreenTitleValues g_screens;

}  // namespace

// Sections are read in a fixed order and the first fault stops the reading, so a document with
// faults in "menus" and "scene" reports the one in "menus". Records filled before the fault keep
// their new values, so `values` is complete only when nullopt comes back.
std::optional<std::string> ReadGameValues(const nlohmann::json& doc, TitleValues& values) {
  try {
    ReadSaveData(doc, values.live);
    ReadStorage(doc, values.live);
    ReadLive(doc, values.live);
    ReadMenus(doc, values.screens, values.resultLabels);
    ReadWidgets(doc, values.widgets);
    ReadOverlay(doc, values.overlay);
    ReadScene(doc, values.scene);
    ReadFlow(doc, values.flow);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

// `values` must stay in place, its labels unchanged, until ClearGameValues or the next install:
// what is handed on are addresses inside it, including the characters of resultLabels. Installing
// a temporary, or destroying the object too early, would leave them dangling.
void InstallGameValues(const TitleValues& values) {
  live::SetLiveTitleValues(&values.live);
  // The copy comes before the labels, since it would overwrite them, and the labels before
  // SetScreenTitleValues, so the record is complete when it is handed on.
  g_screens = values.screens;
  g_screens.winnerLabel = values.resultLabels[0].c_str();
  g_screens.loserLabel = values.resultLabels[1].c_str();
  frontend::SetScreenTitleValues(&g_screens);
  frontend::SetWidgetTitleValues(&values.widgets);
  frontend::SetOverlayTitleValues(&values.overlay);
  frontend::SetSceneTitleValues(&values.scene);
  SetFlowTitleValues(&values.flow);
}

// Replaces the addresses given out by InstallGameValues with null; it has to run before the
// installed TitleValues is destroyed.
void ClearGameValues() {
  live::SetLiveTitleValues(nullptr);
  frontend::SetScreenTitleValues(nullptr);
  // Emptied only after its address has been withdrawn; this also drops the two label pointers into
  // the caller's strings.
  g_screens = {};
  frontend::SetWidgetTitleValues(nullptr);
  frontend::SetOverlayTitleValues(nullptr);
  frontend::SetSceneTitleValues(nullptr);
  SetFlowTitleValues(nullptr);
}

}  // namespace title::core
