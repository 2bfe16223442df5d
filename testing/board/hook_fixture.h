// Fixture of the program-hook tests: a bare processor over the board's memory, our handlers and
// data tables at the test's own sites (0x2000 + 8 i), each site holding two instructions the hooks displace or
// skip ("addo 1, r10, r10", then "addo 1, r11, r11"), the hooks installed, the board's records
// and the stub journal fresh, the title's heaps (for the random streams), and a fake clock under
// the board frame's stopwatch.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>

#include "rex/clock/clock.h"
#include "testing/board/board_records.h"
#include "testing/board/upper_services.h"
#include "testing/clock/fake_clock.h"
#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "testing/live/live_records.h"
#include "testing/title_values/title_values_builder.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/input/board_input.h"
#include "title/board/machine/machine.h"
#include "testing/memory/memory_fixture.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace test::board {

inline constexpr uint32_t kTestSiteBase = 0x2000;

class HookTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    InstallUpperServices();
    test::journal::ResetJournal();
    test::i960::SetUpBareCpu(cpu());
    title::board::ResetHooks();
    title::board::ClearBoardStateRecord();
    test::board::ClearDevices();
    title::board::ClearDisplayRecords();
    test::live::ResetLiveState();
    title::live::GetSigninGlobals().active_user = title::live::kNoUser;  // as the Live start-up leaves it
    title::board::ResetBoardInput();
    title::board::StartBoardFrameStopwatch();
    table_ = test::title_values::StandardHookTable(kTestSiteBase);
    for (uint32_t i = 0; i < title::board::kHookTableRows; ++i) {
      table_[i].site = Site(i);  // row 76 too, though it is never installed
      test::i960::LoadIntoProgramImage(test::i960::Assemble("addo 1, r10, r10\naddo 1, r11, r11", Site(i)));
    }
    title::board::SetHookTable(&table_);
    title::board::SetHookDataTables(&test::title_values::StandardHookDataTables());
    title::board::InstallHooks();
    test::journal::ClearJournal();
  }
  void TearDown() override {
    title::board::ResetHooks();
    title::board::SetHookDataTables(nullptr);
    title::board::SetHookRunner(nullptr, nullptr);
    title::board::ResetBoardInput();
    test::live::ResetLiveState();
    test::journal::ResetJournal();
    MemoryTest::TearDown();
  }

  static title::board::MainCpuState& cpu() { return title::board::MainCpu(); }
  static uint32_t Site(uint32_t row) { return kTestSiteBase + 8 * row; }
  // The row of our table that names the handler.
  static uint32_t RowOf(title::board::HookHandler handler) {
    for (uint32_t i = 0; i < title::board::kHookCount; ++i)
      if (test::title_values::StandardHookHandlers()[i] == handler) return i;
    ADD_FAILURE() << "no row names the handler";
    return 0;
  }
  // Hook `row` as its trap runs it: the IP at the site, the handler, its increment.
  static int32_t RunAtSite(uint32_t row) {
    title::board::SetIp(cpu(), Site(row));
    return title::board::RunHook(row);
  }
  static uint32_t Reg(uint32_t n) { return cpu().registers.slots[n]; }

  // The processor inside a procedure that a call at kCallerAddress entered at hook `row`'s
  // site (frames in work RAM): a hook that returns from its procedure goes back to the caller.
  static constexpr uint32_t kCallerAddress = 0x1000;
  static void CallIntoSite(uint32_t row) {
    test::i960::LoadIntoProgramImage(test::i960::Assemble(fmt::format("call 0x{:X}", Site(row)), kCallerAddress));
    test::i960::ApplyRegisters(cpu(), "pfp=0 sp=0x500440 fp=0x500400");
    title::board::SetIp(cpu(), kCallerAddress);
    title::board::StepMainCpu(cpu());
  }
  // Runs the hook of a procedure entered by CallIntoSite; true when it returned to the caller
  // (increment 0, IP behind the call).
  static bool ReturnedFromProcedure(uint32_t row) {
    CallIntoSite(row);
    const int32_t increment = title::board::RunHook(row);
    return increment == 0 && title::board::GetIp(cpu()) == kCallerAddress + 4;
  }

  title::board::HookTable table_{};
  rex::FakeClockSource clock_{1};
};

}  // namespace test::board
