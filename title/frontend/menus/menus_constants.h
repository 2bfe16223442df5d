// Values of the session flow and the menu screens that the title image would supply. Every value
// marked "ours" is chosen for this program; tests read them rather than repeating them. The
// draws' layout numbers come with the title (screen_values.h's ScreenLayout).
#pragma once

#include <array>
#include <cstdint>

namespace title::frontend {

// --- shared drawing ---------------------------------------------------------------------------

// The screen-space index the screens' texts are laid out in.
inline constexpr int32_t kScreenTextMode = 13;
inline constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

// --- session flow -------------------------------------------------------------------------------

// Ours: the task names.
inline constexpr const char* kSessionFlowTaskName = "session flow";
inline constexpr const char* kTopMenuTaskName = "top menu";
inline constexpr const char* kQuitQuestionTaskName = "quit question";
inline constexpr const char* kQuitGuideTaskName = "quit guide";
inline constexpr const char* kCharacterInfoTaskName = "character info";
inline constexpr const char* kTextRollTaskName = "text roll";
inline constexpr const char* kTextRollGuideTaskName = "text roll guide";

inline constexpr int32_t kSessionFlowLastState = 21;
inline constexpr int32_t kTopMenuCloseCountdown = 10;
inline constexpr int32_t kQuitQuestionTextId = 672;
inline constexpr int32_t kQuitGuideTextId = 0;
inline constexpr int32_t kQuitPreselectedAnswer = 1;
inline constexpr uint32_t kMenuOpenedEvent = 4;
inline constexpr uint32_t kMenuClosedEvent = 5;
inline constexpr float kMenuPauseTimingFactor = 0.0f;
// Ours: the fixed timing factor of the task's start and end.
inline constexpr float kSessionTimingFactor = 1.0f;
inline constexpr int32_t kMusicCategory = 4;
inline constexpr int32_t kPausedCategoryA = 2;
inline constexpr int32_t kPausedCategoryB = 3;
inline constexpr uint32_t kPadBack = 0x100;
inline constexpr uint32_t kPadStart = 0x200;
inline constexpr uint32_t kPadY = 0x1;
inline constexpr uint32_t kPadX = 0x8;
inline constexpr int32_t kQuitFlowMode = 2;
inline constexpr int32_t kSpareWindowPriority = 14;
// The text line's flag bit of a line drawn only while its frame is open.
inline constexpr uint8_t kTextLineFramed = 0x40;

// The arcade program's work-RAM bytes of the play-mode-1 result point (emulated addresses).
inline constexpr uint32_t kResultStateByte = 0x50002B;
inline constexpr uint8_t kResultStateValue = 9;
inline constexpr uint32_t kResultPhaseByte = 0x500031;
inline constexpr uint8_t kResultPhaseValue = 15;
inline constexpr uint32_t kResultFlagByte = 0x500068;
inline constexpr uint8_t kResultFlagBit = 0x02;
inline constexpr uint32_t kResultWaitWord = 0x500024;
inline constexpr uint32_t kResultIndexByte = 0x500065;

// --- top menu ------------------------------------------------------------------------------------

// Item codes the session flow knows.
inline constexpr int32_t kTopMenuPlayerInfo = 1;
inline constexpr int32_t kTopMenuMainMenu = 2;
inline constexpr int32_t kTopMenuOnlineMenu = 3;
inline constexpr int32_t kTopMenuAchievements = 4;
inline constexpr int32_t kTopMenuProgramCodeA = 6;
inline constexpr int32_t kTopMenuProgramCodeB = 7;
inline constexpr int32_t kTopMenuClose = 8;
inline constexpr int32_t kTopMenuQuit = 9;
inline constexpr int32_t kTopMenuOnlineOnlyA = 10;
inline constexpr int32_t kTopMenuOnlineOnlyB = 11;

inline constexpr uint32_t kTopMenuRowCapacity = 14;
inline constexpr uint8_t kRowSelectable = 0;
inline constexpr uint8_t kRowDisabled = 1;
inline constexpr uint8_t kRowHidden = 2;

struct TopMenuRow {
  int32_t code;
  int32_t messageId;
};
// Ours: the rows of the player-opened menu (variant 0) and of the result-point menu (variant 1).
// Their texts have ids of their own (730 to 739), apart from the hub's rows (178 to 189).
inline constexpr std::array<TopMenuRow, 8> kTopMenuRowsVariant0 = {{
    {kTopMenuClose, 730},
    {kTopMenuPlayerInfo, 731},
    {kTopMenuMainMenu, 732},
    {kTopMenuOnlineMenu, 733},
    {kTopMenuOnlineOnlyA, 734},
    {kTopMenuOnlineOnlyB, 735},
    {kTopMenuAchievements, 736},
    {kTopMenuQuit, 737},
}};
inline constexpr std::array<TopMenuRow, 5> kTopMenuRowsVariant1 = {{
    {kTopMenuProgramCodeA, 738},
    {kTopMenuProgramCodeB, 739},
    {kTopMenuPlayerInfo, 731},
    {kTopMenuClose, 730},
    {kTopMenuQuit, 737},
}};

inline constexpr int32_t kTopMenuPriority = 14;
inline constexpr int32_t kTopMenuVariant1Kind = 30;
inline constexpr int32_t kTopMenuDefaultKind = 22;
// Window kind by the number of rows not hidden, from 3 rows up (kind 18 for 3 .. 21 for 6).
inline constexpr int32_t kTopMenuFitFirstRows = 3;
inline constexpr int32_t kTopMenuFitFirstKind = 18;
inline constexpr int32_t kTopMenuFitLastRows = 6;
inline constexpr int32_t kTopMenuHeaderPart = 32;
inline constexpr int32_t kTopMenuListPartA = 91;
inline constexpr int32_t kTopMenuListPartB = 92;
inline constexpr int32_t kTopMenuHeaderTextSide0 = 191;
inline constexpr int32_t kTopMenuHeaderTextSide1 = 192;
inline constexpr int32_t kTopMenuTextSlot = 16;

// The tally of the result-point menu: window parts 536 + 3k (label), 537 + 3k (caption) and
// 538 + 3k (number) for entries k = 0 and 1.
inline constexpr int32_t kTallyFirstPart = 536;
inline constexpr int32_t kTallyCaptionTextA = 385;
inline constexpr int32_t kTallyCaptionTextB = 386;
inline constexpr uint8_t kTallyBlue[4] = {10, 74, 132, 255};
inline constexpr uint8_t kTallyRed[4] = {121, 35, 35, 255};
// Ours: the label strings (the first for an entry, the second for the last index's entry).
inline constexpr const char* kTallyLabelFirst = "SCORE";
inline constexpr const char* kTallyLabelSecond = "WINNER";

// --- character-info screen ----------------------------------------------------------------------

inline constexpr int32_t kCharacterColumns = 11;
inline constexpr int32_t kCharacterLastColumn = 10;
inline constexpr int32_t kCharacterLinesPerPage = 7;
inline constexpr int32_t kCharacterMainKind = 28;
inline constexpr int32_t kCharacterLegendKind = 29;
inline constexpr int32_t kCharacterMainPriority = 14;
inline constexpr int32_t kCharacterLegendPriority = 18;
inline constexpr uint32_t kCharacterStateByte = 0x50002B;
inline constexpr uint8_t kCharacterStateFirst = 7;
inline constexpr uint8_t kCharacterKindWrap = 26;
inline constexpr int32_t kCharacterKinds = 16;
inline constexpr int32_t kCharacterHeaderText = 196;
inline constexpr int32_t kCharacterTitleSuffixText = 197;
inline constexpr int32_t kCharacterLegendTitleText = 198;
inline constexpr int32_t kCharacterLegendBodyText = 199;
inline constexpr int32_t kCharacterBrowseGuideText = 28;
inline constexpr int32_t kCharacterLegendGuideText = 6;
inline constexpr int32_t kCharacterHeaderPart = 32;
inline constexpr int32_t kCharacterTitlePart = 543;
inline constexpr int32_t kCharacterLabelPart = 91;
inline constexpr int32_t kCharacterSecondLinePart = 93;
inline constexpr int32_t kCharacterUpArrowPart = 384;
inline constexpr int32_t kCharacterDownArrowPart = 383;
inline constexpr uint32_t kCharacterRowArrowTrack = 85;
inline constexpr int32_t kCharacterListSlot = 16;
inline constexpr int32_t kCharacterLegendSlot = 19;

// Ours: per column the name text id, the first left-text id A and the second base B (B - A
// lines; line i shows A + i on the left and B + i on the right).
struct CharacterColumn {
  int32_t nameId;
  int32_t firstId;
  int32_t secondBase;
};
inline constexpr std::array<CharacterColumn, kCharacterColumns> kCharacterColumnTable = {{
    {200, 1000, 1012},
    {201, 1030, 1039},
    {202, 1060, 1070},
    {203, 1090, 1097},
    {204, 1120, 1125},
    {205, 1150, 1161},
    {206, 1180, 1188},
    {207, 1210, 1216},
    {208, 1240, 1250},
    {209, 1270, 1274},
    {210, 1300, 1309},
}};
// Ours: the column shown first for each character kind 0..15.
inline constexpr std::array<int32_t, kCharacterKinds> kCharacterInitialColumn = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 3, 5, 7, 9};
inline constexpr int32_t kCharacterArrowAlign = 2;

