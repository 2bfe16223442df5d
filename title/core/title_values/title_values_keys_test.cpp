// Every key of the title values file lands in its own field: the standard file with each
// value the test can choose made distinct (numbers by a counter, texts named by it), read, and
// each value read back from the record the reader fills. A table row names a value by its JSON
// pointer (a '#' for each list index) and reads it back; values that other values fix or that
// take only a few choices (the tile layers' page geometry, the heaps' kinds and alignments, the
// play mode, the cursor styles, the option prefix) keep their standard value and are read back
// all the same. Every leaf of the file has a row, or is one of the lookup tables whose names the
// reader resolves (their own tests cover them).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "testing/title_values/title_values_builder.h"
#include "title/core/title_values/title_values.h"

namespace title::core {
namespace {

using Json = nlohmann::json;

// How the test makes a value of its own for a key.
enum class Make {
  // A single has 24 significant bits, so n + 1 over a power of two stays exact until n + 1 passes
  // 2^24, far beyond the number of rows here. The added 1 keeps the first value off zero, which a
  // field that was never filled could also hold.
  kFraction,  // (n + 1) / 2^20: exact in a single and small, which every range of the file's numbers takes
  // The result lies in 1 to max. It is never 0, which a video mode's width and height may not be,
  // and never above the key's own upper bound. Values repeat only max steps apart, so a row with
  // no more entries than max gets distinct ones.
  kWhole,     // 1 + n % max
  // The sizes run from 64 KB to 4 MB in whole steps. The heaps take consecutive values of n, so no
  // two of them get the same size.
  kGranules,  // 1 + n % 64 granules of 64 KB
  // A boolean leaves no room for a value of its own, so the only change that can show is the
  // opposite of what the standard document holds.
  kFlip,      // true and false swapped
  // Adding 1000 gives every name at least four digits after the letter, and since n moves on after
  // each made value, no two names are equal.
  kText,      // "t" and 1000 + n: a plain name of 5 characters or more
  // The fields behind these keys are folder prefixes, so the made text keeps a slash at its end.
  kFolder,    // a kText name and "/"
  // Only plain characters are added behind the standard text, so whatever conversions it holds
  // stay the same in number, kind and order.
  kFormat,    // the standard text with " t<n>" after it (the same arguments)
  // The option prefix is itself kept at its standard value, so an option text has to go on
  // starting with the character it had; only the rest is replaced.
  kPrefixed,  // the standard text's first character, then a kText name
  // The path must begin with the root that is in the document at that moment. The row for the root
  // therefore stands before the row for the path in kTexts and has to stay there.
  kSavePath,  // a kText file under the save root the document then holds
  // The counter does not move for such a row, but the value is still noted and compared with what
  // the reader stored.
  kKeep,      // the standard value
};

using NumberRead = double (*)(const TitleValues&, size_t);
using TextRead = std::string (*)(const TitleValues&, size_t);

// A value or a list of them: `count` entries (0: one value, no index), each a list of `inner`
// entries (0: none); the read gets the entry's index in row-major order.
struct NumberKey {
  // Pointers puts an index in place of each '#', and Matches lets it stand for any index. At most
  // two '#' are possible, as Pointers works out two indices. Where the entries of a list go to
  // separate fields the index is written out: "/display/frame_defaults/2" is read from
  // frameCentreX.
  std::string_view pattern;
  // 0 and 0 give one pointer, 16 and 0 give sixteen, 6 and 16 give ninety-six. The count has to be
  // the list's full length: one too large stops the test at a key the document lacks, while one
  // too small goes unnoticed by the coverage check, because '#' matches every index.
  size_t count, inner;
  Make make;
  // Only kWhole uses it, as a divisor, so it must not be 0 in such a row; the other rows leave it
  // at 0. It is the largest value the row may write, for instance 114 for a button's code and
  // 0xFFFFFF for its mask, the bounds the fuzz target checks as well.
  uint64_t max;
  // A plain function pointer that gets one running index, even for a list of lists. The button
  // preset rows split it themselves: index 17 is preset 17 / 16 = 1, binding 17 % 16 = 1. A row
  // without a list ignores the index.
  NumberRead read;
};
// The same shape as NumberKey without an upper bound, since a made text has no range to stay
// within. The read returns a string by value, so characters, optional texts and plain strings are
// all compared in the same way.
struct TextKey {
  std::string_view pattern;
  size_t count, inner;
  Make make;
  TextRead read;
};

// The expression names its parameters v and i, so those names are part of the macro's contract.
// The unary plus turns the lambda, which captures nothing, into the function pointer the table
// holds, and the cast to void keeps rows without a list from warning about an unused i. A comma in
// the expression must stand inside parentheses, or the preprocessor would take it for a second
// argument.
#define NUM(expr) +[](const TitleValues& v, size_t i) -> double { static_cast<void>(i); return static_cast<double>(expr); }
// An absent optional cue is read as "(none)", which no made name can equal, so a cue the reader
// dropped shows up as a plain mismatch. The option prefix is a single character and is wrapped as
// std::string(1, c) in its row, because a string cannot be constructed from a bare character.
#define TXT(expr) +[](const TitleValues& v, size_t i) -> std::string { static_cast<void>(i); return std::string(expr); }

// Rows are worked from top to bottom, and that order alone decides which value a key gets:
// grid_scale is the fifth and gets 5 / 2^20, grid_offset gets 6 / 2^20, so a reader that swapped
// the two would fail both rows. A row may be added anywhere, since the expected values are
// collected in the same run. The setting options' numbers are listed for entries 1 and 5 only; a
// third entry with such numbers would need rows of its own.
const NumberKey kNumbers[] = {
    // regions, hooks and the coprocessor's tables: see kLookedUp
    {"/coprocessor/constants/hermite_time_scale", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.hermiteTimeScale)},
    {"/coprocessor/constants/hermite_slope_factor", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.hermiteSlopeFactor)},
    {"/coprocessor/constants/max_sample_travel_squared", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.maxSampleTravelSquared)},
    {"/coprocessor/constants/min_sample_step", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.minSampleStep)},
    {"/coprocessor/constants/grid_scale", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.gridScale)},
    {"/coprocessor/constants/grid_offset", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.gridOffset)},
    {"/coprocessor/constants/grid_cell_bias", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.gridCellBias)},
    {"/coprocessor/constants/grid_limit", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.gridLimit)},
    {"/coprocessor/constants/round_distance_factor", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.roundDistanceFactor)},
    {"/coprocessor/constants/sphere_far_distance", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.sphereFarDistance)},
    {"/coprocessor/constants/box_floor_level", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.boxFloorLevel)},
    {"/coprocessor/constants/box_top_level", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.boxTopLevel)},
    {"/coprocessor/constants/box_touch_value", 0, 0, Make::kFraction, 0, NUM(v.coproConstants.boxTouchValue)},
    {"/sound/kit_float_a", 0, 0, Make::kFraction, 0, NUM(v.soundOwn.kitFloatA)},
    {"/sound/kit_float_b", 0, 0, Make::kFraction, 0, NUM(v.soundOwn.kitFloatB)},
    {"/sound/audibility_threshold", 0, 0, Make::kFraction, 0, NUM(v.soundOwn.audibilityThreshold)},
    {"/sound/commands/#/code", 1, 0, Make::kWhole, UINT32_MAX, NUM(v.soundCommands[i].code)},
    {"/sound/commands/#/category", 1, 0, Make::kKeep, 0, NUM(v.soundCommands[i].category)},
    {"/video_modes/#/width", 16, 0, Make::kWhole, 16384, NUM(v.render.videoModes[i].width)},
    {"/video_modes/#/height", 16, 0, Make::kWhole, 16384, NUM(v.render.videoModes[i].height)},
    {"/video_modes/#/flag", 16, 0, Make::kWhole, 255, NUM(v.render.videoModes[i].flag)},
    {"/lighting/ambient_level", 0, 0, Make::kFraction, 0, NUM(v.render.lighting.ambientLevel)},
    {"/lighting/diffuse_level", 0, 0, Make::kFraction, 0, NUM(v.render.lighting.diffuseLevel)},
    {"/lighting/default_cutoff", 0, 0, Make::kFraction, 0, NUM(v.render.lighting.defaultCutoff)},
    {"/lighting/angle_factor", 0, 0, Make::kFraction, 0, NUM(v.render.lighting.angleFactor)},
    {"/hook_tables/side_values_default/#", 8, 0, Make::kWhole, 255, NUM(v.hookTables.sideValuesDefault[i])},
    {"/hook_tables/side_values_mode_zero/#", 8, 0, Make::kWhole, 255, NUM(v.hookTables.sideValuesModeZero[i])},
    {"/hook_tables/side_values_other_modes/#", 8, 0, Make::kWhole, 255, NUM(v.hookTables.sideValuesOtherModes[i])},
    {"/hook_tables/code_remap/#", 16, 0, Make::kWhole, 0xFFFF, NUM(v.hookTables.codeRemap[i])},
    {"/hook_tables/rom_word_replacements/#", 16, 0, Make::kWhole, UINT32_MAX, NUM(v.hookTables.romWordReplacements[i])},
    {"/hook_tables/float_constant", 0, 0, Make::kFraction, 0, NUM(v.hookTables.floatConstant)},
    {"/hook_tables/mode_table_byte3/#", 4, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte3[i])},
    {"/hook_tables/mode_table_byte4/#", 4, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte4[i])},
    {"/hook_tables/mode_table_byte5/#/flag", 5, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte5[i].flag)},
    {"/hook_tables/mode_table_byte5/#/value", 5, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte5[i].value)},
    {"/hook_tables/mode_table_byte6/#", 10, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte6[i])},
    {"/hook_tables/mode_table_byte7/#/first", 4, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte7[i].first)},
    {"/hook_tables/mode_table_byte7/#/second", 4, 0, Make::kWhole, 255, NUM(v.hookTables.modeTableByte7[i].second)},
    {"/shared_objects/kind_0_records", 0, 0, Make::kKeep, 0, NUM(v.sharedObjectKind0Records)},
    {"/input/idle_vibration_strength", 0, 0, Make::kFraction, 0, NUM(v.padVibration.idleStrength)},
    {"/input/vibration_speed_factor", 0, 0, Make::kFraction, 0, NUM(v.padVibration.speedFactor)},
    {"/board/button_presets/#/#/buttons", 6, 16, Make::kWhole, 0xFFFFFF,
     NUM(v.arcade.input.buttonPresets[i / 16][i % 16].buttonMask)},
    {"/board/button_presets/#/#/code", 6, 16, Make::kWhole, 114, NUM(v.arcade.input.buttonPresets[i / 16][i % 16].actionCode)},
    {"/board/initial_play_mode", 0, 0, Make::kKeep, 0, NUM(v.arcade.input.initialPlayMode)},
    {"/board/setting_options/1/default", 0, 0, Make::kWhole, 255, NUM(v.arcade.machine.settingOptions[1].defaultValue)},
    {"/board/setting_options/1/lower_bound", 0, 0, Make::kWhole, INT32_MAX, NUM(v.arcade.machine.settingOptions[1].lowerBound)},
    {"/board/setting_options/1/value_count", 0, 0, Make::kWhole, INT32_MAX, NUM(v.arcade.machine.settingOptions[1].valueCount)},
    {"/board/setting_options/5/default", 0, 0, Make::kWhole, 255, NUM(v.arcade.machine.settingOptions[5].defaultValue)},
    {"/board/setting_options/5/lower_bound", 0, 0, Make::kWhole, INT32_MAX, NUM(v.arcade.machine.settingOptions[5].lowerBound)},
    {"/board/setting_options/5/value_count", 0, 0, Make::kWhole, INT32_MAX, NUM(v.arcade.machine.settingOptions[5].valueCount)},
    {"/board/timer_scales/read", 0, 0, Make::kFraction, 0, NUM(v.arcade.timerReadScale)},
    {"/board/timer_scales/write", 0, 0, Make::kFraction, 0, NUM(v.arcade.timerWriteScale)},
    {"/board/region_sizes/#", 3, 0, Make::kWhole, 64u << 20, NUM(v.arcade.regionSizes[i])},
    {"/save_data/status_text/part_default", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.partDefault)},
    {"/save_data/status_text/text_height", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.textHeight)},
    {"/save_data/status_text/spacing_x", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.spacingX)},
    {"/save_data/status_text/spacing_y", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.spacingY)},
    {"/save_data/status_text/vertical_placement", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.verticalPlacement)},
    {"/save_data/status_text/alpha_scale", 0, 0, Make::kFraction, 0, NUM(v.live.statusText.alphaScale)},
    {"/storage/volume_step", 0, 0, Make::kFraction, 0, NUM(v.live.volumeStep)},
    {"/storage/display_factor_step", 0, 0, Make::kFraction, 0, NUM(v.live.displayFactorStep)},
    {"/live/exit_on_network_failure", 0, 0, Make::kFlip, 0, NUM(v.live.exitOnNetworkFailure ? 1 : 0)},
    {"/menus/action_codes/#", 8, 0, Make::kWhole, 0xFFFF, NUM(v.screens.actionCodes[i])},
    {"/menus/option_limits/#", 5, 0, Make::kWhole, 255, NUM(v.screens.optionLimits[i])},
    {"/menus/info_page_kinds/#", 2, 0, Make::kWhole, 43, NUM(v.screens.infoPageKinds[i])},
    {"/menus/extra_page_kinds/#", 3, 0, Make::kWhole, 43, NUM(v.screens.extraPageKinds[i])},
    {"/menus/single_play_last_values/#", 6, 0, Make::kWhole, 255, NUM(v.screens.singlePlayLastValues[i])},
    {"/menus/versus_play_last_values/#", 5, 0, Make::kWhole, 255, NUM(v.screens.versusPlayLastValues[i])},
    {"/widgets/line_text_height", 0, 0, Make::kFraction, 0, NUM(v.widgets.lineTextHeight)},
    {"/widgets/line_spacing_x", 0, 0, Make::kFraction, 0, NUM(v.widgets.lineSpacingX)},
    {"/widgets/line_spacing_y", 0, 0, Make::kFraction, 0, NUM(v.widgets.lineSpacingY)},
    {"/widgets/dialog_text_height", 0, 0, Make::kFraction, 0, NUM(v.widgets.dialogTextHeight)},
    {"/widgets/dialog_spacing_x", 0, 0, Make::kFraction, 0, NUM(v.widgets.dialogSpacingX)},
    {"/widgets/dialog_spacing_y", 0, 0, Make::kFraction, 0, NUM(v.widgets.dialogSpacingY)},
    {"/widgets/dialog_size_limit_a", 0, 0, Make::kFraction, 0, NUM(v.widgets.dialogSizeLimitA)},
    {"/widgets/dialog_size_limit_b", 0, 0, Make::kFraction, 0, NUM(v.widgets.dialogSizeLimitB)},
    {"/widgets/save_notice_margin", 0, 0, Make::kFraction, 0, NUM(v.widgets.saveNoticeMargin)},
    {"/widgets/save_notice_icon_offset_x", 0, 0, Make::kFraction, 0, NUM(v.widgets.saveNoticeIconOffsetX)},
    {"/widgets/save_notice_icon_offset_y", 0, 0, Make::kFraction, 0, NUM(v.widgets.saveNoticeIconOffsetY)},
    {"/widgets/window_kinds/#/item", 44, 0, Make::kWhole, UINT32_MAX, NUM(v.widgets.windowKinds[i].itemId)},
    {"/widgets/window_kinds/#/track", 44, 0, Make::kWhole, UINT32_MAX, NUM(v.widgets.windowKinds[i].trackId)},
    {"/widgets/window_kinds/#/cursor_style", 44, 0, Make::kKeep, 0, NUM(v.widgets.windowKinds[i].cursorStyle)},
    {"/widgets/cursor_styles/#/item", 4, 0, Make::kWhole, UINT32_MAX, NUM(v.widgets.cursorStyles[i].itemId)},
    {"/widgets/cursor_styles/#/track", 4, 0, Make::kWhole, UINT32_MAX, NUM(v.widgets.cursorStyles[i].trackId)},
    {"/overlay/alpha_threshold", 0, 0, Make::kFraction, 0, NUM(v.overlay.alphaThreshold)},
    {"/overlay/angle_threshold", 0, 0, Make::kFraction, 0, NUM(v.overlay.angleThreshold)},
    {"/scene/rate_factor", 0, 0, Make::kFraction, 0, NUM(v.scene.rateFactor)},
    {"/scene/frame_offset", 0, 0, Make::kFraction, 0, NUM(v.scene.frameOffset)},
    {"/flow/boot_background_colour", 0, 0, Make::kWhole, UINT32_MAX, NUM(v.flow.bootBackgroundColour)},
    {"/flow/play_background_colour", 0, 0, Make::kWhole, UINT32_MAX, NUM(v.flow.playBackgroundColour)},
    {"/display/default_object_matrix/#", 16, 0, Make::kFraction, 0, NUM(v.display.defaultObjectMatrix[i])},
    {"/display/frame_defaults/0", 0, 0, Make::kFraction, 0, NUM(v.display.frameRight)},
    {"/display/frame_defaults/1", 0, 0, Make::kFraction, 0, NUM(v.display.frameBottom)},
    {"/display/frame_defaults/2", 0, 0, Make::kFraction, 0, NUM(v.display.frameCentreX)},
    {"/display/frame_defaults/3", 0, 0, Make::kFraction, 0, NUM(v.display.frameCentreY)},
    {"/display/light_reflection_factor", 0, 0, Make::kFraction, 0, NUM(v.display.lightReflectionFactor)},
    {"/display/light_offset", 0, 0, Make::kFraction, 0, NUM(v.display.lightOffset)},
    {"/display/light_limit", 0, 0, Make::kFraction, 0, NUM(v.display.lightLimit)},
    {"/display/near_depth", 0, 0, Make::kFraction, 0, NUM(v.display.nearDepth)},
    {"/display/far_depth", 0, 0, Make::kFraction, 0, NUM(v.display.farDepth)},
    {"/display/centring_factor", 0, 0, Make::kFraction, 0, NUM(v.display.centringFactor)},
    {"/display/height_factor", 0, 0, Make::kFraction, 0, NUM(v.display.heightFactor)},
    {"/display/fit_to_width_factor", 0, 0, Make::kFraction, 0, NUM(v.display.fitToWidthFactor)},
    {"/display/viewport_margin", 0, 0, Make::kFraction, 0, NUM(v.display.viewportMargin)},
    {"/display/fixed_scale", 0, 0, Make::kFraction, 0, NUM(v.display.fixedScale)},
    {"/display/horizontal_offset_factor", 0, 0, Make::kFraction, 0, NUM(v.display.horizontalOffsetFactor)},
    {"/display/translucent_depth_bias", 0, 0, Make::kFraction, 0, NUM(v.display.translucentDepthBias)},
    {"/display/translucent_pixel_factor", 0, 0, Make::kFraction, 0, NUM(v.display.translucentPixelFactor)},
    {"/display/minimum_depth_range", 0, 0, Make::kFraction, 0, NUM(v.display.minimumDepthRange)},
    {"/display/light_grey", 0, 0, Make::kFraction, 0, NUM(v.display.globalLightGrey)},
    {"/display/default_light_colour/#", 4, 0, Make::kFraction, 0, NUM(v.display.defaultLightColour[i])},
    {"/display/light_zero_colour/#", 4, 0, Make::kFraction, 0, NUM(v.display.lightZeroColour[i])},
    {"/display/default_light_direction_z", 0, 0, Make::kFraction, 0, NUM(v.display.defaultLightDirectionZ)},
    {"/display/light_zero_x", 0, 0, Make::kFraction, 0, NUM(v.display.lightZeroX)},
    {"/display/light_parameter_1", 0, 0, Make::kFraction, 0, NUM(v.display.lightParameter1)},
    {"/display/camera/half_factor", 0, 0, Make::kFraction, 0, NUM(v.display.cameraHalfFactor)},
    {"/display/camera/right_handed_w", 0, 0, Make::kFraction, 0, NUM(v.display.cameraRightHandedW)},
    {"/display/camera/tangent_floor", 0, 0, Make::kFraction, 0, NUM(v.display.cameraTangentFloor)},
    {"/display/camera/default_width", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultWidth)},
    {"/display/camera/default_height", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultHeight)},
    {"/display/camera/default_field_of_view", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultFieldOfView)},
    {"/display/camera/default_near", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultNear)},
    {"/display/camera/default_far", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultFar)},
    {"/display/camera/default_eye_depth", 0, 0, Make::kFraction, 0, NUM(v.display.cameraDefaultEyeDepth)},
    {"/display/camera/eye_factor", 0, 0, Make::kFraction, 0, NUM(v.display.cameraEyeFactor)},
    {"/display/camera/reference_angle", 0, 0, Make::kFraction, 0, NUM(v.display.cameraReferenceAngle)},
    {"/display/camera/aspect_factor", 0, 0, Make::kFraction, 0, NUM(v.display.cameraAspectFactor)},
    {"/display/camera/screen_far", 0, 0, Make::kFraction, 0, NUM(v.display.cameraScreenFar)},
    {"/display/camera/look_at_base", 0, 0, Make::kFraction, 0, NUM(v.display.cameraLookAtBase)},
    {"/display/camera/look_at_up", 0, 0, Make::kFraction, 0, NUM(v.display.cameraLookAtUp)},
    {"/display/camera/base_projection/#", 16, 0, Make::kFraction, 0, NUM(v.display.cameraBaseProjection[i])},
    {"/display/display_options/#", 18, 0, Make::kWhole, UINT32_MAX, NUM(v.display.displayOptions[i])},
    {"/display/tile_layers/page_low", 0, 0, Make::kKeep, 0, NUM(v.display.pageLow)},
    {"/display/tile_layers/page_high", 0, 0, Make::kKeep, 0, NUM(v.display.pageHigh)},
    {"/display/tile_layers/page_target_extent", 0, 0, Make::kKeep, 0, NUM(v.display.pageTargetExtent)},
    {"/display/tile_layers/texel_scale", 0, 0, Make::kKeep, 0, NUM(v.display.pageTexelScale)},
    {"/display/tile_layers/wrap_period", 0, 0, Make::kKeep, 0, NUM(v.display.pageWrapPeriod)},
    {"/display/tile_layers/grid_step", 0, 0, Make::kKeep, 0, NUM(v.display.pageGridStep)},
    {"/display/tile_layers/page_grids/#/x", 4, 0, Make::kKeep, 0, NUM(v.display.pageGrids[i].x0)},
    {"/display/tile_layers/page_grids/#/y", 4, 0, Make::kKeep, 0, NUM(v.display.pageGrids[i].y0)},
    {"/display/tile_layers/page_grids/#/column_base", 4, 0, Make::kKeep, 0, NUM(v.display.pageGrids[i].columnBase)},
    {"/display/tile_layers/page_grids/#/row_base", 4, 0, Make::kKeep, 0, NUM(v.display.pageGrids[i].rowBase)},
    {"/display/tile_layers/layer_extent/0", 0, 0, Make::kKeep, 0, NUM(v.display.layerExtentWidth)},
    {"/display/tile_layers/layer_extent/1", 0, 0, Make::kKeep, 0, NUM(v.display.layerExtentHeight)},
    {"/display/tile_layers/colour_word", 0, 0, Make::kWhole, UINT32_MAX, NUM(v.display.layerQuadColourWord)},
    {"/core/stopwatch_fallback_scale", 0, 0, Make::kFraction, 0, NUM(v.core.stopwatchFallbackScale)},
    {"/core/frame_clock_snap", 0, 0, Make::kFraction, 0, NUM(v.core.frameClockSnap)},
    {"/core/boot/cue_idle_time", 0, 0, Make::kFraction, 0, NUM(v.core.bootCueIdleTime)},
    {"/core/boot/cue_time_a", 0, 0, Make::kFraction, 0, NUM(v.core.bootCueTimeA)},
    {"/core/boot/cue_time_b", 0, 0, Make::kFraction, 0, NUM(v.core.bootCueTimeB)},
    {"/core/boot/text_height", 0, 0, Make::kFraction, 0, NUM(v.core.bootTextHeight)},
    {"/core/boot/text_centring", 0, 0, Make::kFraction, 0, NUM(v.core.bootTextCentring)},
    {"/core/boot/text_opacity_scale", 0, 0, Make::kFraction, 0, NUM(v.core.bootTextOpacityScale)},
    {"/core/boot/text_origin", 0, 0, Make::kFraction, 0, NUM(v.core.bootTextOrigin)},
    {"/core/heaps/#/kind", 4, 0, Make::kKeep, 0, NUM(v.core.heaps[i].kind)},
    {"/core/heaps/#/size", 4, 0, Make::kGranules, 0, NUM(v.core.heaps[i].size)},
    {"/core/heaps/#/alignment", 4, 0, Make::kKeep, 0, NUM(v.core.heaps[i].default_alignment)},
    {"/layout/window/default_x", 0, 0, Make::kFraction, 0, NUM(v.widgets.windowDefaultX)},
    {"/layout/window/default_y", 0, 0, Make::kFraction, 0, NUM(v.widgets.windowDefaultY)},
      {"/layout/shared/part_alpha_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.partAlphaScale)},
      {"/layout/top_menu/layout_factor", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.topMenuLayoutFactor)},
      {"/layout/top_menu/text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.topMenuListTextHeight)},
      {"/layout/top_menu/line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.topMenuLineGap)},
      {"/layout/top_menu/shadow_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.topMenuShadowOffset)},
      {"/layout/character_info/list_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterListTextHeight)},
      {"/layout/character_info/list_char_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterListCharGap)},
      {"/layout/character_info/list_line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterListLineGap)},
      {"/layout/character_info/row_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterRowTextHeight)},
      {"/layout/character_info/row_line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterRowLineGap)},
      {"/layout/character_info/row_pitch", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterRowPitch)},
      {"/layout/character_info/title_measure", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterTitleMeasure)},
      {"/layout/character_info/arrow_height_factor", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterArrowHeightFactor)},
      {"/layout/character_info/arrow_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.characterArrowScale)},
      {"/layout/text_roll/heading_size", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollHeadingSize)},
      {"/layout/text_roll/subheading_size", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollSubheadingSize)},
      {"/layout/text_roll/line_size", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollLineSize)},
      {"/layout/text_roll/heading_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollHeadingGap)},
      {"/layout/text_roll/subheading_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollSubheadingGap)},
      {"/layout/text_roll/line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollLineGap)},
      {"/layout/text_roll/heading_column", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollHeadingColumn)},
      {"/layout/text_roll/text_column", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollTextColumn)},
      {"/layout/text_roll/normal_step", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollNormalStep)},
      {"/layout/text_roll/fast_step", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollFastStep)},
      {"/layout/text_roll/shadow_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rollShadowOffset)},
      {"/layout/item_screens/arrow_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemArrowScale)},
      {"/layout/item_screens/half", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemHalf)},
      {"/layout/item_screens/body_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemBodyTextHeight)},
      {"/layout/item_screens/body_char_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemBodyCharGap)},
      {"/layout/item_screens/body_line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemBodyLineGap)},
      {"/layout/item_screens/value_measure_width", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.itemValueMeasureWidth)},
      {"/layout/settings/disabled_factor", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.settingsDisabledFactor)},
      {"/layout/info_pages/heading_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.infoHeadingHeight)},
      {"/layout/info_pages/box_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.infoBoxTextHeight)},
      {"/layout/info_pages/box_line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.infoBoxLineGap)},
      {"/layout/menu_list/text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.menuListTextHeight)},
      {"/layout/menu_list/char_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.menuListCharGap)},
      {"/layout/menu_list/line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.menuListLineGap)},
      {"/layout/menu_list/half", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.menuListHalf)},
      {"/layout/rankings/title_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingTitleHeight)},
      {"/layout/rankings/list_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingListHeight)},
      {"/layout/rankings/char_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingCharGap)},
      {"/layout/rankings/line_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingLineGap)},
      {"/layout/rankings/row_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingRowGap)},
      {"/layout/rankings/shadow_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingShadowOffset)},
      {"/layout/rankings/measure_limit", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingMeasureLimit)},
      {"/layout/rankings/arrow_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingArrowScale)},
      {"/layout/rankings/centring", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.rankingCentring)},
      {"/layout/online_menu/text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineMenuTextHeight)},
      {"/layout/online/half", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineHalf)},
      {"/layout/online/row_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineRowTextHeight)},
      {"/layout/online/small_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineSmallTextHeight)},
      {"/layout/online/menu_char_spacing", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineMenuCharSpacing)},
      {"/layout/online/menu_line_spacing", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineMenuLineSpacing)},
      {"/layout/online/legend_line_spacing", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineLegendLineSpacing)},
      {"/layout/online/measure_width", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineMeasureWidth)},
      {"/layout/online/arrow_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.onlineArrowScale)},
      {"/layout/online/lobby_value_gap", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.lobbyValueGap)},
      {"/layout/online/lobby_name_indent", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.lobbyNameIndent)},
      {"/layout/online/lobby_icon_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.lobbyIconOffset)},
      {"/layout/online/lobby_icon_scale", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.lobbyIconScale)},
      {"/layout/online/label_highlight_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.labelHighlightOffset)},
      {"/layout/online/player_name_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.playerNameOffset)},
      {"/layout/online/points_text_width", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.pointsTextWidth)},
      {"/layout/online/points_text_height", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.pointsTextHeight)},
      {"/layout/online/points_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.pointsOffset)},
      {"/layout/online/gained_points_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.gainedPointsOffset)},
      {"/layout/online/points_line_offset", 0, 0, Make::kFraction, 0, NUM(v.screens.layout.pointsLineOffset)},
      {"/net/round_trip/min_samples", 0, 0, Make::kWhole, 16, NUM(v.net.roundTripMinSamples)},
      {"/net/round_trip/scale", 0, 0, Make::kFraction, 0, NUM(v.net.roundTripScale)},
      {"/net/round_trip/offset", 0, 0, Make::kFraction, 0, NUM(v.net.roundTripOffset)},
      {"/net/delay/frames_per_ms", 0, 0, Make::kFraction, 0, NUM(v.net.delayFramesPerMs)},
      {"/net/delay/base_frames", 0, 0, Make::kFraction, 0, NUM(v.net.delayBaseFrames)},
      {"/net/delay/jitter_per_ms", 0, 0, Make::kFraction, 0, NUM(v.net.delayJitterPerMs)},
      {"/net/delay/far_base_frames", 0, 0, Make::kFraction, 0, NUM(v.net.delayFarBaseFrames)},
      {"/net/match_notice/text_height", 0, 0, Make::kFraction, 0, NUM(v.net.matchNoticeTextHeight)},
      {"/net/notice_overlay/origin", 0, 0, Make::kFraction, 0, NUM(v.net.noticeOrigin)},
      {"/net/notice_overlay/aspect", 0, 0, Make::kFraction, 0, NUM(v.net.noticeAspect)},
      {"/net/notice_overlay/layout_0_scale", 0, 0, Make::kFraction, 0, NUM(v.net.noticeLayout0Scale)},
      {"/net/notice_overlay/centring", 0, 0, Make::kFraction, 0, NUM(v.net.noticeCentring)},
      {"/net/lobby/countdown_box_x", 0, 0, Make::kFraction, 0, NUM(v.net.countdownBoxX)},
      {"/net/lobby/countdown_box_y", 0, 0, Make::kFraction, 0, NUM(v.net.countdownBoxY)},
      {"/net/lobby/invite_margin_d", 0, 0, Make::kFraction, 0, NUM(v.net.inviteNoticeMarginD)},
      {"/net/lobby/invite_margin_e", 0, 0, Make::kFraction, 0, NUM(v.net.inviteNoticeMarginE)},
      {"/net/lobby/invite_text_width", 0, 0, Make::kFraction, 0, NUM(v.net.inviteNoticeTextWidth)},
      {"/net/screens/text_height", 0, 0, Make::kFraction, 0, NUM(v.net.textHeight)},
      {"/net/screens/char_spacing", 0, 0, Make::kFraction, 0, NUM(v.net.textSpacingX)},
      {"/net/screens/line_spacing", 0, 0, Make::kFraction, 0, NUM(v.net.textSpacingY)},
      {"/net/screens/small_text_height", 0, 0, Make::kFraction, 0, NUM(v.net.smallTextHeight)},
      {"/net/screens/values_text_height", 0, 0, Make::kFraction, 0, NUM(v.net.valuesTextHeight)},
      {"/net/screens/footer_text_height", 0, 0, Make::kFraction, 0, NUM(v.net.footerTextHeight)},
      {"/net/screens/label_line_spacing", 0, 0, Make::kFraction, 0, NUM(v.net.labelLineSpacing)},
      {"/net/screens/value_line_spacing", 0, 0, Make::kFraction, 0, NUM(v.net.valueLineSpacing)},
      {"/net/screens/search_line_spacing", 0, 0, Make::kFraction, 0, NUM(v.net.searchLineSpacing)},
      {"/net/screens/centring", 0, 0, Make::kFraction, 0, NUM(v.net.centring)},
      {"/net/screens/row_name_x", 0, 0, Make::kFraction, 0, NUM(v.net.rowNameX)},
      {"/net/screens/row_text_y", 0, 0, Make::kFraction, 0, NUM(v.net.rowTextY)},
      {"/net/screens/row_icon_offset", 0, 0, Make::kFraction, 0, NUM(v.net.rowIconOffset)},
      {"/net/screens/row_count_x", 0, 0, Make::kFraction, 0, NUM(v.net.rowCountX)},
      {"/net/screens/status_label_x", 0, 0, Make::kFraction, 0, NUM(v.net.statusLabelX)},
      {"/net/screens/row_mark_x", 0, 0, Make::kFraction, 0, NUM(v.net.rowMarkX)},
      {"/net/screens/row_mark_y", 0, 0, Make::kFraction, 0, NUM(v.net.rowMarkY)},
      {"/net/screens/bar_inset_left", 0, 0, Make::kFraction, 0, NUM(v.net.barInsetLeft)},
      {"/net/screens/bar_inset_top", 0, 0, Make::kFraction, 0, NUM(v.net.barInsetTop)},
      {"/net/screens/bar_width", 0, 0, Make::kFraction, 0, NUM(v.net.barWidth)},
      {"/net/screens/bar_height", 0, 0, Make::kFraction, 0, NUM(v.net.barHeight)},
      {"/net/screens/match_name_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchNameX)},
      {"/net/screens/match_label_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchLabelX)},
      {"/net/screens/match_label_y", 0, 0, Make::kFraction, 0, NUM(v.net.matchLabelY)},
      {"/net/screens/match_number_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchNumberX)},
      {"/net/screens/match_quality_icon_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchQualityIconX)},
      {"/net/screens/match_mark_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchMarkX)},
      {"/net/screens/match_ready_mark_x", 0, 0, Make::kFraction, 0, NUM(v.net.matchReadyMarkX)},
    {"/net/notice_overlay/colour/#", 4, 0, Make::kWhole, 255, NUM(v.net.noticeColour[i])},
};

// The names continue from the n at which the number rows ended. Rows may be moved about freely
// with one exception, the save root before the save path. A text key added to the standard file
// needs a row here, or the coverage check in the test reports it.
const TextKey kTexts[] = {
    {"/regions/#/file", 7, 0, Make::kText, TXT(v.regions[i].file)},
    {"/sound/mixer_setting", 0, 0, Make::kText, TXT(v.soundOwn.mixerSetting)},
    {"/sound/cue_sheet_extension", 0, 0, Make::kText, TXT(v.soundOwn.cueSheetExtension)},
    {"/sound/stream_data_suffix", 0, 0, Make::kText, TXT(v.soundOwn.streamDataSuffix)},
    {"/sound/file_marker", 0, 0, Make::kText, TXT(v.soundOwn.fileMarker)},
    {"/sound/path_separator", 0, 0, Make::kText, TXT(v.soundOwn.pathSeparator)},
    {"/sound/music_task_name", 0, 0, Make::kText, TXT(v.soundOwn.musicTaskName)},
    {"/sound/stop_code_cues/#", 8, 0, Make::kText, TXT(v.soundOwn.stopCodeCues[i].value_or("(none)"))},
    {"/sound/commands/#/cue", 1, 0, Make::kText, TXT(v.soundCommands[i].cue.value_or("(none)"))},
    {"/shaders/fixed_function/#", 6, 0, Make::kText, TXT(v.render.fixedProgramSources[i])},
    {"/shaders/builtin_pair/#", 2, 0, Make::kText, TXT(v.render.builtinShaderSources[i])},
    {"/shaders/entry_point", 0, 0, Make::kText, TXT(v.render.shaderEntryPoint)},
    {"/files/resource_definitions", 0, 0, Make::kText, TXT(v.dataFiles.definitions)},
    {"/files/bank_definitions", 0, 0, Make::kText, TXT(v.dataFiles.bankDefinitions)},
    {"/files/group_folder", 0, 0, Make::kFolder, TXT(v.dataFiles.groupFolderPrefix)},
    {"/files/group_record_member", 0, 0, Make::kText, TXT(v.dataFiles.groupRecordMember)},
    {"/files/group_image_member", 0, 0, Make::kText, TXT(v.dataFiles.groupImageMember)},
    {"/files/bank_folder", 0, 0, Make::kFolder, TXT(v.dataFiles.bankFolderPrefix)},
    {"/files/bank_member", 0, 0, Make::kText, TXT(v.dataFiles.bankMember)},
    {"/files/sound_configuration", 0, 0, Make::kText, TXT(v.dataFiles.soundConfiguration)},
    {"/files/sound_data", 0, 0, Make::kText, TXT(v.dataFiles.soundData)},
    {"/files/font_archive_prefix", 0, 0, Make::kText, TXT(v.dataFiles.fontArchivePrefix)},
    {"/files/font_archive_name", 0, 0, Make::kText, TXT(v.dataFiles.fontArchiveName)},
    {"/files/font_member", 0, 0, Make::kText, TXT(v.dataFiles.fontMember)},
    {"/files/message_archive", 0, 0, Make::kText, TXT(v.dataFiles.messageArchive)},
    {"/files/message_member_base", 0, 0, Make::kText, TXT(v.dataFiles.messageMemberBase)},
    {"/files/message_suffixes/0", 0, 0, Make::kText, TXT(v.dataFiles.messageSuffixJapanese)},
    {"/files/message_suffixes/1", 0, 0, Make::kText, TXT(v.dataFiles.messageSuffixOther)},
    {"/files/message_extension", 0, 0, Make::kText, TXT(v.dataFiles.messageExtension)},
    {"/board/interface_cues/decide", 0, 0, Make::kText, TXT(v.arcade.cues[0])},
    {"/board/interface_cues/cancel", 0, 0, Make::kText, TXT(v.arcade.cues[1])},
    {"/board/interface_cues/cursor", 0, 0, Make::kText, TXT(v.arcade.cues[2])},
    {"/board/setting_options/#/name", 7, 0, Make::kText, TXT(v.arcade.optionNames[i])},
    {"/board/emulation_task_name", 0, 0, Make::kText, TXT(v.arcade.emulationTaskName)},
    {"/save_data/root", 0, 0, Make::kText, TXT(v.live.saveRoot)},
    {"/save_data/file_path", 0, 0, Make::kSavePath, TXT(v.live.saveFilePath)},
    {"/save_data/content_name", 0, 0, Make::kText, TXT(v.live.saveContentName)},
    {"/save_data/display_name", 0, 0, Make::kText, TXT(v.live.saveDisplayName)},
    {"/save_data/kilobytes_marker", 0, 0, Make::kText, TXT(v.live.kilobytesMarker)},
    {"/live/default_message_box_title", 0, 0, Make::kText, TXT(v.live.defaultMessageBoxTitle)},
    {"/live/profile_block_item", 0, 0, Make::kText, TXT(v.live.profileBlockItem)},
    {"/menus/winner_label", 0, 0, Make::kText, TXT(v.resultLabels[0])},
    {"/menus/loser_label", 0, 0, Make::kText, TXT(v.resultLabels[1])},
    {"/core/options/prefix", 0, 0, Make::kKeep, TXT(std::string(1, v.core.optionPrefix))},
    {"/core/options/texts/#", memory::kTitleOptionCount, 0, Make::kPrefixed, TXT(v.core.optionTexts[i])},
    {"/core/options/usage/#", memory::kTitleUsageLineCount, 0, Make::kFormat, TXT(v.core.usageLines[i])},
    {"/core/boot/task_name", 0, 0, Make::kText, TXT(v.core.bootTaskName)},
    {"/core/boot/cue_name", 0, 0, Make::kText, TXT(v.core.bootCueName)},
    {"/core/boot/text_format", 0, 0, Make::kFormat, TXT(v.core.bootTextFormat)},
    {"/core/heaps/#/name", 4, 0, Make::kText, TXT(v.core.heapNames[i])},
    {"/net/labels/first_linked", 0, 0, Make::kText, TXT(v.net.firstLinkedLabel)},
    {"/net/labels/second_linked", 0, 0, Make::kText, TXT(v.net.secondLinkedLabel)},
    {"/net/labels/first_status", 0, 0, Make::kText, TXT(v.net.firstStatusLabel)},
    {"/net/labels/second_status", 0, 0, Make::kText, TXT(v.net.secondStatusLabel)},
};

#undef NUM
#undef TXT

// Tables of names that the reader looks up (handlers, operations, setting fields), the regions'
// digests, the configuration record's bytes and the format number: their own tests read them.
constexpr std::string_view kLookedUp[] = {
    "/format", "/regions/#/sha256", "/hooks/#/site", "/hooks/#/handler", "/coprocessor/commands/#/number",
    "/coprocessor/commands/#/handler", "/coprocessor/commands/#/parameters", "/coprocessor/list_operations/#/number",
    "/coprocessor/list_operations/#/operation", "/board/operations/#", "/board/setting_options/#/field",
    "/board/configuration_record",
};

// A pointer matches a pattern when they are equal with every '#' standing for a list index.
bool Matches(std::string_view pattern, std::string_view pointer) {
  // The two positions advance separately, because one '#' can stand for several digits: in
  // "/core/heaps/#/size" against "/core/heaps/12/size" the pointer runs one character ahead after
  // the index.
  size_t p = 0, q = 0;
  while (p < pattern.size() && q < pointer.size()) {
    // A '#' is a wildcard for an index only, never for a key name, so rows for neighbouring keys
    // cannot cover each other by accident.
    if (pattern[p] == '#') {
      // At least one digit is needed. A name in the place of the index, as in "/core/heaps/size",
      // is refused here instead of being matched as an index of no digits.
      if (pointer[q] < '0' || pointer[q] > '9') return false;
      while (q < pointer.size() && pointer[q] >= '0' && pointer[q] <= '9') ++q;
      // The pattern moves on only after the whole run of digits has been taken, so index 12 is
      // never read as index 1 followed by a stray 2.
      ++p;
    } else if (pattern[p++] != pointer[q++]) {
      // Both positions have already moved in the condition, which does not matter on a mismatch
      // because the comparison ends here.
      return false;
    }
  }
  // Both texts must be used up. "/widgets/window_kinds/#/item" does not match
  // "/widgets/window_kinds/3", where pattern is left over, and "/board/operations/#" would not
  // match "/board/operations/3/name", where pointer is left over.
  return p == pattern.size() && q == pointer.size();
}

// The pointers of a row's entries, in row-major order.
std::vector<std::string> Pointers(std::string_view pattern, size_t count, size_t inner) {
  // A count of 0 means one value whatever inner says, and an inner of 0 counts as 1, so a simple
  // list is not multiplied away to nothing.
  const size_t entries = count == 0 ? 1 : count * (inner == 0 ? 1 : inner);
  std::vector<std::string> out;
  // The inner index runs fastest, so a pointer's position in the result is the very index that the
  // row's read function expects.
  for (size_t i = 0; i < entries; ++i) {
    // With an inner length of 16, entry 35 becomes {2, 3}; without one, entry 35 becomes {35, 0}
    // and the second number stays unused. The array's size is what limits a pattern to two '#'.
    const size_t indices[2] = {inner == 0 ? i : i / inner, inner == 0 ? 0 : i % inner};
    std::string text;
    // Counts the '#' met so far and starts again for every entry, so the first one takes the outer
    // index and the second the inner one.
    size_t next = 0;
    for (char c : pattern) {
      if (c == '#') {
        // to_string writes no leading zeros, and a JSON pointer accepts a list index in no other
        // form.
        text += std::to_string(indices[next++]);
      } else {
        text += c;
      }
    }
    // The text belongs to this pass of the loop and is not read again, so it can be moved out; the
    // next pass starts from an empty one.
    out.push_back(std::move(text));
  }
  return out;
}

// Works in four steps that must keep their order: fill the standard document with distinct values
// while noting each one, check that every leaf has a row, parse the resulting text once, then read
// every row back from the record. Because all values change together in one document, a key stored
// in a neighbour's field shows as a wrong number or name in the row that field belongs to.
TEST(TitleValuesKeysTest, EveryValueOfTheFileLandsInItsOwnField) {
  test::title_values::TitleValuesBuilder builder;
  // A reference and not a copy: what the loops below write has to reach the builder, whose Text()
  // provides the file text for the parse.
  Json& doc = builder.document();
  // Numbers and texts share this one counter, which is never reset. Being 64 bits wide, it also
  // keeps 1 + n % max from wrapping when max is UINT32_MAX.
  uint64_t n = 0;  // counts the values the test makes
  // Holds one expected value per pointer, kept ones included, in the order of the table. The
  // read-back loop has no other link to a value than its position here.
  std::vector<double> numbers;
  // A row's values depend on how many were made before it, so this loop and the one that reads
  // back must both follow the table's order.
  for (const NumberKey& k : kNumbers) {
    for (const std::string& at : Pointers(k.pattern, k.count, k.inner)) {
      const Json::json_pointer pointer(at);
      // The check has to come before the access: on a document that can be changed, operator[]
      // would insert a null for a missing key, and a misspelt pattern would add a key to the file
      // instead of being reported. It also catches a count larger than the list.
      ASSERT_TRUE(doc.contains(pointer)) << at;
      // Stays valid while it is used, since the pointer is known to exist and nothing is inserted
      // in the meantime. Assigning through it replaces the number inside the document.
      Json& value = doc[pointer];
      switch (k.make) {
        // The first row has n = 0 and gets 1 / 1048576; the audibility threshold, with n = 15,
        // gets 16 / 1048576, which is 2^-16.
        case Make::kFraction: value = static_cast<double>(n + 1) / 1048576.0; break;
        // The 96 button codes start at n = 260 with max 114: they run from 33 up to 114, then wrap
        // to 1 and end at 14, so no code occurs twice in the row. The masks before them start at n
        // = 164 and run from 165 to 260 without wrapping.
        case Make::kWhole: value = 1 + n % k.max; break;
        // Were n 70, the size would be 1 + 6 = 7 granules, or 458752 bytes.
        case Make::kGranules: value = (1 + n % 64) * uint64_t{0x10000}; break;
        // get<bool> throws on anything but a JSON boolean, so this way of making a value fits
        // boolean keys only.
        case Make::kFlip: value = !value.get<bool>(); break;
        // Reached by kKeep rows, whose value stays untouched. The ways of making texts would end
        // here too, which is why they belong in kTexts alone.
        default: break;
      }
      // Kept rows use up no number: the sound command's code takes n = 16, its category is kept,
      // and the first video mode's width takes n = 17 and becomes 18.
      if (k.make != Make::kKeep) ++n;
      // The expected value is taken from the document after the change instead of being worked out
      // again, so kept values are noted by the same line. Booleans need a branch of their own
      // because get<double> throws on them; 1.0 and 0.0 agree with the "? 1 : 0" in the row's
      // read.
      numbers.push_back(value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>());
    }
  }
  // Texts have their own list, so the read-back position starts at 0 again for them.
  std::vector<std::string> texts;
  // Follows the same steps as the number loop and goes on with its n. The table's order matters
  // more here, because one row reads what an earlier row wrote.
  for (const TextKey& k : kTexts) {
    for (const std::string& at : Pointers(k.pattern, k.count, k.inner)) {
      const Json::json_pointer pointer(at);
      ASSERT_TRUE(doc.contains(pointer)) << at;
      Json& value = doc[pointer];
      // Built for every entry, including kept ones, which then leave it unused.
      const std::string name = "t" + std::to_string(1000 + n);
      switch (k.make) {
        case Make::kText: value = name; break;
        // The slash goes into the expected text as well, so a reader that cut it off would fail
        // the comparison.
        case Make::kFolder: value = name + "/"; break;
        // The right side is a complete new string before the assignment takes place, so the
        // standard text is read before it is overwritten.
        case Make::kFormat: value = value.get<std::string>() + " " + name; break;
        // Taking one character with substr gives an empty text, not an error, if the standard text
        // is empty. A text starting with "-" becomes "-t1700" when n is 700.
        case Make::kPrefixed: value = value.get<std::string>().substr(0, 1) + name; break;
        // Reads the root as the earlier row left it. Were n 700 at the root's row, the root would
        // be "t1700" and this path, made with n = 701, "t1700:\t1701", with one backslash in the
        // text itself. With the rows the other way round the path would still name the standard
        // root.
        case Make::kSavePath: value = doc["save_data"]["root"].get<std::string>() + ":\\" + name; break;
        // The only kept text is the option prefix, which the made option texts go on starting
        // with.
        default: break;
      }
      // Moving on after every made text is what keeps the entries of one list apart, such as the
      // seven region files or the four heap names.
      if (k.make != Make::kKeep) ++n;
      // Stores a copy, as the expected text must not depend on the document later on.
      // get<std::string> throws if the key does not hold a text, so a number key listed in the
      // wrong table does not pass quietly.
      texts.push_back(value.get<std::string>());
    }
  }
  // Every value of the file has its row.
  const Json leaves = doc.flatten();
  // flatten gives one entry for each leaf, with its JSON pointer as the key; an empty list or
  // object counts as a leaf too. The loops above changed values but no keys, so this walks the
  // layout of the standard file. It is the reverse of the contains checks: those find rows without
  // a key, this finds keys without a row.
  for (auto it = leaves.begin(); it != leaves.end(); ++it) {
    const std::string& at = it.key();
    bool covered = false;
    // Once a match is found the short-circuit skips the remaining comparisons. The result is the
    // same whichever table holds the row.
    for (const NumberKey& k : kNumbers) covered = covered || Matches(k.pattern, at);
    for (const TextKey& k : kTexts) covered = covered || Matches(k.pattern, at);
    // A match here only excuses the key from having a row; nothing is read back for it in this
    // test. A key should be added to this list only when another test reads it.
    for (std::string_view pattern : kLookedUp) covered = covered || Matches(pattern, at);
    // An expectation and not an assertion, so a single run lists every key that still needs a row.
    EXPECT_TRUE(covered) << at << " has no row";
  }

  const auto values = ParseTitleValues(builder.Text());
  // The loops below dereference the result, which is allowed only on success. The assertion ends
  // the test otherwise and prints the reader's error, which names the first fault; a made value
  // outside a key's range would show up here.
  ASSERT_TRUE(values) << values.error();
  // Steps through the noted values across all rows, while i below starts again for each row. The
  // two agree only because both passes take the rows and their pointers in the same order.
  size_t next = 0;
  for (const NumberKey& k : kNumbers) {
    // Built a second time from the same three fields, which gives the same pointers in the same
    // order as in the filling loop. Here they provide the number of entries and the name of the
    // key for a failure message.
    const std::vector<std::string> pointers = Pointers(k.pattern, k.count, k.inner);
    for (size_t i = 0; i < pointers.size(); ++i) {
      // The comparison is exact, without a tolerance, so a value must survive the field's own type
      // unchanged. 5 / 2^20 does so in a float; 0.1 would come back as a slightly different double
      // and fail. A kept number has to meet the same condition.
      EXPECT_EQ(k.read(*values, i), numbers[next++]) << pointers[i];
    }
  }
  // The texts were noted in a list of their own, so the position goes back to its start; without
  // this the first text would be looked up at the index where the numbers ended.
  next = 0;
  for (const TextKey& k : kTexts) {
    const std::vector<std::string> pointers = Pointers(k.pattern, k.count, k.inner);
    for (size_t i = 0; i < pointers.size(); ++i) {
      // Whole strings are compared, so a text that was cut short, or stored under a neighbouring
      // key, fails with the pointer of its own key. Failures do not stop the loop, so one run
      // shows all the misplaced texts together, and two swapped keys appear as a pair.
      EXPECT_EQ(k.read(*values, i), texts[next++]) << pointers[i];
    }
  }
}

}  // namespace
}  // namespace title::core
