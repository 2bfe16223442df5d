/*
 * Writes the words a processor reset reads, either into emulated memory or into the bytes of an
 * image file. One template holds the layout and takes the word writer as a parameter, so both
 * targets get the same structures. BootBoard adds the program and the bus windows, then resets the
 * processor.
 */
#include "testing/i960/boot_image.h"

#include <stdexcept>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/reset.h"

namespace test::i960 {
namespace {

// The plain memory behind an emulated address of the program image, low RAM or work RAM.
rex::MutableByteView At(uint32_t address) {
  if (address < title::board::kProgramImageSize) return title::board::GetProgramImageBase().Sub(address);
  // The subtraction is unsigned, so an address below the region wraps to a huge value and fails
  // the test too.
  if (address - title::board::kLowRamStart < title::board::kLowRamSize) return title::board::GetLowRamBase().Sub(address - title::board::kLowRamStart);
  if (address - title::board::kWorkRamStart < title::board::kWorkRamSize) return title::board::GetWorkRamBase().Sub(address - title::board::kWorkRamStart);
  throw std::runtime_error("boot structure outside plain memory");
}

void Word(uint32_t address, uint32_t value) {
  if (!At(address).SetLe32(0, value)) throw std::runtime_error("boot structure outside plain memory");
}

template <class WordFn>
void WriteStructures(const BootImage& image, WordFn word) {
  word(0, image.system_address_table);
  word(4, image.prcb);
  word(12, image.first_instruction);
  word(image.system_address_table + 120, image.procedure_table);
  word(image.procedure_table + 12, image.supervisor_stack);
  word(image.prcb + 20, image.interrupt_table);
  word(image.prcb + 24, image.interrupt_stack);
  // Vector 8 lands at +36, just past the pending area, or 0x200024 with the default table. Lower
  // vectors would overwrite that area.
  for (auto [vector, handler] : image.handlers) word(image.interrupt_table + 4 + 4 * uint32_t{vector}, handler);
}

}  // namespace

void WriteBootImage(const BootImage& image) { WriteStructures(image, &Word); }

// With the default interrupt table the file must reach beyond 0x200000. Words written before a
// failure stay in the buffer.
void WriteBootImage(const BootImage& image, std::vector<uint8_t>& image_file) {
  WriteStructures(image, [&image_file](uint32_t address, uint32_t value) {
    if (!rex::MutableByteView(image_file.data(), image_file.size()).SetLe32(address, value)) {
      throw std::runtime_error("boot structure outside the program image file");
    }
  });
}

// Order matters: the setup clears memory and the page table, so it goes first. Boot words follow
// the program and win where they overlap, and the reset needs them in place.
void BootBoard(title::board::MainCpuState& cpu, const BootImage& image, const Program& program) {
  SetUpBareCpu(cpu);
  LoadIntoProgramImage(program);
  WriteBootImage(image);
  title::board::InstallCpuBusWindows();
  title::board::ResetMainCpu(cpu);
}

}  // namespace test::i960