// --- text roll (credits) --------------------------------------------------------------------------

inline constexpr size_t kTextRollLines = 69;
inline constexpr int32_t kTextRollGuideText = 6;
inline constexpr int32_t kTextRollTextSlot = 7;
inline constexpr int32_t kTextRollBackdropSlot = 3;
inline constexpr uint8_t kTextRollBackdrop[4] = {0, 0, 0, 128};
// Ours: the roll's own window, under its darkening (kTextRollBackdropSlot), so that the title's
// scenes can give the roll a background of its own over whatever screen it is shown from.
inline constexpr int32_t kTextRollWindowKind = 41;
inline constexpr int32_t kTextRollWindowPriority = 2;
inline constexpr uint32_t kTextRollFontSlot = 2;

// Ours: the roll's lines. "*" a heading, "+" a subheading, "-" a marked line (drawn without the
// dash), "" a blank.
inline constexpr std::array<const char*, kTextRollLines> kTextRollTable = {
    "* QUORVANE",
    "",
    "+ A Game Program",
    "",
    "* Program",
    "-Main Program",
    "Board Emulation",
    "Geometry Unit",
    "Display Lists",
    "Tile Layers",
    "",
    "-Console Shell",
    "Run Loop and Tasks",
    "Memory and Heaps",
    "Files and Archives",
    "",
    "* Front End",
    "-Screens",
    "Session Flow",
    "Top Menu",
    "Character Info",
    "Main Menu",
    "Online Menu",
    "",
    "-Toolkit",
    "Windows and Panels",
    "Fonts and Texts",
    "Scene Objects",
    "",
    "* Sound",
    "-Sound Manager",
    "Channels and Cues",
    "Menu Music",
    "",
    "* Online",
    "-Match Transport",
    "Lobby and Matchmaking",
    "Input Exchange",
    "",
    "* Save Data",
    "-Storage",
    "Profiles and Settings",
    "",
    "+ Tools",
    "-Launcher",
    "Test Harnesses",
    "Benchmarks",
    "",
    "* Testing",
    "-Recording Devices",
    "Golden Pictures",
    "Scripted Pads",
    "Scripted Files",
    "",
    "* Thanks",
    "-Every Player",
    "",
    "",
    "+ Special Thanks",
    "Everyone Who Kept",
    "The Cabinets Running",
    "",
    "",
    "",
    "* THE END",
    "",
    "",
    "",
    "+ Thank You For Playing",
};

