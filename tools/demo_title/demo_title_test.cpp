#include "tools/demo_title/demo_title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <sstream>
#include <string_view>
#include <vector>

#include "launcher/settings_file.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/title_values/title_values.h"
#include "launcher/title_folder.h"
#include "testing/launcher/temp_tree.h"
#include "title/frontend/hub/hub_constants.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/frontend/text/text_constants.h"
#include "title/frontend/widgets/widgets_constants.h"
#include "title/live/live_constants.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/net/net_constants.h"
#include "tools/demo_title/demo_title_constants.h"
#include "testing/title_values/game_values.h"
#include "testing/title_values/title_values_builder.h"

namespace tools::demo_title {
namespace {

namespace fs = std::filesystem;
using test::launcher::ReadFile;
using test::launcher::TempDir;
using test::launcher::WriteFile;

// The layouts' space.
constexpr float kLayoutWidth = 1280.0f;
constexpr float kLayoutHeight = 720.0f;

std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path());
  }
  return files;
}

// The text of an id in a message file: the offset list of big-endian words, then the texts.
std::string MessageText(const std::vector<uint8_t>& file, uint32_t id) {
  const size_t at = 4 * size_t{id};
  if (at + 4 > file.size()) return "<no id>";
  const uint32_t offset = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
  std::string text;
  for (size_t i = offset; i < file.size() && file[i] != 0; ++i) text += static_cast<char>(file[i]);
  return text;
}

// Every text the hub, its play-start panels and match-type screen, the boxes and the save
// file's questions and errors draw is one of ours, not the placeholder "T<id>".
TEST(DemoTitleFolder, TheScreensTextsAreReadable) {
  namespace fe = title::frontend;
  const std::vector<uint8_t> file = BuildMessageFile();
  std::vector<int32_t> ids = {fe::kHubTitleText, fe::kHubQuitTextId, fe::kHubDialogTitleText, fe::kVersusWaitLine1Text,
                              fe::kSinglePlayTitleText, fe::kVersusPlayTitleText, fe::kDialogChoiceText0,
                              fe::kDialogChoiceText1, fe::kDialogButtonText, fe::kSaveNoticeText,
                              fe::kHubDialogNotCapableText, fe::kHubDialogOfflineText, fe::kHubDialogNoUserText,
                              fe::kHubDialogLogonText, title::live::kTextYes, title::live::kTextNo, title::live::kTextOk,
                              title::live::kTextCreateNew, title::live::kTextOverwrite, title::live::kTextSaving,
                              title::live::kTextLoading, static_cast<int32_t>(title::live::kTextUserTitleBase),
                              // the save file's errors: damaged, unreadable, unwritable, no space
                              657, 658, 653, 654, 648,
                              // the online lobby's help lines, search, list and prompts
                              97, 98, 99, 100, 101, 107, 118, 103, 84, 104, 106, 110, 679, 113, 114, 115, 116,
                              160, 378, 382, 387, 388, 390, 391, 392, 512, 12, 13, 14,
                              // the guide lines as they are read with the buttons in place
                              fe::kDialogGuideText + fe::kSwapTextOffset, fe::kPlayStartLine2Text + fe::kSwapTextOffset,
                              fe::kVersusWaitLine2Text + fe::kSwapTextOffset, fe::kHubDialogLine2Text + fe::kSwapTextOffset};
  for (auto list : {fe::kHubRowTexts, fe::kHubRowHelpText}) ids.insert(ids.end(), list.begin(), list.end());
  ids.insert(ids.end(), fe::kHubDialogRowTexts.begin(), fe::kHubDialogRowTexts.end());
  ids.insert(ids.end(), fe::kHubDialogHelpTexts.begin(), fe::kHubDialogHelpTexts.end());
  for (size_t row = 0; row < fe::kSinglePlayLabelTexts.size(); ++row) {
    ids.push_back(fe::kSinglePlayLabelTexts[row]);
    for (int32_t v = 0; v <= test::title_values::StandardScreenValues().singlePlayLastValues[row]; ++v) ids.push_back(fe::kSinglePlayLabelTexts[row] + 1 + v);
  }
  // The main menu, its screens, the in-game top menu, the result point's tally, the rankings and
  // the online options.
  ids.insert(ids.end(), {fe::kMainMenuTitleText, fe::kMainMenuShortcutGuideText, fe::kMainMenuGuideText, fe::kSettingsTitleText,
                         fe::kSettingsCaptionTextA, fe::kSettingsCaptionTextB, fe::kOptionsTitleText, fe::kSaveDataTitleText,
                         fe::kSaveQuestionText, fe::kInfoTitleText, fe::kPageNextGuideText, fe::kPageLastGuideText,
                         fe::kExtraMessageTextA, fe::kExtraMessageTextB, fe::kTopMenuHeaderTextSide0, fe::kTopMenuHeaderTextSide1,
                         fe::kTallyCaptionTextA, fe::kTallyCaptionTextB, fe::kQuitQuestionTextId, fe::kRankingTitleText,
                         fe::kRankingBoardTitleText, fe::kRankingHeaderText, fe::kOnlineMenuText, fe::kRankingRowHelpText,
                         fe::kRankingHelpText, fe::kRankingReadingHelpText, fe::kTextRollGuideText, fe::kItemConfirmGuideText,
                         fe::kCharacterHeaderText, fe::kCharacterLegendTitleText, fe::kCharacterLegendBodyText,
                         fe::kCharacterBrowseGuideText, fe::kLobbyOptionsWildcardText, fe::kLobbyOptionsTitleText});
  for (auto list : {fe::kMainMenuHelpTexts}) ids.insert(ids.end(), list.begin(), list.end());
  ids.insert(ids.end(), fe::kMainMenuRowTexts.begin(), fe::kMainMenuRowTexts.end());
  ids.insert(ids.end(), fe::kSettingsButtonLabels.begin(), fe::kSettingsButtonLabels.end());
  ids.insert(ids.end(), fe::kSettingsActionNames.begin(), fe::kSettingsActionNames.end());
  for (int32_t p = 0; p <= fe::kSettingsLastPreset; ++p) ids.push_back(fe::kSettingsPresetNameBase + p);
  ids.insert(ids.end(), fe::kOptionHelpTexts.begin(), fe::kOptionHelpTexts.end());
  for (size_t row = 0; row < fe::kOptionLabelTexts.size(); ++row) {
    ids.push_back(fe::kOptionLabelTexts[row]);
    for (int32_t v = 0; v <= test::title_values::StandardScreenValues().optionLimits[row]; ++v) ids.push_back(fe::kOptionLabelTexts[row] + 1 + v);
  }
  ids.insert(ids.end(), fe::kSaveDataRowTexts.begin() + 1, fe::kSaveDataRowTexts.end());
  ids.insert(ids.end(), fe::kSaveDataHelpTexts.begin() + 1, fe::kSaveDataHelpTexts.end());
  for (const auto& page : fe::kInfoHeadings)
    for (const auto& h : page) ids.push_back(h.textId);
  for (const auto& page : fe::kInfoBoxes)
    for (const auto& b : page)
      if (b.textId != fe::kNoTextId) ids.push_back(b.textId);
  for (const auto& row : fe::kTopMenuRowsVariant0) ids.push_back(row.messageId);
  for (const auto& row : fe::kTopMenuRowsVariant1) ids.push_back(row.messageId);
  for (int32_t id : fe::kRankingColumnTitleText) ids.push_back(id);
  for (size_t row = 0; row < fe::kLobbyOptionsLabelTexts.size(); ++row) {
    ids.push_back(fe::kLobbyOptionsLabelTexts[row]);
    for (int32_t v = 0; v <= fe::kMatchSettingMaximum[row]; ++v) ids.push_back(fe::kLobbyOptionsLabelTexts[row] + 1 + v);
  }
  ids.insert(ids.end(), fe::kLobbyLegendTexts.begin(), fe::kLobbyLegendTexts.end());
  for (int32_t id : ids) {
    const std::string text = MessageText(file, static_cast<uint32_t>(id));
    EXPECT_FALSE(text.empty() || text == "T" + std::to_string(id)) << "message " << id << " reads \"" << text << "\"";
  }
  EXPECT_EQ(MessageText(file, static_cast<uint32_t>(title::live::kTextCreateNew)), "Create a save file?");
  // The main menu's rows name the screens they open, in the menu's item order: the
  // information pages, the button settings, the options and the save file; the save file's
  // first row is the one that asks the save question.
  const int32_t screen_titles[] = {fe::kInfoTitleText, fe::kSettingsTitleText, fe::kOptionsTitleText, fe::kSaveDataTitleText};
  for (size_t row = 0; row < std::size(screen_titles); ++row) {
    EXPECT_EQ(MessageText(file, static_cast<uint32_t>(fe::kMainMenuRowTexts[row])),
              MessageText(file, static_cast<uint32_t>(screen_titles[row])))
        << "main menu row " << row;
  }
  EXPECT_EQ(MessageText(file, static_cast<uint32_t>(fe::kSaveDataRowTexts[fe::kSaveDataSaveRow])), "Load save file");
  // The top menu's rows do not share the hub's texts.
  for (const auto& row : fe::kTopMenuRowsVariant0) {
    EXPECT_EQ(std::find(fe::kHubRowTexts.begin(), fe::kHubRowTexts.end(), row.messageId), fe::kHubRowTexts.end()) << row.messageId;
  }
  EXPECT_EQ(MessageText(file, static_cast<uint32_t>(fe::kHubRowTexts[fe::kHubRowVersus])), "Versus play");
  // The missing kilobytes take the marker's place.
  EXPECT_NE(MessageText(file, 648).find(test::title_values::StandardLiveValues().kilobytesMarker), std::string::npos);
}

