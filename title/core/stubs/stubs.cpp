// The recording stubs. Each records its call in the journal; polls and queries answer from
// the scripted results (default: done / nothing).
#include <atomic>

#include <fmt/format.h>

#include "title/core/stubs/board.h"
#include "title/core/stubs/display.h"
#include "title/core/stubs/files.h"
#include "title/core/stubs/flow.h"
#include "title/core/stubs/frontend.h"
#include "title/core/stubs/globals.h"
#include "title/core/stubs/live.h"
#include "title/core/stubs/net.h"
#include "title/core/stubs/render.h"
#include "title/core/stubs/sound.h"
#include "title/core/stubs/stub_journal.h"

// Defines a recording function without arguments or result. The name is turned into the journal
// text, so the two cannot drift apart, and the leading :: finds RecordCall from whichever
// namespace the macro is used in. The body is complete, so uses take no semicolon.
#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::render {
namespace {
// Constant-initialised, so a function stored by another file's static initialiser is not
// overwritten later.
constinit RenderAllocateFn g_allocate = nullptr;
constinit RenderFreeFn g_free = nullptr;
}  // namespace

void SetRenderAllocator(RenderAllocateFn allocate, RenderFreeFn free) {
  stubs::RecordCall("SetRenderAllocator");
  if (allocate) g_allocate = allocate;
  if (free) g_free = free;
}
RenderAllocateFn CurrentRenderAllocate() { return g_allocate; }
RenderFreeFn CurrentRenderFree() { return g_free; }
// Not recorded, so a test can reset between cases without adding to the journal.
void ResetRenderAllocatorForTest() {
  g_allocate = nullptr;
  g_free = nullptr;
}

ZQR_STUB(CreateRenderDevice)
ZQR_STUB(BuildFixedFunctionShaders)
void SetClearColor(float r, float g, float b, float a) {
  stubs::RecordCall(fmt::format("SetClearColor {} {} {} {}", r, g, b, a));
}
// The mask is written in hexadecimal with its prefix: 0x30 gives "ClearRenderBuffers 0x30".
void ClearRenderBuffers(uint32_t mask) { stubs::RecordCall(fmt::format("ClearRenderBuffers {:#x}", mask)); }
ZQR_STUB(PresentRenderFrame)
void SetVideoModes(int32_t a, int32_t b) { stubs::RecordCall(fmt::format("SetVideoModes {} {}", a, b)); }
ZQR_STUB(EnterSharedDeviceMode)
ZQR_STUB(LeaveSharedDeviceMode)
ZQR_STUB(InitShaderSetState)
ZQR_STUB(LoadShaderSet)
ZQR_STUB(CreateTextureManager)
ZQR_STUB(DestroyTextureManager)
ZQR_STUB(CreateDisplaySingleton)
ZQR_STUB(DestroyDisplaySingleton)
ZQR_STUB(DrawDisplayPasses)

}  // namespace title::render