// --- item screens: shared text layout ----------------------------------------------------------

inline constexpr int32_t kItemTitlePart = 32;
inline constexpr uint32_t kItemTitleFont = 2;
inline constexpr uint32_t kItemBodyFont = 1;
inline constexpr int32_t kItemBodyLayoutMode = 2;
inline constexpr int32_t kItemTextSlot = 16;
// Arrow anchoring: the anchor x is the text's centre (2) or its right end (4).
inline constexpr int32_t kArrowAnchorCentre = 2;
inline constexpr int32_t kArrowAnchorRight = 4;
inline constexpr uint8_t kItemValueWhite[3] = {255, 255, 255};

// --- settings screen (button configuration) -------------------------------------------------

inline constexpr const char* kSettingsTaskName = "settings";  // ours
inline constexpr int32_t kSettingsPresets = 6;
inline constexpr int32_t kSettingsLastPreset = 5;
inline constexpr int32_t kSettingsButtons = 8;
inline constexpr int32_t kSettingsLastChoice = 7;
inline constexpr int32_t kSettingsLastRow = 8;
inline constexpr int32_t kSettingsRows = 9;
inline constexpr int32_t kSettingsWindowKind = 25;
inline constexpr int32_t kSettingsWindowPriority = 14;
// The sub-view ends on Back (pad mask 0x100).
inline constexpr uint32_t kSettingsSubViewClose = 0x100;
// The flow modes in which the second guide line has no frame.
inline constexpr int32_t kSettingsUnframedFlowModeA = 2;
inline constexpr int32_t kSettingsUnframedFlowModeB = 3;
// The preset marker: scene item 6, track 513, looping, draw slot 15.
inline constexpr uint32_t kPresetMarkerItem = 6;
inline constexpr uint32_t kPresetMarkerTrack = 513;
inline constexpr uint32_t kPresetMarkerFlags = 0x10000;
inline constexpr int32_t kPresetMarkerSlot = 15;
// The action codes a button choice 0..7 stands for come with the title (screen_values.h); a
// preset's default that is not among them shows as choice 0.
// The draw: title, captions at parts 284 and 285, the rows' parts, the marker's and the preset
// name's parts; button labels of rows 1..8, action names of choices 0..7, preset names 546 + p.
inline constexpr int32_t kSettingsTitleText = 425;
inline constexpr int32_t kSettingsCaptionTextA = 539;
inline constexpr int32_t kSettingsCaptionTextB = 541;
inline constexpr int32_t kSettingsCaptionPartA = 284;
inline constexpr int32_t kSettingsCaptionPartB = 285;
inline constexpr int32_t kSettingsRowPart = 91;
inline constexpr int32_t kSettingsValuePart = 93;
inline constexpr int32_t kSettingsMarkerPart = 534;
inline constexpr int32_t kSettingsPresetPart = 535;
inline constexpr int32_t kSettingsPresetNameBase = 546;
inline constexpr std::array<int32_t, kSettingsButtons> kSettingsButtonLabels = {499, 500, 502, 501, 503, 504, 506, 507};
inline constexpr std::array<int32_t, kSettingsButtons> kSettingsActionNames = {531, 532, 533, 534, 535, 537, 536, 538};

