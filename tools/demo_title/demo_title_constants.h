// Values of the demo title folder that no subsystem supplies. Every value here is ours.
#pragma once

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