namespace title::files {
namespace {
// Shared by the plain acquisition and the guard functions, so the file system lasts until the
// count of both together is back at zero.
constinit int32_t g_use_count = 0;
constinit bool g_exists = false;
}  // namespace

void AcquireFileSystem() {
  // Only the step from 0 to 1 is recorded. Two acquisitions followed by two releases leave one
  // "ConstructFileSystem" and one "ReleaseFileSystem" in the journal.
  if (g_use_count == 0) {
    stubs::RecordCall("ConstructFileSystem");
    g_exists = true;
  }
  ++g_use_count;
}
void AcquireFileSystemGuard() { AcquireFileSystem(); }
void ReleaseFileSystemGuard() {
  // Each release must pair with an earlier acquisition, as the count is not held at zero.
  if (--g_use_count == 0 && g_exists) {
    stubs::RecordCall("ReleaseFileSystem");
    g_exists = false;
  }
}
int32_t FileSystemUseCount() { return g_use_count; }
bool FileSystemExists() { return g_exists; }

ZQR_STUB(StartFileSystem)
ZQR_STUB(StopFileSystem)
ZQR_STUB(PumpFiles)
ZQR_STUB(InitResourceTables)
ZQR_STUB(BuildBankRegistry)
ZQR_STUB(ShutdownBankRegistry)
ZQR_STUB(ShutdownResourceTables)
ZQR_STUB(ShutdownFileRequests)
void RequestResourceGroup(uint32_t g) { stubs::RecordCall(fmt::format("RequestResourceGroup {}", g)); }
uint32_t PollResourceGroup(uint32_t g) {
  stubs::RecordCall(fmt::format("PollResourceGroup {}", g));
  // The group number is part of the scripted name, so "PollResourceGroup 3" can be kept loading
  // while other groups answer 0, done.
  return stubs::ResultOf(fmt::format("PollResourceGroup {}", g), 0);
}
void ReleaseResourceGroup(uint32_t g) { stubs::RecordCall(fmt::format("ReleaseResourceGroup {}", g)); }
void StartBankLoad(uint32_t b) { stubs::RecordCall(fmt::format("StartBankLoad {}", b)); }
uint32_t IsBankLoaded(uint32_t b) {
  stubs::RecordCall(fmt::format("IsBankLoaded {}", b));
  // Scripted per bank as well; a bank without a script answers 0.
  return stubs::ResultOf(fmt::format("IsBankLoaded {}", b), 0);
}
void ReleaseBank(uint32_t b) { stubs::RecordCall(fmt::format("ReleaseBank {}", b)); }

}  // namespace title::files

namespace title::board {
ZQR_STUB(RunInputStage)
ZQR_STUB(InitArcadeInputState)
ZQR_STUB(InitMachineSettings)
ZQR_STUB(ClearBoardFlags)
ZQR_STUB(InitBoardMemory)
uint32_t PrepareBoardRun() {
  stubs::RecordCall("PrepareBoardRun");
  // The default 1 means done here, the reverse of the load polls, where 0 does.
  return stubs::ResultOf("PrepareBoardRun", 1);
}
uint32_t IsBoardReady() {
  stubs::RecordCall("IsBoardReady");
  return stubs::ResultOf("IsBoardReady", 1);
}
ZQR_STUB(StartEmulationTask)
uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) {
  stubs::RecordCall(fmt::format("SuspendOrResumeEmulationTask {}", suspend));
  // Fixed at 1 for both suspending and resuming; there is no script for it.
  return 1;
}
int32_t FindSideHoldingButtons(uint32_t mask) {
  stubs::RecordCall(fmt::format("FindSideHoldingButtons {}", mask));
  // The mask goes into the journal but not into the scripted name, so one script serves all masks.
  // The default 0xFFFFFFFF becomes -1, no side holding a button.
  return static_cast<int32_t>(stubs::ResultOf("FindSideHoldingButtons", 0xFFFFFFFF));
}
}  // namespace title::board

namespace title::display {
ZQR_STUB(ResetDisplayListJob)
uint32_t PollDisplayListJob() {
  stubs::RecordCall("PollDisplayListJob");
  // Answers 0 by default, so a loop that waits for the job ends on its first poll.
  return stubs::ResultOf("PollDisplayListJob", 0);
}
ZQR_STUB(CreateBoardDisplay)
ZQR_STUB(ReleaseBoardDisplay)
ZQR_STUB(CreateCamera)
ZQR_STUB(DestroyCamera)
ZQR_STUB(ResetLightViewState)
ZQR_STUB(ClearBoardDisplayBatches)
ZQR_STUB(UpdateCameraIfDirty)
}  // namespace title::display

namespace title::sound {
ZQR_STUB(InitSound)
ZQR_STUB(ShutdownSound)
ZQR_STUB(UpdateSound)
void RequestSoundData(const char* name) { stubs::RecordCall(fmt::format("RequestSoundData {}", name ? name : "")); }
// A null name is written as empty text, because fmt does not accept a null C string. The script is
// looked up without the name, so one result covers all sound data.
uint32_t PollSoundDataLoad(const char* name) {
  stubs::RecordCall(fmt::format("PollSoundDataLoad {}", name ? name : ""));
  return stubs::ResultOf("PollSoundDataLoad", 0);
}
uint32_t ReleaseSoundData(const char* name) {
  stubs::RecordCall(fmt::format("ReleaseSoundData {}", name ? name : ""));
  return 1;
}
uint32_t PlayMusicCue(const char* name) {
  stubs::RecordCall(fmt::format("PlayMusicCue {}", name ? name : ""));
  return 1;
}
}  // namespace title::sound

