// Values of the main-CPU emulation that the title image would supply. Ours; tests override
// them where they matter.
#pragma once

#include <cstdint>

namespace zqr::board {

// A board frame normally ends at a frame-end hook after well under a million instructions.
// One run that reaches this many instructions without a stop request returns with a log
// line, so a program that never reaches its frame end cannot hang the title's main loop.
inline constexpr uint64_t kMaxInstructionsPerRun = 256u * 1000u * 1000u;

// Instructions per run-loop slice; the timers tick after every full slice.
inline constexpr uint32_t kInstructionsPerSlice = 12;

}  // namespace zqr::board