// A text a player reads as a bare number ("2", "30"): no word says what it counts.
bool BareNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The play options (the play-start panels' rows, whose labels the online match settings share)
// and the match settings: each row's name says what it sets, each value its meaning, not
// "Option n" and a bare number; the rounds and the round time name what the board is handed
// (the demo's own tables).
TEST(DemoTitleFolder, EachOptionRowNamesWhatItSetsAndEachValueItsMeaning) {
  namespace fe = title::frontend;
  const std::vector<uint8_t> file = BuildMessageFile();
  struct Row {
    int32_t label;
    int32_t last;
  };
  std::vector<Row> rows;
  const auto& screens = test::title_values::StandardScreenValues();
  for (size_t r = 0; r < fe::kSinglePlayLabelTexts.size(); ++r) rows.push_back({fe::kSinglePlayLabelTexts[r], screens.singlePlayLastValues[r]});
  for (size_t r = 0; r < fe::kVersusPlayLabelTexts.size(); ++r) rows.push_back({fe::kVersusPlayLabelTexts[r], screens.versusPlayLastValues[r]});
  for (size_t r = 0; r < fe::kLobbyOptionsLabelTexts.size(); ++r) rows.push_back({fe::kLobbyOptionsLabelTexts[r], fe::kMatchSettingMaximum[r]});
  for (const Row& row : rows) {
    const std::string label = MessageText(file, static_cast<uint32_t>(row.label));
    SCOPED_TRACE(label);
    EXPECT_EQ(label.rfind("Option", 0), std::string::npos) << "message " << row.label;
    std::vector<std::string> values;
    for (int32_t v = 0; v <= row.last; ++v) {
      values.push_back(MessageText(file, static_cast<uint32_t>(row.label + 1 + v)));
      EXPECT_FALSE(BareNumber(values.back())) << "value " << v << " reads \"" << values.back() << "\"";
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end()) << "two values read alike";
  }
  const auto& tables = test::title_values::StandardHookDataTables();
  for (size_t i = 0; i < tables.modeTableByte4.size(); ++i) {
    EXPECT_EQ(MessageText(file, static_cast<uint32_t>(fe::kSinglePlayLabelTexts[1] + 1 + static_cast<int32_t>(i))),
              std::to_string(tables.modeTableByte4[i]) + " rounds");
  }
  for (size_t i = 0; i < tables.modeTableByte6.size(); ++i) {
    EXPECT_EQ(MessageText(file, static_cast<uint32_t>(fe::kSinglePlayLabelTexts[4] + 1 + static_cast<int32_t>(i))),
              std::to_string(tables.modeTableByte6[i]) + " s");
  }
}

// The texts say what their screens do: the save file's row loads the save file (after its
// question), the guide the hub, the top menu and the options share claims no B (those screens
// take none), the picture pages' message agrees with their guide ("A: close"), the information
// pages speak of the hidden point and the round of versus play (single play has neither), and
// the result point's first row names the next round it starts.
TEST(DemoTitleFolder, TheWordsSayWhatTheScreensDo) {
  namespace fe = title::frontend;
  const std::vector<uint8_t> file = BuildMessageFile();
  const auto text = [&](int32_t id) { return MessageText(file, static_cast<uint32_t>(id)); };
  for (int32_t id : {fe::kSaveDataRowTexts[fe::kSaveDataSaveRow], fe::kSaveDataHelpTexts[fe::kSaveDataSaveRow], fe::kSaveQuestionText,
                     fe::kMainMenuHelpTexts[3]}) {
    EXPECT_NE(text(id).find("oad"), std::string::npos) << "message " << id << " reads \"" << text(id) << "\"";
    EXPECT_EQ(text(id).find("Save the game"), std::string::npos) << "message " << id << " reads \"" << text(id) << "\"";
  }
  for (int32_t id : {fe::kItemConfirmGuideText, fe::kItemConfirmGuideText + fe::kSwapTextOffset}) {
    EXPECT_EQ(text(id).find("B:"), std::string::npos) << "message " << id << " reads \"" << text(id) << "\"";
  }
  EXPECT_EQ(text(fe::kPageLastGuideText), "A: close");
  EXPECT_NE(text(fe::kExtraMessageTextB).find("A"), std::string::npos) << text(fe::kExtraMessageTextB);
  EXPECT_EQ(text(591).find("target"), std::string::npos) << text(591);
  EXPECT_NE(text(591).find("Versus"), std::string::npos) << text(591);
  EXPECT_NE(text(593).find("versus"), std::string::npos) << text(593);
  EXPECT_NE(text(593).find(std::to_string(kRoundSeconds) + " seconds"), std::string::npos) << text(593);
  EXPECT_EQ(text(fe::kTopMenuRowsVariant1[0].messageId), "Next round");
}

// The character screens' pages: each page's name and every line (what to do, and the buttons
// that do it) are texts of ours, not "Move n" and "Buttons n".
// "Move 3" or "Buttons 12": a character page's line that names no move.
bool IsPlaceholderCharacterLine(std::string_view line) {
  for (const std::string_view word : {"Move ", "Buttons "}) {
    if (line.starts_with(word) && line.size() > word.size() &&
        line.find_first_not_of("0123456789", word.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

TEST(DemoTitleFolder, TheCharacterPagesAreReadable) {
  namespace fe = title::frontend;
  const std::vector<uint8_t> file = BuildMessageFile();
  for (const fe::CharacterColumn& column : fe::kCharacterColumnTable) {
    const std::string name = MessageText(file, static_cast<uint32_t>(column.nameId));
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty() || name == "T" + std::to_string(column.nameId) || name.rfind("Character ", 0) == 0);
    for (int32_t i = 0; i < column.secondBase - column.firstId; ++i) {
      for (const int32_t id : {column.firstId + i, column.secondBase + i}) {
        const std::string line = MessageText(file, static_cast<uint32_t>(id));
        EXPECT_FALSE(line.empty() || line == "T" + std::to_string(id) ||
                     IsPlaceholderCharacterLine(line))
            << "message " << id << " reads \"" << line << "\"";
      }
    }
  }
}

// Where the windows of the folder's scenes put a part: the set's own anchor, or the folder's
// own in its place; none when neither has it.
std::optional<test::frontend_widgets::FrontEndPart> WindowPart(const test::frontend_widgets::FrontEndScenes& scenes,
                                                                int32_t part) {
  const auto id = static_cast<uint32_t>(part);
  for (const auto& p : scenes.extraParts)
    if (p.id == id) return p;
  for (const auto& p : test::frontend_widgets::kFrontEndParts)
    if (p.id == id) return p;
  return std::nullopt;
}

bool OnScreen(const test::frontend_widgets::FrontEndPart& p) {
  return p.x > 0.0f && p.x < kLayoutWidth && p.y > 0.0f && p.y < kLayoutHeight;
}

// The texts of a list window stand apart: the title (part 32) a whole title line above the
// first row (part 91), the value column's right end (part 93) right of the labels and on the
// screen; the online match's two names stand apart on the screen in both name layouts.
TEST(DemoTitleFolder, TheWindowScenesKeepEachTextApartOnTheScreen) {
  namespace fe = title::frontend;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const auto title = WindowPart(scenes, fe::kItemTitlePart);
  const auto rows = WindowPart(scenes, fe::kMenuListPartA);
  const auto values = WindowPart(scenes, fe::kPlayStartValuePart);
  ASSERT_TRUE(title && rows && values);
  const float title_line = static_cast<float>(fe::kBuiltinFaces[2].cellHeight);
  EXPECT_TRUE(OnScreen(*title));
  EXPECT_LE(title->y + title_line, rows->y) << "the title runs into the first row";
  EXPECT_TRUE(OnScreen(*values));
  EXPECT_GE(values->x, rows->x + kLayoutWidth / 2.0f) << "the values stand over the labels";
  for (uint32_t item : {fe::kNameLayoutItem, fe::kNameLayoutItem + 1}) {
    SCOPED_TRACE(item);
    const auto layout = std::find_if(scenes.itemSixLayouts.begin(), scenes.itemSixLayouts.end(),
                                     [&](const auto& l) { return l.track == item; });
    ASSERT_NE(layout, scenes.itemSixLayouts.end());
    std::optional<test::frontend_widgets::FrontEndPart> names[2];
    for (const auto& p : layout->parts) {
      if (p.id == fe::kFirstNamePart) names[0] = p;
      if (p.id == fe::kSecondNamePart) names[1] = p;
    }
    ASSERT_TRUE(names[0] && names[1]);
    EXPECT_TRUE(OnScreen(*names[0]) && OnScreen(*names[1]));
    EXPECT_GE(std::abs(names[1]->x - names[0]->x), kLayoutWidth / 4.0f) << "the names run into each other";
  }
  // After a match each player's name (parts 537 and 540) and points (538 and 541) stand a whole
  // result-label line below the label (parts 536 and 539), in the label font.
  for (const auto& [label_id, name_id, points_id] : {std::tuple{536u, 537u, 538u}, std::tuple{539u, 540u, 541u}}) {
    SCOPED_TRACE(label_id);
    const auto label = WindowPart(scenes, label_id), name = WindowPart(scenes, name_id), points = WindowPart(scenes, points_id);
    ASSERT_TRUE(label && name && points);
    EXPECT_LE(label->y + title_line, name->y) << "the name runs into the result label";
    EXPECT_LE(label->y + title_line, points->y) << "the points run into the result label";
    EXPECT_TRUE(OnScreen(*name) && OnScreen(*points));
  }
}

// The lists of labels and values start right of the cursor (the cursor's column, part 98, with
// the cursor image's offset and width), and the centred lists that share their kinds stay
// centred: the options (and the main menu), the single play panel and the online search
// options, the online create options (and the hub). The character screens' lines start right of
// their own cursor's column.
TEST(DemoTitleFolder, TheRowsStartRightOfTheCursor) {
  namespace fe = title::frontend;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const auto kind_part = [&](int32_t kind, int32_t id) -> std::optional<float> {
    for (const auto& k : scenes.kindScenes) {
      if (k.kind != kind) continue;
      for (const auto& p : k.parts)
        if (p.id == static_cast<uint32_t>(id)) return p.x;
    }
    return std::nullopt;
  };
  const auto cursor = WindowPart(scenes, fe::kWindowCursorPart);
  ASSERT_TRUE(cursor);
  const float cursor_end = cursor->x + scenes.cursorOffsetX + static_cast<float>(kCursorImageSize);
  for (int32_t kind : {fe::kOptionsWindowKind, fe::kSinglePlayWindowKind, fe::kHubWindowKind}) {
    SCOPED_TRACE(kind);
    const auto rows = kind_part(kind, fe::kOptionsRowPart), pair = kind_part(kind, fe::kMenuListPartB);
    ASSERT_TRUE(rows && pair);
    EXPECT_GE(*rows, cursor_end) << "the cursor stands over the first letters of the rows";
    EXPECT_FLOAT_EQ((*rows + *pair) / 2.0f, kLayoutWidth / 2.0f) << "the centred rows leave the centre";
  }
  const auto lines = WindowPart(scenes, fe::kCharacterLabelPart);
  const auto own = kind_part(fe::kCharacterMainKind, fe::kWindowCursorPart);
  ASSERT_TRUE(lines && own);
  EXPECT_GE(*own + scenes.cursorOffsetX, 0.0f);
  EXPECT_LE(*own + scenes.cursorOffsetX + static_cast<float>(kCursorImageSize), lines->x) << "the cursor stands over the lines";
}

// Boxes stand on a backdrop below the lists, their answers as bright as their message; the
// menus shown during play stand on a backdrop of their own.
TEST(DemoTitleFolder, BoxesAndMenusShownDuringPlayStandOnABackdrop) {
  namespace fe = title::frontend;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const auto kind_scene = [&](int32_t kind) -> const test::frontend_widgets::FrontEndKindScene* {
    for (const auto& k : scenes.kindScenes)
      if (k.kind == kind) return &k;
    return nullptr;
  };
  const auto part = [](const test::frontend_widgets::FrontEndKindScene& k, uint32_t id) {
    const auto p = std::find_if(k.parts.begin(), k.parts.end(), [&](const auto& q) { return q.id == id; });
    return p != k.parts.end() ? std::optional(*p) : std::nullopt;
  };
  const float list_end = WindowPart(scenes, fe::kMenuListPartA)->y + 7.0f * 30.0f;  // the hub's seven rows
  for (int32_t kind : fe::kDialogWindowKinds) {
    SCOPED_TRACE(kind);
    const auto* k = kind_scene(kind);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->backdrop.has_value());
    for (uint32_t id : {96u, 97u}) {
      const auto answer = part(*k, id);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->alpha, 1.0f) << "a grey answer";
    }
    const auto message = part(*k, 91);
    ASSERT_TRUE(message);
    EXPECT_GE(message->y, list_end - 60.0f) << "the box stands over the list";
  }
  for (int32_t kind : kMenuBackdropKinds) {
    SCOPED_TRACE(kind);
    const auto* k = kind_scene(kind);
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(k->backdrop.has_value());
    EXPECT_GE(k->backdrop->width, kLayoutWidth / 2.0f);
  }
}

// A list of window kinds in the demo folder's title values (its zqr_title.json), under "menus".
std::vector<int32_t> FolderKinds(const char* key) {
  const FolderFiles files = BuildDemoTitleFolder();
  const auto file = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first == title::core::kTitleValuesFileName; });
  if (file == files.end()) return {};
  return nlohmann::json::parse(file->second.begin(), file->second.end()).at("menus").at(key).get<std::vector<int32_t>>();
}
std::vector<int32_t> FolderInfoPageKinds() { return FolderKinds("info_page_kinds"); }

