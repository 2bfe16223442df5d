// The title's global objects: one initialiser table in construction order, with exit
// functions registered by the initialisers and run in reverse after main.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/static_slot.h"
#include "rex/ppc/function_table.h"
#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/display/display.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/render/render.h"
#include "title/net/net.h"
#include "title/sound/sound.h"

namespace title::core {

namespace detail {
extern BootSequenceTask* g_boot_task;
}  // namespace detail

namespace {

// The global objects that the initialiser table builds and an exit function destroys.
constinit rex::StaticSlot<AppBlock> g_app_block;
constinit rex::StaticSlot<BootSequenceTask> g_boot_slot;

using rex::app::RegisterExitFunction;

// --- rows of other subsystems ------------------------------------------------------------------

constexpr const char* kRowNames[111] = {
    "",
    "FileSystemGuard",
    "resource-bank registry record",
    "bank table",
    "TaskManagerGuard",
    "SceneObjectRegistry handle map",
    "SceneObjectRegistry release list",
    "2D scene task",
    "RenderGlobals",
    "screen background colour word",
    "FileSystemGuard",
    "input-state blocks [2]",
    "input-state block",
    "input-state block",
    "default font record",
    "second VideoModeRecord",
    "image data word",
    "TaskManagerGuard",
    "menu sub-screen task",
    "play-mode record",
    "pad reader state",
    "pad code table",
    "pad slot record",
    "SideUserRecord [2]",
    "TaskManagerGuard",
    "MainMenuScreen",
    "SettingsScreen",
    "TaskManagerGuard",
    "online dialog task",
    "TaskManagerGuard",
    "OnlineMenuScreen",
    "TaskManagerGuard",
    "MatchSession",
    "match transport shared list",
    "TaskManagerGuard",
    "music task",
    "TaskManagerGuard",
    "match state block",
    "FileSystemGuard",
    "TaskManagerGuard",
    "StorageState",
    "TaskManagerGuard",
    "file-system instance holder",
    "file-system FileRequest",
    "FileSystemGuard",
    "memory region FileRequests [7]",
    "LightViewState",
    "tile-renderer blocks [4]",
    "tile renderer 1024x1024 target",
    "back layer target",
    "front layer target",
    "FileSystemGuard",
    "TaskManagerGuard",
    "AppBlock",
    "TaskManagerGuard",
    "HubScreen",
    "HubDialogScreen",
    "memory-manager start object",
    "TaskManagerGuard",
    "flow dialog",
    "TaskManagerGuard",
    "TaskManagerGuard",
    "OnlineLobbyBackdrop",
    "TimedNoticeTask",
    "OnlineLobbyMenu",
    "MatchNameOverlay",
    "MatchQuitPrompt",
    "PostMatchMenu",
    "FileSystemGuard",
    "current board frame record",
    "board display reference",
    "TaskManagerGuard",
    "SessionFlowTask",
    "allocator exercise",
    "FileSystemGuard",
    "TaskManagerGuard",
    "FileSystemGuard",
    "SoundState",
    "FileSystemGuard",
    "resource definition tables",
    "ResourceGroup array",
    "DrawQueue [96]",
    "2D screen-space record",
    "FileSystemGuard",
    "MessageTextTable FileRequest",
    "PlayerInputUnit [2]",
    "board state Stopwatch",
    "board state flag bytes",
    "FileSystemGuard",
    "TaskManagerGuard",
    "accepted-invite queue",
    "message-box task",
    "save-data request task",
    "sign-in check task",
    "Live services vector",
    "save-data globals",
    "SystemUiRequest",
    "leaderboard request task",
    "profile-block task",
    "SaveContext",
    "FrameTimingStats",
    "task-manager instance holder",
    "FileSystemGuard",
    "TaskManagerGuard",
    "BootSequenceTask",
    "TaskManagerGuard",
    "emulation task",
    "TaskManagerGuard",
    "NoticeDialogTask",
    "TaskManagerGuard",
    "notice-overlay task",
};

// Row 16: the image's data word, which comes with the image; the row has nothing to do.
void ImageDataWordRow() {}

// Rows 2 and 3: the bank registry (its request built, both tables empty) and the bank table
// (no initialiser), each with its exit function.
void BankRegistryRow() {
  title::files::InitBankRegistryRecord();
  RegisterExitFunction(title::files::FreeBankRegistryRecord);
}
void BankTableRow() { RegisterExitFunction(title::files::DestroyBankTable); }

// Row 43: the file-system module's own request, built with the file system by row 1; its exit
// cancels, frees and unlinks it before row 1's exit destroys the file system.
void FileSystemRequestRow() { RegisterExitFunction(title::files::CloseFileSystemRequest); }

// Rows 79 and 80: the resource definition tables and the resource-group array (no
// initialisers).
void ResourceTablesRow() { RegisterExitFunction(title::files::FreeResourceDefinitionTables); }
void ResourceGroupsRow() { RegisterExitFunction(title::files::DestroyResourceGroupArray); }

// --- rows of the core --------------------------------------------------------------------------

// The word that stands for the module's guard object (the file layer only keeps its address).
constinit uint8_t g_file_system_guard_word = 0;

void FileSystemGuardRow() {
  title::files::AcquireFileSystemGuard(&g_file_system_guard_word);
  RegisterExitFunction(title::files::ReleaseFileSystemGuard);
}

void FileSystemHolderRow() {
  title::files::AcquireFileSystem();
  RegisterExitFunction(title::files::ReleaseFileSystemGuard);
}

void TaskManagerGuardRow() {
  base::AcquireTaskManagerGuard();
  RegisterExitFunction(base::ReleaseTaskManagerGuard);
}

void TaskManagerHolderRow() {
  base::AcquireTaskManager();
  RegisterExitFunction(base::ReleaseTaskManager);
}

void AppBlockRow() {
  ConstructAppBlock();
  RegisterExitFunction(DestroyAppBlock);
}

void WarmUpRow() { memory::WarmUpHeaps(); }

void MessageBoxTaskRow() {
  title::live::ConstructMessageBoxTask();
  RegisterExitFunction(title::live::DestroyMessageBoxTask);
}

void StorageStateRow() {
  title::live::ConstructStorageObjects();
  RegisterExitFunction(title::live::DestroyStorageObjects);
}

void SaveContextRow() {
  title::live::ConstructSaveContextObject();
  RegisterExitFunction(title::live::DestroySaveContextObject);
}

void MatchSessionRow() {
  title::net::InitNetGameGlobals();
  RegisterExitFunction(title::net::DestroyNetGameGlobals);
}

void MatchStateBlockRow() {
  title::net::InitBoardSessionGlobals();
  RegisterExitFunction(title::net::DestroyBoardSessionGlobals);
}

// The session flow and its screens' static objects: the character-info screen (row 18), the text
// roll that the sound manager starts as its music screen (row 35) and the session flow (row 72).
void CharacterInfoScreenRow() {
  title::frontend::ConstructMenuSubScreen();
  RegisterExitFunction(title::frontend::DestroyMenuSubScreen);
}

// The online menu's objects: the online dialog task (row 28) and the online menu (row 30).
void OnlineDialogRow() {
  title::frontend::StartOnlineDialog();
  RegisterExitFunction(title::frontend::DestroyOnlineDialog);
}

void OnlineMenuRow() {
  title::frontend::ConstructOnlineMenu();
  RegisterExitFunction(title::frontend::DestroyOnlineMenu);
}

void MusicGlobalsRow() {
  title::frontend::InitMusicGlobals();
  RegisterExitFunction(title::frontend::DestroyMusicGlobals);
}

void SessionFlowRow() {
  title::frontend::ConstructSessionFlowModule();
  RegisterExitFunction(title::frontend::ClearSessionFlowMap);
}

// Row 25: the main menu with its list and item screens.
void MainMenuRow() {
  title::frontend::ConstructMainMenu();
  RegisterExitFunction(title::frontend::DestroyMainMenu);
}

// Rows 55 and 56: the hub screen with its play-start panels, and the online match-type screen.
void HubScreenRow() {
  title::frontend::ConstructHubScreen();
  RegisterExitFunction(title::frontend::DestroyHubScreen);
}

void HubDialogScreenRow() {
  title::frontend::ConstructHubDialogScreen();
  RegisterExitFunction(title::frontend::DestroyHubDialogScreen);
}

// Row 59: the game flow's own message box.
void FlowDialogRow() {
  title::core::ConstructFlowDialog();
  RegisterExitFunction(title::core::DestroyFlowDialog);
}

// Rows 62 to 67: the screens of online play that the game flow runs, after the rows 60 and 61
// that take the module's references on the task manager.
template <void (*Construct)(), void (*Destroy)()>
void OnlineFlowScreenRow() {
  Construct();
  RegisterExitFunction(Destroy);
}

// Row 26: the stand-alone settings screen, which the main menu's settings-only mode starts for a
// side of its own.
void SettingsScreenRow() {
  title::frontend::ConstructSettingsScreen();
  RegisterExitFunction(title::frontend::DestroySettingsScreen);
}

void SaveDataRequestTaskRow() {
  title::live::ConstructSaveDataRequestTask();
  RegisterExitFunction(title::live::DestroySaveDataRequestTask);
}

void InviteQueueRow() {
  title::live::ConstructInviteQueue();
  RegisterExitFunction(title::live::DestroyInviteQueue);
}

// Row 94: the socket layer's start-up record that the Live start-up fills; emptied at exit.
void SocketStartupRecordRow() { RegisterExitFunction(title::live::ReleaseSocketStartupRecord); }

void SystemUiRequestRow() {
  title::live::ConstructSystemUiRequest();
  RegisterExitFunction(title::live::DestroySystemUiRequest);
}

void LeaderboardTaskRow() {
  title::live::ConstructLeaderboardTask();
  RegisterExitFunction(title::live::DestroyLeaderboardTask);
}

void ProfileBlockTaskRow() {
  title::live::ConstructProfileBlockTask();
  RegisterExitFunction(title::live::DestroyProfileBlockTask);
}

void SignInCheckTaskRow() {
  title::live::ConstructSignInCheckTask();
  RegisterExitFunction(title::live::DestroySignInCheckTask);
}

void ProfileSyncTaskRow() {
  title::live::ConstructProfileSyncTaskObject();
  RegisterExitFunction(title::live::DestroyProfileSyncTaskObject);
}

void AllocatorExerciseRow() {
  if (uint32_t block = memory::AllocateMemory(0, 0)) memory::FreeMemory(block, 0);
  memory::FreeMemory(0, 0);
  if (uint32_t page = memory::AllocPhysicalPages(1, 0)) memory::FreePhysicalPages(page);
}

void FrameTimingRow() { base::StartFrameTimingStopwatches(); }

void DestroyBootTask() {
  detail::g_boot_task = nullptr;
  g_boot_slot.Destroy();
}

void SoundStateRow() {
  title::sound::ConstructSoundState();
  RegisterExitFunction(title::sound::DestroySoundState);
}

void RegionFileRequestsRow() {
  title::board::ConstructRegionFileRequests();
  RegisterExitFunction(title::board::DestroyRegionFileRequests);
}

void EmulationTaskRow() {
  title::board::ConstructEmulationTask();
  RegisterExitFunction(title::board::DestroyEmulationTask);
}

// Row 70: the board display reference is empty until the game starts; at exit a reference
// still published is released.
void BoardDisplayReferenceRow() { RegisterExitFunction(title::display::ReleaseBoardDisplay); }

void NoticeOverlayRow() {
  title::net::ConstructNoticeOverlay();
  RegisterExitFunction(title::net::DestroyNoticeOverlay);
}

// The tile renderer's three render-target records (the page target, the back and the front
// layer), each given back by its own exit function.
template <uint32_t Index>
void ReleaseTileTargetRow() {
  title::display::ReleaseTileTargetRecord(Index);
}
template <uint32_t Index>
void TileTargetRow() {
  title::display::ConstructTileTargetRecord(Index);
  RegisterExitFunction(ReleaseTileTargetRow<Index>);
}

void BootTaskRow() {
  detail::g_boot_task = g_boot_slot.Construct();
  RegisterExitFunction(DestroyBootTask);
}

#define ROW(n, fn) rex::app::StaticInitializer{kRowNames[n], fn}

constexpr rex::app::StaticInitializer kInitializers[] = {
    ROW(1, FileSystemGuardRow),    ROW(2, BankRegistryRow),       ROW(3, BankTableRow),
    ROW(4, TaskManagerGuardRow),   ROW(5, title::frontend::ConstructSceneObjectMap), ROW(6, title::frontend::ConstructSceneReleaseList),
    ROW(7, title::frontend::ConstructSceneTask), ROW(8, title::render::ConstructRenderGlobals),       ROW(9, title::render::InitBackgroundColorWord),
    ROW(10, FileSystemGuardRow),   ROW(11, title::board::ConstructStandaloneInputBlockPair), ROW(12, title::board::ConstructStandaloneInputBlockA),
    ROW(13, title::board::ConstructStandaloneInputBlockB), ROW(14, title::frontend::ApplyDefaultTextFont),        ROW(15, title::render::InitSecondModeRecord),
    ROW(16, ImageDataWordRow),         ROW(17, TaskManagerGuardRow),  ROW(18, CharacterInfoScreenRow),
    ROW(19, title::board::ClearPlayModeRecord), ROW(20, title::board::InitBoardPadReader), ROW(21, title::board::InitBoardPadCodeTable),
    ROW(22, title::board::InitBoardPadSlot), ROW(23, title::board::ConstructSideRecordBlocks), ROW(24, TaskManagerGuardRow),
    ROW(25, MainMenuRow),          ROW(26, SettingsScreenRow),    ROW(27, TaskManagerGuardRow),
    ROW(28, OnlineDialogRow),      ROW(29, TaskManagerGuardRow),  ROW(30, OnlineMenuRow),
    ROW(31, TaskManagerGuardRow),  ROW(32, MatchSessionRow),      ROW(33, title::net::ConstructSharedList),
    ROW(34, TaskManagerGuardRow),  ROW(35, MusicGlobalsRow),        ROW(36, TaskManagerGuardRow),
    ROW(37, MatchStateBlockRow),   ROW(38, FileSystemGuardRow),   ROW(39, TaskManagerGuardRow),
    ROW(40, StorageStateRow),      ROW(41, TaskManagerGuardRow),  ROW(42, FileSystemHolderRow),
    ROW(43, FileSystemRequestRow),        ROW(44, FileSystemGuardRow),   ROW(45, RegionFileRequestsRow),
    ROW(46, title::display::ConstructLightViewState),       ROW(47, title::display::ClearTileRendererBlocks), ROW(48, TileTargetRow<0>),
    ROW(49, TileTargetRow<1>),     ROW(50, TileTargetRow<2>),        ROW(51, FileSystemGuardRow),
    ROW(52, TaskManagerGuardRow),  ROW(53, AppBlockRow),          ROW(54, TaskManagerGuardRow),
    ROW(55, HubScreenRow),         ROW(56, HubDialogScreenRow),   ROW(57, WarmUpRow),
    ROW(58, TaskManagerGuardRow),  ROW(59, FlowDialogRow),         ROW(60, TaskManagerGuardRow),
    ROW(61, TaskManagerGuardRow),  ROW(62, (OnlineFlowScreenRow<title::frontend::ConstructOnlineLobbyBackdrop, title::frontend::DestroyOnlineLobbyBackdrop>)),
    ROW(63, (OnlineFlowScreenRow<title::frontend::ConstructTimedNotice, title::frontend::DestroyTimedNotice>)),
    ROW(64, (OnlineFlowScreenRow<title::frontend::ConstructOnlineLobbyMenu, title::frontend::DestroyOnlineLobbyMenu>)),
    ROW(65, (OnlineFlowScreenRow<title::frontend::ConstructMatchNameOverlay, title::frontend::DestroyMatchNameOverlay>)),
    ROW(66, (OnlineFlowScreenRow<title::frontend::ConstructMatchQuitPrompt, title::frontend::DestroyMatchQuitPrompt>)),
    ROW(67, (OnlineFlowScreenRow<title::frontend::ConstructPostMatchMenu, title::frontend::DestroyPostMatchMenu>)),        ROW(68, FileSystemGuardRow),   ROW(69, title::display::SaveDisplayOptions),
    ROW(70, BoardDisplayReferenceRow), ROW(71, TaskManagerGuardRow),  ROW(72, SessionFlowRow),
    ROW(73, AllocatorExerciseRow), ROW(74, FileSystemGuardRow),   ROW(75, TaskManagerGuardRow),
    ROW(76, FileSystemGuardRow),   ROW(77, SoundStateRow),        ROW(78, FileSystemGuardRow),
    ROW(79, ResourceTablesRow),    ROW(80, ResourceGroupsRow),         ROW(81, title::frontend::ConstructDrawQueue),
    ROW(82, title::frontend::ConstructScreenSpace2D), ROW(83, FileSystemGuardRow),   ROW(84, title::frontend::ConstructMessageTextRequest),
    ROW(85, title::board::ConstructPlayerInputUnits), ROW(86, title::board::StartBoardFrameStopwatch),
    ROW(87, title::board::ClearBoardStateRecord),
    ROW(88, FileSystemGuardRow),   ROW(89, TaskManagerGuardRow),  ROW(90, InviteQueueRow),
    ROW(91, MessageBoxTaskRow),    ROW(92, SaveDataRequestTaskRow), ROW(93, SignInCheckTaskRow),
    ROW(94, SocketStartupRecordRow),       ROW(95, ProfileSyncTaskRow),   ROW(96, SystemUiRequestRow),
    ROW(97, LeaderboardTaskRow),   ROW(98, ProfileBlockTaskRow),        ROW(99, SaveContextRow),
    ROW(100, FrameTimingRow),      ROW(101, TaskManagerHolderRow), ROW(102, FileSystemGuardRow),
    ROW(103, TaskManagerGuardRow), ROW(104, BootTaskRow),         ROW(105, TaskManagerGuardRow),
    ROW(106, EmulationTaskRow),      ROW(107, TaskManagerGuardRow), ROW(108, title::frontend::ConstructSaveNoticeDialog),
    ROW(109, TaskManagerGuardRow), ROW(110, NoticeOverlayRow),
};
static_assert(std::size(kInitializers) == 110);

// The argument vector of the title's main: the program name and the process's command line,
// as zero-terminated strings and a vector of their addresses in the title's heap.
struct GuestArguments {
  int32_t argc = 0;
  uint32_t argv = 0;
  uint32_t block = 0;
};

GuestArguments BuildGuestArguments() {
  std::vector<std::string> args{memory::kTitleProgramName};
  const rex::CLIArgList command_line = rex::app::detail::GetWindowsCommandLine();
  for (const std::string& a : command_line.GetAll()) args.push_back(a);
  uint64_t bytes = 4 * (args.size() + 1);
  for (const auto& a : args) bytes += a.size() + 1;
  GuestArguments g;
  if (bytes > 0x1000000) return g;
  g.block = memory::HeapAllocate(6, static_cast<uint32_t>(bytes), memory::DefaultHeapTag(), 0);
  if (g.block == 0) return g;
  auto& arena = *rex::memory::CurrentArena();
  uint32_t text = g.block + 4 * static_cast<uint32_t>(args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    arena.StoreBe32(g.block + 4 * static_cast<uint32_t>(i), text);
    std::memcpy(arena.ToHost(text), args[i].c_str(), args[i].size() + 1);
    text += static_cast<uint32_t>(args[i].size() + 1);
  }
  arena.StoreBe32(g.block + 4 * static_cast<uint32_t>(args.size()), 0);
  g.argc = static_cast<int32_t>(args.size());
  g.argv = g.block;
  return g;
}

int TitleMain() {
  const GuestArguments args = BuildGuestArguments();
  const int32_t result = ProgramMain(args.argc, args.argv);
  if (args.block) memory::HeapFree(6, args.block);
  return result;
}

}  // namespace

AppBlock* GlobalAppBlock() { return g_app_block.get(); }
void ConstructAppBlock() { g_app_block.Construct(); }
void DestroyAppBlock() { g_app_block.Destroy(); }

namespace {
constexpr size_t kMaxStartupChecks = 32;
constinit std::array<rex::app::StaticInitializer, std::size(kInitializers) + kMaxStartupChecks> g_table{};
constinit size_t g_table_size = 0;
constinit std::array<rex::app::StaticInitializer, kMaxStartupChecks> g_checks{};
constinit size_t g_check_count = 0;
}  // namespace

void SetStartupCheckInitializers(std::span<const rex::app::StaticInitializer> checks) {
  g_check_count = std::min(checks.size(), kMaxStartupChecks);
  std::copy_n(checks.begin(), g_check_count, g_checks.begin());
  g_table_size = 0;
}

std::span<const rex::app::StaticInitializer> TitleInitializers() {
  if (g_table_size == 0) {
    // Rows 1-72, two checks, row 73, the other checks, rows 74-110.
    const size_t before = std::min<size_t>(g_check_count, 2);
    size_t n = 0;
    for (size_t row = 0; row < 72; ++row) g_table[n++] = kInitializers[row];
    for (size_t i = 0; i < before; ++i) g_table[n++] = g_checks[i];
    g_table[n++] = kInitializers[72];
    for (size_t i = before; i < g_check_count; ++i) g_table[n++] = g_checks[i];
    for (size_t row = 73; row < std::size(kInitializers); ++row) g_table[n++] = kInitializers[row];
    g_table_size = n;
  }
  return {g_table.data(), g_table_size};
}

void TitleProcessEntry(rex::ppc::PPCContext& ctx, uint8_t*) {
  // Before the first global object: the memory manager hands the render area its allocator at
  // the first allocation.
  InstallUpperCalls();
  for (const auto& f : CoreGuestFunctions())
    if (rex::ppc::ResolveFunction(f.guest_address) == nullptr) rex::ppc::RegisterFunction(f.guest_address, f.host_function);
  const int result = rex::app::RunProcessEntry(TitleInitializers(), TitleMain);
  ctx.SetResult32(static_cast<uint32_t>(result));
}

}  // namespace title::core
