/*
 * Fills NetTitleValues from the "net" object of the title's JSON document: numbers, one colour and
 * four label texts. The object's group and key names are checked first, against the number table
 * and the list of groups together; then the numbers are read row by row, then the colour, then the
 * labels. A failed check leaves as a Fault, which ReadNetValues turns into the returned text, so
 * later values are not looked at. What was stored before it stays in the record.
 */
#include "title/core/title_values/net_values.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using net::NetTitleValues;
using values_json::Child;
using values_json::Fault;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

// Holds only values that are a single float; the colour and the labels are read by hand in Read
// and named in kGroups. Keys may repeat across groups, as "text_height" and "centring" do, because
// a row is matched by group and key together.
constexpr auto kKeys = std::to_array<NetKey>({
    {"round_trip", "min_samples", &NetTitleValues::roundTripMinSamples, NetRange::kSampleCount},
    {"round_trip", "scale", &NetTitleValues::roundTripScale, NetRange::kAboveZero},
    {"round_trip", "offset", &NetTitleValues::roundTripOffset, NetRange::kAnyNumber},
    {"delay", "frames_per_ms", &NetTitleValues::delayFramesPerMs, NetRange::kAnyNumber},
    {"delay", "base_frames", &NetTitleValues::delayBaseFrames, NetRange::kAnyNumber},
    {"delay", "jitter_per_ms", &NetTitleValues::delayJitterPerMs, NetRange::kAnyNumber},
    {"delay", "far_base_frames", &NetTitleValues::delayFarBaseFrames, NetRange::kAnyNumber},
    {"match_notice", "text_height", &NetTitleValues::matchNoticeTextHeight, NetRange::kAboveZero},
    {"notice_overlay", "origin", &NetTitleValues::noticeOrigin, NetRange::kAnyNumber},
    {"notice_overlay", "aspect", &NetTitleValues::noticeAspect, NetRange::kAboveZero},
    {"notice_overlay", "layout_0_scale", &NetTitleValues::noticeLayout0Scale, NetRange::kAboveZero},
    {"notice_overlay", "centring", &NetTitleValues::noticeCentring, NetRange::kZeroToOne},
    {"lobby", "countdown_box_x", &NetTitleValues::countdownBoxX, NetRange::kAnyNumber},
    {"lobby", "countdown_box_y", &NetTitleValues::countdownBoxY, NetRange::kAnyNumber},
    {"lobby", "invite_margin_d", &NetTitleValues::inviteNoticeMarginD, NetRange::kAnyNumber},
    {"lobby", "invite_margin_e", &NetTitleValues::inviteNoticeMarginE, NetRange::kAnyNumber},
    {"lobby", "invite_text_width", &NetTitleValues::inviteNoticeTextWidth, NetRange::kAboveZero},
    {"screens", "text_height", &NetTitleValues::textHeight, NetRange::kAboveZero},
    {"screens", "char_spacing", &NetTitleValues::textSpacingX, NetRange::kAnyNumber},
    {"screens", "line_spacing", &NetTitleValues::textSpacingY, NetRange::kAnyNumber},
    {"screens", "small_text_height", &NetTitleValues::smallTextHeight, NetRange::kAboveZero},
    {"screens", "values_text_height", &NetTitleValues::valuesTextHeight, NetRange::kAboveZero},
    {"screens", "footer_text_height", &NetTitleValues::footerTextHeight, NetRange::kAboveZero},
    {"screens", "label_line_spacing", &NetTitleValues::labelLineSpacing, NetRange::kAnyNumber},
    {"screens", "value_line_spacing", &NetTitleValues::valueLineSpacing, NetRange::kAnyNumber},
    {"screens", "search_line_spacing", &NetTitleValues::searchLineSpacing, NetRange::kAnyNumber},
    {"screens", "centring", &NetTitleValues::centring, NetRange::kZeroToOne},
    {"screens", "row_name_x", &NetTitleValues::rowNameX, NetRange::kAnyNumber},
    {"screens", "row_text_y", &NetTitleValues::rowTextY, NetRange::kAnyNumber},
    // Also the status label's text width.
    {"screens", "row_icon_offset", &NetTitleValues::rowIconOffset, NetRange::kAboveZero},
    {"screens", "row_count_x", &NetTitleValues::rowCountX, NetRange::kAnyNumber},
    {"screens", "status_label_x", &NetTitleValues::statusLabelX, NetRange::kAnyNumber},
    {"screens", "row_mark_x", &NetTitleValues::rowMarkX, NetRange::kAnyNumber},
    {"screens", "row_mark_y", &NetTitleValues::rowMarkY, NetRange::kAnyNumber},
    {"screens", "bar_inset_left", &NetTitleValues::barInsetLeft, NetRange::kAnyNumber},
    {"screens", "bar_inset_top", &NetTitleValues::barInsetTop, NetRange::kAnyNumber},
    {"screens", "bar_width", &NetTitleValues::barWidth, NetRange::kZeroOrMore},
    {"screens", "bar_height", &NetTitleValues::barHeight, NetRange::kZeroOrMore},
    {"screens", "match_name_x", &NetTitleValues::matchNameX, NetRange::kAnyNumber},
    {"screens", "match_label_x", &NetTitleValues::matchLabelX, NetRange::kAnyNumber},
    {"screens", "match_label_y", &NetTitleValues::matchLabelY, NetRange::kAnyNumber},
    {"screens", "match_number_x", &NetTitleValues::matchNumberX, NetRange::kAnyNumber},
    {"screens", "match_quality_icon_x", &NetTitleValues::matchQualityIconX, NetRange::kAnyNumber},
    {"screens", "match_mark_x", &NetTitleValues::matchMarkX, NetRange::kAnyNumber},
    {"screens", "match_ready_mark_x", &NetTitleValues::matchReadyMarkX, NetRange::kAnyNumber},
});

