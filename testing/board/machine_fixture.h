// Fixture of the machine-control tests: the title's heaps, the task manager, the real file layer
// over a scripted file API (the board's files added on request), every board record at its
// program-start state, the board's rows of the initialiser table run (region services, frame
// stopwatch, control record, emulation task), the scene registry, small region sizes that fit
// the test heaps, and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "testing/board/board_records.h"
#include "testing/board/upper_services.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/core/core_records.h"
#include "testing/files/scripted_file_api.h"
#include "testing/board/board_image.h"
#include "testing/title_values/title_values_builder.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/regions.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/input/board_input.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/core/app/app.h"
#include "testing/memory/memory_fixture.h"
#include "title/core/title_values/title_values.h"
#include "title/files/files.h"
#include "title/frontend/scene/scene_object.h"
#include "testing/journal/call_journal.h"

namespace test::board {

// The region sizes of the tests: the program image as the board holds it, 4 KB for the others.
inline constexpr title::board::RegionDescriptor kTestRegions[7] = {
    {"board/program.bin", 0x200000, 0x52474E30}, {"board/data1.bin", 0x1000, 0x52474E31},
    {"board/data2.bin", 0x1000, 0x52474E32},     {"board/data3.bin", 0x1000, 0x52474E33},
    {"board/data4.bin", 0x1000, 0x52474E34},     {"board/data5.bin", 0x1000, 0x52474E35},
    {"board/data6.bin", 0x1000, 0x52474E36},
};

class BoardMachineTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    InstallUpperServices();
    test::journal::ResetJournal();
    test::core::ResetCoreState();
    title::base::AcquireTaskManager();
    title::base::InitFrameTiming();
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    title::frontend::BuildSceneRegistry();  // for the emulation task's scene object
    ResetBoard();
    test::title_values::InstallStandardTitleValues();  // the hook rows of the synthetic program
    title::board::SetRegionDescriptors(std::span<const title::board::RegionDescriptor, 7>(kTestRegions));
    title::board::ConstructRegionFileRequests();
    title::board::StartBoardFrameStopwatch();
    title::board::ClearBoardStateRecord();
    title::board::ConstructEmulationTask();
    test::journal::ClearJournal();
  }
  void TearDown() override {
    title::board::DestroyEmulationTask();
    title::board::DestroyRegionFileRequests();
    title::core::ClearTitleValues();
    title::board::SetRegionDescriptors(std::span<const title::board::RegionDescriptor, 7>(title::board::kRegionDescriptors));
    ResetBoard();
    title::frontend::DestroySceneRegistry();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    while (title::base::TaskManagerUseCount() > 0) title::base::ReleaseTaskManager();
    test::core::ResetCoreState();
    test::journal::ResetJournal();
    MemoryTest::TearDown();
  }

  static void ResetBoard() {
    test::board::ClearBoardMemory();
    title::board::ResetMemoryPageTable();
    test::board::ClearDevices();
    title::board::ClearDisplayRecords();
    test::board::ClearCoproLink();
    title::board::ResetHooks();
    title::board::ClearBoardStateRecord();
    title::board::ClearMainCpuState(title::board::MainCpu());
    title::board::SetHookRunner(nullptr, nullptr);
    title::board::ResetBoardInput();
    title::board::InitArcadeInputState();
  }

  // A file of the title folder by the name the title opens it with.
  void AddFile(const std::string& name, std::vector<uint8_t> bytes) {
    files_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + name, std::move(bytes));
  }
  // The board's seven files, but those named in `left_out`.
  void AddBoardFiles(const std::vector<std::string>& left_out = {},
                     BoardProgramSites sites = DefaultBoardProgramSites()) {
    for (auto& [name, bytes] : BuildBoardFiles(sites)) {
      if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) AddFile(name, bytes);
    }
  }
  // PrepareBoardRun with the file layer pumped between the calls, until it is done (at most
  // `limit` calls); the calls made.
  int PrepareUntilDone(int limit = 200) {
    int n = 0;
    while (n < limit) {
      ++n;
      if (title::board::PrepareBoardRun() != 0) break;
      title::files::PumpFiles();
    }
    return n;
  }
  // One host frame as far as the board is concerned: the file pump, the task pass, the draw
  // pass and the late calls.
  void Frame() {
    title::files::PumpFiles();
    title::base::UpdateFrameTiming();
    title::base::RunTasks();
    title::base::DrawTasks();
    title::base::RunLateTaskCalls();
  }

  static title::board::BoardState& Board() { return title::board::GetBoardState(); }
  static title::board::EmulationTask& Task() { return *title::board::GetEmulationTask(); }
  static uint32_t WorkWord(uint32_t address) { return title::board::ReadEmulatedWord(address); }

  rex::FakeClockSource clock_{1};
  rex::files::ScriptedFileApi files_;
  rex::files::ScopedFileApi scoped_files_{&files_};
};

}  // namespace test::board
