// The text roll (the credits): a fixed list of lines rolling up the screen over a darkened
// picture, faster while X is held, until the last line has left the top or cancel is pressed.
#include <cstring>
#include <new>

#include "title/board/board.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::frontend {

namespace {

// Each update adds a step to scrollOffset, and each draw lays out the whole list again from that
// one number. The draw also notices when the list has passed the top and sets finished, which the
// next update turns into the task's end. The start hides the hub's panel lines and the end shows
// them again, so the two must stay paired. The sound manager reaches the single static object
// through the service table, and its sideMode decides whose buttons count.
alignas(TextRollScreen) unsigned char g_roll_storage[sizeof(TextRollScreen)];
TextRollScreen* g_roll = nullptr;

// What the sound manager's menu music asks of this area and of the board's pads.
constinit const sound::SoundUpperServices kSoundServices{.isSettingsMusicFlagSet = IsSettingsMusicFlagSet,
                                                         .findSidePressingButtons = board::FindSidePressingButtons,
                                                         .musicScreenTask = MusicScreenTask,
                                                         .setMusicScreenWord = SetMusicScreenWord};

// Returns the distance to the next line, the text height plus the gap. DrawShadowedText gives the
// height even for a line off the screen, so the layout does not depend on what is visible.
float DrawLine(TextStyle& style, float size, float column, float gap, float y, const char* text, int32_t length) {
  TextElement element;
  InitTextElementSized(element, kTextRollFontSlot, size, size);
  return DrawShadowedText(style, element, column, y, text, length, CurrentScreenLayout().rollShadowOffset) + gap;
}

}  // namespace

uint8_t TextRollScreen::OnStart() { return BeginCreditsScreen(*this); }
uint8_t TextRollScreen::OnUpdate() { return UpdateCreditsScreen(*this); }
uint8_t TextRollScreen::OnEnd() { return EndCreditsScreen(*this); }
void TextRollScreen::OnDraw() { DrawCreditsScreen(*this); }

// The same object serves each run, so finished and the offset are reset here; a finished left at 1
// would end the new roll at its first update. sideMode is not touched and keeps the value set
// through SetMusicScreenWord.
uint8_t BeginCreditsScreen(TextRollScreen& screen) {
  screen.finished = 0;
  screen.scrollOffset = 0.0f;
  InitTextLineTask(screen.guideLine);
  screen.guideLine.text = GetMessageText(kTextRollGuideText);
  // Clears just the frame bit and keeps the other flags from InitTextLineTask.
  screen.guideLine.flags &= static_cast<uint8_t>(~kTextLineFramed);
  base::StartChildTask(screen.guideLine, &screen, kTextRollGuideTaskName);
  InitWindow(screen.window);
  SetWindowPriority(screen.window, kTextRollWindowPriority);
  OpenWindow(screen.window, kTextRollWindowKind);
  ShowHubPanelLines(false);
  return 1;
}

uint8_t UpdateCreditsScreen(TextRollScreen& screen) {
  UpdateWindow(screen.window);
  // Only buttons of the sides in sideMode count for cancel and the fast roll; the setting goes
  // back to 2 below.
  board::SetActiveSides(screen.sideMode);
  uint8_t done = 0;
  if (board::FindSidePressingCancel() >= 0) {
    board::PlayUiSoundB();
    done = 1;
  }
  // Set by an earlier draw, so the roll ends one update after its last line has passed.
  if (screen.finished != 0) done = 1;
  const float step = board::FindSideHoldingButtons(kPadX) >= 0 ? CurrentScreenLayout().rollFastStep : CurrentScreenLayout().rollNormalStep;
  screen.scrollOffset += step;
  board::SetActiveSides(2);
  return done;
}

uint8_t EndCreditsScreen(TextRollScreen& screen) {
  EndTaskAndResetWindow(screen.guideLine);
  ResetWindow(screen.window);
  ShowHubPanelLines(true);
  return 1;
}

