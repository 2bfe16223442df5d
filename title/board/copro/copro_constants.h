// Data-word layout of the geometry coprocessor's commands. The title's constants, its sine
// table and its command and list-operation numbering come with the title's values
// (zqr_title.json; TitleCoproConstants, SetTitleSineTable and SetTitleCoproTables in copro.h).
#pragma once

#include <cstdint>

#include "title/board/copro/atan_coefficients.h"
#include "title/board/copro/copro.h"

namespace title::board {

// The clearance the box query starts each face with (no sphere near it).
inline constexpr float kBoxNoSphere = 100.0f;

// --- the box query's data words (ours) -------------------------------------------------------
// Its parameters (the half width is kBoundaryHalfWidthWord, copro.h) and the chosen set's point
// table.
inline constexpr uint32_t kBoxLevelAWord = 0x800;  // the floor height
inline constexpr uint32_t kBoxLevelBWord = 0x801;
inline constexpr uint32_t kBoxSetBaseWord = 0x803;
inline constexpr uint32_t kBoxHeightWord = 0x804;
// Its 18 result words, pushed in this order: five sphere masks, the top, four overhangs, four
// escapes and four clearances (one per face: +x, -x, +z, -z).
inline constexpr uint32_t kBoxHitLowWord = 0x805;
inline constexpr uint32_t kBoxHitLowTopWord = 0x806;
inline constexpr uint32_t kBoxBelowAWord = 0x807;
inline constexpr uint32_t kBoxBelowBWord = 0x808;
inline constexpr uint32_t kBoxOutsideWord = 0x809;
inline constexpr uint32_t kBoxTopWord = 0x80A;
inline constexpr uint32_t kBoxOverhangWord = 0x80B;
inline constexpr uint32_t kBoxEscapeWord = 0x80F;
inline constexpr uint32_t kBoxClearanceWord = 0x813;
// The words a query on set 0 also clears.
inline constexpr uint32_t kBoxSet0ClearedFirstWord = 0x817;
inline constexpr uint32_t kBoxSet0ClearedLastWord = 0x826;

}  // namespace title::board
