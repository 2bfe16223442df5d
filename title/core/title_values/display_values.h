// The display's part of the title's values file: "display", an object of the display lists'
// and the board display's numbers, every key required (docs/title_values.md lists them):
//   "default_object_matrix": 16 numbers; "frame_defaults": 4 (right, bottom, centre x, centre
//   y); "light_reflection_factor", "light_offset", "light_limit" (0 to 255); "near_depth",
//   "far_depth"; "centring_factor", "height_factor", "fit_to_width_factor", "viewport_margin"
//   (0 or more), "fixed_scale", "horizontal_offset_factor"; "translucent_depth_bias",
//   "translucent_pixel_factor", "minimum_depth_range" (0 or more); "light_grey",
//   "default_light_colour" and "light_zero_colour" (4 numbers each),
//   "default_light_direction_z", "light_zero_x", "light_parameter_1"; "camera": an object of
//   the camera's numbers; "display_options": the 18 words of the display options at start-up;
//   "tile_layers": an object of the tile layers' page units ("page_low", "page_high",
//   "page_target_extent", "texel_scale", "wrap_period"), page grids ("grid_step", "page_grids":
//   4 objects of "x", "y", "column_base", "row_base"), "layer_extent" (2 numbers) and
//   "colour_word", refused unless they draw the tile hardware's pages (display_values.cpp).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "title/core/title_values/title_values.h"

namespace title::core {

// Reads "display" into values.display; the text of the first fault ("display.light_limit:
// ..."), or nullopt.
std::optional<std::string> ReadDisplayValues(const nlohmann::json& doc, TitleValues& values);

}  // namespace title::core
