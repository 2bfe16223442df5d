#include "testing/title_values/title_values_builder.h"
#include "testing/title_values/pad_values.h"
#include "testing/title_values/arcade_values.h"
#include "testing/title_values/core_values.h"

#include <array>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <stdexcept>

#include "rex/base/sha256.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/resource_builders.h"
#include "testing/copro/copro_numbers.h"
#include "testing/title_values/display_values.h"
#include "testing/title_values/net_values.h"
#include "testing/title_values/game_values.h"
#include "testing/title_values/render_values.h"
#include "testing/title_values/toolkit_values.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/copro/copro.h"
#include "title/core/title_values/layout_values.h"
#include "title/core/title_values/net_values.h"
#include "title/core/title_values/title_values.h"

namespace test::title_values {
namespace {

// A digest as the values file writes it: 64 lowercase hex digits.
std::string DigestText(const rex::Sha256Digest& digest) {
  std::string text;
  for (uint8_t b : digest) text += fmt::format("{:02x}", b);
  return text;
}

using namespace title::board;

// Every handler once, and some of them at a second site, as a program has several frame ends,
// interrupt points and register fixes.
constexpr std::array<HookHandler, kHookCount> kStandardHandlers = {
    // 0-26: board life, frame end, registers, code substitution, side values
    &HookFrameEndA,          &HookFrameEndB,        &HookBoardBooted,
    &HookRaiseInterrupt,     &HookLoadWorkRamByteAndInterrupt,
    &HookReturnZero,         &HookSetR3One,         &HookSetR3OneAndRun,
    &HookSetG0To28800,       &HookLoadWorkRamByte,  &HookClampSettingByte,
    &HookReturnRandom,       &HookTaskTimeReached,  &HookSkipBlock,
    &HookWaitWhileEqual,     &HookSetG0On15Or41A,   &HookSetG0On15Or41B,
    &HookSetG0On15Or41C,     &HookSetG0On15Or41D,   &HookRemapR3Code,
    &HookMapR3ToG0,          &HookMapR3InPlace,     &HookSubstituteTableWord,
    &HookSetR11Float,        &HookLoadSideTableByte0, &HookLoadSideTableByte1,
    &HookClearSideToggleFlags,
    // 27-29: records
    &HookLoadRecordsIntoGame, &HookStoreGameByte,   &HookWriteScaledRecordByte,
    // 30-41: play modes and the online match
    &HookPlaySoundCodeFromG0, &HookJoinWaitingPads, &HookSetVersusWord,
    &HookOnlineMatchStep,    &HookSkipInModeTwo,    &HookRandomOfNine,
    &HookRaiseMatchEventInModeTwo, &HookSyncSessionInModeTwo, &HookVersusSyncPoint,
    &HookGateOnTopMenuChoice, &HookRedirectInLocalVersus, &HookApplyTopMenuItemSix,
    // 42-48: play events
    &HookReportIndexedEvent, &HookReportEvent7,     &HookReportEvent8A,
    &HookReportEvent8B,      &HookReportEvent9,     &HookReportEvent10,
    &HookReportEvent11,
    // 49-57: player objects and game state
    &HookClearG1G2OnType15,  &HookSetR14BelowEight, &HookWriteTypeUnlessP2Has,
    &HookWriteTypeUnlessP1Has, &HookSelectR15FromRomTable, &HookSideZeroToggle,
    &HookSideOneToggle,      &HookClearR3Bit4ForP1Type, &HookClearR3Bit4ForP2Type,
    // 58-75: second sites
    &HookFrameEndA,          &HookFrameEndB,        &HookRaiseInterrupt,
    &HookReturnZero,         &HookSetR3One,         &HookSetR3OneAndRun,
    &HookSkipBlock,          &HookWaitWhileEqual,   &HookPlaySoundCodeFromG0,
    &HookSkipInModeTwo,      &HookRandomOfNine,     &HookVersusSyncPoint,
    &HookReportEvent8A,      &HookReportEvent11,    &HookClearG1G2OnType15,
    &HookSetR14BelowEight,   &HookClearR3Bit4ForP1Type, &HookClearR3Bit4ForP2Type,
};
// The order of the list is part of its meaning, because a row's index decides its site. Inserting
// a handler ahead of either of these rows shifts the list and stops the build here; a swap among
// the other rows goes unnoticed.
static_assert(kStandardHandlers[kFrameEndARow] == &HookFrameEndA && kStandardHandlers[kBoardBootedRow] == &HookBoardBooted);

// Entries can be told apart by value: a nonzero codeRemap entry is 0x0100 plus its index (entry 10
// is 0x010A), a ROM replacement word is 0x00010000 plus its index, and the mode-zero and
// other-modes side values share no nonzero number. Keep this when editing, so that a wrong table
// or index shows in the result.
constexpr HookDataTables kStandardDataTables = {
    .sideValuesDefault = {1, 1, 2, 2, 3, 3, 4, 4},
    .sideValuesModeZero = {0, 5, 6, 7, 8, 9, 10, 11},
    .sideValuesOtherModes = {0, 12, 13, 14, 15, 16, 17, 0},
    .codeRemap = {0, 0x0101, 0x0102, 0, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108, 0, 0x010A, 0x010B, 0x010C, 0x010D, 0,
                  0x010F},
    .romWordReplacements = {0x00010000, 0x00010001, 0x00010002, 0x00010003, 0x00010004, 0x00010005, 0x00010006,
                            0x00010007, 0x00010008, 0x00010009, 0x0001000A, 0x0001000B, 0x0001000C, 0x0001000D,
                            0x0001000E, 0x0001000F},
    .floatConstant = 0.5f,
    .modeTableByte3 = {1, 2, 3, 4},
    .modeTableByte4 = {3, 5, 7, 9},
    .modeTableByte5 = {{{0, 10}, {1, 20}, {0, 30}, {1, 40}, {0, 50}}},
    .modeTableByte6 = {60, 70, 80, 90, 100, 120, 150, 180, 200, 255},
    .modeTableByte7 = {{{0, 0}, {1, 5}, {0, 3}, {2, 0}}},
};
// The render layer's keys of the standard document. The lighting levels are written as the
// decimals whose single-precision values the layer takes.
void AddRenderValues(nlohmann::json& doc) {
  const title::render::RenderTitleValues& standard = StandardRenderValues();
  nlohmann::json modes = nlohmann::json::array();
  // A mode has no number of its own in the document; its position in the array is its index, so
  // the record's order has to be kept.
  for (const title::render::VideoModeEntry& m : standard.videoModes) {
    modes.push_back({{"width", m.width}, {"height", m.height}, {"flag", m.flag}});
  }
  doc["video_modes"] = modes;
  doc["shaders"] = {{"fixed_function", standard.fixedProgramSources},
                    {"builtin_pair", standard.builtinShaderSources},
                    {"entry_point", standard.shaderEntryPoint}};
  // These four are literals and are not read from standard.lighting, so a change to the lighting
  // defaults has to be made here as well. The angle factor is pi / 180, which turns the cutoff of
  // 180 degrees into pi radians.
  doc["lighting"] = {{"ambient_level", 0.2},
                     {"diffuse_level", 0.8},
                     {"default_cutoff", 180.0},
                     {"angle_factor", 3.14159265358979323846 / 180.0}};
}

// Row i gets the site site_base + 8 * i, the same rule as in StandardHookTable: with a base of
// 0x1000, row 3 stands at 0x1018. A handler that appears twice in the list therefore still has two
// different sites. Handlers are written by name, since a function's address means nothing in a
// text.
nlohmann::json HookRows(uint32_t site_base) {
  nlohmann::json rows = nlohmann::json::array();
  for (uint32_t i = 0; i < kHookCount; ++i) {
    rows.push_back({{"site", site_base + 8 * i}, {"handler", std::string(HookHandlerName(kStandardHandlers[i]))}});
  }
  return rows;
}

// The board-side tables of the standard document: the coprocessor's own constants (the rule
// values are left out), the hooks' data tables, the render start-up's record count and the
// data set's file names.
void AddBoardTables(nlohmann::json& doc) {
  const CoproConstants& c = test::copro::StandardCoproConstants();
  // Widening a single to a double is exact, so narrowing it again gives the same single, though
  // the text may show more digits than the source: 0.1f is written as 0.10000000149011612.
  auto number = [](float f) { return static_cast<double>(f); };
  // This adds a key to the coprocessor object that the constructor has already assigned. Run
  // before that assignment, the constants would be replaced along with the rest of the object.
  doc["coprocessor"]["constants"] = {
      {"hermite_time_scale", number(c.hermiteTimeScale)},
      {"hermite_slope_factor", number(c.hermiteSlopeFactor)},
      {"max_sample_travel_squared", number(c.maxSampleTravelSquared)},
      {"min_sample_step", number(c.minSampleStep)},
      {"grid_scale", number(c.gridScale)},
      {"grid_offset", number(c.gridOffset)},
      {"grid_cell_bias", number(c.gridCellBias)},
      {"grid_limit", number(c.gridLimit)},
      {"round_distance_factor", number(c.roundDistanceFactor)},
      {"sphere_far_distance", number(c.sphereFarDistance)},
      {"box_floor_level", number(c.boxFloorLevel)},
      {"box_top_level", number(c.boxTopLevel)},
      {"box_touch_value", number(c.boxTouchValue)},
  };
  const HookDataTables& t = kStandardDataTables;
  // The entries of these two tables are structs, so they are turned into objects with named
  // members by hand; the plain number tables convert by themselves.
  nlohmann::json byte5 = nlohmann::json::array(), byte7 = nlohmann::json::array();
  for (const ModeTableFlagValue& e : t.modeTableByte5) byte5.push_back({{"flag", e.flag}, {"value", e.value}});
  for (const ModeTablePair& e : t.modeTableByte7) byte7.push_back({{"first", e.first}, {"second", e.second}});
  doc["hook_tables"] = {
      {"side_values_default", t.sideValuesDefault},
      {"side_values_mode_zero", t.sideValuesModeZero},
      {"side_values_other_modes", t.sideValuesOtherModes},
      {"code_remap", t.codeRemap},
      {"rom_word_replacements", t.romWordReplacements},
      {"float_constant", number(t.floatConstant)},
      {"mode_table_byte3", t.modeTableByte3},
      {"mode_table_byte4", t.modeTableByte4},
      {"mode_table_byte5", byte5},
      {"mode_table_byte6", t.modeTableByte6},
      {"mode_table_byte7", byte7},
  };
  doc["shared_objects"] = {{"kind_0_records", 1}};
  doc["input"] = {{"idle_vibration_strength", kStandardPadVibration.idleStrength},
                  {"vibration_speed_factor", kStandardPadVibration.speedFactor}};
  const title::files::DataFileNames& f = test::archive::StandardDataFileNames();
  // The two sound names come from the sound values, the others from the data file names. The
  // suffixes become an array of two strings, the Japanese one first, so their order matters.
  doc["files"] = {
      {"resource_definitions", f.definitions},       {"bank_definitions", f.bankDefinitions},
      {"group_folder", f.groupFolderPrefix},         {"group_record_member", f.groupRecordMember},
      {"group_image_member", f.groupImageMember},    {"bank_folder", f.bankFolderPrefix},
      {"bank_member", f.bankMember},
      {"sound_configuration", test::archive::StandardSoundValues().config_file},
      {"sound_data", test::archive::StandardSoundValues().sound_data},
      {"font_archive_prefix", f.fontArchivePrefix},  {"font_archive_name", f.fontArchiveName},
      {"font_member", f.fontMember},                 {"message_archive", f.messageArchive},
      {"message_member_base", f.messageMemberBase},
      {"message_suffixes", {f.messageSuffixJapanese, f.messageSuffixOther}},
      {"message_extension", f.messageExtension},
  };
}

// The arcade board's values of the standard document (the operand table left out).
void AddArcadeValues(nlohmann::json& doc) {
  const title::board::InputTitleValues& in = kStandardInputValues;
  nlohmann::json presets = nlohmann::json::array();
  for (const auto& preset : in.buttonPresets) {
    // A fresh array for each preset keeps the two levels apart: the outer position is the preset,
    // the inner one the binding within it.
    nlohmann::json bindings = nlohmann::json::array();
    for (const ButtonBinding& b : preset) bindings.push_back({{"buttons", b.buttonMask}, {"code", b.actionCode}});
    presets.push_back(bindings);
  }
  nlohmann::json options = nlohmann::json::array();
  for (size_t i = 0; i < kStandardMachineValues.settingOptions.size(); ++i) {
    const SettingOptionValues& o = kStandardMachineValues.settingOptions[i];
    nlohmann::json row = {{"field", kSettingFieldNames[static_cast<size_t>(o.field)]}, {"name", o.name}};
    // The options at positions 1 and 5 alone carry a default, a lower bound and a value count; the
    // others give just their field and name. The choice goes by position, so reordering
    // settingOptions means choosing these numbers again.
    if (i == 1 || i == 5) {
      row["default"] = o.defaultValue;
      row["lower_bound"] = o.lowerBound;
      row["value_count"] = o.valueCount;
    }
    options.push_back(row);
  }
  std::string record;
  // Two digits for each byte, with a leading zero where needed: 0x0A becomes "0a". Without the
  // padding the byte boundaries would be lost, and the text would no longer be twice the record's
  // length.
  for (uint8_t byte : kStandardBoardConfigRecord) record += fmt::format("{:02x}", byte);
  doc["board"] = {
      {"button_presets", presets},
      {"initial_play_mode", in.initialPlayMode},
      {"interface_cues", {{"decide", in.cueDecide}, {"cancel", in.cueCancel}, {"cursor", in.cueCursor}}},
      {"setting_options", options},
      {"operations", kStandardBoardOperations},
      {"configuration_record", record},
      {"emulation_task_name", kStandardMachineValues.emulationTaskName},
      {"timer_scales", {{"read", 1.0}, {"write", 1.0}}},
      {"region_sizes", {kRegionDescriptors[4].size, kRegionDescriptors[5].size, kRegionDescriptors[6].size}},
  };
}

// The display's key of the standard document.
void AddDisplayValues(nlohmann::json& doc) {
  const title::display::DisplayTitleValues& v = StandardDisplayValues();
  auto n = [](float f) { return static_cast<double>(f); };
  // Takes an array of any length and widens its elements one by one, keeping their order.
  auto list = [&](const auto& values) {
    nlohmann::json out = nlohmann::json::array();
    for (float f : values) out.push_back(n(f));
    return out;
  };
  nlohmann::json grids = nlohmann::json::array();
  for (const title::display::PageGridDescriptor& g : v.pageGrids) {
    grids.push_back({{"x", n(g.x0)}, {"y", n(g.y0)}, {"column_base", g.columnBase}, {"row_base", g.rowBase}});
  }
  // The values written without n (reference_angle, the look_at pair, wrap_period) bypass it
  // because n takes a single, which would round 0.39269908169872414. The frame_defaults list goes
  // by position: right, bottom, centre x, centre y, so a 496 x 384 board picture gives 496, 384,
  // 248, 192.
  doc["display"] = {
      {"default_object_matrix", list(v.defaultObjectMatrix)},
      {"frame_defaults", list(std::array<float, 4>{v.frameRight, v.frameBottom, v.frameCentreX, v.frameCentreY})},
      {"light_reflection_factor", n(v.lightReflectionFactor)},
      {"light_offset", n(v.lightOffset)},
      {"light_limit", n(v.lightLimit)},
      {"near_depth", n(v.nearDepth)},
      {"far_depth", n(v.farDepth)},
      {"centring_factor", n(v.centringFactor)},
      {"height_factor", n(v.heightFactor)},
      {"fit_to_width_factor", n(v.fitToWidthFactor)},
      {"viewport_margin", n(v.viewportMargin)},
      {"fixed_scale", n(v.fixedScale)},
      {"horizontal_offset_factor", n(v.horizontalOffsetFactor)},
      {"translucent_depth_bias", n(v.translucentDepthBias)},
      {"translucent_pixel_factor", n(v.translucentPixelFactor)},
      {"minimum_depth_range", n(v.minimumDepthRange)},
      {"light_grey", n(v.globalLightGrey)},
      {"default_light_colour", list(v.defaultLightColour)},
      {"light_zero_colour", list(v.lightZeroColour)},
      {"default_light_direction_z", n(v.defaultLightDirectionZ)},
      {"light_zero_x", n(v.lightZeroX)},
      {"light_parameter_1", n(v.lightParameter1)},
      {"camera",
       {
           {"half_factor", n(v.cameraHalfFactor)},
           {"right_handed_w", n(v.cameraRightHandedW)},
           {"tangent_floor", n(v.cameraTangentFloor)},
           {"default_width", n(v.cameraDefaultWidth)},
           {"default_height", n(v.cameraDefaultHeight)},
           {"default_field_of_view", n(v.cameraDefaultFieldOfView)},
           {"default_near", n(v.cameraDefaultNear)},
           {"default_far", n(v.cameraDefaultFar)},
           {"default_eye_depth", n(v.cameraDefaultEyeDepth)},
           {"eye_factor", n(v.cameraEyeFactor)},
           {"reference_angle", v.cameraReferenceAngle},
           {"aspect_factor", n(v.cameraAspectFactor)},
           {"screen_far", n(v.cameraScreenFar)},
           {"look_at_base", v.cameraLookAtBase},
           {"look_at_up", v.cameraLookAtUp},
           {"base_projection", list(v.cameraBaseProjection)},
       }},
      {"display_options", v.displayOptions},
      {"tile_layers",
       {
           {"page_low", n(v.pageLow)},
           {"page_high", n(v.pageHigh)},
           {"page_target_extent", n(v.pageTargetExtent)},
           {"texel_scale", n(v.pageTexelScale)},
           {"wrap_period", v.pageWrapPeriod},
           {"grid_step", n(v.pageGridStep)},
           {"page_grids", grids},
           {"layer_extent", {n(v.layerExtentWidth), n(v.layerExtentHeight)}},
           {"colour_word", v.layerQuadColourWord},
       }},
  };
}

// The game side's keys of the standard document.
void AddGameValues(nlohmann::json& doc) {
  const title::live::LiveTitleValues& l = StandardLiveValues();
  doc["save_data"] = {
      {"root", l.saveRoot},
      {"file_path", l.saveFilePath},
      {"content_name", l.saveContentName},
      {"display_name", l.saveDisplayName},
      {"kilobytes_marker", l.kilobytesMarker},
      {"status_text",
       {{"part_default", static_cast<double>(l.statusText.partDefault)},
        {"text_height", static_cast<double>(l.statusText.textHeight)},
        {"spacing_x", static_cast<double>(l.statusText.spacingX)},
        {"spacing_y", static_cast<double>(l.statusText.spacingY)},
        {"vertical_placement", static_cast<double>(l.statusText.verticalPlacement)},
        {"alpha_scale", static_cast<double>(l.statusText.alphaScale)}}},
  };
  doc["storage"] = {{"volume_step", static_cast<double>(l.volumeStep)},
                    {"display_factor_step", static_cast<double>(l.displayFactorStep)}};
  // StandardLiveValues does not set exitOnNetworkFailure, so the document carries the value that a
  // new LiveTitleValues has.
  doc["live"] = {{"default_message_box_title", l.defaultMessageBoxTitle},
                 {"profile_block_item", l.profileBlockItem},
                 {"exit_on_network_failure", l.exitOnNetworkFailure}};
  const title::frontend::ScreenTitleValues& m = StandardScreenValues();
  doc["menus"] = {
      {"action_codes", m.actionCodes},
      {"option_limits", m.optionLimits},
      {"info_page_kinds", m.infoPageKinds},
      {"extra_page_kinds", m.extraPageKinds},
      {"single_play_last_values", m.singlePlayLastValues},
      {"versus_play_last_values", m.versusPlayLastValues},
      {"winner_label", m.winnerLabel},
      {"loser_label", m.loserLabel},
  };
  const title::frontend::WidgetTitleValues& w = StandardWidgetValues();
  auto n = [](float x) { return static_cast<double>(x); };
  // Assigning the braces replaces the whole widgets object, so the window kinds and cursor styles
  // are added after it, further down.
  doc["widgets"] = {
      {"line_text_height", n(w.lineTextHeight)},
      {"line_spacing_x", n(w.lineSpacingX)},
      {"line_spacing_y", n(w.lineSpacingY)},
      {"dialog_text_height", n(w.dialogTextHeight)},
      {"dialog_spacing_x", n(w.dialogSpacingX)},
      {"dialog_spacing_y", n(w.dialogSpacingY)},
      {"dialog_size_limit_a", n(w.dialogSizeLimitA)},
      {"dialog_size_limit_b", n(w.dialogSizeLimitB)},
      {"save_notice_margin", n(w.saveNoticeMargin)},
      {"save_notice_icon_offset_x", n(w.saveNoticeIconOffsetX)},
      {"save_notice_icon_offset_y", n(w.saveNoticeIconOffsetY)},
  };
  nlohmann::json kinds = nlohmann::json::array(), styles = nlohmann::json::array();
  // A row's position is its window kind. Kind 11, which holds a list, is written with track 211
  // and cursor style 0; kind 9, a text-line frame, with track 209 and -1 for no cursor.
  for (const title::frontend::WindowKindRow& k : w.windowKinds) {
    kinds.push_back({{"item", k.itemId}, {"track", k.trackId}, {"cursor_style", k.cursorStyle}});
  }
  for (const title::frontend::CursorStyleRow& c : w.cursorStyles) styles.push_back({{"item", c.itemId}, {"track", c.trackId}});
  doc["widgets"]["window_kinds"] = kinds;
  doc["widgets"]["cursor_styles"] = styles;
  nlohmann::json& layout = doc["layout"] = nlohmann::json::object();
  // Each key names a screen, a key within it and a pointer to a member of the layout record, so a
  // field added to ScreenLayoutKeys is written without a change here. Indexing with a new screen
  // name creates that screen's object.
  for (const title::core::LayoutKey& k : title::core::ScreenLayoutKeys()) {
    layout[k.screen][k.key] = n(m.layout.*k.field);
  }
  // The window defaults belong to the widget record, which the layout keys' member pointers cannot
  // reach, so they are written separately.
  layout["window"] = {{"default_x", n(w.windowDefaultX)}, {"default_y", n(w.windowDefaultY)}};
  doc["overlay"] = {{"alpha_threshold", n(kStandardOverlayValues.alphaThreshold)},
                    {"angle_threshold", n(kStandardOverlayValues.angleThreshold)}};
  doc["scene"] = {{"rate_factor", n(kStandardSceneValues.rateFactor)}, {"frame_offset", kStandardSceneValues.frameOffset}};
  const title::core::FlowTitleValues& f = StandardFlowValues();
  doc["flow"] = {{"boot_background_colour", f.bootBackgroundColour},
                 {"play_background_colour", f.playBackgroundColour}};
}

// The double of a single's shortest decimal text (0.03, not 0.029999999329447746): the file
// reads as written, and the reader's single is the same.
double ShortestDouble(float f) {
  std::array<char, 32> text{};
  // The argument has to be a single: to_chars then gives the shortest text that reads back as that
  // single, while a double would bring out the long form. No terminating null is written, so the
  // returned end marks where the parse stops; 32 characters are enough for any single.
  const auto end = std::to_chars(text.data(), text.data() + text.size(), f).ptr;
  double d = 0.0;
  std::from_chars(text.data(), end, d);
  return d;
}

// The online layer's key of the standard document.
void AddNetValues(nlohmann::json& doc) {
  const title::net::NetTitleValues& v = StandardNetValues();
  nlohmann::json& net = doc["net"] = nlohmann::json::object();
  // The key table supplies the group, the key and the member for each number. ShortestDouble is
  // used here in place of a plain widening, so 0.001f is written as 0.001.
  for (const title::core::NetKey& k : title::core::NetNumberKeys()) net[k.group][k.key] = ShortestDouble(v.*k.field);
  // The colour and the labels are not single numbers, so they are written outside the loop.
  // Indexing into notice_overlay leaves other keys of that group in place, where assigning the
  // group would drop them.
  net["notice_overlay"]["colour"] = v.noticeColour;
  net["labels"] = {{"first_linked", v.firstLinkedLabel},
                   {"second_linked", v.secondLinkedLabel},
                   {"first_status", v.firstStatusLabel},
                   {"second_status", v.secondStatusLabel}};
}

}  // namespace

const std::array<HookHandler, kHookCount>& StandardHookHandlers() { return kStandardHandlers; }
const HookDataTables& StandardHookDataTables() { return kStandardDataTables; }

// Gives the table that matches a document whose hook rows were written with the same base; use the
// same number for HookSites and this call, or the sites will differ.
HookTable StandardHookTable(uint32_t site_base) {
  HookTable table{};
  for (uint32_t i = 0; i < kHookCount; ++i) table[i] = HookEntry{site_base + 8 * i, kStandardHandlers[i]};
  // One entry follows the handlers, with site 0 and HookEmpty, so the table needs kHookCount + 1
  // places. A base of 0 would give row 0 the same site as this entry.
  table[kHookCount] = HookEntry{0, &HookEmpty};
  return table;
}

// Returns the first row that has the handler, so for one with a second site the later row is never
// found: HookFrameEndA gives 0, not 58. A handler outside the list, such as HookEmpty, throws.
uint32_t StandardHookRow(HookHandler handler) {
  for (uint32_t i = 0; i < kHookCount; ++i) {
    if (kStandardHandlers[i] == handler) return i;
  }
  throw std::runtime_error("no standard hook row names the handler");
}

TitleValuesBuilder::TitleValuesBuilder() {
  doc_["format"] = title::core::kTitleValuesFormat;
  nlohmann::json regions = nlohmann::json::array();
  const std::string empty = DigestText(rex::Sha256Of(std::string_view()));
  for (const RegionDescriptor& d : kRegionDescriptors) regions.push_back({{"file", d.name}, {"sha256", empty}});
  doc_["regions"] = regions;
  doc_["hooks"] = HookRows(kStandardHookSiteBase);
  nlohmann::json commands = nlohmann::json::array();
  for (const test::copro::CoproCommandRow& row : test::copro::kCoproCommandRows) {
    commands.push_back({{"number", row.number},
                        {"handler", std::string(CoproCommandHandlerName(row.handler))},
                        {"parameters", row.parameterCount}});
  }
  nlohmann::json operations = nlohmann::json::array();
  for (const test::copro::CoproListOperationRow& row : test::copro::kCoproListOperationRows) {
    operations.push_back({{"number", row.number}, {"operation", std::string(CoproListOperationName(row.operation))}});
  }
  doc_["coprocessor"] = {{"commands", commands}, {"list_operations", operations}};
  AddBoardTables(doc_);
  AddArcadeValues(doc_);
  const title::sound::SoundTitleValues& sound = test::archive::StandardSoundValues();
  nlohmann::json stop_cues = nlohmann::json::array();
  for (const char* cue : sound.stop_code_cues) stop_cues.push_back(cue);
  doc_["sound"] = {
      {"commands", nlohmann::json::array({{{"code", kStartCueCode}, {"category", 4}, {"cue", kStartCueName}}})},
      {"kit_float_a", sound.kit_float_a},
      {"kit_float_b", sound.kit_float_b},
      {"mixer_setting", sound.mixer_setting},
      {"cue_sheet_extension", sound.cue_sheet_extension},
      {"stream_data_suffix", sound.stream_data_suffix},
      {"file_marker", sound.file_marker},
      {"path_separator", sound.path_separator},
      {"audibility_threshold", sound.audibility_threshold},
      {"stop_code_cues", stop_cues},
      {"music_task_name", sound.music_task_name}};
  AddRenderValues(doc_);
  AddGameValues(doc_);
  AddDisplayValues(doc_);
  AddNetValues(doc_);
  doc_["core"] = StandardCoreValuesDocument();
}

// Gives the standard document with the digests of the given files in the region rows. Names are
// compared without regard to case and over the whole path, files that match no region are ignored,
// and a region with no file keeps its starting digest.
TitleValuesBuilder TitleValuesBuilder::ForFolder(std::span<const std::pair<std::string, std::vector<uint8_t>>> files) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  TitleValuesBuilder b;
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const std::string name = kRegionDescriptors[i].name;
    for (const auto& [path, bytes] : files) {
      // The search does not stop at a match, so of two paths that differ just in case the later
      // one decides the digest. The row gets the descriptor's spelling of the name, not the
      // folder's.
      if (lower(path) == lower(name)) b.Region(i, name, bytes);
    }
  }
  return b;
}