// A plate stands in the window scene of a kind that only the screen drawing black text on it
// opens: the ranked online menu (its player name). A kind another screen opens with the
// folder's title values (the information and extra pages) or by its own (the front end's fixed
// kinds) would show the plate there empty, between that screen's own texts.
TEST(DemoTitleFolder, EachPlatesKindIsOpenedOnlyByTheScreenThatDrawsOnIt) {
  namespace fe = title::frontend;
  std::vector<std::pair<std::string, int32_t>> others;
  const std::vector<int32_t> info = FolderInfoPageKinds(), extra = FolderKinds("extra_page_kinds");
  ASSERT_EQ(info.size(), 2u);
  ASSERT_EQ(extra.size(), 3u);
  for (size_t i = 0; i < info.size(); ++i) others.emplace_back("information page " + std::to_string(i + 1), info[i]);
  for (size_t i = 0; i < extra.size(); ++i) others.emplace_back("extra page " + std::to_string(i + 1), extra[i]);
  others.insert(others.end(), {{"the extra pages' second window", fe::kExtraSecondWindowKind},
                               {"the timed notice", fe::kNoticeWindowKind},
                               {"the online play menu", fe::kLobbyMenuWindowKind},
                               {"the online search options", fe::kLobbyOptionsSearchWindowKind},
                               {"the online create options", fe::kLobbyOptionsCreateWindowKind},
                               {"the lobby's lists", 33},
                               {"the one-to-one match screen", 34},
                               {"the lobby's status and player list", 38},
                               {"the post-match menu", fe::kPostMatchListWindowKind},
                               {"the post-match countdown", fe::kPostMatchCountdownWindowKind},
                               {"the online backdrop", fe::kOnlineBackgroundWindowKind},
                               {"the hub", fe::kHubWindowKind},
                               {"the match-type screen and the save file", fe::kHubDialogWindowKind},
                               {"the settings", fe::kSettingsWindowKind},
                               {"the credits", fe::kTextRollWindowKind},
                               {"the rankings", fe::kRankingMainKind},
                               {"the result-point menu", fe::kTopMenuVariant1Kind},
                               {"the top menu", fe::kTopMenuDefaultKind}});
  for (int32_t k = fe::kTopMenuFitFirstKind; k < fe::kTopMenuFitFirstKind + fe::kTopMenuFitLastRows - fe::kTopMenuFitFirstRows + 1; ++k)
    others.emplace_back("the top menu by its rows", k);
  others.insert(others.end(), {{"the character pages", fe::kCharacterMainKind}, {"the character legend", fe::kCharacterLegendKind}});
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  bool plated = false;
  for (const auto& k : scenes.kindScenes) {
    if (k.plates.empty()) continue;
    plated = true;
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(k.kind, fe::kLobbyMenuRankedWindowKind) << "a plate in the scene of a kind the ranked online menu does not open";
    for (const auto& [screen, kind] : others)
      EXPECT_NE(kind, k.kind) << screen << " opens the kind of the ranked online menu's name plate";
  }
  EXPECT_TRUE(plated) << "no window scene holds a plate";
}