// Differs from the dash line below only in its column; size and gap are the same.
float DrawCreditsPlainLine(TextStyle& style, float y, const char* text, int32_t length) {
  return DrawLine(style, CurrentScreenLayout().rollLineSize, CurrentScreenLayout().rollTextColumn, CurrentScreenLayout().rollLineGap, y, text, length);
}

float DrawRollDashLine(TextStyle& style, float y, const char* text, int32_t length) {
  return DrawLine(style, CurrentScreenLayout().rollLineSize, CurrentScreenLayout().rollHeadingColumn, CurrentScreenLayout().rollLineGap, y, text, length);
}

// Besides drawing, this decides the end of the roll, so without draws only cancel would stop it.
void DrawCreditsScreen(TextRollScreen& screen) {
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  const auto width = static_cast<float>(mode.width);
  const auto height = static_cast<float>(mode.height);
  RectDrawParams backdrop;
  backdrop.x = 0.0f;
  backdrop.y = 0.0f;
  backdrop.width = width;
  backdrop.height = height;
  backdrop.blendMode = 0;
  std::memcpy(backdrop.colour, kTextRollBackdrop, 4);
  backdrop.videoMode = kScreenTextMode;
  QueueRectItem(backdrop, kTextRollBackdropSlot, 0, -1);

  TextStyle style;
  InitTextStyle(style);
  style.drawSlot = kTextRollTextSlot;
  // The roll starts at the bottom edge of the screen its lines are placed on (screen mode 13),
  // so that the first line comes into view with the first step on any display.
  const TextScreenEdges edges = TextScreenEdgesOfDisplay();
  // With the bottom edge at 720 and an offset of 100, the first line lies at y = 620. Each line
  // then moves y down by its own height and gap.
  float y = edges.bottom - screen.scrollOffset;
  for (const char* line : kTextRollTable) {
    const auto length = static_cast<int32_t>(std::strlen(line));
    if (length == 0) {
      // A blank line advances by the plain line size alone, without a gap.
      y += CurrentScreenLayout().rollLineSize;
      continue;
    }
    switch (line[0]) {
      case '*':
        y += DrawLine(style, CurrentScreenLayout().rollHeadingSize, CurrentScreenLayout().rollHeadingColumn, CurrentScreenLayout().rollHeadingGap, y, line, length);
        break;
      case '+':
        y += DrawLine(style, CurrentScreenLayout().rollSubheadingSize, CurrentScreenLayout().rollHeadingColumn, CurrentScreenLayout().rollSubheadingGap, y, line, length);
        break;
      case '-':
        // The dash only selects the heading column and is not drawn, so the pointer moves past it
        // and the length shrinks by one. The '*' and '+' markers above are drawn with their text.
        y += DrawRollDashLine(style, y, line + 1, length - 1);
        break;
      default:
        y += DrawCreditsPlainLine(style, y, line, length);
        break;
    }
  }
  // Here y lies below the last line and its gap, so the roll finishes only when the whole list is
  // above the top edge.
  if (y < edges.top) screen.finished = 1;
}

// --- the static object (the sound manager's music screen) ---------------------------------------

TextRollScreen* TextRollScreenObject() { return g_roll; }

// Null until InitMusicGlobals has run and again after DestroyMusicGlobals.
base::Task* MusicScreenTask() { return g_roll; }

// Without the object the word is dropped, not kept for a later one.
void SetMusicScreenWord(uint32_t word) {
  if (g_roll != nullptr) g_roll->sideMode = word;
}

// Hands over the address of a static table, which stays valid for the whole run.
void InstallSoundServices() { sound::SetSoundUpperServices(&kSoundServices); }

// A second call keeps the existing object, and with it a roll that may be running.
void InitMusicGlobals() {
  if (g_roll != nullptr) return;
  g_roll = ::new (static_cast<void*>(g_roll_storage)) TextRollScreen();
}

// The explicit destructor call matches the placement new; clearing the pointer allows a new object
// to be built later.
void DestroyMusicGlobals() {
  if (g_roll == nullptr) return;
  g_roll->~TextRollScreen();
  g_roll = nullptr;
}

}  // namespace title::frontend
