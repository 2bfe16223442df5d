#include "testing/title_values/title_values_builder.h"

#include <cctype>
#include <stdexcept>

#include "rex/base/sha256.h"
#include "testing/copro/copro_numbers.h"
#include "testing/title_values/render_values.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/copro/copro.h"
#include "title/core/title_values/title_values.h"

namespace test::title_values {
namespace {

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
static_assert(kStandardHandlers[kFrameEndARow] == &HookFrameEndA && kStandardHandlers[kBoardBootedRow] == &HookBoardBooted);

// The render layer's keys of the standard document. The lighting levels are written as the
// decimals whose single-precision values the layer takes.
void AddRenderValues(nlohmann::json& doc) {
  const title::render::RenderTitleValues& standard = StandardRenderValues();
  nlohmann::json modes = nlohmann::json::array();
  for (const title::render::VideoModeEntry& m : standard.videoModes) {
    modes.push_back({{"width", m.width}, {"height", m.height}, {"flag", m.flag}});
  }
  doc["video_modes"] = modes;
  doc["shaders"] = {{"fixed_function", standard.fixedProgramSources},
                    {"builtin_pair", standard.builtinShaderSources},
                    {"entry_point", standard.shaderEntryPoint}};
  doc["lighting"] = {{"ambient_level", 0.2},
                     {"diffuse_level", 0.8},
                     {"default_cutoff", 180.0},
                     {"angle_factor", 3.14159265358979323846 / 180.0}};
}

nlohmann::json HookRows(uint32_t site_base) {
  nlohmann::json rows = nlohmann::json::array();
  for (uint32_t i = 0; i < kHookCount; ++i) {
    rows.push_back({{"site", site_base + 8 * i}, {"handler", std::string(HookHandlerName(kStandardHandlers[i]))}});
  }
  return rows;
}

}  // namespace

const std::array<HookHandler, kHookCount>& StandardHookHandlers() { return kStandardHandlers; }

HookTable StandardHookTable(uint32_t site_base) {
  HookTable table{};
  for (uint32_t i = 0; i < kHookCount; ++i) table[i] = HookEntry{site_base + 8 * i, kStandardHandlers[i]};
  table[kHookCount] = HookEntry{0, &HookEmpty};
  return table;
}

uint32_t StandardHookRow(HookHandler handler) {
  for (uint32_t i = 0; i < kHookCount; ++i) {
    if (kStandardHandlers[i] == handler) return i;
  }
  throw std::runtime_error("no standard hook row names the handler");
}

TitleValuesBuilder::TitleValuesBuilder() {
  doc_["format"] = title::core::kTitleValuesFormat;
  nlohmann::json regions = nlohmann::json::array();
  const std::string empty = rex::Sha256Hex(rex::Sha256Of(std::string_view()));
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
  doc_["sound"] = {{"commands", nlohmann::json::array({{{"code", kStartCueCode}, {"category", 4}, {"cue", kStartCueName}}})}};
  AddRenderValues(doc_);
}

TitleValuesBuilder TitleValuesBuilder::ForFolder(std::span<const std::pair<std::string, std::vector<uint8_t>>> files) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  TitleValuesBuilder b;
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const std::string name = kRegionDescriptors[i].name;
    for (const auto& [path, bytes] : files) {
      if (lower(path) == lower(name)) b.Region(i, name, bytes);
    }
  }
  return b;
}

TitleValuesBuilder& TitleValuesBuilder::Region(uint32_t index, std::string_view file, std::span<const uint8_t> bytes) {
  doc_["regions"].at(index) = {{"file", std::string(file)}, {"sha256", rex::Sha256Hex(rex::Sha256Of(bytes))}};
  return *this;
}

TitleValuesBuilder& TitleValuesBuilder::HookSites(uint32_t site_base) {
  doc_["hooks"] = HookRows(site_base);
  return *this;
}

std::string TitleValuesBuilder::Text() const { return doc_.dump(2) + "\n"; }

TitleValuesBuilder& TitleValuesBuilder::VideoMode(uint32_t index, uint32_t width, uint32_t height, uint8_t flag) {
  doc_["video_modes"].at(index) = {{"width", width}, {"height", height}, {"flag", flag}};
  return *this;
}

void InstallStandardTitleValues() {
  auto values = title::core::ParseTitleValues(TitleValuesBuilder().Text());
  if (!values) throw std::runtime_error("the standard title values do not parse: " + values.error());
  title::core::InstallTitleValues(std::move(*values));
}

}  // namespace test::title_values