// The lines the front end draws in black stand on a light plate of their window's scene, over
// its dark backdrop: the plate holds the longest line (its characters at the line's height in
// the fixed layout), its colour stands out from black (a contrast ratio of at least 4.5, from
// the relative luminance of sRGB), and it covers no other text of a screen that shows the kind,
// nor its status icon. The ranked online menu: its player name (part 608) from the layout's
// indent on, the status icon at the layout's offset from the part, the legend (part 609) and the
// record (part 610, ending there) a small text line high, its three rows (the search and create
// rows hidden) from part 91 down; and an information page that the folder's title values give
// the same kind: its headings and boxes.
TEST(DemoTitleFolder, EachLineDrawnInBlackStandsOnALightPlate) {
  namespace fe = title::frontend;
  using test::frontend_widgets::FrontEndBackdrop;
  using test::frontend_widgets::FrontEndKindScene;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const fe::ScreenLayout& values = test::title_values::StandardScreenValues().layout;
  struct Box {
    float x, y, w, h;
  };
  const auto inside = [](const Box& a, const FrontEndBackdrop& p) {
    return a.x >= p.x && a.y >= p.y && a.x + a.w <= p.x + p.width && a.y + a.h <= p.y + p.height;
  };
  const auto apart = [](const Box& a, const Box& b) {
    return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
  };
  const auto plate_box = [](const FrontEndBackdrop& p) { return Box{p.x, p.y, p.width, p.height}; };
  // A colour stored blue, green, red, alpha.
  const auto luminance = [](const std::array<uint8_t, 4>& bgra) {
    const auto linear = [](uint8_t c) {
      const double v = c / 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(bgra[2]) + 0.7152 * linear(bgra[1]) + 0.0722 * linear(bgra[0]);
  };
  // The set plays the last look given for a kind; a part of the kind's own takes the set's place.
  const auto look = [&](int32_t kind) -> const FrontEndKindScene* {
    const auto k = std::find_if(scenes.kindScenes.rbegin(), scenes.kindScenes.rend(), [&](const auto& s) { return s.kind == kind; });
    return k != scenes.kindScenes.rend() ? &*k : nullptr;
  };
  const auto part = [&](const FrontEndKindScene& k, int32_t id) {
    const auto own = std::find_if(k.parts.begin(), k.parts.end(), [&](const auto& p) { return p.id == static_cast<uint32_t>(id); });
    const auto p = own != k.parts.end() ? std::optional(*own) : WindowPart(scenes, id);
    EXPECT_TRUE(p) << "no part " << id;
    return p.value_or(test::frontend_widgets::FrontEndPart{static_cast<uint32_t>(id), 0.0f, 0.0f, 0.0f});
  };
  const std::vector<PlainImage> images = PlainImages();
  struct BlackLine {
    int32_t kind;
    std::function<Box(const FrontEndKindScene&)> line;
    // The other texts and icons of the screens that show the kind.
    std::function<std::vector<Box>(const FrontEndKindScene&)> others;
  };
  const float small = values.onlineSmallTextHeight;
  const auto info_page = [&](const FrontEndKindScene& k, size_t page) {
    std::vector<Box> texts;
    for (const auto& h : fe::kInfoHeadings[page]) {
      const auto at = part(k, h.part);
      texts.push_back({at.x, at.y, kLayoutWidth - at.x, values.infoHeadingHeight});
    }
    for (const auto& b : fe::kInfoBoxes[page]) {
      if (b.firstPart == fe::kNoInfoBoxPart) continue;
      const auto from = part(k, b.firstPart), to = part(k, b.secondPart);
      texts.push_back({from.x, from.y, to.x - from.x, to.y - from.y});
    }
    return texts;
  };
  const std::vector<BlackLine> lines = {
      {fe::kLobbyMenuRankedWindowKind,
       [&](const FrontEndKindScene& k) {
         const auto name = part(k, fe::kLobbyNamePart);
         return Box{name.x + values.lobbyNameIndent, name.y, float(kNamePlateChars) * small, small};
       },
       [&](const FrontEndKindScene& k) {
         const auto name = part(k, fe::kLobbyNamePart), legend = part(k, fe::kLobbyLegendPart);
         const auto record = part(k, fe::kLobbyRecordPart), rows = part(k, fe::kOnlineRowsLeftPart);
         const float row_pitch = values.onlineRowTextHeight + values.onlineMenuLineSpacing;
         std::vector<Box> texts = {
             {name.x + values.lobbyIconOffset - small / 2, name.y + values.lobbyIconOffset - small / 2, small, small},
             {legend.x, legend.y, kLayoutWidth - legend.x, small},
             {0.0f, record.y, record.x, small},
             {0.0f, rows.y, kLayoutWidth, 2 * row_pitch + values.onlineRowTextHeight}};
         const std::vector<int32_t> pages = FolderInfoPageKinds();
         for (size_t page = 0; page < pages.size(); ++page) {
           if (pages[page] != k.kind) continue;
           const std::vector<Box> info = info_page(k, page);
           texts.insert(texts.end(), info.begin(), info.end());
         }
         return texts;
       }},
  };
  for (const BlackLine& l : lines) {
    SCOPED_TRACE(l.kind);
    const FrontEndKindScene* k = look(l.kind);
    ASSERT_NE(k, nullptr);
    const Box line = l.line(*k);
    // The plates are drawn over the backdrop, the first over the rest: the first that holds the
    // line is the one it is seen on.
    std::vector<FrontEndBackdrop> looks = k->plates;
    if (k->backdrop) looks.push_back(*k->backdrop);
    const auto under = std::find_if(looks.begin(), looks.end(), [&](const auto& p) { return inside(line, p); });
    ASSERT_NE(under, looks.end()) << "the line stands on no plate of its window";
    const auto image = std::find_if(images.begin(), images.end(), [&](const PlainImage& i) { return i.id == under->image; });
    ASSERT_NE(image, images.end()) << "the plate is no one-colour image";
    EXPECT_GE((luminance(image->colour) + 0.05) / 0.05, 4.5) << "black is hard to read on " << image->name;
    const std::vector<Box> others = l.others(*k);
    for (const Box& other : others) {
      EXPECT_TRUE(apart(line, other)) << "the line runs into the text or icon at " << other.x << "," << other.y;
      for (const auto& plate : k->plates)
        EXPECT_TRUE(apart(plate_box(plate), other)) << "a plate covers the text or icon at " << other.x << "," << other.y;
    }
  }
}

// Every message the online screens, the game flow's and the lobby's notices and questions, the
// network game's screens and the boot can show is one of ours. Ids up to the guide lines' last
// are read from kSwapTextOffset ids further on while the buttons keep their places, so both ids
// are needed. The network game's screens name their messages by number in their draws and
// dialogs (title/net/lobby/online_screen_drawing.cpp, online_screen.cpp, lobby_flow.cpp).
TEST(DemoTitleFolder, EveryMessageOfTheOnlineScreensNoticesAndQuestionsIsOurs) {
  namespace fe = title::frontend;
  const std::vector<uint8_t> file = BuildMessageFile();
  std::vector<int32_t> ids;
  const auto need = [&](int32_t id) {
    ids.push_back(id);
    if (id <= fe::kSwapTextLast) ids.push_back(id + fe::kSwapTextOffset);
  };
  const auto need_all = [&](const auto& list) {
    for (int32_t id : list) need(id);
  };
  // The online play menu, its quit questions and the match settings panel.
  need_all(fe::kLobbyRowTexts);
  need_all(fe::kLobbyRowHelp);
  need_all(fe::kLobbyRankedRowHelp);
  need_all(fe::kLobbyLegendTexts);
  for (int32_t id : {fe::kLobbyQuitTextId, fe::kLobbyRankedQuitTextId, fe::kLobbyOptionGuideTextId, fe::kLobbyGuideTextId,
                     fe::kLobbyRankedCreateText, fe::kLobbyOptionValueText, fe::kLobbyOptionValueText + 1, fe::kLobbyTitleText,
                     fe::kLobbyRankedTitleText, fe::kLobbyOptionsNoLogonHelp, fe::kLobbyOptionsGuideTextId,
                     fe::kLobbyOptionsWildcardText, fe::kLobbyOptionsTitleText})
    need(id);
  need_all(fe::kLobbyOptionsRowHelp);
  for (int32_t column = 0; column <= 3; ++column) need(fe::kLobbyOptionsRow3ValueHelp + column);
  for (size_t row = 0; row < fe::kLobbyOptionsLabelTexts.size(); ++row) {
    need(fe::kLobbyOptionsLabelTexts[row]);
    for (int32_t v = 0; v <= fe::kMatchSettingMaximum[row]; ++v) need(fe::kLobbyOptionsLabelTexts[row] + 1 + v);
  }
  // The post-match menu, the leave questions of a running match and the timed notice.
  need_all(fe::kPostMatchRowTexts);
  for (int32_t id : {fe::kPostMatchNextMatchText, fe::kPostMatchGuideTextId, fe::kLeaveQuestionTextId, fe::kLeaveRefusedTextId,
                     fe::kLeaveForOwnInviteTextId, fe::kLeaveForInviteTextId, fe::kTimedNoticeTextId})
    need(id);
  // The match-type screen's notices and question, the game flow's notices.
  for (int32_t id : {fe::kHubDialogNoUserText, fe::kHubDialogNotCapableText, fe::kHubDialogOfflineText, fe::kHubDialogLogonText,
                     fe::kHubDialogWentOfflineText, fe::kHubDialogQuestionText, fe::kHubDialogLine2Text,
                     title::core::kFlowNoPrivilegeText, title::core::kFlowNoStatsText, title::core::kFlowOfflineText})
    need(id);
  // The lobby's end-of-session notices (the other players left, the session is gone or full, the
  // connection lost) and its leave questions.
  need_all(std::initializer_list<int32_t>{679, 680, 685, 686, 689, 690, 691, 692, 694, 699, 701, 702});
  // The lobby's screens: the status box, the search, the list and the one-to-one match screen,
  // their prompts, the invitation notice, and the match's own notice.
  need_all(std::initializer_list<int32_t>{3, 6, 12, 13, 14, 110, 113, 114, 115, 116, 160, 343, 344, 374, 375, 376, 378, 379,
                                          382, 383, 384, 387, 388, 390, 391, 392, 420, 512, 677, 678, 703, 704, 727});
  need(static_cast<int32_t>(title::net::kMatchNoticeText));
  // The lobby's settings rows: each label and the values the match settings panel can give it.
  const int32_t settings[4] = {223, 246, 271, 371};
  for (size_t i = 0; i < 4; ++i) {
    need(settings[i]);
    for (int32_t v = 0; v <= fe::kMatchSettingMaximum[i + 1]; ++v) need(settings[i] + 1 + v);
  }
  // The boot's notice and the guide lines of the boxes, the top menu's quit question and the
  // other screens.
  for (int32_t id : {static_cast<int32_t>(kBootNoticeTextId), fe::kDialogGuideText, fe::kQuitGuideTextId, fe::kSaveDataGuideText,
                     fe::kCharacterLegendGuideText, fe::kCharacterBrowseGuideText, fe::kTextRollGuideText,
                     fe::kItemConfirmGuideText, fe::kMainMenuGuideText, fe::kMainMenuShortcutGuideText, fe::kPageNextGuideText,
                     fe::kPageLastGuideText, fe::kRankingReadingHelpText, fe::kRankingHelpText, fe::kRankingRowHelpText,
                     fe::kRankingPromptText, fe::kRankingStatusOnlineText, fe::kRankingStatusLiveText,
                     fe::kRankingStatusOfflineText, fe::kRankingLoadingText, fe::kPlayStartLine2Text, fe::kVersusWaitLine2Text})
    need(id);
  for (int32_t id : ids) {
    const std::string text = MessageText(file, static_cast<uint32_t>(id));
    EXPECT_FALSE(text.empty() || text == "T" + std::to_string(id)) << "message " << id << " reads \"" << text << "\"";
  }
}

// The lists' cursor stands apart from their rows: the labels of the lists that set values (the
// options, the play-start panels and the online settings, also during play) start right of the
// cursor (their kind's column, part 98, or the lists' own, with the cursor image's offset and
// width), the centred lists sharing those kinds stay centred, and the centred lists of kinds of
// their own have the cursor left of their widest row (in the lists' advance). The online
// screens stand on the menus' backdrop.
TEST(DemoTitleFolder, EachListsCursorStandsLeftOfItsRows) {
  namespace fe = title::frontend;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const std::vector<uint8_t> file = BuildMessageFile();
  const auto kind_scene = [&](int32_t kind) -> const test::frontend_widgets::FrontEndKindScene* {
    for (const auto& k : scenes.kindScenes)
      if (k.kind == kind) return &k;
    return nullptr;
  };
  const auto part = [&](const test::frontend_widgets::FrontEndKindScene& k, int32_t id) -> std::optional<float> {
    for (const auto& p : k.parts)
      if (p.id == static_cast<uint32_t>(id)) return p.x;
    if (const auto p = WindowPart(scenes, id)) return p->x;
    return std::nullopt;
  };
  // Where the cursor image ends, kind by kind.
  const auto cursor_end = [&](const test::frontend_widgets::FrontEndKindScene& k) {
    return *part(k, fe::kWindowCursorPart) + scenes.cursorOffsetX + static_cast<float>(kCursorImageSize);
  };
  for (int32_t kind : {fe::kOptionsWindowKind, fe::kOptionsOverGameWindowKind, fe::kSinglePlayWindowKind, fe::kHubWindowKind}) {
    SCOPED_TRACE(kind);
    const auto* k = kind_scene(kind);
    ASSERT_NE(k, nullptr);
    const auto rows = part(*k, fe::kOptionsRowPart), pair = part(*k, fe::kMenuListPartB);
    ASSERT_TRUE(rows && pair && part(*k, fe::kWindowCursorPart));
    EXPECT_GE(*rows, cursor_end(*k) + 4.0f) << "the cursor stands over the first letters of the labels";
    EXPECT_FLOAT_EQ((*rows + *pair) / 2.0f, kLayoutWidth / 2.0f) << "the centred rows leave the middle";
  }
  // The online play menu's rows centre between parts 91 and 93 of the kind it shares with the
  // options during play.
  const auto* over_game = kind_scene(fe::kOptionsOverGameWindowKind);
  ASSERT_NE(over_game, nullptr);
  EXPECT_FLOAT_EQ((*part(*over_game, fe::kOptionsRowPart) + *part(*over_game, fe::kOptionsValuePart)) / 2.0f, kLayoutWidth / 2.0f);
  // Centred lists: where the widest row of each starts, as the demo's texts read.
  const auto widest = [&](const std::vector<int32_t>& ids) {
    size_t n = 0;
    for (int32_t id : ids) n = std::max(n, MessageText(file, static_cast<uint32_t>(id)).size());
    return kLayoutWidth / 2.0f - static_cast<float>(n) * kListAdvance / 2.0f;
  };
  std::vector<int32_t> top_rows;
  for (const auto& row : fe::kTopMenuRowsVariant0) top_rows.push_back(row.messageId);
  for (const auto& row : fe::kTopMenuRowsVariant1) top_rows.push_back(row.messageId);
  std::vector<int32_t> post_match(fe::kPostMatchRowTexts.begin(), fe::kPostMatchRowTexts.end());
  post_match.push_back(fe::kPostMatchNextMatchText);
  const std::vector<std::pair<int32_t, float>> centred = {
      {fe::kHubWindowKind, widest({fe::kHubRowTexts.begin(), fe::kHubRowTexts.end()})},
      {fe::kMainMenuListKind, widest({fe::kMainMenuRowTexts.begin(), fe::kMainMenuRowTexts.end()})},
      {fe::kSaveDataWindowKind, widest({fe::kSaveDataRowTexts[1], fe::kSaveDataRowTexts[2], fe::kHubDialogRowTexts[0],
                                        fe::kHubDialogRowTexts[1]})},
      {fe::kPostMatchListWindowKind, widest(post_match)},
      {fe::kTopMenuDefaultKind, widest(top_rows)},
      {fe::kTopMenuVariant1Kind, widest(top_rows)},
  };
  for (const auto& [kind, row_left] : centred) {
    SCOPED_TRACE(kind);
    const auto* k = kind_scene(kind);
    ASSERT_NE(k, nullptr);
    EXPECT_GE(row_left, cursor_end(*k) + 4.0f) << "the cursor runs into the widest row";
  }
  for (int32_t kind : kOnlineBackdropKinds) {
    SCOPED_TRACE(kind);
    const auto* k = kind_scene(kind);
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(k->backdrop.has_value());
    EXPECT_GE(k->backdrop->width, kLayoutWidth / 2.0f);
  }
}

// Each box holds the message lines its size stands for: the dialog picks the first size whose
// limit (dialogSizeLimitA lines, then dialogSizeLimitB, then more) the measured message keeps
// within, so the message area (part 91 down to the answers at part 92) holds that many lines, and
// the answers (two rows, or the button's one) end inside the box, above the guide's strip.
TEST(DemoTitleFolder, EachBoxHoldsTheLinesOfItsSize) {
  namespace fe = title::frontend;
  const test::frontend_widgets::FrontEndScenes scenes = WindowScenes();
  const fe::WidgetTitleValues& w = test::title_values::StandardWidgetValues();
  const float line = w.dialogTextHeight + w.dialogSpacingY;
  const float lines[3] = {w.dialogSizeLimitA, w.dialogSizeLimitB, w.dialogSizeLimitB + 1.0f};
  for (size_t size = 0; size < 3; ++size) {
    for (size_t choice = 0; choice < 2; ++choice) {
      const int32_t kind = fe::kDialogWindowKinds[2 * size + choice];
      SCOPED_TRACE(kind);
      const auto k = std::find_if(scenes.kindScenes.begin(), scenes.kindScenes.end(), [&](const auto& s) { return s.kind == kind; });
      ASSERT_NE(k, scenes.kindScenes.end());
      ASSERT_TRUE(k->backdrop.has_value());
      std::optional<float> top, answers;
      for (const auto& p : k->parts) {
        if (p.id == 91) top = p.y;
        if (p.id == 92) answers = p.y;
      }
      ASSERT_TRUE(top && answers);
      EXPECT_GE(*answers - *top, lines[size] * line) << "a message of its size runs into the answers";
      EXPECT_GE(*top, k->backdrop->y) << "the message starts above its box";
      const float end = *answers + line * float(choice != 0 ? 2 : 1);
      EXPECT_LE(end, k->backdrop->y + k->backdrop->height) << "the answers run out of the box";
      EXPECT_LE(k->backdrop->y + k->backdrop->height, kGuideStripTop) << "the box runs into the guide's strip";
    }
  }
}

TEST(DemoTitleFolder, TwoRunsWriteTheSameBytesAndTheLauncherAcceptsTheFolder) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(WriteDemoTitleFolder((dir / "a").string(), &error)) << error;
  ASSERT_TRUE(WriteDemoTitleFolder((dir / "b").string() + "/", &error)) << error;
  const auto a = ReadTree(dir / "a"), b = ReadTree(dir / "b");
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [path, bytes] : a) {
    ASSERT_TRUE(b.count(path)) << path;
    EXPECT_TRUE(b.at(path) == bytes) << path << " differs between runs";
  }
  EXPECT_TRUE(a.count("Board/Program.bin") && a.count("Data/Text00.FARC") && a.count(kPlaceholderImage));
  EXPECT_FALSE(fs::exists(dir / "a.tmp") || fs::exists(dir / "b.tmp") || fs::exists(dir / "b" / ".tmp"));
  const launcher::ValidationResult v = launcher::InspectGameDataDir((dir / "a").string());
  EXPECT_TRUE(v.valid) << v.message;
  EXPECT_EQ(v.fileCount, a.size());
}

