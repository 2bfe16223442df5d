// The online layer's part of the title's values file: "net", an object of seven groups, every
// key required (docs/title_values.md lists them):
//   "round_trip": {"min_samples" (0 to 16), "scale" (above 0), "offset"};
//   "delay": {"frames_per_ms", "base_frames", "jitter_per_ms", "far_base_frames"} (A, B, C, D);
//   "match_notice": {"text_height"};
//   "notice_overlay": {"colour": 4 bytes, "origin", "aspect", "layout_0_scale", "centring"};
//   "lobby": {"countdown_box_x", "countdown_box_y", "invite_margin_d", "invite_margin_e",
//       "invite_text_width"};
//   "screens": the online screens' heights, spacings, offsets and sizes;
//   "labels": {"first_linked", "second_linked", "first_status", "second_status"}: texts.
// Read by ParseTitleValues into values.net, which InstallTitleValues hands to the online layer
// (SetNetTitleValues).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>

#include "title/core/title_values/title_values.h"
#include "title/net/net_values.h"

namespace title::core {

// The longest label text, in bytes.
inline constexpr size_t kNetLabelMaxBytes = 31;

// What a number of the section may be: any finite single, one above 0 (a height, a width, a
// scale), 0 or more (a size), 0 to 1 (a centring factor) or 0 to 16 (a count of the 16
// round-trip samples).
enum class NetRange { kAnyNumber, kAboveZero, kZeroOrMore, kZeroToOne, kSampleCount };

struct NetKey {
  const char* group;  // the object under "net"
  const char* key;
  float net::NetTitleValues::* field;
  NetRange range;
};

// Every number of the section, group by group (the notice overlay's colour and the labels
// aside).
std::span<const NetKey> NetNumberKeys();

// Reads "net" of the document into values.net; the first fault, with the path of its value
// ("net.screens.text_height: ..."), or nullopt.
std::optional<std::string> ReadNetValues(const nlohmann::json& doc, TitleValues& values);

}  // namespace title::core
