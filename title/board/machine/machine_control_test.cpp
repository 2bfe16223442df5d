#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "testing/board/board_image.h"
#include "testing/board/machine_fixture.h"
#include "testing/title_values/arcade_values.h"
#include "testing/board/recording_machine.h"
#include "testing/title_values/title_values_builder.h"
#include "testing/i960/assembler.h"
#include "testing/i960/boot_image.h"
#include "testing/journal/call_journal.h"
#include "testing/sound/scoped_sound_manager.h"
#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/cpu/regions.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/input/board_input.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/core/app/app.h"
#include "title/display/board/board_display.h"
#include "title/sound/sound.h"

namespace title::board {
namespace {

using test::board::BoardMachineTest;
using test::board::kFrameRecordAddress;
using test::title_values::StandardHookSite;
using test::journal::JournalOf;
using Calls = std::vector<std::string>;

// --- bring-up through the core's boot sequence ------------------------------------------------------

class BoardBootTest : public BoardMachineTest {
 protected:
  void SetUp() override {
    BoardMachineTest::SetUp();
    for (const auto& row : core::TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    ASSERT_NE(core::BootTask(), nullptr);
    core::BootTask()->set_state(16);
  }
  void TearDown() override {
    rex::app::RunExitFunctions();
    BoardMachineTest::TearDown();
  }
  // Boot updates with the frames between them until the boot leaves `state` (at most `limit`).
  int RunBootWhile(uint32_t state, int limit = 300) {
    int frames = 0;
    while (core::BootTask()->state() == state && frames < limit) {
      core::BootTask()->Update();
      Frame();
      ++frames;
    }
    return frames;
  }
};

TEST_F(BoardBootTest, StepsSixteenToEighteenBootTheBoardAndFreezeIt) {
  AddBoardFiles();
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  RunBootWhile(16);
  ASSERT_EQ(core::BootTask()->state(), 17u);
  EXPECT_EQ(Board().romLoadState, 0);
  RunBootWhile(17);
  ASSERT_EQ(core::BootTask()->state(), 18u);
  EXPECT_EQ(Board().romLoadState, 2);
  // Every site of our table holds its trap word, and its former bytes are kept.
  const rex::ByteView image = GetProgramImageBase();
  const std::vector<uint8_t> program = test::board::BuildBoardProgramImage();
  for (uint32_t i = 0; i < kHookCount; ++i) {
    ASSERT_EQ(image.Le32(StandardHookSite(i)), HookTrapWord(i)) << i;
    EXPECT_EQ(GetDisplacedInstructionTable().slots[i][3], program[StandardHookSite(i) + 3]) << i;
  }
  RunBootWhile(18);
  ASSERT_EQ(core::BootTask()->state(), 19u);
  // The program's boot hook raised the board-ready byte in the first board frame.
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(Board().machineRunning, 1);
  Frame();  // the suspend request takes effect in the next task pass
  EXPECT_EQ(QueryEmulationTask(), 1u);
  const int32_t frames = Board().frameCounter;
  const uint32_t counted = WorkWord(kFrameRecordAddress + 4);
  EXPECT_GE(frames, 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Board().frameCounter, frames);
  EXPECT_EQ(WorkWord(kFrameRecordAddress + 4), counted);
  // No warning but the render layer's and the tile renderer's: this fixture makes no texture
  // manager, so the render layer refuses the display lists' shading-ramp texture and the tile
  // renderer's textures, and the tile renderer says its targets stay empty.
  for (const rex::log::Record& r : capture.sink().Records()) {
    const bool tile_target = r.category == "display" && r.message.find("tile renderer") != std::string::npos;
    EXPECT_TRUE(r.category == "render" || tile_target) << r.category << ": " << r.message;
  }
  EXPECT_EQ(base::IsExitRequested(), 0);
}

TEST_F(BoardBootTest, AMissingRegionFileEndsTheTitleWithOneLineNamingIt) {
  AddBoardFiles({"board/data3.bin"});
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  RunBootWhile(16);
  const int frames = RunBootWhile(17, 50);
  EXPECT_EQ(frames, 50);  // the boot stays in step 17 ...
  EXPECT_EQ(core::BootTask()->state(), 17u);
  EXPECT_EQ(base::IsExitRequested(), 1);  // ... while the title ends
  EXPECT_EQ(Board().romLoadState, kRomLoadFailed);
  const std::vector<std::string> lines = capture.sink().Messages("board.machine");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"board/data3.bin\""), std::string::npos) << lines[0];
  EXPECT_EQ(capture.sink().Count("board.machine", rex::log::Level::kError), 1u);
  EXPECT_TRUE(capture.sink().Messages("board.cpu").empty());
  EXPECT_EQ(GetEmulationTask()->state, base::kTaskNew);  // never started
  EXPECT_NE(GetProgramImageBase().Le32(StandardHookSite(0)), HookTrapWord(0));  // no hooks
}

// --- the load step ------------------------------------------------------------------------------------

TEST_F(BoardMachineTest, TheLoadStepsStates) {
  AddBoardFiles();
  // 2: done, nothing called; 3 and other values: never done.
  Board().romLoadState = 2;
  EXPECT_TRUE(LoadBoardRomsStep());
  EXPECT_EQ(Board().romLoadState, 2);
  for (int32_t state : {3, 7, -1}) {
    Board().romLoadState = state;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(LoadBoardRomsStep()) << state;
    EXPECT_EQ(Board().romLoadState, state);
  }
  // 0 starts the loads, 1 polls them until they are converted.
  Board().romLoadState = 0;
  EXPECT_FALSE(LoadBoardRomsStep());
  EXPECT_EQ(Board().romLoadState, 1);
  EXPECT_GT(PrepareUntilDone(), 1);
  EXPECT_EQ(Board().romLoadState, 2);
  EXPECT_EQ(GetRegionBase(1).U8(1), 0x11);
  EXPECT_EQ(GetRegionBase(4).U8(0), 0x43);  // region 4 by 32-bit words byte-reversed
}

// --- board frames -----------------------------------------------------------------------------------------

class BoardFrameTest : public BoardMachineTest {
 protected:
  void SetUp() override {
    BoardMachineTest::SetUp();
    AddBoardFiles();
    ASSERT_LT(PrepareUntilDone(), 200);
    StartEmulationTask();
  }
  // The port byte side 0 shows for a unit holding `input` (active low).
  static void HoldOnSideZero(uint32_t input) {
    PlayerInputUnit* unit = GetPlayerUnit(0);
    unit->held = InputBitSet{};
    unit->held.Set(input);
  }
};

TEST_F(BoardFrameTest, EachFrameWritesThePortsRunsToTheFrameEndAndGoesOnFromThere) {
  const uint32_t frame_end = test::board::DefaultBoardProgramSites().frame_end;
  const uint32_t inputs[] = {7, 8, 9};  // bits 0, 1 and 2 of side 0's port
  for (uint32_t f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    HoldOnSideZero(inputs[f]);
    test::journal::ClearJournal();
    display::SavedDisplayOptions().words[display::kFillTargetWord] = 1;
    Frame();
    EXPECT_EQ(Board().frameCounter, static_cast<int32_t>(f + 1));
    // The program read this frame's port byte, ran its loop once and stopped at the hook.
    EXPECT_EQ(ReadEmulatedByte(kFrameRecordAddress), 0xFFu & ~(1u << f));
    EXPECT_EQ(WorkWord(kFrameRecordAddress + 4), f + 1);
    EXPECT_EQ(GetIp(MainCpu()), frame_end + 4);  // the next frame resumes behind the trap
    EXPECT_EQ(MainCpu().StopRequest, 0);
    // The draw handed the board's display over and cleared the saved fill-target option (no
    // board display is published here). (The display-list hand-over that ends it is the link's
    // to test.)
    EXPECT_EQ(display::SavedDisplayOptions().FillTarget(), 0);
  }
  EXPECT_EQ(Board().boardReady, 1);

  // A suspended task runs no frame: counter, ports and CPU stand still.
  EXPECT_EQ(SuspendOrResumeEmulationTask(1), 1u);
  HoldOnSideZero(10);
  Frame();
  EXPECT_EQ(QueryEmulationTask(), 1u);
  for (int i = 0; i < 2; ++i) Frame();
  EXPECT_EQ(Board().frameCounter, 3);
  EXPECT_EQ(WorkWord(kFrameRecordAddress + 4), 3u);
  EXPECT_EQ(BoardIoController().side0Port, 0xFB);
  // Only the low byte counts: 0x100 resumes.
  SuspendOrResumeEmulationTask(0x100);
  Frame();
  EXPECT_EQ(QueryEmulationTask(), 0u);
  EXPECT_EQ(Board().frameCounter, 4);
  EXPECT_EQ(ReadEmulatedByte(kFrameRecordAddress), 0xF7u);
}

TEST_F(BoardFrameTest, NoFrameWhileTheMachineIsNotRunning) {
  Frame();
  const uint32_t ip = GetIp(MainCpu());
  Board().machineRunning = 0;
  HoldOnSideZero(7);
  RunBoardFrame();
  EXPECT_EQ(Board().frameCounter, 1);
  EXPECT_EQ(GetIp(MainCpu()), ip);
  EXPECT_EQ(BoardIoController().side0Port, 0xFF);
  // ClearBoardFlags leaves the frame counter; a reset clears it.
  ClearBoardFlags();
  EXPECT_EQ(Board().frameCounter, 1);
  EXPECT_EQ(Board().romLoadState, 0);
  ResetMachine();
  EXPECT_EQ(Board().frameCounter, 0);
}

TEST_F(BoardFrameTest, TheResetsKeepWhatTheyKeepAndARestartTwiceIsOneRestart) {
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(Board().boardReady, 1);
  // The cold reset keeps board-ready and machine-running; the CPU starts from its boot record.
  ResetMachine();
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(Board().machineRunning, 1);
  EXPECT_EQ(GetIp(MainCpu()), test::board::kProgramStart);
  EXPECT_EQ(WorkWord(kFrameRecordAddress + 4), 0u);
  Frame();
  EXPECT_EQ(WorkWord(kFrameRecordAddress + 4), 1u);

  // The warm restart stops the sound, starts the state block over, drops board-ready, shows
  // the layers and resets the machine. Twice is the same as once.
  SetDisplayControlFlags(-1, -1, 0, -1);
  GetMachineSettingsBlock().state.areaB[5] = 9;
  test::sound::ScopedSoundManager sound;
  for (auto [category, cue] : {std::pair{0, "decide"}, std::pair{1, "hit"}, std::pair{4, "bgm"}}) {
    sound::PlayCueNoFlags(category, cue);
  }
  ASSERT_EQ(sound.Pending().size(), 3u);
  RestartMachine();
  EXPECT_EQ(sound.Pending(), std::vector<std::string>{"0:decide"});  // the effects and the music stop
  EXPECT_EQ(GetMachineSettingsBlock().state.areaB[5], 0);
  EXPECT_EQ(Board().boardReady, 0);
  EXPECT_EQ(Board().machineRunning, 1);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(BoardDisplayState().LayerHidden(k), 0) << k;
  auto snapshot = [] {
    std::vector<uint8_t> s(GetWorkRamBase().data(), GetWorkRamBase().data() + kWorkRamSize);
    const CpuRegisterBlock& r = MainCpu().registers;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(r.slots.data());
    s.insert(s.end(), p, p + sizeof(uint32_t) * r.slots.size());
    for (uint32_t v : {GetIp(MainCpu()), r.PC, r.AC, MainCpu().IPND, MainCpu().IMSK,
                       static_cast<uint32_t>(Board().frameCounter), uint32_t{Board().boardReady},
                       uint32_t{BoardIoController().side0Port}, CoproLink().ResultsEmpty()})
      s.insert(s.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    const rex::ByteView geometry = GetGeometryRam();
    s.insert(s.end(), geometry.data() + kListRegistersOffset, geometry.data() + kListRegistersOffset + 16);
    return s;
  };
  const std::vector<uint8_t> once = snapshot();
  RestartMachine();
  EXPECT_EQ(snapshot(), once);
  // The restarted program boots again on the next frame: its boot hook raises board-ready.
  Frame();
  EXPECT_EQ(Board().boardReady, 1);
  EXPECT_EQ(Board().frameCounter, 1);
}

TEST_F(BoardMachineTest, TheFrameBudgetEndsAFrameWithoutFrameEndAndIsReportedOncePerRun) {
  // A program that loops without reaching a frame end.
  std::vector<uint8_t> image(0x100000, 0);
  test::i960::BootImage boot;
  boot.interrupt_table = 0x400;
  test::i960::WriteBootImage(boot, image);
  const test::i960::Program loop = test::i960::Assemble(R"(
spin:   addo    1, g2, g2
        b       spin
  )", boot.first_instruction);
  std::copy(loop.bytes.begin(), loop.bytes.end(), image.begin() + loop.origin);
  AddBoardFiles({"board/program.bin"});
  AddFile("board/program.bin", image);
  ASSERT_LT(PrepareUntilDone(), 200);
  SetMachineRunning();
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  for (int i = 0; i < 4; ++i) RunBoardFrame(1200);
  EXPECT_EQ(Board().frameCounter, 4);
  // Each frame ran its budget and the next went on from there: the loop counted on.
  EXPECT_EQ(MainCpu().registers.slots[kSlotG0 + 2], 4u * 1200u / 2u);
  ASSERT_EQ(capture.sink().Messages("board.machine").size(), 1u);
  EXPECT_NE(capture.sink().Messages("board.machine")[0].find("no frame end within 1200 instructions"), std::string::npos);
  EXPECT_FALSE(MainCpu().Halted);
}

TEST_F(BoardMachineTest, TheTaskIsNotSuspendedBeforeItStarts) {
  EXPECT_EQ(QueryEmulationTask(), 0u);  // not listed
  StartEmulationTask();
  EXPECT_STREQ(Task().name, test::title_values::kStandardMachineValues.emulationTaskName);
  Frame();
  EXPECT_EQ(QueryEmulationTask(), 0u);
  EXPECT_EQ(Board().machineRunning, 1);
  EXPECT_EQ(Task().every_tick, 1);
}

TEST_F(BoardMachineTest, AReplacedMachineTakesTheCallsAndTheBoardsOwnIsLeftAlone) {
  test::board::RecordingMachine recording;
  test::board::UseMachine(&recording);
  test::journal::QueueResults("PrepareBoardRun", {0});
  Machine().ClearBoardFlags();
  Machine().InitBoardMemory();
  EXPECT_EQ(Machine().PrepareBoardRun(), 0u);
  EXPECT_EQ(Machine().PrepareBoardRun(), 1u);
  Machine().StartEmulationTask();
  EXPECT_EQ(Machine().IsBoardReady(), 1u);
  Machine().SuspendOrResumeEmulationTask(1);
  Machine().RestartMachine();
  Machine().StoreBackupRamPage();
  Machine().RestoreBackupRamPage();
  test::board::UseMachine(nullptr);
  EXPECT_EQ(test::journal::Journal(), (Calls{"ClearBoardFlags", "InitBoardMemory", "PrepareBoardRun", "PrepareBoardRun",
                                     "StartEmulationTask", "IsBoardReady", "SuspendOrResumeEmulationTask 1",
                                     "RestartMachine", "StoreBackupRamPage", "RestoreBackupRamPage"}));
  EXPECT_EQ(Board().romLoadState, 0);
  EXPECT_EQ(QueryEmulationTask(), 0u);
}

}  // namespace
}  // namespace title::board
