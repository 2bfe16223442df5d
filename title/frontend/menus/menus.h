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

#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/frontend/widgets/widgets_constants.h"

namespace title::frontend {

// --- shared drawing (every screen of the session flow, the menus and the hub) -------------------

// Where a part of the window is now (x, y, opacity), and whether the window has it; the first
// lookup of a draw refreshes the window's part positions.
struct PartPosition {
  float v[3] = {0.0f, 0.0f, 0.0f};
  bool found = false;
};
PartPosition WindowPart(MenuWindow& window, int32_t part, bool refresh);
// The top and bottom edges of the display in the units of screen mode 13, where the text roll's
// lines are placed: the display's mode maps those units about the two modes' centres by the
// ratio of their widths, so a display larger than mode 13 (or of another shape) does not make
// the bottom edge its own height.
struct TextScreenEdges {
  float top = 0.0f;
  float bottom = 0.0f;
};
TextScreenEdges TextScreenEdgesOfDisplay();
// Draws one line twice with layout flags 1, black at (x + d, y + d) and then white at (x, y), when
// it shows on the display: top - h <= y < bottom (TextScreenEdgesOfDisplay, h the element's text
// height); returns h either way.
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

class SessionFlowTask final : public base::Task {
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

// --- the text roll (credits) ---------------------------------------------------------------------------

class TextRollScreen final : public base::Task {
 public:
  uint8_t OnStart() override;   // BeginCreditsScreen
  uint8_t OnUpdate() override;  // UpdateCreditsScreen
  uint8_t OnEnd() override;     // EndCreditsScreen
  void OnDraw() override;       // DrawCreditsScreen

  PointTextLineTask guideLine;
  MenuWindow window;  // the roll's own, under its darkening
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
// Installs the table of title/sound/sound.h: the settings screens' music flag, the board's pads
// and the music screen. The music screen's row (InitMusicGlobals, frontend.h) calls it.
void InstallSoundServices();

// --- the item screens' text layout ----------------------------------------------------------------

// A window part as a draw queries it: x, y and opacity. A part the layout lacks leaves the
// position as it was (zeros at first).
struct ItemPart {
  float x = 0.0f;
  float y = 0.0f;
  float opacity = 0.0f;
};

// The texts of one item-screen draw: one style and one element built anew per call, the title,
// the body set-up, label-and-value rows, the current row's cursor and the value arrows.
class ItemScreenText {
 public:
  ItemScreenText();
  // Queries the part into the position (refresh rebuilds the window's part cache first).
  void Query(MenuWindow& window, int32_t part, ItemPart& into, bool refresh);
  // Part 32 of the window (refreshing its cache), then the title centred on it in font 2.
  void Title(MenuWindow& window, int32_t text_id);
  // Font 1, layout mode 2 and the body height and gaps; RowStep is then height plus line gap.
  void Body();
  float RowStep() const;
  // One text with the layout flags at (x, y) in the colour and alpha.
  void Text(float x, float y, uint32_t flags, const char* text, const uint8_t rgb[3], uint8_t alpha);
  // The label from label_x, the value ending at value_x, both with their top at y.
  void Row(float label_x, float value_x, float y, const char* label, const char* value, const uint8_t value_rgb[3],
           uint8_t alpha);
  // The current row: the window cursor at (x, y), and the value kept for the arrows.
  void Cursor(MenuWindow& window, float x, float y, const char* value, float anchor_x, int32_t anchor_mode);
  // Keeps a text for the arrows without moving the cursor.
  void KeepArrowText(const char* text, float anchor_x, float arrow_y, int32_t anchor_mode);
  // The arrows beside the kept text, or released when none was kept.
  void Arrows(ListArrowsEx& arrows);
  // A text laid out in the box from p to q (wrapping at its width), optionally centred on its
  // wrapped height.
  void Box(const ItemPart& p, const ItemPart& q, const char* text, bool centred, const uint8_t rgba[4]);

  TextStyle style;
  TextElement element;

 private:
  const char* arrowText_ = nullptr;
  float arrowX_ = 0.0f;
  float arrowY_ = 0.0f;
  int32_t arrowMode_ = kArrowAnchorRight;
};

// The message text of a computed id, "" outside the table (also for ids that overflow).
const char* ComputedTextOrEmpty(int64_t id);

// --- the settings screen (button configuration) ------------------------------------------------

class SettingsScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartSettingsTask
  uint8_t OnUpdate() override;  // UpdateSettingsScreen
  uint8_t OnEnd() override;     // EndSettingsScreen
  void OnDraw() override;       // DrawSettingsScreen
  uint8_t OnRowChanged(int32_t direction) override;     // OnSettingsRow
  uint8_t OnColumnChanged(int32_t direction) override;  // OnSettingsColumn
  void OnCancel(int32_t side) override;                 // ConfirmSettingsScreen, with the cancel sound
  void OnConfirm(int32_t side) override;                // ConfirmSettingsScreen

