/*
 * Builds the files of a synthetic board: a program image assembled from short i960 sources, and
 * six small data files with recognisable bytes. Control in the program runs from the start to the
 * boot site, into the loop, and then through the frame-end site back to the loop for each frame.
 * The two sites are parameters, so the same program can be laid around other hook addresses.
 */
#include "testing/board/board_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "testing/i960/assembler.h"
#include "testing/i960/boot_image.h"
#include "title/board/cpu/cpu_constants.h"
#include "testing/title_values/title_values_builder.h"

namespace test::board {
namespace {

constexpr uint32_t kImageFileSize = 0x100000;
constexpr uint32_t kDataFileSize = 16;

// Checks only the image bounds. Programs that overlap overwrite each other in call order, so the
// sites must stay clear of the main program at kProgramStart.
void Place(std::vector<uint8_t>& image, const test::i960::Program& program) {
  if (program.origin + program.bytes.size() > image.size()) throw std::runtime_error("board program outside its image");
  std::copy(program.bytes.begin(), program.bytes.end(), image.begin() + program.origin);
}

}  // namespace

BoardProgramSites DefaultBoardProgramSites() {
  using namespace test::title_values;
  return {StandardHookSite(kBoardBootedRow), StandardHookSite(kFrameEndARow)};
}

std::vector<uint8_t> BuildBoardProgramImage(BoardProgramSites sites) {
  std::vector<uint8_t> image(kImageFileSize, 0);
  test::i960::BootImage boot;
  boot.interrupt_table = 0x400;  // inside the image file
  boot.first_instruction = kProgramStart;
  test::i960::WriteBootImage(boot, image);
  const test::i960::Program main = test::i960::Assemble(fmt::format(R"(
start:  b       0x{boot:X}
loop:   ldob    0x1C00004, r4
        stob    r4, 0x{rec:X}
        ld      0x{rec4:X}, r5
        addo    1, r5, r5
        st      r5, 0x{rec4:X}
        b       0x{frame:X}
)", fmt::arg("boot", sites.boot), fmt::arg("frame", sites.frame_end), fmt::arg("rec", kFrameRecordAddress), fmt::arg("rec4", kFrameRecordAddress + 4)),
                                                         kProgramStart);
  Place(image, main);
  // The code at the two sites is assembled separately and cannot see this label, so its address is
  // passed on as a number.
  const uint32_t loop = main.Label("loop");
  Place(image, test::i960::Assemble(fmt::format("b 0x{:X}", loop), sites.boot));
  // The frame-end hook skips the instruction at its site; the loop goes on behind it.
  Place(image, test::i960::Assemble(fmt::format("mov r4, r4\nb 0x{:X}", loop), sites.frame_end));
  return image;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildBoardFiles(BoardProgramSites sites) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back(title::board::kRegionDescriptors[0].name, BuildBoardProgramImage(sites));
  for (uint32_t i = 1; i < 7; ++i) {
    std::vector<uint8_t> data(kDataFileSize);
    // Gives each file its own range of values: file 1 holds 0x10 to 0x1F, file 6 holds 0x60 to
    // 0x6F.
    for (uint32_t k = 0; k < kDataFileSize; ++k) data[k] = static_cast<uint8_t>(0x10 * i + k);
    files.emplace_back(title::board::kRegionDescriptors[i].name, std::move(data));
  }
  return files;
}

}  // namespace test::board
