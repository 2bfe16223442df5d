// The title's main, the platform and game application classes with the run loop, and the
// phases that start and stop the game.
#include <chrono>
#include <exception>
#include <thread>

#include "rex/base/log.h"
#include "title/core/app/app.h"
#include "title/board/board.h"
#include "title/display/display.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/core/flow/flow.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::core {
namespace {

constinit CoreGlobals g_core;
constinit PhaseFunction g_phase = nullptr;
constinit FrameFunction g_frame = nullptr;

// The catch-all of the title's start: logs the reason, keeps the loop alive on an empty phase
// with no frame function. The title stays "not entered".
void OnTitleMainException(std::string_view what) {
  rex::log::Error(rex::log::kTitle, "title start failed: {}", what);
  SetPhase(EmptyPhase);
  SetFrameFunction(nullptr);
}

// The Live layer's exit on a failed network start: the run ends once the title's main was
// entered; before that the phase is cleared.
void EndRunOnNetworkFailure() {
  if (g_core.title_main_entered != 0) {
    base::RequestExit();
  } else {
    SetPhase(nullptr);
  }
}

// The boot sequence task as the game flow's step 0 runs it.
constexpr FlowUpperServices kFlowServices{.startBootTask = StartFlowTaskA,
                                          .endBootTask = EndFlowTaskA,
                                          .isBootTaskAlive = IsFlowTaskAAlive};

}  // namespace

CoreGlobals& GlobalCoreState() { return g_core; }

void InstallUpperCalls() {
  // Lowest area first; an area's slots of a table below it are its own, so the order only makes
  // the start read as the ladder does.
  title::live::InstallLiveUpperCalls();
  title::render::InstallRenderUpperCalls();
  title::sound::InstallSoundUpperCalls();
  title::board::InstallBoardUpperCalls();
  title::display::InstallDisplayUpperCalls();
  title::frontend::InstallFrontendUpperCalls();
  title::net::InstallNetUpperCalls();
  InstallFlowUpperCalls();
  live::InstallLiveUpperServices({.endRunOnNetworkFailure = EndRunOnNetworkFailure});
  SetFlowUpperServices(&kFlowServices);
}

// --- platform application ---------------------------------------------------------------------

uint32_t PlatformApplication::Init() {
  // The console's services stand under everything the title starts.
  title::live::StartConsoleServices();
  title::live::InitLiveServices();
  title::files::StartFileSystem();
  memory::SetEventSystemReady();
  title::render::CreateRenderDevice();
  title::render::BuildFixedFunctionShaders();
  title::render::SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  title::render::ClearRenderBuffers(0x4100);
  title::render::PresentRenderFrame();
  title::live::SetOnlineInitialised();
  return 1;
}

uint32_t PlatformApplication::Update() {
  // The platform's requests complete here, before the title reads its notifications.
  title::live::PumpConsoleServices();
  title::live::ProcessSystemNotifications();
  // The runtime's quit request (its window was closed, a quit signal) ends the title like the
  // platform's exit notification does: through the exit request once the title has started,
  // at once when its start failed (the empty phase would never look at the request).
  if (RuntimeQuitRequested()) {
    if (g_core.title_main_entered != 0) {
      base::RequestExit();
    } else {
      SetPhase(nullptr);
    }
  }
  return 1;
}

void PlatformApplication::BeginFrame() { title::render::ClearRenderBuffers(0x4500); }

void PlatformApplication::Present() { title::render::PresentRenderFrame(); }

uint32_t PlatformApplication::Shutdown() {
  title::render::ClearRenderBuffers(0x4500);
  title::render::PresentRenderFrame();
  // The last frame is shown: the render layer lets go of everything it made on the device
  // (shader programs and their constant tables, buffers, textures) while the device is there.
  title::render::ReleaseRenderDevice();
  title::files::StopFileSystem();
  title::live::ExitToDashboard();
  title::live::StopConsoleServices();
  return 1;
}

