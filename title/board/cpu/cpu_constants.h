// Values of the main-CPU emulation the code fixes, and the neutral forms of the title's own that
// hold until the title's values are installed.
#pragma once

#include <cstdint>

namespace title::board {

// A board frame normally ends at a frame-end hook after well under a million instructions.
// One run that reaches this many instructions without a stop request returns with a log
// line, so a program that never reaches its frame end cannot hang the title's main loop.
inline constexpr uint64_t kMaxInstructionsPerRun = 256u * 1000u * 1000u;

// Instructions per run-loop slice; the timers tick after every full slice.
inline constexpr uint32_t kInstructionsPerSlice = 12;

}  // namespace title::board

namespace title::board {

// The timer window's conversion between the board's timer units and instructions until the
// title's values give theirs (SetTimerScales): one unit per instruction each way.
inline constexpr float kTimerWriteScale = 1.0f;
inline constexpr float kTimerReadScale = 1.0f;

}  // namespace title::board

namespace title::board {

// The seven memory regions of the arcade program: data file, size and allocation tag. The
// program image is region 0 and lives in the board's memory, regions 1-3 fill their windows of
// the translation table; the file names and the sizes of regions 4-6 are the program's and come
// with the title's values (InstallTitleValues replaces these, which hold until then). The tags
// are ours: any distinct ones serve.
struct RegionDescriptor {
  const char* name;  // nullptr: the region has no file
  uint32_t size;     // 0: the region has no memory
  uint32_t tag;      // allocation tag of the region's block
};

inline constexpr RegionDescriptor kRegionDescriptors[7] = {
    {"board/program.bin", 0x200000, 0x52474E30},  // 0: program image
    {"board/data1.bin", 0x100000, 0x52474E31},    // 1: 0x6400000-0x64FFFFF
    {"board/data2.bin", 0x100000, 0x52474E32},    // 2: 0x6C00000-0x6CFFFFF
    {"board/data3.bin", 0x1000000, 0x52474E33},   // 3: 0x2000000-0x2FFFFFF
    {"board/data4.bin", 0x200000, 0x52474E34},    // 4: word addresses of the 0x800000 space
    {"board/data5.bin", 0x800000, 0x52474E35},    // 5: halfword addresses
    {"board/data6.bin", 0x100000, 0x52474E36},    // 6: loaded and converted only
};

// Flags of the region file opens.
inline constexpr uint32_t kRegionOpenFlags = 7;

// The diagnostic call-chain walk stops after this many frames.
inline constexpr uint32_t kMaxCallChainFrames = 256;

}  // namespace title::board
