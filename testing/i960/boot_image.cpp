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
  if (address - title::board::kLowRamStart < title::board::kLowRamSize) return title::board::GetLowRamBase().Sub(address - title::board::kLowRamStart);
  if (address - title::board::kWorkRamStart < title::board::kWorkRamSize) return title::board::GetWorkRamBase().Sub(address - title::board::kWorkRamStart);
  throw std::runtime_error("boot structure outside plain memory");
}

void Word(uint32_t address, uint32_t value) {
  if (!At(address).SetLe32(0, value)) throw std::runtime_error("boot structure outside plain memory");
}

}  // namespace

void WriteBootImage(const BootImage& image) {
  Word(0, image.system_address_table);
  Word(4, image.prcb);
  Word(12, image.first_instruction);
  Word(image.system_address_table + 120, image.procedure_table);
  Word(image.procedure_table + 12, image.supervisor_stack);
  Word(image.prcb + 20, image.interrupt_table);
  Word(image.prcb + 24, image.interrupt_stack);
  for (auto [vector, handler] : image.handlers) Word(image.interrupt_table + 4 + 4 * uint32_t{vector}, handler);
}

void BootBoard(title::board::MainCpuState& cpu, const BootImage& image, const Program& program) {
  SetUpBareCpu(cpu);
  LoadIntoProgramImage(program);
  WriteBootImage(image);
  title::board::InstallCpuBusWindows();
  title::board::ResetMainCpu(cpu);
}

}  // namespace test::i960