void PlatformApplication::Run() {
  if ((Init() & 0xFF) == 0) return;
  for (uint64_t polls = 1; (IsReady() & 0xFF) == 0; ++polls) {
    if (polls % 1000000 == 0) rex::log::Warning(rex::log::kTitle, "application still not ready after {} polls", polls);
  }
  uint32_t running = Update();
  bool ending = false;
  // Updates since the end was decided: most tasks end on their next update, which is taken at
  // once; only those that take longer are waited for.
  uint32_t ending_updates = 0;
  while ((running & 0xFF) != 0) {
    if (base::IsExitRequested() == 0) {
      BeginFrame();
      Frame();
      Present();
    } else if (ending && ++ending_updates > 1) {
      // The end is decided: no more frames. Tasks that take more than one update to end (a
      // save being written) are asked again a millisecond later rather than at a frame's pace.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ending = base::IsExitRequested() != 0;
    running = Update();
  }
  Shutdown();
}

// --- game application -------------------------------------------------------------------------

GameApplication::GameApplication(int32_t argc, uint32_t argv) {
  word0 = 6;
  word1 = 0;
  word2 = 0;
  g_core.saved_argc = argc;
  g_core.saved_argv = argv;
}

uint32_t GameApplication::Init() {
  if ((PlatformApplication::Init() & 0xFF) == 0) return 0;
  memory::InitMemoryManager();
  memory::SeedRandomStreams();
  memory::InitEventChannels();
  title::live::InitStorageState();
  EnterTitleMain();
  return 1;
}

uint32_t GameApplication::Update() {
  PlatformApplication::Update();
  title::live::PumpUserAndSoundtrack();
  if (g_phase) g_phase();
  return g_phase != nullptr ? 1 : 0;
}

void GameApplication::BeginFrame() {
  if (g_frame == nullptr) PlatformApplication::BeginFrame();
}

void GameApplication::Frame() {
  if (g_frame) g_frame(*this);
}

void GameApplication::Present() {
  if (g_frame == nullptr) PlatformApplication::Present();
}

uint32_t GameApplication::Shutdown() {
  title::live::ShutdownStorageState();
  memory::ShutdownEventChannels();
  memory::ReleaseRandomStreams();
  return PlatformApplication::Shutdown();
}

int32_t ProgramMain(int32_t argc, uint32_t argv) {
  GameApplication* app = memory::TitleNew<GameApplication>(argc, argv);
  app->Run();
  // The application object lives until the process ends.
  return 0;
}

// --- phases -----------------------------------------------------------------------------------

void SetPhase(PhaseFunction phase) { g_phase = phase; }
void SetFrameFunction(FrameFunction frame) { g_frame = frame; }
PhaseFunction CurrentPhase() { return g_phase; }
FrameFunction CurrentFrameFunction() { return g_frame; }

void EmptyPhase() {}

void EnterTitleMain() {
  try {
    EnterGameMain();
    g_core.title_main_entered = 1;
  } catch (const std::exception& e) {
    OnTitleMainException(e.what());
  } catch (...) {
    OnTitleMainException("unknown exception");
  }
}

void EnterGameMain() { StoreArgumentsAndStart(g_core.saved_argc, g_core.saved_argv); }

uint32_t StoreArgumentsAndStart(int32_t argc, uint32_t argv) {
  AppBlock* block = GlobalAppBlock();
  if (block) {
    block->argc = argc;
    block->argv = argv;
  }
  PrepareGameStart();
  SetPhase(PhaseStart);
  return 0;
}

uint32_t PrepareGameStart() {
  memory::InitMemoryManager();
  base::InitFrameTiming();
  AppBlock* block = GlobalAppBlock();
  if (block == nullptr) {
    rex::log::Error(rex::log::kTitle, "application block missing at game start");
    return 0;
  }
  block->first_video_mode = static_cast<int32_t>(title::live::GetOnlineStatusWord());
  ParseCommandLine(block->argc, block->argv);
  if (block->second_video_mode == 16) block->second_video_mode = block->first_video_mode;
  title::render::SetVideoModes(block->first_video_mode, block->second_video_mode);
  return 0;
}

void PhaseStart() {
  StartGame();
  SetPhase(PhaseRunning);
  SetFrameFunction(FrameTick);
}

void PhaseRunning() {
  if (base::IsExitRequested()) SetPhase(PhaseStopping);
}

void PhaseStopping() {
  static constinit uint32_t attempts = 0;
  if (StopGame() == 0) {
    attempts = 0;
    SetPhase(nullptr);
    return;
  }
  // Tasks that never finish their end keep the title here; say so now and then.
  if (++attempts % 600 == 0)
    rex::log::Warning(rex::log::kTitle, "game stop still waiting for ending tasks after {} updates", attempts);
}

uint32_t StartGame() {
  title::render::InitShaderSetState();
  title::render::LoadShaderSet();
  title::board::InitArcadeInputState();
  title::render::CreateTextureManager();
  title::display::CreateBoardDisplay();
  title::sound::InitSound();
  title::live::ApplyVolumeSettings();
  StartGameModules();
  title::board::InitMachineSettings();
  title::display::CreateCamera();
  title::display::ResetLightViewState();
  title::frontend::StartSceneTask();
  title::core::InitGameFlow();
  title::net::StartNoticeOverlay();
  title::render::CreateDisplaySingleton();
  // Every area has installed its tables of calls up by now.
  CheckUpperTables();
  return 0;
}

void StartGameModules() {
  title::files::InitResourceTables();
  title::files::BuildBankRegistry(kBootBankIds);
  g_core.game_modules_started = 1;
}

uint32_t StopGame() {
  base::EndAllTasks();
  base::RunTasks();
  if (base::AnyTaskEnding()) return 1;
  base::ClearTaskList();
  title::frontend::StopSceneTask();
  title::display::DestroyCamera();
  title::render::DestroyDisplaySingleton();
  title::net::KillNoticeOverlay();
  StopGameModules();
  title::files::ShutdownFileRequests();
  title::sound::ShutdownSound();
  title::display::ReleaseBoardDisplay();
  title::render::DestroyTextureManager();
  return 0;
}

void StopGameModules() {
  if (g_core.game_modules_started == 0) return;
  title::sound::ReleaseSoundData(title::sound::SoundDataName());
  title::frontend::FreeMessageTextTable();
  title::files::ReleaseBank(2);
  title::files::ReleaseBank(0);
  title::files::ReleaseResourceGroup(3);
  title::files::ReleaseResourceGroup(1);
  title::files::ReleaseResourceGroup(0);
  title::frontend::ClearDrawQueueOnRelease();
  title::files::ShutdownBankRegistry();
  title::frontend::ReleaseFont();
  title::files::ShutdownResourceTables();
}

}  // namespace title::core
