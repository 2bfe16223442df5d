// The arcade board's part of the title's values file: "board", the values of its inputs,
// settings, devices and main CPU (docs/title_values.md lists every value):
//   "board": {"button_presets": 6 presets of 16 {"buttons": pad bits, "code": action code};
//             "interface_cues": {"decide", "cancel", "cursor"}: three distinct cue names;
//             "setting_options": 7 objects in table order, {"field": "30-31" ... "11-12", each
//                 once; "name"}, positions 1 and 5 also {"default", "lower_bound",
//                 "value_count"};
//             "configuration_record": hex text, 20 bytes or more;
//             "emulation_task_name": 1 to 31 characters;
//             "region_sizes": the sizes in bytes of regions 4, 5 and 6: required;
//             "initial_play_mode": 0-3, left out: 3 (no game);
//             "operations": operation names, left out: none;
//             "operand_table": 32 rows of 4 words, left out: row n = (n, 0, 0, 0);
//             "timer_scales": {"read", "write"}: numbers above 0, each left out: 1;
//             "code_ranges": {"start", "value" (not 0)} in ascending order of start, left out:
//                 none}
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads "board" into values.arcade; the text of the first fault ("board.button_presets[2][5].code:
// ..."), or nullopt.
std::optional<std::string> ReadArcadeValues(const nlohmann::json& doc, TitleValues& values);

// Hands them to the board's inputs, machine, link, devices, CPU and regions (the region sizes
// go with the region descriptors InstallTitleValues sets); `values` stays alive until
// ClearArcadeValues or the next install.
void InstallArcadeValues(const TitleValues& values);
void ClearArcadeValues();

}  // namespace title::core
