/*
 * Runs the hook handlers on the emulated CPU and checks the registers, the IP increment and the
 * side effects they leave. Table-driven cases go through RunCases, which sets registers, runs one
 * hook at its installed site and compares the result with the expected outcome. The time budget
 * and the random hook have tests of their own, because one needs a controlled clock and the other
 * a real call to return from. Board state carries over from case to case within a test, so the
 * order of the cases matters where a check counts snapshots or relies on the current play mode.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "testing/board/hook_fixture.h"
#include "testing/i960/boot_image.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/machine/machine.h"
#include "title/memory/memory.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

const title::board::HookDataTables& Tables() { return test::title_values::StandardHookDataTables(); }

using test::board::HookTest;

// The outcome a case expects: the displaced instruction run (r10 counts it) or skipped, each
// with the increment 4, or a fixed increment without the instruction.
inline constexpr int32_t kRuns = 1000;
// Both markers lie apart from the increments that cases state outright (8, 40 and -8), so RunCases
// can tell a marker from a literal increment.
inline constexpr int32_t kSkips = 1001;

// The register lists are plain pointers, so text built at run time must stay in a named string
// until RunCases returns. A null setup or check is skipped.
struct HookCase {
  const char* what;
  HookHandler handler;
  const char* before;  // register assignments
  std::function<void()> setup;
  const char* after;  // registers that must hold these values
  int32_t outcome;
  std::function<void()> check;
};

class BoardLifeHooksTest : public HookTest {
 protected:
  void RunCases(std::initializer_list<HookCase> cases) {
    for (const HookCase& c : cases) {
      SCOPED_TRACE(c.what);
      // The counters are cleared before the case's own registers are applied, so a case may still
      // give r11 a starting value, as the float cases do.
      test::i960::ApplyRegisters(cpu(), "r10=0 r11=0");
      test::i960::ApplyRegisters(cpu(), c.before);
      if (c.setup) c.setup();
      // The handler is found by its row in the hook table, so the run takes the path of an
      // installed hook and not a direct call.
      const int32_t increment = RunAtSite(RowOf(c.handler));
      EXPECT_EQ(test::i960::MismatchedRegisters(cpu(), c.after), "");
      if (c.outcome == kRuns || c.outcome == kSkips) {
        EXPECT_EQ(increment, 4);
        // The displaced instruction adds 1 to r10, so r10 tells run from skipped even though the
        // increment is 4 both ways.
        EXPECT_EQ(Reg(10), c.outcome == kRuns ? 1u : 0u);
      } else {
        EXPECT_EQ(increment, c.outcome);
        EXPECT_EQ(Reg(10), 0u);
      }
      if (c.check) c.check();
      // A frame end leaves a stop request behind; clearing it makes the next case prove that its
      // own handler raised one.
      cpu().StopRequest = 0;
    }
  }
};

TEST_F(BoardLifeHooksTest, FrameEndAndBoardLife) {
  // With the mask at 0, raising interrupt 0 must leave nothing pending, yet the hooks still pass
  // over their instruction and load g0.
  cpu().IMSK = 0;
  RunCases({
      {"frame end A", &HookFrameEndA, "r3=5", nullptr, "r3=0", kSkips,
       [] {
         EXPECT_EQ(cpu().StopRequest, 1);
         EXPECT_EQ(GetDisplaySnapshot().SetCount(), 1u);  // the snapshot was taken
       }},
      {"frame end B", &HookFrameEndB, "r3=5", nullptr, "r3=5", 8,
       [] {
         EXPECT_EQ(cpu().StopRequest, 1);
         // The count is cumulative: the case before took the first snapshot, so this one must
         // bring it to 2.
         EXPECT_EQ(GetDisplaySnapshot().SetCount(), 2u);
       }},
      {"board booted", &HookBoardBooted, "", [] { BoardDisplayState().Bytes().SetBe16(DisplayDeviceState::kDisplayRamOffset, 0x1234); },
       "", kRuns,
       [] {
         EXPECT_EQ(GetBoardState().boardReady, 1);
         EXPECT_EQ(BoardDisplayState().Bytes().Be16(DisplayDeviceState::kDisplayRamOffset), 0);  // colour tables cleared
       }},
      {"interrupt masked", &HookRaiseInterrupt, "", nullptr, "", kSkips, [] { EXPECT_EQ(cpu().IPND, 0u); }},
      {"work byte, interrupt masked", &HookLoadWorkRamByteAndInterrupt, "g0=7",
       [] { WriteEmulatedByte(0x500000, 0xAB); }, "g0=0xAB", kSkips, [] { EXPECT_EQ(cpu().IPND, 0u); }},
  });
  // Bit 0 of the mask lets interrupt 0 through, so the same hook now marks it pending and asks the
  // CPU to check for it.
  cpu().IMSK = 1;
  RunCases({
      {"interrupt", &HookRaiseInterrupt, "", nullptr, "", kSkips,
       [] {
         EXPECT_EQ(cpu().IPND & 1, 1u);
         EXPECT_EQ(cpu().InterruptCheckRequest, 1);
       }},
  });
}

TEST_F(BoardLifeHooksTest, RegisterHooks) {
  // The value is captured by copy because the inner function runs later, after this call has
  // ended.
  auto byte_at_64 = [](uint8_t v) { return [v] { WriteEmulatedByte(0x500064, v); }; };
  RunCases({
      {"return zero", &HookReturnZero, "g0=7", nullptr, "g0=0", kSkips, nullptr},
      {"r3 one", &HookSetR3One, "r3=7", nullptr, "r3=1", kSkips, nullptr},
      {"r3 one and run", &HookSetR3OneAndRun, "r3=7", nullptr, "r3=1", kRuns, nullptr},
      {"g0 28800", &HookSetG0To28800, "g0=7", nullptr, "g0=28800", kRuns, nullptr},
      {"work byte", &HookLoadWorkRamByte, "r3=7", [] { WriteEmulatedByte(0x500000, 0xFE); }, "r3=0xFE", kSkips, nullptr},
      {"setting 11", &HookClampSettingByte, "r4=99", byte_at_64(11), "r4=11", kSkips, nullptr},
      {"setting 12", &HookClampSettingByte, "r4=99", byte_at_64(12), "r4=11", kSkips, nullptr},
      {"setting 255", &HookClampSettingByte, "r4=99", byte_at_64(255), "r4=11", kSkips, nullptr},
      {"setting 0", &HookClampSettingByte, "r4=99", byte_at_64(0), "r4=0", kSkips, nullptr},
      {"skip block", &HookSkipBlock, "", nullptr, "", 40, nullptr},
      {"wait: equal", &HookWaitWhileEqual, "r3=9 g0=9", nullptr, "r3=9 g0=9", -8, nullptr},
      {"wait: different", &HookWaitWhileEqual, "r3=9 g0=8", nullptr, "r3=9 g0=8", kSkips, nullptr},
  });
  // Called directly, without a site: the result is the argument itself.
  EXPECT_EQ(HookEmpty(37), 37);
}

TEST_F(BoardLifeHooksTest, CodeSubstitution) {
  auto r15_entry = [](uint32_t k) { return fmt::format("r15={}", Tables().romWordReplacements[k]); };
  // These strings are named locals because the cases below keep only their character pointers.
  const std::string entry0 = r15_entry(0), entry15 = r15_entry(15);
  const std::string float_bits = fmt::format("r11={}", std::bit_cast<uint32_t>(Tables().floatConstant));
  // The starting values of g0, r11 and r15 differ from every expected substitute, so a missed
  // write shows up. Codes and addresses just outside each range must run the displaced instruction
  // and leave the register alone.
  RunCases({
      {"A on 15", &HookSetG0On15Or41A, "r3=15 g0=1", nullptr, "g0=150", kSkips, nullptr},
      {"B on 41", &HookSetG0On15Or41B, "r3=41 g0=1", nullptr, "g0=152", kSkips, nullptr},
      {"C on 15", &HookSetG0On15Or41C, "r3=15 g0=1", nullptr, "g0=410", kSkips, nullptr},
      {"D on 41", &HookSetG0On15Or41D, "r3=41 g0=1", nullptr, "g0=412", kSkips, nullptr},
      {"A on 16", &HookSetG0On15Or41A, "r3=16 g0=1", nullptr, "g0=1", kRuns, nullptr},
      {"remap 15", &HookRemapR3Code, "r3=15", nullptr, "r3=3517", kSkips, nullptr},
      {"remap 16", &HookRemapR3Code, "r3=16", nullptr, "r3=3753", kSkips, nullptr},
      {"remap 17", &HookRemapR3Code, "r3=17", nullptr, "r3=17", kRuns, nullptr},
      {"to g0: 1", &HookMapR3ToG0, "r3=1 g0=5", nullptr, "r3=1 g0=0x101", kSkips, nullptr},
      {"to g0: table 0", &HookMapR3ToG0, "r3=3 g0=5", nullptr, "r3=3 g0=5", kRuns, nullptr},
      {"to g0: 16", &HookMapR3ToG0, "r3=16 g0=5", nullptr, "r3=16 g0=5", kRuns, nullptr},
      {"in place: 15", &HookMapR3InPlace, "r3=15", nullptr, "r3=0x10F", kSkips, nullptr},
      {"in place: 0xFFFFFFFF", &HookMapR3InPlace, "r3=0xFFFFFFFF", nullptr, "r3=0xFFFFFFFF", kRuns, nullptr},
      {"ROM word: 0xC49C7", &HookSubstituteTableWord, "r14=0xC49C7 r15=1", nullptr, entry0.c_str(), kSkips, nullptr},
      {"ROM word: 0xC4A03", &HookSubstituteTableWord, "r14=0xC4A03 r15=1", nullptr, entry15.c_str(), kSkips, nullptr},
      {"ROM word: 0xC4A04", &HookSubstituteTableWord, "r14=0xC4A04 r15=1", nullptr, "r15=1", kRuns, nullptr},
      {"ROM word: 0xC49C3", &HookSubstituteTableWord, "r14=0xC49C3 r15=1", nullptr, "r15=1", kRuns, nullptr},
      {"float: 6", &HookSetR11Float, "r12=6 r11=1", nullptr, "r11=1", kRuns, nullptr},
      {"float: 7", &HookSetR11Float, "r12=7 r11=1", nullptr, float_bits.c_str(), kRuns, nullptr},
      {"float: 9", &HookSetR11Float, "r12=9 r11=1", nullptr, float_bits.c_str(), kRuns, nullptr},
      {"float: 10", &HookSetR11Float, "r12=10 r11=1", nullptr, "r11=1", kRuns, nullptr},
  });
}

TEST_F(BoardLifeHooksTest, SideValues) {
  // The first value is the flag of side 0 and the second that of side 1. With 0 and 1, the hook
  // for side 0 reads the default table and the hook for side 1 the mode table.
  const auto toggles = [](uint8_t a, uint8_t b) { return [a, b] { SideToggleFlags() = {a, b}; }; };
  const auto reg15 = [](uint32_t v) { return fmt::format("r15={}", v); };
  const std::string def3 = reg15(Tables().sideValuesDefault[3]), zero5 = reg15(Tables().sideValuesModeZero[5]);
  const std::string other2 = reg15(Tables().sideValuesOtherModes[2]);
  ResetPlayMode();
  // The mode must be set before the cases run, since it picks the table that a set toggle leads
  // to.
  BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  // r15 starts at 99, so the cases that expect 99 show that nothing was written, be it for a zero
  // entry or an index past the eight bytes.
  RunCases({
      {"side 0, toggle clear: default table", &HookLoadSideTableByte0, "r4=3 r15=99", toggles(0, 1), def3.c_str(), kSkips, nullptr},
      {"side 1, toggle set: mode 0's table", &HookLoadSideTableByte1, "r4=5 r15=99", toggles(0, 1), zero5.c_str(), kSkips, nullptr},
      {"a zero entry keeps r15", &HookLoadSideTableByte1, "r4=0 r15=99", toggles(0, 1), "r15=99", kSkips, nullptr},
      {"index 8 keeps r15 (default table)", &HookLoadSideTableByte0, "r4=8 r15=99", toggles(0, 0), "r15=99", kSkips, nullptr},
      {"index 8 keeps r15 (mode table)", &HookLoadSideTableByte0, "r4=0xFFFFFFFF r15=99", toggles(1, 0), "r15=99", kSkips, nullptr},
      {"clear the toggles", &HookClearSideToggleFlags, "", toggles(1, 2), "", kRuns,
       [] { EXPECT_EQ(SideToggleFlags(), (std::array<uint8_t, 2>{0, 0})); }},
  });
  EXPECT_EQ(LookUpModeTableByte(5), Tables().sideValuesModeZero[5]);
  // A change of mode alone switches the table; the toggles are used as before.
  BeginPlayMode(kPlayModeJoin, PlayModeRecord{});
  RunCases({
      {"other modes' table", &HookLoadSideTableByte0, "r4=2 r15=99", toggles(1, 0), other2.c_str(), kSkips, nullptr},
  });
  EXPECT_EQ(LookUpModeTableByte(2), Tables().sideValuesOtherModes[2]);
  EXPECT_EQ(LookUpModeTableByte(8), 0);
  // The largest index checks that the bound is unsigned: read as -1, it would pass a signed test.
  EXPECT_EQ(LookUpModeTableByte(0xFFFFFFFF), 0);
}

TEST_F(BoardLifeHooksTest, TheTimeBudgetOfTheFrame) {
  const uint32_t row = RowOf(&HookTaskTimeReached);
  // Each call restarts the stopwatch before moving the clock, so times do not add up between
  // calls. g0 starts at 7, which is neither answer, so a handler that wrote nothing would be
  // noticed.
  auto at = [&](uint64_t micros) {
    StartBoardFrameStopwatch();
    clock_.AdvanceMicroseconds(micros);
    test::i960::ApplyRegisters(cpu(), "g0=7 r10=0");
    EXPECT_EQ(RunAtSite(row), 4);
    EXPECT_EQ(Reg(10), 0u);  // skipped
    return Reg(kG0);
  };
  // The online mode comes last on purpose: the loop leaves it in force, and the checks after it
  // depend on that.
  for (int32_t mode : {kPlayModeNone, kPlayModeSideZero, kPlayModeJoin, kPlayModeOnline}) {
    SCOPED_TRACE(mode);
    BeginPlayMode(mode, PlayModeRecord{});
    EXPECT_EQ(at(8999), 0u);
    EXPECT_EQ(at(9000), 1u);
  }
  // In an online match that is active, counting and ready, the game's flag bit stops the clock.
  test::journal::SetResult("IsMatchActiveAndReady", 1);
  EXPECT_EQ(at(20000), 1u);  // the flag is clear
  WriteEmulatedByte(0x50006A, 0x01);
  // 20000 microseconds is far over the budget, so only the flag can produce the 0.
  EXPECT_EQ(at(20000), 0u);
  test::journal::SetResult("IsMatchActiveAndReady", 0);
  // The flag is still set, but without a live match it is ignored and the budget decides again.
  EXPECT_EQ(at(20000), 1u);
  test::journal::SetResult("IsMatchActiveAndReady", 1);
  BeginPlayMode(kPlayModeJoin, PlayModeRecord{});
  // Here the match reports live and the flag is set, so the play mode alone turns the answer back
  // to the budget.
  EXPECT_EQ(at(20000), 1u);
  ResetPlayMode();
}

TEST_F(BoardLifeHooksTest, TheRandomHookReturnsFromItsProcedure) {
  title::memory::SeedRandomStreams();
  // The hook draws from slot 1, so its stream has to exist before the first run.
  title::memory::CreateRandomStream(1234, 1);
  MainCpuState& c = cpu();
  test::i960::BootImage image;
  // The call gives the hook a real frame to return from. The hook goes on the first instruction of
  // proc, whose addo would count in r10 if the body ran, and the trap at after ends the run.
  const test::i960::Program program = test::i960::Assemble(R"(
main:   call    proc
after:  hook    0
proc:   addo    1, r10, r10
        ret
  )", image.first_instruction);
  test::i960::BootBoard(c, image, program);
  // A copy takes the moved site, so the fixture's own table keeps its original row.
  HookTable table = table_;
  table[RowOf(&HookReturnRandom)].site = program.Label("proc");
  SetHookTable(&table);
  // Without this note InstallHooks would take the hooks as already in place and refuse to patch
  // the new program.
  NoteProgramImageLoaded();
  InstallHooks();
  uint32_t draws = 0;
  for (int run = 0; run < 20; ++run) {
    // All bits set makes g0 fail the 16-bit bound below if the hook does not write it.
    test::i960::ApplyRegisters(c, "g0=0xFFFFFFFF");
    SetIp(c, program.Label("main"));
    ASSERT_EQ(RunMainCpuLoop(c, 1000), CpuRunEnd::kStop);  // "hook 0" is our frame end
    EXPECT_EQ(GetIp(c), program.Label("after") + 4);  // back in the caller
    EXPECT_LE(Reg(kG0), 0xFFFFu);
    EXPECT_EQ(Reg(10), 0u);  // the procedure's body did not run
    // One draw may rightly be 0, so the draws are merged and only twenty zeros in a row would
    // fail.
    draws |= Reg(kG0);
  }
  EXPECT_NE(draws, 0u);
  // SetHookTable keeps just the pointer, so the fixture's table must be back before the local copy
  // goes out of scope.
  SetHookTable(&table_);
  title::memory::ReleaseRandomStreams();
}

}  // namespace
}  // namespace title::board
