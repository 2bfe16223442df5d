// The title's application core: process entry and main, the application classes and the run
// loop with its phases, the frame stages, the title's command-line options, tasks with their
// manager and scheduler, the boot sequence task, the stopwatch, the frame clock, and the
// global objects built by one initialiser table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rex/app/app.h"
#include "rex/ppc/context.h"
#include "rex/ppc/image.h"
#include "title/memory/memory_constants.h"
#include "title/base/tasks.h"
#include "title/memory/memory.h"

namespace title::core {

// --- process entry (contract with the host shell) -------------------------------------------

// The title's process entry: runs the initialiser table, then the title's main, then the exit
// functions in reverse; main's result goes to r3.
void TitleProcessEntry(rex::ppc::PPCContext& ctx, uint8_t* base);
// The core functions that host overrides replace, at their title addresses:
// kBootSequenceUpdateAddress (BootSequenceUpdate; r3 = the boot record, result in r3) and
// kRunFrameAddress (RunFrame; r3 = the application object, result 0 in r3).
std::span<const rex::ppc::FuncMapping> CoreGuestFunctions();
// Calls a core function through the function table when something is registered at its
// address (the host's override, or the core's own entry); otherwise calls it directly.
uint32_t CallCoreFunction(uint32_t address, rex::ppc::GuestFunction direct, uint32_t r3);

// --- the task manager, the stopwatch and the frame clock: title/base/tasks.h --------------

// The present stage of the frame timing: times the render area's present.
void RunTimedPresentStage();

// --- boot sequence -----------------------------------------------------------------------------

// The boot task's guest-visible record (big-endian, in the title's heap). The host shell's
// fast boot reads and writes the state word.
inline constexpr uint32_t kBootRecordStateOffset = 0;        // u32 boot state 0..22
inline constexpr uint32_t kBootRecordLogoHandleOffset = 4;   // u32
inline constexpr uint32_t kBootRecordLayoutIdOffset = 8;     // s32
inline constexpr uint32_t kBootRecordCueTimeOffset = 12;     // f32
inline constexpr uint32_t kBootRecordSize = 16;
// The banks the boot sequence loads: the intro's (7, released at its end), then 0 and 2. The
// game modules' start requires the bank definitions to list them: without one the boot would
// wait for good.
inline constexpr uint32_t kBootBankIds[] = {7, 0, 2};

class BootSequenceTask final : public base::Task {
 public:
  BootSequenceTask();
  ~BootSequenceTask() override;
  uint8_t OnStart() override;   // BeginBootSequence
  uint8_t OnUpdate() override;  // BootSequenceUpdate, through kBootSequenceUpdateAddress
  uint8_t OnEnd() override;     // EndBootSequence
  void OnDraw() override;       // DrawBootSequence

  uint32_t record() const { return record_; }
  uint32_t state() const;
  void set_state(uint32_t state);
  uint32_t logo_handle() const;
  int32_t logo_layout_id() const;
  float cue_time() const;

  // One step of the state machine and the cue check: 1 when the sequence has finished.
  uint32_t Update();

 private:
  void set_logo_handle(uint32_t handle);
  void set_logo_layout_id(int32_t id);
  void set_cue_time(float time);
  void CreateIntroLayout();
  uint32_t record_ = 0;
  uint32_t waited_state_ = 0xFFFFFFFF;  // the state the updates below have waited in
  uint32_t waited_updates_ = 0;
};

// The one boot task (nullptr outside its global's lifetime).
BootSequenceTask* BootTask();
uint8_t StartFlowTaskA();
uint8_t EndFlowTaskA();
uint8_t IsFlowTaskAAlive();

// --- application block, options, stages --------------------------------------------------------

template <class T>
struct TitleAllocator {
  using value_type = T;
  TitleAllocator() = default;
  template <class U>
  TitleAllocator(const TitleAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(static_cast<void*>(memory::HostPointer(memory::OperatorNew(static_cast<uint32_t>(n * sizeof(T)))))); }
  void deallocate(T* p, size_t) { memory::OperatorDelete(memory::GuestAddressOf(p)); }
  template <class U>
  bool operator==(const TitleAllocator<U>&) const { return true; }
};
using TitleString = std::basic_string<char, std::char_traits<char>, TitleAllocator<char>>;

struct StageTime {
  int64_t last = 0;
  int64_t peak = 0;
};

struct AppBlock {
  int32_t argc = 0;
  uint32_t argv = 0;
  uint8_t flag_a = 0;
  uint32_t reserved_word = 0;
  int32_t first_integer = -1;
  int32_t second_integer = -1;
  uint8_t flag_b = 1;
  uint8_t flag_c = 0;
  int32_t first_video_mode = 1;
  int32_t second_video_mode = 16;
  uint32_t option_word = 0;
  uint8_t text_given = 0;
  uint8_t flag_d = 0;
  uint8_t reserved_byte = 0;
  TitleString text_option;
  uint32_t text_word = 0;
  std::array<StageTime, 7> stage_times{};
};

// The one application block (nullptr outside its global's lifetime).
AppBlock* GlobalAppBlock();
void ConstructAppBlock();
void DestroyAppBlock();

// Parses the title's options from a guest argument vector (argc entries of u32 string
// addresses) into the application block. The usage option prints the usage text to standard
// error and ends the process with status 0 after the exit functions.
void ParseCommandLine(int32_t argc, uint32_t argv);

class PlatformApplication;
void FrameTick(PlatformApplication& app);
uint32_t RunFrame();
uint32_t EndFrame();
void ResetStageTimesEvery300Frames(AppBlock& block);

// --- application classes, phases ---------------------------------------------------------------

using PhaseFunction = void (*)();
using FrameFunction = void (*)(PlatformApplication& app);

class PlatformApplication {
 public:
  PlatformApplication() = default;  // ConstructPlatformApplication
  virtual ~PlatformApplication() = default;
  virtual uint32_t Init();      // InitPlatform
  virtual uint32_t IsReady() { return 1; }
  virtual uint32_t Update();    // UpdatePlatform
  virtual void BeginFrame();    // BeginPlatformFrame
  virtual void Frame() {}
  virtual void Present();       // PresentPlatformFrame
  virtual uint32_t Shutdown();  // ShutdownPlatform
  virtual void Run();           // RunApplication

