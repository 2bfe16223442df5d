// Values of the board and its inputs that the code fixes. The title's own (the button presets,
// the interface cues, the setting options, the operation table, the configuration record, the
// emulation task's name) come with the title's values (title/core/title_values).
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board.h"
#include "title/board/input/pad_reader.h"
#include "title/board/link/link.h"

namespace title::board {

// --- inputs ------------------------------------------------------------------------------------

// The code the pad-code table is filled with at start-up: no action.
inline constexpr uint16_t kPadCodeTableFill = kNoActionCode;

// --- display -------------------------------------------------------------------------------------

// The allocation tag of the tile renderer's buffer ("BTIL").
inline constexpr uint32_t kTileBufferTag = 0x4254494C;

// --- machine control ---------------------------------------------------------------------------

// The board picture's source size, handed to the board display's viewport every frame.
inline constexpr float kBoardPictureWidth = 496.0f;
inline constexpr float kBoardPictureHeight = 384.0f;
// A board frame that reaches no frame-end hook ends after this many instructions (some thirty
// real frames, a tenth of a second of the interpreter); the next frame goes on from there.
inline constexpr uint64_t kBoardFrameInstructionBudget = 16'000'000;

}  // namespace title::board