// The groups, with the keys that are not numbers of the table.
struct Group {
  // Has to be spelt like the group in the NetKey rows, since both are compared with the same
  // document key.
  const char* name;
  // The four places are as many as "labels" needs; a group with a fifth such key needs a larger
  // array.
  std::array<std::string_view, 4> others;  // empty entries: none
};
// A group has to be listed here even when its keys are all in kKeys: otherwise the name check
// refuses the object that the number pass then requires. A key listed in the second part is merely
// accepted by name, so it also needs its own read at the end of Read.
constexpr std::array<Group, 7> kGroups = {{{"round_trip", {}},
                                       {"delay", {}},
                                       {"match_notice", {}},
                                       {"notice_overlay", {"colour"}},
                                       {"lobby", {}},
                                       {"screens", {}},
                                       {"labels", {"first_linked", "second_linked", "first_status", "second_status"}}}};

// Tests the bounds alone and relies on NetNumber for NaN and infinity, which kAnyNumber would
// accept. kSampleCount takes 0 and 16 themselves, and 17 fails.
bool InRange(double d, NetRange range) {
  switch (range) {
    case NetRange::kAnyNumber: return true;
    case NetRange::kAboveZero: return d > 0.0;
    case NetRange::kZeroOrMore: return d >= 0.0;
    case NetRange::kZeroToOne: return d >= 0.0 && d <= 1.0;
    case NetRange::kSampleCount: return d >= 0.0 && d <= 16.0;
  }
  return false;
}

// Goes with InRange case by case: a bound changed there has to change in its text too.
const char* RangeText(NetRange range) {
  switch (range) {
    case NetRange::kAnyNumber: return "is not a number a single holds";
    case NetRange::kAboveZero: return "is not a number above 0 that a single holds";
    case NetRange::kZeroOrMore: return "is not a number 0 or more that a single holds";
    case NetRange::kZeroToOne: return "is not a number from 0 to 1";
    case NetRange::kSampleCount: return "is not a number from 0 to 16";
  }
  return "";
}

// Read has already refused a group of the wrong type, so what this adds is mainly the group that
// is not in the document at all.
const Json& GroupObject(const Json& net, std::string_view group) {
  const Json& g = Member(net, "net", group);
  if (!g.is_object()) Refuse(Child("net", group), "is not an object");
  return g;
}

// Yields a float only for a JSON number that is finite, within a float's limits and in `range`.
// The limits are tested before the cast, because converting a double beyond them is undefined
// behaviour.
float NetNumber(const Json& object, std::string_view path, std::string_view key, NetRange range) {
  const Json& v = Member(object, path, key);
  const double d = v.is_number() ? v.get<double>() : std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max() || !InRange(d, range)) {
    Refuse(Child(path, key), RangeText(range));
  }
  return static_cast<float>(d);
}