  int32_t preset = 0;
  std::array<std::array<int32_t, kSettingsButtons>, kSettingsPresets> choices{};
  MenuWindow listWindow;
  MenuWindow subViewWindow;
  uint8_t closing = 0;
  std::array<uint8_t, kSettingsRows> rowDisabled{};
  int32_t side = 0;  // whose configuration; also the side mode of the pads
  int32_t mode = 0;  // the main menu's mode: 0 from the hub, 1 over a game, 2 alone
  ListArrowsEx arrows;
  SceneObjectHandle presetMarker = 0;
  uint8_t subView = 0;
  uint8_t changed = 0;
};

uint8_t StartSettingsTask(SettingsScreen& screen);
uint8_t UpdateSettingsScreen(SettingsScreen& screen);
uint8_t EndSettingsScreen(SettingsScreen& screen);
void ConfirmSettingsScreen(SettingsScreen& screen, int32_t side);
uint8_t OnSettingsRow(SettingsScreen& screen, int32_t direction);
uint8_t OnSettingsColumn(SettingsScreen& screen, int32_t direction);
void ConvertCodesToChoices(std::array<int32_t, kSettingsButtons>& out, const uint16_t* codes);
void DrawSettingsScreen(SettingsScreen& screen);
// The stand-alone screen (row 26 of the initialiser table; null outside its lifetime).
SettingsScreen* SettingsScreenObject();

// --- the options screen ----------------------------------------------------------------------------

class OptionsScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartOptionsTask
  uint8_t OnUpdate() override;  // UpdateOptionsScreen
  uint8_t OnEnd() override;     // EndOptionsTask
  void OnDraw() override;       // DrawOptionsScreen
  uint8_t OnRowChanged(int32_t direction) override;     // OnOptionsRow
  uint8_t OnColumnChanged(int32_t direction) override;  // ChangeOptionsScreenValue
  void OnConfirm(int32_t side) override;                // OnOptionsDecide

  std::array<int32_t, kOptionRows> values{};  // music, effects, screen mode, display level, auto-save
  std::array<int32_t, kOptionRows> defaults{};
  int32_t startEffects = 0;
  int32_t startMusic = 0;
  MenuWindow firstWindow;
  MenuWindow listWindow;
  uint8_t closing = 0;
  std::array<uint8_t, kOptionRows> rowDisabled{};
  int32_t side = 0;
  int32_t mode = 0;  // the main menu's mode
  ListArrowsEx arrows;
};

uint8_t StartOptionsTask(OptionsScreen& screen);
uint8_t UpdateOptionsScreen(OptionsScreen& screen);
uint8_t EndOptionsTask(OptionsScreen& screen);
uint8_t OnOptionsRow(OptionsScreen& screen, int32_t direction);
uint8_t ChangeOptionsScreenValue(OptionsScreen& screen, int32_t direction);
void OnOptionsDecide(OptionsScreen& screen, int32_t side);
void DrawOptionsScreen(OptionsScreen& screen);

// --- the page screens ----------------------------------------------------------------------------

class InfoPagesScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartInfoPagesScreen
  uint8_t OnUpdate() override;  // UpdateInfoPagesTask
  uint8_t OnEnd() override;     // EndInfoPagesScreen
  void OnDraw() override;       // DrawInfoPagesScreen
  void OnCancel(int32_t side) override;   // CancelInfoPagesScreen
  void OnConfirm(int32_t side) override;  // OnInfoPagesDecide

  int32_t page = 0;
  int32_t lastPage = kInfoLastPage;
  MenuWindow pageWindow;
  uint8_t closing = 0;
  int32_t side = 2;
};

uint8_t StartInfoPagesScreen(InfoPagesScreen& screen);
uint8_t UpdateInfoPagesTask(InfoPagesScreen& screen);
uint8_t EndInfoPagesScreen(InfoPagesScreen& screen);
void CancelInfoPagesScreen(InfoPagesScreen& screen, int32_t side);
void OnInfoPagesDecide(InfoPagesScreen& screen, int32_t side);
void DrawInfoPagesScreen(InfoPagesScreen& screen);

// The hidden item's pages: they wait in their start for resource group 6 and bank 5, which the
// main menu requests when it starts them, and release both at their end.
class ExtraPagesScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartExtraPagesScreen
  uint8_t OnUpdate() override;  // UpdatePicturePagesTask
  uint8_t OnEnd() override;     // EndPicturePagesTask
  void OnDraw() override;       // DrawPicturePagesScreen
  void OnCancel(int32_t side) override;   // CancelExtraPagesScreen
  void OnConfirm(int32_t side) override;  // OnPicturePagesDecide

  int32_t page = 0;
  int32_t lastPage = kExtraLastPage;
  MenuWindow pageWindow;
  MenuWindow secondWindow;
  uint8_t closing = 0;
  int32_t side = 2;
};

uint8_t StartExtraPagesScreen(ExtraPagesScreen& screen);
uint8_t UpdatePicturePagesTask(ExtraPagesScreen& screen);
uint8_t EndPicturePagesTask(ExtraPagesScreen& screen);
void CancelExtraPagesScreen(ExtraPagesScreen& screen, int32_t side);
void OnPicturePagesDecide(ExtraPagesScreen& screen, int32_t side);
void DrawPicturePagesScreen(ExtraPagesScreen& screen);

