// The title values that tests and the demo title use, and a builder of zqr_title.json texts:
// the standard document (every hook handler once and 18 of them at a second site, our
// coprocessor numbering, the render layer's standard values), which a test changes key by key
// to make the file it needs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/title_values/render_values.h"
#include "title/board/hooks/hooks.h"

namespace test::title_values {

// The standard sites: row i at kStandardHookSiteBase + 8 i, 76 slots of 8 bytes at the end of
// the program ROM.
inline constexpr uint32_t kStandardHookSiteBase = 0xFFD00;
inline constexpr uint32_t StandardHookSite(uint32_t row) { return kStandardHookSiteBase + 8 * row; }
// Rows a program built for the standard table needs: its frame end and its boot report.
inline constexpr uint32_t kFrameEndARow = 0;
inline constexpr uint32_t kBoardBootedRow = 2;

// The standard sound command: the title screen's start (PlayMusicCueA's code) plays our start
// cue on the music category; every other code and every menu track is silent.
inline constexpr uint32_t kStartCueCode = 0x00AE130B;
inline constexpr const char* kStartCueName = "title_start";

// The standard hooks' data tables: the side values, code substitutions, ROM words, the r11
// float and the game RAM's preparation tables of our board program.
const title::board::HookDataTables& StandardHookDataTables();

// The handler of each standard row.
const std::array<title::board::HookHandler, title::board::kHookCount>& StandardHookHandlers();
// The standard rows at sites base + 8 i (row 76: site 0, HookEmpty).
title::board::HookTable StandardHookTable(uint32_t site_base = kStandardHookSiteBase);
// The standard row that names the handler (its first site).
uint32_t StandardHookRow(title::board::HookHandler handler);

class TitleValuesBuilder {
 public:
  // The standard document; the regions carry the descriptors' file names and the digests of
  // empty files until Region sets them.
  TitleValuesBuilder();

  // The standard document with the digests of a folder's region files (each found without
  // regard to case; one the folder lacks keeps the digest of an empty file).
  static TitleValuesBuilder ForFolder(std::span<const std::pair<std::string, std::vector<uint8_t>>> files);

  // Region i's file and the digest of its bytes.
  TitleValuesBuilder& Region(uint32_t index, std::string_view file, std::span<const uint8_t> bytes);
  // The hook rows at sites base + 8 i.
  TitleValuesBuilder& HookSites(uint32_t site_base);

  // Video mode i's size and flag.
  TitleValuesBuilder& VideoMode(uint32_t index, uint32_t width, uint32_t height, uint8_t flag);

  nlohmann::json& document() { return doc_; }
  const nlohmann::json& document() const { return doc_; }
  // The file's text: indented, keys in a fixed order, so equal documents give equal bytes.
  std::string Text() const;

  // The title's own sine table, entry by entry (the standard document leaves it out).
  TitleValuesBuilder& SineTable(const std::array<float, 65536>& table);

 private:
  nlohmann::json doc_;
};

// Parses the standard document and installs it (the hook table, the coprocessor's numbering,
// the region names) as the program does at start; ClearTitleValues undoes it.
void InstallStandardTitleValues();

}  // namespace test::title_values
