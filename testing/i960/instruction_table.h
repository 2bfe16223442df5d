// A GoogleTest fixture that runs instruction tables on the bare processor (tests only; the
// harness itself is also linked into the fuzz target, which has no GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "testing/i960/cpu_harness.h"
#include "title/board/cpu/cpu_core.h"

namespace test::i960 {

// One row: the instruction, the registers before it runs and the registers it must leave
// (in ApplyRegisters' notation).
struct InstructionCase {
  const char* instruction;
  const char* before;
  const char* after;
};

// Every row starts from a fresh processor and must leave the literal slots untouched.
class InstructionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpBareCpu(cpu); }
  void RunTable(const std::vector<InstructionCase>& cases) {
    for (const auto& c : cases) {
      SetUpBareCpu(cpu);
      ApplyRegisters(cpu, c.before);
      EXPECT_EQ(ExecuteOne(cpu, c.instruction), 4u) << c.instruction;
      EXPECT_EQ(MismatchedRegisters(cpu, c.after), "") << c.instruction << " [" << c.before << "]";
      for (uint32_t n = 0; n < 32; ++n) ASSERT_EQ(cpu.registers.slots[32 + n], n) << c.instruction;
    }
  }
  title::board::MainCpuState& cpu = title::board::MainCpu();
};

}  // namespace test::i960
