// The board-side part of the title's values: the coprocessor's constants and sine table, the
// hooks' data tables, the render start-up's record count and the data set's file names. Read by ParseTitleValues from
// these keys of zqr_title.json (docs/title_values.md lists every value):
//   "coprocessor": {...,
//       "constants": {"hermite_time_scale", "hermite_slope_factor", "max_sample_travel_squared",
//                     "min_sample_step", "grid_scale", "grid_offset", "grid_cell_bias",
//                     "grid_limit", "round_distance_factor", "sphere_far_distance",
//                     "box_floor_level", "box_top_level", "box_touch_value": numbers, required;
//                     "pi", "half_pi", "minus_half_pi", "minus_pi", "minus_one",
//                     "angle_units_per_radian", "double_two", "tangent_scale_a",
//                     "tangent_scale_b": numbers, "arc_tangent_coefficients": 6 numbers, each
//                     left out: the value its rule gives},
//       "sine_table": 65536 entries of 8 hex digits (the single's bits), left out: the rule's}
//   "hook_tables": {"side_values_default", "side_values_mode_zero", "side_values_other_modes":
//                   8 bytes each; "rom_word_replacements": 16 words; "float_constant": a
//                   number; "mode_table_byte3", "mode_table_byte4": 4 bytes each;
//                   "mode_table_byte5": 5 {"flag", "value"}; "mode_table_byte6": 10 bytes;
//                   "mode_table_byte7": 4 {"first", "second"}: required;
//                   "code_remap": 16 codes, left out: no substitution}
//   "shared_objects": {"kind_0_records": 0 or 1}, left out: 0
//   "input": {"idle_vibration_strength", "vibration_speed_factor" (0 or more): numbers}, the
//       object and each key left out: 0 (every motor is sent zero speeds)
//   "files": {"resource_definitions", "bank_definitions": names in the title folder;
//             "group_folder", "bank_folder": folder prefixes ("data/group/"), put before a
//             definition's archive name; "group_record_member", "group_image_member",
//             "bank_member": member names in those archives; "sound_configuration",
//             "sound_data": the sound manager's files in the title folder}: required
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads the board-side values of the document into `values`; the first fault, with the path
// of its value ("hook_tables.code_remap[3]: ..."), or nullopt.
std::optional<std::string> ReadBoardValues(const nlohmann::json& doc, TitleValues& values);

// Hands them to the coprocessor, the hooks and the render start-up; `values` stays alive until
// ClearBoardValues or the next install.
void InstallBoardValues(const TitleValues& values);
void ClearBoardValues();

}  // namespace title::core
