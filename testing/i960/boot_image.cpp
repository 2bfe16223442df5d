#include "testing/i960/boot_image.h"

#include <stdexcept>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/reset.h"

namespace zqr::testing::i960 {
namespace {

// The plain memory behind an emulated address of the program image, low RAM or work RAM.
rex::MutableByteView At(uint32_t address) {
  if (address < board::kProgramImageSize) return board::GetProgramImageBase().Sub(address);
  if (address - board::kLowRamStart < board::kLowRamSize) return board::GetLowRamBase().Sub(address - board::kLowRamStart);
  if (address - board::kWorkRamStart < board::kWorkRamSize) return board::GetWorkRamBase().Sub(address - board::kWorkRamStart);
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

void BootBoard(board::MainCpuState& cpu, const BootImage& image, const Program& program) {
  SetUpBareCpu(cpu);
  LoadIntoProgramImage(program);
  WriteBootImage(image);
  board::InstallCpuBusWindows();
  board::ResetMainCpu(cpu);
}

}  // namespace zqr::testing::i960
