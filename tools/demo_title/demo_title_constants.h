// Values of the demo title folder that no subsystem supplies. Every value here is ours.
#pragma once

#include <array>
#include <cstdint>

namespace tools::demo_title {

// The board program's state block in work RAM (its layout is drawn in board_program.s): the
// frames it has run, its attract step, the play mode it saw, the round, the shapes, the scores
// and the target. Written into demo.txt and printed by the tool.
inline constexpr uint32_t kStateBlockAddress = 0x580100;
inline constexpr uint32_t kStateFrames = 0, kStateStep = 4, kStateMode = 8, kStateRound = 12, kStateFramesLeft = 16;
inline constexpr uint32_t kStateShape0 = 20, kStateShape1 = 28, kStateScore0 = 36, kStateScore1 = 40;
inline constexpr uint32_t kStateTarget = 44, kStateDraws = 52, kStateLastDraw = 56;
inline constexpr uint32_t kStateCorner0 = 60, kStateCorner1 = 68;
// The score line: whether its palette entry, glyph patterns, labels and layer registers are in
// place since the board's last reset (0: not yet), and the scores of sides 0 and 1 it shows.
inline constexpr uint32_t kStateLineReady = 76, kStateShown0 = 80, kStateShown1 = 84;
// The round: values of the state block's round word, and its length.
inline constexpr uint32_t kRoundNone = 0, kRoundRunning = 1, kRoundEnded = 2;
inline constexpr uint32_t kRoundSeconds = 30;
inline constexpr uint32_t kBoardFramesPerSecond = 60;
inline constexpr uint32_t kRoundFrames = kRoundSeconds * kBoardFramesPerSecond;
// The board program's game states in the state byte the game flow reads (the result point's
// state, the end of a round, is the flow's own value): 0 after a reset clears the work RAM, the
// program's first frame, attract, a round from its set-up until its first frame runs (an online
// match holds it there until both consoles play), and a running round. The flow's online start
// takes 2 to 5 for the game proper and restarts a board outside them; below 2 the board is not
// yet ready. Each is at most 31, an instruction's literal.
inline constexpr uint32_t kGameStateStartUp = 1;
inline constexpr uint32_t kGameStateAttract = 6;
inline constexpr uint32_t kGameStateRoundHeld = 2;
inline constexpr uint32_t kGameStateRoundPlaying = 3;
// The shapes: their step per frame, where a round starts them, and how near the target a
// shape must come to score (at most 31, an instruction's literal).
inline constexpr uint32_t kShapeSpeed = 4;
inline constexpr uint32_t kShapeStartX[2] = {96, 400};
inline constexpr uint32_t kShapeStartY = 192;
inline constexpr uint32_t kTargetReach = 16;
// The shapes turn by this many of the coprocessor's angle units (65536 a turn) for each unit
// of their x + y; the corner the coprocessor transforms lies this far from the shape's centre.
inline constexpr uint32_t kShapeTurn = 512;
inline constexpr float kShapeCorner = 16.0f;
// How far a shape's centre keeps from the picture's edges: its corner's distance, so that the
// turned square is always whole in view.
inline constexpr uint32_t kShapeMargin = 16;
// The board's coprocessor ports, as the link's window map lays them out (the link names them
// only in its header's drawing): the command port word of command n at kCoproCommandPort +
// n * 16, parameters and results through the data port.
inline constexpr uint32_t kCoproCommandPort = 0x880000;
inline constexpr uint32_t kCoproDataPort = 0x884000;
// The display list's ports: the start offset register of the list memory's port window and the
// board's polygon flag port; the list memory itself is the coprocessor's shared RAM at
// kListMemoryAddress. A strip group's texture-coordinate address, its strip header (one quad:
// vertex mode 1, link 1) and its end word.
inline constexpr uint32_t kListStartPort = 0x803008;
inline constexpr uint32_t kPolygonFlagPort = 0x181C000;
inline constexpr uint32_t kListMemoryAddress = 0x900000;
// The strips' depth: the batch's projection divides a point's x and y by its depth and by half
// the picture's size, so that at depth 1 a view unit is one pixel of the picture.
inline constexpr float kShapeDepth = 1.0f;
// The display list's frame parameters count rows from this one upwards.
inline constexpr int16_t kListRowFlip = 511;
// The display-list format's command numbers the program writes (the interpreter names them
// only by number).
inline constexpr uint32_t kDisplayListStripGroupCommand = 2;
inline constexpr uint32_t kDisplayListHandOverCommand = 15;
inline constexpr uint32_t kStripTexcoords = 0x100;
inline constexpr uint32_t kStripHeader = 0x101;
inline constexpr uint32_t kStripEnd = 0x100;  // vertex mode 0 ends the group, link 1
// The display-list processing's preload table in the board's region at 0x2000000 (region file
// 3): a count word at 0x20E0000, then 16-byte entries. The boot's one-shot job makes the
// list's geometry buffers only when the count is not zero, so the folder holds one entry, which
// names no object (the job leaves it out) - the demo program's lists carry their vertices.
inline constexpr uint32_t kPreloadTableOffset = 0xE0000;
inline constexpr uint32_t kPreloadEntryBytes = 16;

// The score line: tile layer 0 (the board's tile map 0, a page of 64 x 64 tiles of 8 x 8 pixels
// over the picture, unscrolled) shows "P1 nn" at the picture's top left and "P2 nn" at its top
// right, each character a square of 2 x 2 tiles drawn in front of the shapes. A score above 99
// shows as 99.
inline constexpr const char kScoreGlyphs[] = "0123456789P";  // the digits first: glyph n is digit n
inline constexpr uint32_t kScoreGlyphP = 10;
inline constexpr uint32_t kScoreGlyphScale = 2;   // pixels of a tile per pixel of the glyph
inline constexpr uint32_t kScoreGlyphLeft = 3;    // the glyph's place in its 16 x 16 square
inline constexpr uint32_t kScoreGlyphTop = 1;
inline constexpr uint32_t kScoreMax = 99;
inline constexpr uint32_t kScoreLineRow = 1;                   // the squares' upper tile row
inline constexpr uint32_t kScoreLineColumn[2] = {2, 50};       // the first square's tile column
inline constexpr uint32_t kScoreDigitsColumn = 6;              // "P1 " before the digits
// The play area: the picture below the score line's squares (8-pixel tiles) and a gap of a few
// pixels. A shape's centre keeps kShapeMargin below its top, so that no turn of the square
// reaches into the score line; the targets are drawn inside it.
inline constexpr uint32_t kTilePixels = 8;
inline constexpr uint32_t kPlayAreaTop = (kScoreLineRow + 2) * kTilePixels + 4;
// The glyphs' patterns: the first of a run of 64 that shares palette 1, four patterns a glyph
// (upper left, upper right, lower left, lower right); their pixels take value 1 of the palette
// (value 0 is transparent), a light green: five bits a channel, red in bits 0-4, green 5-9 and
// blue 10-14, red and blue alike.
inline constexpr uint32_t kScoreFirstPattern = 64;
inline constexpr uint32_t kScorePixelValue = 1;
inline constexpr uint16_t kScoreColour = 12u << 10 | 31u << 5 | 12u;
// The board's 2D video windows, as its display and tile windows lay them out: tile map 0 (16-bit
// entries in the board's order, rows of 64), the layer registers R0-R7 (16 bits each; layer 0
// takes R0 for its value and R4 for its mode, layers 1 to 3 R2/R6, R1/R5 and R3/R7), the pattern
// RAM (32 bytes a pattern: a 32-bit word a row, pixels 0 to 3 in its lower half and 4 to 7 in its
// upper half, the left pixel of each half in its top four bits) and the colour table (16-bit
// colours, palette p's value v at entry 16 p + v).
inline constexpr uint32_t kTileMapPort = 0x1000000;
inline constexpr uint32_t kTileMapRowBytes = 128;
inline constexpr uint32_t kLayerRegisterPort = 0x100A000;
inline constexpr uint32_t kPatternPort = 0x1080000;
inline constexpr uint32_t kPatternBytes = 32;
inline constexpr uint32_t kColourTablePort = 0x1800000;
inline constexpr uint32_t kPatternsPerPalette = 64;
inline constexpr uint32_t kPaletteColours = 16;
// A tile-map entry's priority bit (the tile in front of the polygons), and the mode word's bit
// that switches a layer off.
inline constexpr uint16_t kTilePriority = 0x4000;
inline constexpr uint16_t kLayerOff = 0x8000;

// The menus' cursor: a triangle of this many pixels a side, drawn this far from the cursor's
// place (the left of the selected row's text), in the layouts' 1280 x 720 space.
inline constexpr uint32_t kCursorImageSize = 16;
// Its colour, a light blue that no text of the screens has (stored blue, green, red, alpha).
inline constexpr uint8_t kCursorColour[4] = {255, 220, 80, 255};
inline constexpr float kCursorOffsetX = -96.0f;
inline constexpr float kCursorOffsetY = 4.0f;

// Where the windows' texts go, in the layouts' 1280 x 720 space: a window's title (part 32)
// above its list, whose rows start at the set's part 91 (200, 250), and the right end of a
// list's value column (part 93) at the right of the message area.
inline constexpr float kWindowTitleX = 640.0f;
inline constexpr float kWindowTitleY = 150.0f;
inline constexpr float kValueColumnX = 1080.0f;
// The top menu's header is drawn from its part on: this x centres "Player 1" on the screen.
inline constexpr float kTopMenuHeaderX = 378.0f;
inline constexpr float kValueColumnY = 250.0f;
// The online match's name layouts (items 708 and 709 of the scene bank's item 6): each player's
// name centred under that side's half of the score line.
inline constexpr float kNameLineY = 62.0f;
inline constexpr float kFirstNameX = 283.0f;
inline constexpr float kSecondNameX = 1003.0f;

// The backdrop of the boxes and of the menus shown during play: a square image of one colour
// (a dark blue, opaque; the image's texels are stored blue, green, red, alpha), stretched over
// each box.
inline constexpr uint32_t kBackdropImageSize = 16;
inline constexpr uint8_t kBackdropColour[4] = {64, 28, 16, 255};
// A box (a question, a notice, the lobby's status) is filled with a lighter blue inside a frame
// of a pale blue kBoxFrameWidth wide, so that it stands apart from the menu it is shown over.
inline constexpr uint8_t kBoxColour[4] = {112, 52, 30, 255};
inline constexpr uint8_t kBoxFrameColour[4] = {220, 176, 150, 255};
inline constexpr float kBoxFrameWidth = 3.0f;
// The ranked online menu draws the player's name (part 608) in black: the name stands on a plate
// of a light blue-grey (stored blue, green, red, alpha), kNamePlatePad wider on each side than a
// name of kNamePlateChars characters. The name's fixed layout advances each character by the
// small text height.
inline constexpr uint8_t kNamePlateColour[4] = {240, 220, 208, 255};
inline constexpr float kNamePlatePad = 4.0f;
inline constexpr uint32_t kNamePlateChars = 16;
// The information pages' window kinds (the folder's title values): the first page's is the
// standard one; the second page has kind 42, which no other screen opens, so that the ranked
// online menu's kind (32), whose scene holds the name plate, is that menu's alone.
inline constexpr std::array<int32_t, 2> kInfoPageKinds = {31, 42};
// The boxes stand below the lists, over the help lines: their answers (or button) end
// kDialogAnswerPad above kDialogAreaBottom, the message's lines above them, kDialogLineHeight
// each (the dialog's text height and line spacing); the box ends at kDialogAreaBottom, above the
// guide strip, which starts at kGuideStripTop. The answers are centred: the boxes' cursor stands
// in its column left of the widest ("Yes", three characters).
inline constexpr float kDialogLineHeight = 32.0f;
inline constexpr float kDialogAnswerPad = 8.0f;
inline constexpr float kDialogAreaBottom = 628.0f;
inline constexpr float kGuideStripTop = 634.0f;
inline constexpr float kDialogCursorColumnX = 668.0f;
// Where the options' rows start: right of the cursor's column (part 98 with kCursorOffsetX).
inline constexpr float kOptionsRowX = 480.0f;
// The cursor's column of a list whose lines start at the set's part 91 (x 200): the cursor ends
// 8 pixels left of the lines.
inline constexpr float kLeftLinesCursorX = 200.0f - 8.0f - static_cast<float>(kCursorImageSize) - kCursorOffsetX;
// The window kinds of the menus that stand over the board's picture, each on a backdrop: the
// main menu over the game and its options, the online lobby's menu (13), the main menu, the
// options and the versus panel (14), the single play panel and the online search options (15),
// the hub and the online create options (16: once play has run, the board goes on with its
// attract behind them), the top menu by its rows (18 to 22), the button settings (25), the
// rankings (26), the character screens (28, 29), the result-point menu (30) and the online
// match's post-match menu (36).
inline constexpr int32_t kMenuBackdropKinds[] = {13, 14, 15, 16, 18, 19, 20, 21, 22, 25, 26, 28, 29, 30, 36};
// The online screens' window kinds, on the same backdrop: the match-type screen (11, the save
// file's rows too), the ranked online menu (32), the lobby's search and player lists (33) and its
// one-to-one match screen (34), and the online backdrop's background window (39), under every
// online screen (priority 1) while the board's last picture is held behind them. The lobby's
// windows 33 and 34 are the lowest of their screens (priority 2), so their backdrops lie under
// all of its texts. The credits' window and the picture pages' have backdrops of their own sizes.
inline constexpr int32_t kOnlineBackdropKinds[] = {11, 32, 33, 34, 39};
// The background window (39) and the match-type screen (11, before the background window opens)
// cover the whole screen.
inline constexpr int32_t kOnlineBackgroundKind = 39;
inline constexpr int32_t kMatchTypeKind = 11;
// The lists' cursor column (part 98): with kCursorOffsetX the cursor ends left of the options'
// rows (kOptionsRowX) and of any centred row of up to 15 characters of kListAdvance pixels
// ("Button settings"). The kind the options during play share with the main menu over the game
// and the online play menu starts its labels at kOverGameRowX, its cursor left of them.
inline constexpr float kListCursorColumnX = 528.0f;
inline constexpr float kOverGameRowX = 300.0f;
inline constexpr float kOverGameCursorColumnX = 372.0f;
// The lists' advance a character, and the gap between the cursor and the row it points at.
inline constexpr float kListAdvance = 24.0f;
inline constexpr float kCursorGapX = 12.0f;
// The cursor column of a centred list (in the middle of the 1280 pixels) whose widest row has
// `chars` characters: the cursor ends kCursorGapX left of that row.
constexpr float CentredListCursorColumn(int chars) {
  return 640.0f - float(chars) * kListAdvance / 2.0f - kCursorGapX - float(kCursorImageSize) - kCursorOffsetX;
}

// The title screen's picture: its lines, each character a 5 x 7 glyph of kTitleScale texels a
// pixel, the lines kTitleLineGap texels apart, on a picture kTitlePictureWidth wide.
inline constexpr const char* kTitleLines[] = {"ZQR VEXO DEMO", "", "PRESS START"};
inline constexpr uint32_t kTitleScale = 6;
inline constexpr uint32_t kTitleLineGap = 24;
inline constexpr uint32_t kTitlePictureWidth = 512;

// The program's stacks, at the top of the work RAM, away from the game's values.
inline constexpr uint32_t kSupervisorStack = 0x5E0000;
inline constexpr uint32_t kInterruptStack = 0x5F0000;

// The text the boot sequence draws under its intro. The core names it by number only, so the
// number is repeated here until a constants header of the core holds it.
inline constexpr uint32_t kBootNoticeTextId = 561;

// The title image's placeholder and the folder's note.
inline constexpr const char* kPlaceholderImage = "default.xex";
inline constexpr const char* kNoteFile = "demo.txt";
// The note's first line: a folder that starts with it is ours to replace.
inline constexpr const char* kNoteFirstLine = "zqr_vexo demo title folder";

// The sound set's tones: the boot's music cue and the title screen's start cue, half a second
// each, and the front end's decide, cancel and cursor cues, a tenth of a second each; in Hz.
inline constexpr double kBootToneHz = 440.0;
inline constexpr double kStartToneHz = 660.0;
inline constexpr double kToneSeconds = 0.5;
inline constexpr double kUiToneHz[3] = {880.0, 990.0, 1100.0};
inline constexpr double kUiToneSeconds = 0.1;
inline constexpr uint32_t kToneRate = 48000;
inline constexpr float kToneAmplitude = 0.25f;

}  // namespace tools::demo_title