TitleValuesBuilder& TitleValuesBuilder::Region(uint32_t index, std::string_view file, std::span<const uint8_t> bytes) {
  doc_["regions"].at(index) = {{"file", std::string(file)}, {"sha256", DigestText(rex::Sha256Of(bytes))}};
  return *this;
}

// Rewrites all the rows from the standard handler list, so just the sites move; the handlers and
// their order stay.
TitleValuesBuilder& TitleValuesBuilder::HookSites(uint32_t site_base) {
  doc_["hooks"] = HookRows(site_base);
  return *this;
}

// Each entry takes exactly eight hex digits, zero-padded, so entry i starts at character 8 * i and
// the full table is 524,288 characters long. The constructor writes no sine table, so a document
// has this key only after this call.
TitleValuesBuilder& TitleValuesBuilder::SineTable(const std::array<float, 65536>& table) {
  std::string text;
  text.reserve(table.size() * 8);
  for (float f : table) text += fmt::format("{:08x}", FloatBits(f));
  doc_["coprocessor"]["sine_table"] = std::move(text);
  return *this;
}

// The JSON library keeps object keys sorted, so the order in which the helpers ran does not show
// in the text; arrays keep their order. A string that is not valid UTF-8 makes dump throw.
std::string TitleValuesBuilder::Text() const { return doc_.dump(2) + "\n"; }

// Replaces one mode of the table for a test that needs another size or flag. The standard table
// has sixteen modes, so indices 0 to 15 are accepted and at throws for a higher one.
TitleValuesBuilder& TitleValuesBuilder::VideoMode(uint32_t index, uint32_t width, uint32_t height, uint8_t flag) {
  doc_["video_modes"].at(index) = {{"width", width}, {"height", height}, {"flag", flag}};
  return *this;
}

// The values take the same way through text and parser as a document from a file would, so a key
// that a helper writes wrongly can show up here. On a parse failure it throws with the parser's
// message before anything is installed.
void InstallStandardTitleValues() {
  auto values = title::core::ParseTitleValues(TitleValuesBuilder().Text());
  if (!values) throw std::runtime_error("the standard title values do not parse: " + values.error());
  title::core::InstallTitleValues(std::move(*values));
}

}  // namespace test::title_values