// --- options screen ----------------------------------------------------------------------------

inline constexpr const char* kOptionsTaskName = "options";  // ours
inline constexpr int32_t kOptionRows = 5;
inline constexpr int32_t kOptionsLastRow = 4;
inline constexpr int32_t kOptionsOverGameLastRow = 3;  // main-menu mode 1: no auto-save row
inline constexpr int32_t kOptionsWindowKind = 14;
inline constexpr int32_t kOptionsOverGameWindowKind = 13;
inline constexpr int32_t kOptionsWindowPriority = 14;
inline constexpr int32_t kOptionsUnframedFlowMode = 2;
inline constexpr std::array<int32_t, kOptionRows> kOptionDefaults = {5, 5, 0, 5, 1};
// The last value of each row comes with the title (screen_values.h).
inline constexpr std::array<int32_t, kOptionRows> kOptionHelpTexts = {124, 125, 128, 129, 126};
inline constexpr int32_t kOptionsTitleText = 426;
inline constexpr std::array<int32_t, kOptionRows> kOptionLabelTexts = {451, 429, 476, 480, 473};
inline constexpr int32_t kOptionsRowPart = 91;
inline constexpr int32_t kOptionsValuePart = 93;
inline constexpr uint8_t kOptionDefaultGreen[3] = {0, 240, 64};

// The item screens' guide texts.
inline constexpr int32_t kItemConfirmGuideText = 0;

// --- page screens ----------------------------------------------------------------------------

inline constexpr const char* kInfoPagesTaskName = "info pages";    // ours
inline constexpr const char* kExtraPagesTaskName = "extra pages";  // ours
inline constexpr int32_t kInfoLastPage = 1;
inline constexpr int32_t kExtraLastPage = 2;
inline constexpr int32_t kInfoPageWindowPriority = 14;
inline constexpr int32_t kExtraPageWindowPriority = 27;
inline constexpr int32_t kExtraSecondWindowPriority = 23;
inline constexpr int32_t kExtraSecondWindowKind = 43;
inline constexpr int32_t kInfoUnframedFlowMode = 2;
inline constexpr int32_t kPageNextGuideText = 25;
inline constexpr int32_t kPageLastGuideText = 8;
inline constexpr uint32_t kExtraResourceGroup = 6;
inline constexpr uint32_t kExtraResourceBank = 5;
// The window kind of each page comes with the title (screen_values.h).

