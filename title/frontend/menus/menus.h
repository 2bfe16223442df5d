// The session flow and the menu screens over the running game: what the screens of the session
// flow, the menus and the hub share. The names other areas call stay in
// title/frontend/frontend.h.
//
// The session flow is one static task that watches the pads while a game runs, opens the top
// menu over it (pausing the game's sound and timing when a player opened it) and runs what the
// player decided: the character-info screen, the main menu, the online menu, the achievements
// view, an action handed to the arcade program, or the quit question. Each screen returns to the
// top menu; a close restores sound and timing. The screens' objects are static, built and
// destroyed by rows of the title's initialiser table.
#pragma once

#include <array>
#include <cstdint>

#include "title/core/app/app.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/frontend/widgets/widgets_constants.h"

namespace title::frontend {

// --- shared drawing (every screen of the session flow, the menus and the hub) -------------------

// The message text of an id, "" where the table has none (no table, 5273 and above, negative).
const char* MessageTextOrEmpty(int32_t id);
// A window part's opacity as an alpha byte: opacity x 255, saturated to 0..255 (NaN gives 0).
uint8_t PartAlpha(float opacity);
// Draws one line twice with layout flags 1, black at (x + d, y + d) and then white at (x, y), when
// -h <= y < the display height (h the element's text height); returns h either way.
float DrawShadowedText(TextStyle& style, TextElement& element, float x, float y, const char* text, int32_t length,
                       float shadow_offset);

// --- the top menu ---------------------------------------------------------------------------------

struct TopMenuTally {
  int32_t counters[2] = {0, 0};
  int32_t lastIndex = 0;
};
TopMenuTally& GetTopMenuTally();

class TopMenuPanel final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartTopMenuPanel
  uint8_t OnUpdate() override;  // UpdateTopMenuPanel
  uint8_t OnEnd() override;     // EndTopMenuPanel
  void OnDraw() override;       // DrawTopMenuPanel
  uint8_t OnRowChanged(int32_t direction) override;  // AcceptTopMenuRow
  void OnConfirm(int32_t side) override;             // ConfirmTopMenuPanel

  MenuWindow window;
  uint8_t closing = 0;
  int32_t variant = 0;  // 0 opened by a player, 1 at a result point of play mode 1
  int32_t side = 0;
  std::array<uint8_t, 16> rowFlags{};  // kRowSelectable, kRowDisabled, kRowHidden
  int32_t initialRow = 0;
  int32_t itemCount = 0;
  std::array<TopMenuRow, kTopMenuRowCapacity> rows{};
};

void BuildTopMenuRows(TopMenuPanel& panel, int32_t variant);
uint8_t StartTopMenuPanel(TopMenuPanel& panel);
uint8_t UpdateTopMenuPanel(TopMenuPanel& panel);
uint8_t EndTopMenuPanel(TopMenuPanel& panel);
void DrawTopMenuPanel(TopMenuPanel& panel);
uint8_t AcceptTopMenuRow(TopMenuPanel& panel, int32_t direction);
void ConfirmTopMenuPanel(TopMenuPanel& panel, int32_t side);
// The window kind of a start: 30 for variant 1, else by the rows not hidden (3 to 6 rows give
// kinds 18 to 21, any other count 22).
int32_t ChooseTopMenuWindowKind(const TopMenuPanel& panel);

// --- the session flow -------------------------------------------------------------------------------

class SessionFlowTask final : public core::Task {
 public:
  uint8_t OnStart() override;   // InitSessionFlowTask
  uint8_t OnUpdate() override;  // UpdateSessionFlowTask
  uint8_t OnEnd() override;     // EndSessionFlowTask

  int32_t state = 0;  // 0..21
  int32_t side = -1;  // the side the menu is open for; -1 none
  float savedTimingFactor = kSessionTimingFactor;
  int32_t variant = 0;
  int32_t countdown = 0;
  TopMenuPanel topMenu;
  DialogTask quitQuestion;
  PointTextLineTask quitGuide;
  MenuWindow spareWindow;
};

