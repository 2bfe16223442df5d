// Values of the session flow and the menu screens that the title image would supply. Every value
// marked "ours" is chosen for this program; tests read them rather than repeating them.
#pragma once

#include <array>
#include <cstdint>

namespace title::frontend {

// --- shared drawing ---------------------------------------------------------------------------

// A window part's opacity (0..1) times this is a text's alpha byte.
inline constexpr float kPartAlphaScale = 255.0f;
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
inline constexpr std::array<TopMenuRow, 8> kTopMenuRowsVariant0 = {{
    {kTopMenuClose, 180},
    {kTopMenuPlayerInfo, 181},
    {kTopMenuMainMenu, 182},
    {kTopMenuOnlineMenu, 183},
    {kTopMenuOnlineOnlyA, 184},
    {kTopMenuOnlineOnlyB, 185},
    {kTopMenuAchievements, 186},
    {kTopMenuQuit, 187},
}};
inline constexpr std::array<TopMenuRow, 5> kTopMenuRowsVariant1 = {{
    {kTopMenuProgramCodeA, 188},
    {kTopMenuProgramCodeB, 189},
    {kTopMenuPlayerInfo, 181},
    {kTopMenuClose, 180},
    {kTopMenuQuit, 187},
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
// Ours: the list layout. The row x is the midpoint of parts 91 and 92 (m = 0.5), and a disabled
// row is drawn at half its alpha (the same m).
inline constexpr float kTopMenuLayoutFactor = 0.5f;
inline constexpr float kTopMenuListTextHeight = 24.0f;
inline constexpr float kTopMenuLineGap = 6.0f;
inline constexpr float kTopMenuShadowOffset = 2.0f;

// The tally of the result-point menu: window parts 536 + 3k (label), 537 + 3k (caption) and
// 538 + 3k (number) for entries k = 0 and 1.
inline constexpr int32_t kTallyFirstPart = 536;
inline constexpr int32_t kTallyCaptionTextA = 385;
inline constexpr int32_t kTallyCaptionTextB = 386;
inline constexpr uint8_t kTallyBlue[4] = {10, 74, 132, 255};
inline constexpr uint8_t kTallyRed[4] = {121, 35, 35, 255};
// Ours: the label strings (the first for an entry, the second for the last index's entry).
inline constexpr const char* kTallyLabelFirst = "RESULT";
inline constexpr const char* kTallyLabelSecond = "LATEST";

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
// Ours: the list layout.
inline constexpr float kCharacterListTextHeight = 22.0f;
inline constexpr float kCharacterListCharGap = 0.0f;
inline constexpr float kCharacterListLineGap = 4.0f;
inline constexpr float kCharacterRowTextHeight = 18.0f;
inline constexpr float kCharacterRowLineGap = 2.0f;
inline constexpr float kCharacterRowPitch = 44.0f;
inline constexpr float kCharacterTitleMeasure = 0.0f;  // no wrap when measuring the title
inline constexpr float kCharacterArrowHeightFactor = 0.5f;
inline constexpr float kCharacterArrowScale = 1.0f;
inline constexpr int32_t kCharacterArrowAlign = 2;

// --- text roll (credits) --------------------------------------------------------------------------

inline constexpr size_t kTextRollLines = 69;
inline constexpr int32_t kTextRollGuideText = 6;
inline constexpr int32_t kTextRollTextSlot = 7;
inline constexpr int32_t kTextRollBackdropSlot = 3;
inline constexpr uint8_t kTextRollBackdrop[4] = {0, 0, 0, 128};
inline constexpr uint32_t kTextRollFontSlot = 2;
// Ours: sizes, gaps, columns, steps and the shadow.
inline constexpr float kRollHeadingSize = 30.0f;
inline constexpr float kRollSubheadingSize = 24.0f;
inline constexpr float kRollLineSize = 20.0f;
inline constexpr float kRollHeadingGap = 14.0f;
inline constexpr float kRollSubheadingGap = 8.0f;
inline constexpr float kRollLineGap = 4.0f;
inline constexpr float kRollHeadingColumn = 160.0f;
inline constexpr float kRollTextColumn = 200.0f;
inline constexpr float kRollNormalStep = 1.0f;
inline constexpr float kRollFastStep = 4.0f;
inline constexpr float kRollShadowOffset = 2.0f;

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

}  // namespace title::frontend