// The info pages' draw: title 424, three heading lines and up to five boxes per page.
inline constexpr int32_t kInfoTitleText = 424;
struct InfoHeading {
  int32_t part;
  int32_t textId;
};
inline constexpr std::array<std::array<InfoHeading, 3>, 2> kInfoHeadings = {{
    {{{301, 586}, {302, 588}, {303, 592}}},
    {{{301, 594}, {302, 596}, {303, 598}}},
}};
struct InfoBox {
  int32_t firstPart;  // -1: no box
  int32_t secondPart;
  int32_t textId;  // 5273: no box
  bool centred;
};
inline constexpr int32_t kNoInfoBoxPart = -1;
inline constexpr std::array<std::array<InfoBox, 5>, 2> kInfoBoxes = {{
    {{{306, 307, 587, true}, {308, 309, 589, false}, {310, 311, 591, true}, {312, 313, 593, true},
      {kNoInfoBoxPart, kNoInfoBoxPart, 5273, false}}},
    {{{306, 307, 595, true}, {308, 309, 597, true}, {310, 311, 599, true},
      {kNoInfoBoxPart, kNoInfoBoxPart, 5273, false}, {kNoInfoBoxPart, kNoInfoBoxPart, 5273, false}}},
}};
// The extra pages' message on page 2: texts 605 and 606 joined by a separator, in the second
// window's box from part 91 to part 92, fully opaque, at slot 27.
inline constexpr int32_t kExtraMessageTextA = 605;
inline constexpr int32_t kExtraMessageTextB = 606;
inline constexpr const char* kExtraMessageSeparator = "\n";  // ours
inline constexpr int32_t kExtraMessagePartA = 91;
inline constexpr int32_t kExtraMessagePartB = 92;
inline constexpr int32_t kExtraMessageSlot = 27;
inline constexpr int32_t kExtraMessagePage = 2;

// --- main menu ----------------------------------------------------------------------------------

// Ours: the task names.
inline constexpr const char* kMainMenuTaskName = "main menu";
inline constexpr const char* kMainMenuListTaskName = "main menu list";
inline constexpr const char* kSaveDataTaskName = "save data menu";
inline constexpr const char* kSaveQuestionTaskName = "save question";

inline constexpr int32_t kMainMenuItems = 6;
inline constexpr int32_t kMainMenuLastListRow = 4;
inline constexpr int32_t kMainMenuSaveDataItem = 3;
inline constexpr int32_t kMainMenuCreditsItem = 4;
inline constexpr int32_t kMainMenuHiddenItem = 5;
inline constexpr uint8_t kItemSelectable = 0;
inline constexpr uint8_t kItemDimmed = 1;
inline constexpr uint8_t kItemHidden = 2;
inline constexpr int32_t kMainMenuListKind = 14;
inline constexpr int32_t kMainMenuOverGameListKind = 13;
inline constexpr int32_t kMainMenuListPriority = 14;
inline constexpr int32_t kMainMenuUnframedFlowMode = 2;
// The hidden item's shortcut: Y (board mask 1) in menu mode 0 and game-flow mode 2.
inline constexpr uint32_t kMainMenuShortcutButtons = 0x1;
inline constexpr int32_t kMainMenuShortcutFlowMode = 2;
inline constexpr std::array<int32_t, kMainMenuItems> kMainMenuHelpTexts = {117, 118, 119, 120, 121, 121};
inline constexpr int32_t kMainMenuShortcutGuideText = 24;
inline constexpr int32_t kMainMenuGuideText = 3;
inline constexpr int32_t kMainMenuTitleText = 418;
inline constexpr std::array<int32_t, kMainMenuLastListRow + 1> kMainMenuRowTexts = {419, 420, 421, 422, 423};

// --- save-data screen ----------------------------------------------------------------------------

inline constexpr int32_t kSaveDataRows = 3;
inline constexpr int32_t kSaveDataLastRow = 2;
inline constexpr int32_t kSaveDataSaveRow = 1;
inline constexpr int32_t kSaveDataCheckRow = 2;
inline constexpr int32_t kSaveDataWindowKind = 11;
inline constexpr int32_t kSaveDataWindowPriority = 14;
inline constexpr int32_t kSaveDataUnframedFlowMode = 2;
inline constexpr int32_t kSaveQuestionText = 634;
inline constexpr int32_t kSaveQuestionPreselected = 1;
inline constexpr int32_t kSaveQuestionYes = 0;
inline constexpr std::array<int32_t, kSaveDataRows> kSaveDataHelpTexts = {5273, 131, 132};
inline constexpr int32_t kSaveDataGuideText = 3;
inline constexpr int32_t kSaveDataTitleText = 427;
inline constexpr std::array<int32_t, kSaveDataRows> kSaveDataRowTexts = {555, 556, 558};

