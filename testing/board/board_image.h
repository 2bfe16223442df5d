// The board's files of a synthetic title folder: a program image that boots through a boot
// hook and then runs one short frame per frame-end hook, and the six data files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test::board {

// The program's frame record in work RAM: +0 the side-0 port byte it read in its last frame,
// +4 the frames it has run (the work RAM is cleared at every machine reset).
inline constexpr uint32_t kFrameRecordAddress = 0x580000;
inline constexpr uint32_t kProgramStart = 0x1000;

struct BoardProgramSites {
  uint32_t boot;       // reached once after the reset; its instruction leads into the loop
  uint32_t frame_end;  // reached at the end of every frame; the loop goes on 4 bytes after it
};

// The sites of our hook table (the frame-end and boot rows).
BoardProgramSites DefaultBoardProgramSites();

// The program image file (1 MiB, i960 order): the boot structures, the start at 0x1000, the
// loop, and at each site the instruction the hook there displaces.
std::vector<uint8_t> BuildBoardProgramImage(BoardProgramSites sites = DefaultBoardProgramSites());

// The seven region files by the names the region loader opens ("board/program.bin", ...):
// the program image and six data files of 16 bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildBoardFiles(BoardProgramSites sites = DefaultBoardProgramSites());

}  // namespace test::board