TEST(DemoTitleFolder, ReplacesOnlyAnOlderDemoFolder) {
  TempDir dir;
  std::string error;
  const fs::path out = dir / "demo";
  ASSERT_TRUE(WriteDemoTitleFolder(out.string(), &error)) << error;
  WriteFile(out / "stale.bin", "left by an older tool");
  ASSERT_TRUE(WriteDemoTitleFolder(out.string(), &error)) << error;
  EXPECT_FALSE(fs::exists(out / "stale.bin"));
  EXPECT_TRUE(fs::exists(out / kPlaceholderImage));
  EXPECT_FALSE(fs::exists(dir / "demo.old"));

  // A folder of the player's own is never replaced, and nothing of the run is left behind.
  const fs::path mine = dir / "mine";
  WriteFile(mine / "default.xex", "the player's own");
  EXPECT_FALSE(WriteDemoTitleFolder(mine.string(), &error));
  EXPECT_NE(error.find(mine.string()), std::string::npos) << error;
  EXPECT_EQ(ReadFile(mine / "default.xex"), "the player's own");
  EXPECT_FALSE(fs::exists(dir / "mine.tmp"));
}

TEST(DemoTitleFolder, AWriteThatFailsNamesThePathAndLeavesNoFolder) {
  TempDir dir;
  WriteFile(dir / "file", "a file where a folder should be");
  std::string error;
  const fs::path out = dir / "file" / "demo";
  EXPECT_FALSE(WriteDemoTitleFolder(out.string(), &error));
  EXPECT_NE(error.find((dir / "file").string()), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out));
}