  uint32_t word0 = 6;
  uint32_t word1 = 0;
};

class GameApplication final : public PlatformApplication {
 public:
  GameApplication(int32_t argc, uint32_t argv);
  uint32_t Init() override;      // InitGameApplication
  uint32_t IsReady() override { return 1; }
  uint32_t Update() override;    // UpdateGameApplication
  void BeginFrame() override;    // BeginGameFrame
  void Frame() override;         // RunGameFrameFunction
  void Present() override;       // PresentGameFrame
  uint32_t Shutdown() override;  // ShutdownGameApplication

  uint32_t word2 = 0;
};

int32_t ProgramMain(int32_t argc, uint32_t argv);

void SetPhase(PhaseFunction phase);
void SetFrameFunction(FrameFunction frame);
PhaseFunction CurrentPhase();
FrameFunction CurrentFrameFunction();
void EnterTitleMain();
void EnterGameMain();
uint32_t StoreArgumentsAndStart(int32_t argc, uint32_t argv);
uint32_t PrepareGameStart();
void PhaseStart();
void PhaseRunning();
void PhaseStopping();
void EmptyPhase();
uint32_t StartGame();
uint32_t StopGame();
void StartGameModules();
void StopGameModules();

// Every area's slots of the tables of the areas below it, each area's from its one installer
// (InstallLiveUpperCalls, title::render::InstallRenderUpperCalls, ...): the title's process
// entry calls it once, before the global objects are built; nothing fills a slot when the
// program is loaded.
void InstallUpperCalls();
// One table of calls up the ladder as the start's check reads it: its name and the function that
// adds its empty slots.
struct UpperTableCheck {
  const char* table;
  void (*addUnfilled)(std::vector<std::string>& unfilled);
};
// Every table the start's check reads, one line per area's tables.
std::span<const UpperTableCheck> UpperTableChecks();
// The slots of the tables of calls up the ladder that no area filled, as "<table>.<slot>"
// (title/base/upper_table.h): every table of UpperTableChecks, as installed now.
std::vector<std::string> UnfilledUpperSlots();
// The game start's check, once every area has installed its tables: one error line for each
// empty slot, naming its table and the slot; false when there is one, and the start ends as a
// failed run (the exit request, exit code 1).
bool CheckUpperTables();

struct CoreGlobals {
  int32_t saved_argc = 0;
  uint32_t saved_argv = 0;
  uint8_t title_main_entered = 0;
  uint8_t game_modules_started = 0;
};
CoreGlobals& GlobalCoreState();

// Whether the runtime asks the title to quit (its window was closed, a quit signal came). Alone
// in runtime_quit.cpp, so that a test program can link its own (testing/core/runtime_quit.h).
bool RuntimeQuitRequested();

// --- global objects ----------------------------------------------------------------------------

// The title's initialiser table, in construction order (one entry per global object), with
// the start-up checks spliced in between rows 72 and 74: the first two checks before row 73,
// the others after it.
std::span<const rex::app::StaticInitializer> TitleInitializers();
// The start-up checks' initialisers (in their image order) that TitleInitializers splices in.
// The start-up checks module builds on this one, so whoever assembles the program hands them
// over before the process entry runs; at most 32.
void SetStartupCheckInitializers(std::span<const rex::app::StaticInitializer> checks);

}  // namespace title::core