namespace title::frontend {
namespace {
constinit core::Task* g_notice_dialog = nullptr;
}  // namespace

void InitSceneObjectDesc(SceneObjectDesc& desc) { desc = SceneObjectDesc{}; }
uint32_t CreateSceneObject(const SceneObjectDesc& d) {
  stubs::RecordCall(fmt::format("CreateSceneObject {:#x} {} {} {} {:#x} {}", d.ids[0], d.ids[1], d.ids[2],
                                d.ids[3], d.flags, d.layout_word));
  // Unless scripted, each creation answers the same handle, so tests tell objects apart by the
  // journalled ids and not by handle.
  return stubs::ResultOf("CreateSceneObject", 0x5C0001);
}
void ReleaseSceneObject(uint32_t handle) { stubs::RecordCall(fmt::format("ReleaseSceneObject {:#x}", handle)); }
float GetSceneObjectTimer(uint32_t) {
  // Scripted results are whole numbers, so the timer is given in hundredths: 250 answers 2.5.
  return static_cast<float>(stubs::ResultOf("GetSceneObjectTimer", 0)) / 100.0f;
}
uint32_t IsSceneObjectDone(uint32_t handle) {
  stubs::RecordCall(fmt::format("IsSceneObjectDone {:#x}", handle));
  // Done by default, so code that waits for an object's end goes on at once.
  return stubs::ResultOf("IsSceneObjectDone", 1);
}
void DrawSceneDescriptorOnce(const SceneObjectDesc& d, ScenePartMap& parts) {
  stubs::RecordCall(fmt::format("DrawSceneDescriptorOnce {:#x} {} {}", d.ids[0], d.ids[1], d.time));
  // A script name of its own, apart from the call's journal entry. Set to 0, it leaves the map as
  // the caller passed it; otherwise two fixed parts are written, giving layout code positions to
  // work from.
  if (stubs::ResultOf("DrawSceneDescriptorOnce.parts", 1) != 0) {
    parts[657] = {100.0f, 50.0f, 0.5f};
    parts[658] = {300.0f, 150.0f, 1.0f};
  }
}
ZQR_STUB(StartSceneTask)
ZQR_STUB(StopSceneTask)
ZQR_STUB(StartFontLoad)
uint32_t IsFontLoaded() {
  stubs::RecordCall("IsFontLoaded");
  return stubs::ResultOf("IsFontLoaded", 0);
}
ZQR_STUB(ReleaseFont)
void InitTextStyle(TextBlock& block) { block = TextBlock{}; }
// Puts the whole record back to its defaults, so it has to run before ApplyTextFont,
// SetTextLayoutMode and SetTextHeight, whose values it would wipe.
void InitTextElement(TextFontRecord& record) { record = TextFontRecord{}; }
void ApplyTextFont(TextFontRecord& record, uint32_t slot) { record.slot = slot; }
void SetTextLayoutMode(TextFontRecord& record, uint32_t mode) { record.layout_mode = mode; }
void SetTextHeight(TextFontRecord& record, float height) { record.height = height; }
// Measures by length alone and never reads the string: 5 characters are 50 wide and 20 high. Both
// result pointers are written unconditionally and must not be null.
void MeasureTextString(TextBlock&, const char*, uint32_t length, float* width, float* height) {
  *width = 10.0f * static_cast<float>(length);
  *height = 20.0f;
}
void SetTextPlacement(TextBlock& block, float x, float y, float w, float h, uint32_t value) {
  // Placing a block also makes it visible. The box and draw value stored here are what FormatText
  // journals, so placement has to come first to show up there.
  block.visible = true;
  block.box[0] = x;
  block.box[1] = y;
  block.box[2] = w;
  block.box[3] = h;
  block.draw_value = value;
}
// Records the format and the text side by side without applying one to the other, and leaves the
// block unchanged. The brackets keep an empty or null text visible as [].
void FormatText(TextBlock& b, uint32_t capacity, const char* format, const char* text) {
  stubs::RecordCall(fmt::format("FormatText {} {} {} {} {} {} {} [{}] {} {}", b.box[0], b.box[1], b.box[2],
                                b.box[3], b.draw_value, b.colour[3], b.layout_word, text ? text : "", capacity,
                                format ? format : ""));
}
ZQR_STUB(SetUp2DScreenSpace)
ZQR_STUB(StartMessageTextLoad)
uint32_t PollMessageTextLoad() {
  stubs::RecordCall("PollMessageTextLoad");
  return stubs::ResultOf("PollMessageTextLoad", 0);
}
ZQR_STUB(FreeMessageTextTable)
const char* GetMessageText(uint32_t) { return "PLEASE DO NOT LOOK TOO CLOSELY"; }
ZQR_STUB(ClearDrawQueue)
ZQR_STUB(ClearDrawQueueOnRelease)
core::Task* NoticeDialogTaskObject() { return g_notice_dialog; }
// The one writer of the pointer. The task is not owned here, so the test must keep it alive while
// it is set and pass null to take it away.
void SetNoticeDialogTaskForTest(core::Task* task) { g_notice_dialog = task; }
}  // namespace title::frontend

