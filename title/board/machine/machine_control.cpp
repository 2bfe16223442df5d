// Machine control: the board's control record, its bring-up during the boot, the cold reset and
// the warm restart, and one board frame.
#include <new>

#include "rex/app/app.h"
#include "rex/base/log.h"
#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/copro/copro.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/region_services.h"
#include "title/board/cpu/regions.h"
#include "title/board/cpu/reset.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/board/machine/machine_log.h"
#include "title/board/upper/upper_services.h"
#include "title/base/tasks.h"
#include "title/memory/memory.h"
#include "title/sound/sound.h"

namespace title::board {
namespace {

constinit BoardState g_board{};
constinit base::Stopwatch g_frame_stopwatch{};
// A run of frames that end by the instruction budget is reported once, at its first frame.
constinit bool g_budget_run_reported = false;

// The region set-up's services, built by their row of the initialiser table.
struct RegionServices {
  HeapRegionAllocator allocator;
  FileLayerRegionLoader loader;
};
alignas(RegionServices) constinit unsigned char g_region_services_storage[sizeof(RegionServices)] = {};
constinit RegionServices* g_region_services = nullptr;

// The board's own machine: the functions of board.h.
class BoardMachine final : public MachineCalls {
 public:
  void ClearBoardFlags() override { board::ClearBoardFlags(); }
  void InitBoardMemory() override { board::InitBoardMemory(); }
  uint32_t PrepareBoardRun() override { return board::PrepareBoardRun(); }
  uint32_t IsBoardReady() override { return board::IsBoardReady(); }
  void StartEmulationTask() override { board::StartEmulationTask(); }
  uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) override {
    return board::SuspendOrResumeEmulationTask(suspend);
  }
  void RestartMachine() override { board::RestartMachine(); }
  void StoreBackupRamPage() override { board::StoreBackupRamPage(); }
  void RestoreBackupRamPage() override { board::RestoreBackupRamPage(); }
};

constinit BoardMachine g_board_machine;

}  // namespace

MachineCalls& BoardsOwnMachine() { return g_board_machine; }

BoardState& GetBoardState() { return g_board; }
base::Stopwatch& BoardFrameStopwatch() { return g_frame_stopwatch; }

// --- rows of the initialiser table ----------------------------------------------------------------

void ConstructRegionFileRequests() {
  if (g_region_services == nullptr) g_region_services = ::new (static_cast<void*>(g_region_services_storage)) RegionServices();
  SetRegionServices(&g_region_services->allocator, &g_region_services->loader);
}

void DestroyRegionFileRequests() {
  if (g_region_services == nullptr) return;
  SetRegionServices(nullptr, nullptr);
  g_region_services->~RegionServices();
  g_region_services = nullptr;
}

void StartBoardFrameStopwatch() { base::StartStopwatch(g_frame_stopwatch); }

// A fresh record starts a fresh run of frames: a budget run of the frames before is not its own.
void ClearBoardStateRecord() {
  g_board = BoardState{};
  g_budget_run_reported = false;
}

// --- bring-up ---------------------------------------------------------------------------------------

void ClearBoardFlags() {
  g_board.romLoadState = 0;
  g_board.spareFlagA = 0;
  g_board.machineRunning = 0;
  g_board.spareFlagB = 0;
  g_board.boardReady = 0;
}

void InitBoardMemory() {
  // The board's memory blocks are static and reached directly, so its pointers need no set-up.
  InitBoardDevices();
  InitDisplayTables();
  SetUpCoprocessor();  // before the first link reset
}

bool LoadBoardRomsStep() {
  switch (static_cast<uint32_t>(g_board.romLoadState)) {
    case 0:
      SetUpMemoryRegions();
      g_board.romLoadState = 1;
      return false;
    case 1:
      switch (ForwardConvertLoadedRegions()) {
        case RegionLoadResult::kDone:
          NoteProgramImageLoaded();
          g_board.romLoadState = 2;
          return true;
        case RegionLoadResult::kFailed:
          // The boot cannot go on without the program: the title ends, as without a title folder.
          rex::log::Error(kBoardMachineLog, "the arcade board cannot start: {}", GetRegionLoadError());
          g_board.romLoadState = kRomLoadFailed;
          base::RequestExit();
          // The run ends through the title's own quit path; the process still reports the failure.
          if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) app->FailRun(1);
          return false;
        case RegionLoadResult::kPending:
          return false;
      }
      return false;
    case 2:
      return true;
    default:
      return false;
  }
}

uint32_t PrepareBoardRun() {
  if (!LoadBoardRomsStep()) return 0;
  ResetStatusBlock();
  InstallHooks();
  ResetMachine();
  return 1;
}

void SetMachineRunning() { g_board.machineRunning = 1; }

void SetBoardReady() { g_board.boardReady = 1; }

uint32_t IsBoardReady() {
  return g_board.boardReady;
}

// --- resets -------------------------------------------------------------------------------------------

void InstallBoardPageTable() {
  ResetMemoryPageTable();
  InstallCpuBusWindows();
  InstallBoardWindows();
  InstallCoproLinkWindows();
}

void ResetMachine() {
  InstallBoardPageTable();
  ClearWorkRam();
  ResetMainCpu(MainCpu());
  ResetIoPorts();
  ResetCoproLink();
  ResetSoundBoardLink();
  ResetGeometryRam();
  g_board.spareFlagB = 0;
  g_board.frameCounter = 0;
  g_board.spareWord = 0;
  SetCpuRunFlag(1);
}

void RestartMachine() {
  title::sound::StopSoundChannels();
  title::sound::StopMusic();
  ResetMachineStateBlock();
  g_board.boardReady = 0;  // the restarted program's boot hook raises it again
  SetDisplayControlFlags(1, 1, 1, 1);
  ResetMachine();
}

// --- the frame ------------------------------------------------------------------------------------------

void RunBoardFrame(uint64_t instruction_budget) {
  if (g_board.machineRunning == 0) return;
  g_board.frameCounter = static_cast<int32_t>(static_cast<uint32_t>(g_board.frameCounter) + 1);
  UpdateBoardInputPorts();
  MainCpuState& cpu = MainCpu();
  switch (RunMainCpuLoop(cpu, instruction_budget)) {
    case CpuRunEnd::kStop:
      g_budget_run_reported = false;
      break;
    case CpuRunEnd::kBudget:
      if (!g_budget_run_reported) {
        rex::log::Warning(kBoardMachineLog,
                          "board frame {} reached no frame end within {} instructions (IP 0x{:06X}); "
                          "such frames go on where the last one stopped",
                          g_board.frameCounter, instruction_budget, GetIp(cpu));
        g_budget_run_reported = true;
      }
      break;
    case CpuRunEnd::kHalt:
      break;  // the processor logged why it halted
  }
}

void UpdateBoardDisplay() {
  const BoardDisplayServices& display = DisplayServices();
  CallUpper(display.beginBoardDraw, kBoardPictureWidth, kBoardPictureHeight);
  CallUpper(display.setFrameParameterWord, 10, 0);
  FlushDisplayTableChanges();
  CallUpper(display.renderTileLayers);
  HandDisplayListToWorker();
  CallUpper(display.endBoardDraw);
}

}  // namespace title::board
