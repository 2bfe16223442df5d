// The game side's part of the title's values: the save package's names and the device-full
// marker ("save_data"), the stored levels' option steps ("storage"), the Live layer's
// texts ("live"), the menu screens' tables and the post-match menu's labels ("menus"), the
// widgets' text layout ("widgets"), the 2D screen layer's thresholds ("overlay"), the scene
// toolkit's rate factor and frame offset ("scene") and the game flow's background colours
// ("flow"). Read by ParseTitleValues from these keys of zqr_title.json (docs/title_values.md
// lists every value):
//   "save_data": {"root": mount name; "file_path": "root:\..." (at most 31 characters);
//                 "content_name": a file name (at most 41); "display_name": UTF-8 text;
//                 "kilobytes_marker": text; "status_text": {"part_default", "text_height" (0 or
//                 more), "spacing_x", "spacing_y", "vertical_placement" (0 to 1),
//                 "alpha_scale" (0 to 255): numbers}}: required
//   "storage": {"volume_step", "display_factor_step": numbers above 0, at most 1}: required
//   "live": {"default_message_box_title": text; "profile_block_item": a file name}: required;
//       "exit_on_network_failure": true or false, may be left out (false)
//   "menus": {"action_codes": 8 codes; "option_limits": 5 values; "info_page_kinds": 2 and
//             "extra_page_kinds": 3 window kinds; "single_play_last_values": 6 and
//             "versus_play_last_values": 5 values; "winner_label", "loser_label": texts}:
//             required
//   "widgets": {"line_text_height", "dialog_text_height" (0 or more), "line_spacing_x",
//               "line_spacing_y", "dialog_spacing_x", "dialog_spacing_y", "dialog_size_limit_a",
//               "dialog_size_limit_b", "save_notice_margin" (0 or more),
//               "save_notice_icon_offset_x", "save_notice_icon_offset_y": numbers;
//               "window_kinds": 44 {"item", "track", "cursor_style" (-1 to 3)};
//               "cursor_styles": 4 {"item", "track"}}: required
//   "overlay": {"alpha_threshold": 0 to 255; "angle_threshold": radians, 0 or more and below
//               1/64}: required
//   "scene": {"rate_factor": above 0; "frame_offset": 0 or more, below 1 (kept as a double)}:
//             required
//   "flow": {"boot_background_colour", "play_background_colour": colour words}, the object and
//       each key left out: 0, black
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads the game-side values of the document into `values`; the first fault, with the path
// of its value ("menus.action_codes[3]: ..."), or nullopt.
std::optional<std::string> ReadGameValues(const nlohmann::json& doc, TitleValues& values);

// Hands them to the Live layer, the menu screens, the widgets, the overlay, the scene toolkit
// and the game flow; `values` stays alive until ClearGameValues or the next install.
void InstallGameValues(const TitleValues& values);
void ClearGameValues();

}  // namespace title::core