uint8_t InitSessionFlowTask(SessionFlowTask& flow);
uint8_t UpdateSessionFlowTask(SessionFlowTask& flow);
uint8_t EndSessionFlowTask(SessionFlowTask& flow);
uint8_t StepSessionFlow(SessionFlowTask& flow);
// The state-0 poll: 1 when the menu opens (the top menu's rows built, sound and timing paused
// for a player), else 0.
int32_t PollTopMenuRequest(SessionFlowTask& flow);
int32_t MapTopMenuChoice(SessionFlowTask& flow);
void ResumeAfterTopMenu(SessionFlowTask& flow);

// The static object between its row's construction and destruction (null outside).
SessionFlowTask* SessionFlowTaskObject();
void ConstructSessionFlowModule();
void ClearSessionFlowMap();

// --- the character-info screen -----------------------------------------------------------------------

class CharacterInfoScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartCharacterInfoTask
  uint8_t OnUpdate() override;  // UpdateMenuSubScreen
  uint8_t OnEnd() override;     // EndMenuSubScreen
  void OnDraw() override;       // DrawMenuSubScreen
  uint8_t OnRowChanged(int32_t direction) override;     // OnCharacterInfoRow
  uint8_t OnColumnChanged(int32_t direction) override;  // OnCharacterInfoColumn
  void OnCancel(int32_t side) override;                 // OnCharacterInfoCancel

  MenuWindow mainWindow;
  MenuWindow legendWindow;
  ListArrows lineArrows;
  ListArrowsEx columnArrows;
  uint8_t closing = 0;
  uint8_t legendOpen = 0;
  int32_t side = 2;  // the side mode: 0, 1, or 2 for both
  int32_t pageTop = 0;
  int32_t linesPerPage = kCharacterLinesPerPage;
};

uint8_t StartCharacterInfoTask(CharacterInfoScreen& screen);
uint8_t UpdateMenuSubScreen(CharacterInfoScreen& screen);
uint8_t EndMenuSubScreen(CharacterInfoScreen& screen);
void DrawMenuSubScreen(CharacterInfoScreen& screen);
uint8_t OnCharacterInfoRow(CharacterInfoScreen& screen, int32_t direction);
uint8_t OnCharacterInfoColumn(CharacterInfoScreen& screen, int32_t direction);
void OnCharacterInfoCancel(CharacterInfoScreen& screen);
// The column the screen opens on: the character of the side's player when the side is 0 or 1
// and the program's state byte at 0x50002B is 7 or more, else 0.
int32_t ChooseCharacterColumn(int32_t side);
CharacterInfoScreen* StartMenuSubScreen(int32_t side);
uint8_t IsMenuSubScreenAlive();
CharacterInfoScreen* CharacterInfoScreenObject();
void ConstructMenuSubScreen();
void DestroyMenuSubScreen();

// --- the text roll (credits) ---------------------------------------------------------------------------

class TextRollScreen final : public core::Task {
 public:
  uint8_t OnStart() override;   // BeginCreditsScreen
  uint8_t OnUpdate() override;  // UpdateCreditsScreen
  uint8_t OnEnd() override;     // EndCreditsScreen
  void OnDraw() override;       // DrawCreditsScreen

  PointTextLineTask guideLine;
  uint32_t sideMode = 2;
  float scrollOffset = 0.0f;
  uint8_t finished = 0;
};

uint8_t BeginCreditsScreen(TextRollScreen& screen);
uint8_t UpdateCreditsScreen(TextRollScreen& screen);
uint8_t EndCreditsScreen(TextRollScreen& screen);
void DrawCreditsScreen(TextRollScreen& screen);
// A plain line at the text column; the advance (element height plus the line gap).
float DrawCreditsPlainLine(TextStyle& style, float y, const char* text, int32_t length);
// A marked line (its dash dropped by the caller) at the heading column; the advance.
float DrawRollDashLine(TextStyle& style, float y, const char* text, int32_t length);
TextRollScreen* TextRollScreenObject();
void InitMusicGlobals();
void DestroyMusicGlobals();

}  // namespace title::frontend