std::string Label(const Json& labels, std::string_view key) {
  const std::string path = "net.labels";
  const Json& v = Member(labels, path, key);
  // The type test has to come first: get_ref throws the library's own exception when the value is
  // not a string. An empty text is refused with the same message.
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) Refuse(Child(path, key), "is not a text");
  const std::string& text = v.get_ref<const std::string&>();
  // The size is in bytes, not characters: in UTF-8 an accented letter such as é takes two. A text
  // of exactly the limit passes.
  if (text.size() > kNetLabelMaxBytes) {
    Refuse(Child(path, key), fmt::format("is longer than {} bytes", kNetLabelMaxBytes));
  }
  // Returned as a copy, so the label does not depend on the document staying alive.
  return text;
}

void Read(const Json& doc, NetTitleValues& out) {
  const Json& net = Member(doc, "the file", "net");
  if (!net.is_object()) Refuse("net", "is not an object");
  // Every group and every key of one must be known: a misspelt key is a fault, not a value left
  // out.
  for (auto it = net.begin(); it != net.end(); ++it) {
    const Group* group = nullptr;
    // Runs through the whole list and keeps an earlier match. The pointer goes into the constant
    // table, so it is still good after the loop.
    for (const Group& g : kGroups) group = it.key() == g.name ? &g : group;
    if (group == nullptr) Refuse("net", fmt::format("\"{}\" is not a value of this file", it.key()));
    const std::string path = Child("net", it.key());
    if (!it->is_object()) Refuse(path, "is not an object");
    for (auto key = it->begin(); key != it->end(); ++key) {
      bool found = false;
      // Unused places in `others` are empty views; without the empty test, a document key "" would
      // match one and be accepted.
      for (std::string_view other : group->others) found = found || (!other.empty() && key.key() == other);
      // Either source is enough: under "notice_overlay", "colour" is found in the group's list and
      // "origin" in the number table.
      for (const NetKey& k : kKeys) found = found || (it.key() == k.group && key.key() == k.key);
      if (!found) Refuse(path, fmt::format("\"{}\" is not a value of this file", key.key()));
    }
  }
  for (const NetKey& k : kKeys) {
    // For the row delay.base_frames, a 3 in the document is stored in out.delayBaseFrames as 3.0f.
    out.*k.field = NetNumber(GroupObject(net, k.group), Child("net", k.group), k.key, k.range);
  }
  const Json& overlay = GroupObject(net, "notice_overlay");
  const std::string colour_path = "net.notice_overlay.colour";
  const Json& colour = Member(overlay, "net.notice_overlay", "colour");
  // The length is compared with the target array, so the loop below can index both with the same
  // i.
  if (!colour.is_array() || colour.size() != out.noticeColour.size()) Refuse(colour_path, "is not a list of 4 bytes");
  for (size_t i = 0; i < out.noticeColour.size(); ++i) {
    const Json& c = colour[i];
    // 255.0 is refused, since the library keeps it as a floating number. An unsigned value too
    // large for int64_t, such as 18446744073709551615, turns negative in the conversion (here -1)
    // and fails the first bound.
    if (!c.is_number_integer() || c.get<int64_t>() < 0 || c.get<int64_t>() > 255) {
      Refuse(fmt::format("{}[{}]", colour_path, i), "is not a whole number from 0 to 255");
    }
    // The bounds above make this narrowing exact.
    out.noticeColour[i] = static_cast<uint8_t>(c.get<int64_t>());
  }
  // The number pass never asks for "labels", which has no row in kKeys, so a document without that
  // group is first refused here.
  const Json& labels = GroupObject(net, "labels");
  out.firstLinkedLabel = Label(labels, "first_linked");
  out.secondLinkedLabel = Label(labels, "second_linked");
  out.firstStatusLabel = Label(labels, "first_status");
  out.secondStatusLabel = Label(labels, "second_status");
}

}  // namespace

// A view of the constant table, valid for the whole run; the colour and label keys are not in it.
std::span<const NetKey> NetNumberKeys() { return kKeys; }

// Touches only values.net. On a returned text that record may be a mix of new and earlier values.
std::optional<std::string> ReadNetValues(const nlohmann::json& doc, TitleValues& values) {
  try {
    Read(doc, values.net);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

}  // namespace title::core