// The list draws of the main menu and the save-data screen: parts 91 and 92 give the row column
// and the first row.
inline constexpr int32_t kMenuListPartA = 91;
inline constexpr int32_t kMenuListPartB = 92;

// --- online menu and rankings -------------------------------------------------------------------

// Ours: the task names.
inline constexpr const char* kOnlineMenuTaskName = "online menu";
inline constexpr const char* kRankingPanelTaskName = "rankings";
inline constexpr uint32_t kRankingStoreCapacity = 101;
inline constexpr int32_t kRankingRowsPerPage = 10;
inline constexpr int32_t kRankingLastRow = 9;
inline constexpr int32_t kRankingLastColumn = 2;
// Columns: the user's friends, the page around the user, the board from rank 1.
inline constexpr int32_t kRankingFriends = 0;
inline constexpr int32_t kRankingAroundUser = 1;
inline constexpr int32_t kRankingTop = 2;
// Leaderboard reads: kind 2; flags 2 the friends; 19 rows around the user; 100-rank blocks.
inline constexpr uint32_t kRankingReadKind = 2;
inline constexpr uint32_t kRankingFriendsFlags = 2;
inline constexpr uint32_t kRankingAroundRows = 19;
inline constexpr uint32_t kRankingBlockRows = 100;
inline constexpr int32_t kRankingBlock = 100;
inline constexpr int32_t kRankingFlowModeNoLine2 = 2;  // the game-flow mode without a framed line 2
inline constexpr int32_t kRankingMainKind = 26;
inline constexpr int32_t kRankingMainPriority = 14;
inline constexpr int32_t kRankingReadingKind = 38;
inline constexpr int32_t kRankingReadingPriority = 16;
// Help texts: while reading, the default, on a stored row.
inline constexpr int32_t kRankingReadingHelpText = 4;
inline constexpr int32_t kRankingHelpText = 6;
inline constexpr int32_t kRankingRowHelpText = 20;
// Texts of the draw.
inline constexpr int32_t kOnlineMenuText = 729;
inline constexpr int32_t kRankingTitleText = 409;
inline constexpr int32_t kRankingBoardTitleText = 412;  // the one board's title
inline constexpr int32_t kRankingColumnTitleText[3] = {414, 415, 416};
inline constexpr int32_t kRankingHeaderText = 417;
inline constexpr int32_t kRankingPromptText = 721;
// The status without rows: the active user online; else signed in to Live; else neither.
inline constexpr int32_t kRankingStatusOnlineText = 710;
inline constexpr int32_t kRankingStatusLiveText = 711;
inline constexpr int32_t kRankingStatusOfflineText = 724;
inline constexpr int32_t kRankingLoadingText = 709;
// Window parts of the draw.
inline constexpr uint32_t kRankingTitlePart = 32;
inline constexpr uint32_t kRankingBoardTitlePart = 542;
inline constexpr uint32_t kRankingColumnTitlePart = 276;
inline constexpr uint32_t kRankingCursorPart = 98;
inline constexpr uint32_t kRankingRankPart = 776;
inline constexpr uint32_t kRankingOriginPart = 278;
inline constexpr uint32_t kRankingHeaderPart = 374;
inline constexpr uint32_t kRankingTotalPart = 373;
inline constexpr uint32_t kRankingRatingPart = 533;
inline constexpr uint32_t kRankingUpArrowPart = 384;
inline constexpr uint32_t kRankingDownArrowPart = 383;
inline constexpr uint32_t kRankingBoxTopLeftPart = 282;
inline constexpr uint32_t kRankingBoxBottomRightPart = 283;
inline constexpr uint32_t kRankingRowArrowTrack = 85;
inline constexpr int32_t kRankingListSlot = 16;
inline constexpr int32_t kRankingLoadingSlot = 17;
inline constexpr int32_t kRankingArrowSlot = 14;
inline constexpr int32_t kRankingArrowAlign = 2;
inline constexpr uint8_t kRankingBoardShade[3] = {114, 118, 124};
inline constexpr uint32_t kRankingGamertagChars = 16;

}  // namespace title::frontend