// --- the main menu -------------------------------------------------------------------------------

// The list of the main menu's items: rows 0 to 4 by the cursor, item 5 by the Y shortcut.
class MainMenuListPanel final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartMainMenuListPanel
  uint8_t OnUpdate() override;  // UpdateMainMenuListPanel
  uint8_t OnEnd() override;     // EndMainMenuListPanel
  void OnDraw() override;       // DrawMainMenuListPanel
  uint8_t OnRowChanged(int32_t direction) override;  // AcceptMainMenuListRow
  void OnCancel(int32_t side) override;              // OnMainMenuListCancel
  void OnConfirm(int32_t side) override;             // ConfirmMainMenuListPanel

  MenuWindow firstWindow;
  MenuWindow listWindow;
  uint8_t closing = 0;
  std::array<uint8_t, kMainMenuItems> itemStates{};  // kItemSelectable, kItemDimmed, kItemHidden
  int32_t savedRow = 0;
  int32_t side = 2;
  MenuWindow* menuWindow = nullptr;  // the main menu's own window, closed by cancel
};

uint8_t StartMainMenuListPanel(MainMenuListPanel& panel);
uint8_t UpdateMainMenuListPanel(MainMenuListPanel& panel);
uint8_t EndMainMenuListPanel(MainMenuListPanel& panel);
uint8_t AcceptMainMenuListRow(MainMenuListPanel& panel, int32_t direction);
void OnMainMenuListCancel(MainMenuListPanel& panel, int32_t side);
void ConfirmMainMenuListPanel(MainMenuListPanel& panel, int32_t side);
void DrawMainMenuListPanel(MainMenuListPanel& panel);

// The save-data operations of the side's storage: row 1 loads the stored data after a yes to
// question 634, row 2 chooses the storage device; row 0 is never shown.
class SaveDataScreen final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartSaveDataMenuTask
  uint8_t OnUpdate() override;  // UpdateSaveDataScreen
  uint8_t OnEnd() override;     // EndSaveDataScreen
  void OnDraw() override;       // DrawSaveDataScreen
  uint8_t OnRowChanged(int32_t direction) override;  // OnSaveDataMenuRow
  void OnCancel(int32_t side) override;              // OnSaveDataMenuCancel
  void OnConfirm(int32_t side) override;             // ConfirmSaveDataScreen

  MenuWindow firstWindow;
  MenuWindow listWindow;
  DialogTask question;
  uint8_t closing = 0;
  std::array<uint8_t, kSaveDataRows> rowStates{};
  int32_t side = 2;
};

uint8_t StartSaveDataMenuTask(SaveDataScreen& screen);
uint8_t UpdateSaveDataScreen(SaveDataScreen& screen);
uint8_t EndSaveDataScreen(SaveDataScreen& screen);
uint8_t OnSaveDataMenuRow(SaveDataScreen& screen, int32_t direction);
void OnSaveDataMenuCancel(SaveDataScreen& screen, int32_t side);
void ConfirmSaveDataScreen(SaveDataScreen& screen, int32_t side);
void DrawSaveDataScreen(SaveDataScreen& screen);

// The list draw both screens share: the title, then one centred line per row from part 91 on,
// midway between parts 91 and 92; a row whose byte is `hidden_from` or more is left out, a row
// whose byte is 1 is dimmed when `dims`; the cursor on the current row when it is drawn.
void DrawMenuList(MenuWindow& window, int32_t row, int32_t last_row, const uint8_t* bytes, size_t count,
                  int32_t title_id, const int32_t* row_ids, uint8_t hidden_from, bool dims);

class MainMenuScreen final : public base::Task {
 public:
  uint8_t OnStart() override;   // StartMainMenuTask
  uint8_t OnUpdate() override;  // UpdateMainMenu
  uint8_t OnEnd() override;     // EndMainMenuTask

  int32_t state = 0;  // 0 list, 1 an item runs, 2 back to the list, 3 (and above) finished
  MainMenuListPanel list;
  InfoPagesScreen info;
  SettingsScreen settings;
  OptionsScreen options;
  SaveDataScreen saveData;
  ExtraPagesScreen extra;
  MenuWindow window;
  int32_t side = 2;
  base::Task* runningChild = nullptr;
};

uint8_t StartMainMenuTask(MainMenuScreen& menu);
uint8_t UpdateMainMenu(MainMenuScreen& menu);
uint8_t EndMainMenuTask(MainMenuScreen& menu);
// Starts the extra pages for the side; when they start, the storage events are held back and
// resource group 6 and bank 5 requested (the pages' start waits for them). 1 when started.
uint8_t StartMainMenuItem5(ExtraPagesScreen& screen, int32_t side);
// The main menu's mode as StartMainMenu last set it: 0 from the hub, 1 over a game, 2 settings only.
int32_t GetMainMenuMode();
// The static object (row 25 of the initialiser table; null outside its lifetime).
MainMenuScreen* MainMenuScreenObject();

}  // namespace title::frontend