TEST(DemoTitleFolder, RegisteringSetsOnlyTheGameFolder) {
  TempDir dir;
  test::launcher::ScopedEnv xdg("XDG_DATA_HOME", (dir / "data").string());
  auto app_data = launcher::FindAppDataFolder();
  ASSERT_TRUE(app_data);
  EXPECT_EQ(*app_data, dir / "data" / launcher::kAppIdentifier);
  launcher::AppSettings mine;
  mine.guestResolution = "1080p";
  mine.windowFullscreen = false;
  mine.gameDataPath = (dir / "gone").string();
  fs::create_directories(*app_data);
  ASSERT_TRUE(launcher::SaveSettingsToFolder(*app_data, mine));
  EXPECT_EQ(LauncherTitleFolder(), "");

  std::string error;
  const fs::path out = dir / "demo";
  ASSERT_TRUE(WriteDemoTitleFolder(out.string(), &error)) << error;
  ASSERT_TRUE(RegisterDemoTitleFolder(out.string(), &error)) << error;
  launcher::AppSettings expected = mine;
  expected.gameDataPath = out.string();
  const launcher::AppSettings stored = launcher::LoadSettingsFromFolder(*app_data);
  EXPECT_EQ(stored.gameDataPath, expected.gameDataPath);
  EXPECT_EQ(stored.guestResolution, "1080p");
  EXPECT_FALSE(stored.windowFullscreen);
  EXPECT_EQ(LauncherTitleFolder(), out.string());
}

}  // namespace
}  // namespace tools::demo_title