namespace title::live {
ZQR_STUB(InitLiveServices)
ZQR_STUB(SetOnlineInitialised)
ZQR_STUB(ExitToDashboard)
uint32_t GetOnlineStatusWord() { return stubs::ResultOf("GetOnlineStatusWord", 13); }
// Scripted but not recorded, like the status word.
uint32_t GetOnlineModeWord() { return stubs::ResultOf("GetOnlineModeWord", 0); }
ZQR_STUB(ProcessSystemNotifications)
ZQR_STUB(PumpUserAndSoundtrack)
ZQR_STUB(InitStorageState)
ZQR_STUB(ShutdownStorageState)
ZQR_STUB(ApplyMusicVolume)

namespace {
// Atomic, so one thread may set the words while another polls them.
std::atomic<uint32_t> g_system_ui{0};
std::atomic<uint32_t> g_sign_in_request{0};
}  // namespace

// Not recorded: the pad reader asks every frame.
uint32_t IsSystemUiVisible() { return (g_system_ui.load() != 0 || g_sign_in_request.load() != 0) ? 1 : 0; }

// Replaces both words, so raising one alone means passing the other's value again. After (0, 1)
// IsSystemUiVisible answers 1, after (0, 0) it answers 0.
void SetSystemUiWords(uint32_t system_ui, uint32_t sign_in_request) {
  g_system_ui.store(system_ui);
  g_sign_in_request.store(sign_in_request);
}

}  // namespace title::live

namespace title::net {
ZQR_STUB(StartNoticeOverlay)
ZQR_STUB(KillNoticeOverlay)
}  // namespace title::net

namespace title::flow {
ZQR_STUB(InitGameFlow)
ZQR_STUB(UpdateGameFlow)
uint8_t IsCurrentModePausable() {
  stubs::RecordCall("IsCurrentModePausable");
  // Pausable unless scripted otherwise. Only the low eight bits count, so a scripted 256 would
  // read as 0.
  return static_cast<uint8_t>(stubs::ResultOf("IsCurrentModePausable", 1));
}
}  // namespace title::flow

namespace title::stubs {
// Row and name are written the same way on construction and destruction, so a test can match
// "construct 3 x" with "destroy 3 x" and compare the two orders. The name must not be null.
void ConstructForeignGlobal(uint32_t row, const char* name) { RecordCall(fmt::format("construct {} {}", row, name)); }
void DestroyForeignGlobal(uint32_t row, const char* name) { RecordCall(fmt::format("destroy {} {}", row, name)); }
}  // namespace title::stubs
