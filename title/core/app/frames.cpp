// The frame function of play: RunFrame (timed stages: input, files, game flow, tasks, sound)
// reached through its title address so the host can wrap it, then EndFrame (drawing, late
// calls, present).
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "title/core/app/app.h"
#include "title/board/board.h"
#include "title/display/display.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/core/flow/flow.h"
#include "title/frontend/frontend.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::core {
namespace {

// Runs and times one frame of play. FrameTick calls RunFrame by its title address through
// CallCoreFunction, so a function registered there takes its place, then calls EndFrame directly.
// When the AppBlock exists, RunFrame times input, files, game flow and tasks into records 0 to 3
// of its stage_times, and EndFrame times the two draw stages into 4 and 5 before it presents. The
// next RunFrame folds these records into the peaks.
void RunFrameGuest(rex::ppc::PPCContext& ctx, uint8_t*) { ctx.SetResult32(RunFrame()); }

// The time is stored even when run is false, so a held stage shows next to nothing instead of an
// earlier frame's time.
void TimedStage(AppBlock* block, int record, bool run, void (*stage)()) {
  base::Stopwatch sw;
  base::StartStopwatch(sw);
  if (run) stage();
  if (block) block->stage_times[record].last = base::ElapsedMicros(sw);
}

void UpdatePeak(int64_t value, int64_t& peak) {
  if (value >= peak) peak = value;
}

}  // namespace

// Draw and frame times are taken before PresentRenderFrame, so the cost of this present shows only
// in present_time.
void RunTimedPresentStage() {
  base::FrameTimingStats& t = base::GlobalFrameTiming();
  t.draw_time = base::ElapsedMicros(t.draw_stopwatch);
  UpdatePeak(t.draw_time, t.draw_peak);
  t.frame_time = base::ElapsedMicros(t.frame_stopwatch);
  UpdatePeak(t.frame_time, t.frame_peak);
  base::Stopwatch present;
  base::StartStopwatch(present);
  title::render::PresentRenderFrame();
  t.present_time = base::ElapsedMicros(present);
  UpdatePeak(t.present_time, t.present_peak);
  t.frame_count += 1;  // wraps at 2^32
}

// Defined with the boot sequence.
void BootSequenceUpdateGuest(rex::ppc::PPCContext& ctx, uint8_t* base);

std::span<const rex::ppc::FuncMapping> CoreGuestFunctions() {
  static constexpr rex::ppc::FuncMapping kFunctions[] = {
      {memory::kRunFrameAddress, 0, RunFrameGuest},
      {memory::kBootSequenceUpdateAddress, 0, BootSequenceUpdateGuest},
  };
  return kFunctions;
}

uint32_t CallCoreFunction(uint32_t address, rex::ppc::GuestFunction direct, uint32_t r3) {
  // A context of its own per call: calls nest (the boot task's update runs inside RunFrame).
  rex::ppc::PPCContext ctx{};
  auto* arena = rex::memory::CurrentArena();
  uint8_t* base = arena ? arena->base() : nullptr;
  ctx.SetArg32(0, r3);
  if (rex::ppc::ResolveFunction(address) != nullptr) {
    rex::ppc::CallGuest(ctx, base, address);
  } else {
    direct(ctx, base);
  }
  return ctx.Result32();
}

// RunFrame calls this before its stages, so the times folded in are those of the previous frame.
// At frame 600, a peak of 900 with a last time of 400 drops to 0 and then becomes 400.
void ResetStageTimesEvery300Frames(AppBlock& block) {
  if (base::GetFrameCount() % 300 == 0)
    for (auto& t : block.stage_times) t.peak = 0;
  for (auto& t : block.stage_times)
    if (t.last > t.peak) t.peak = t.last;
}

void FrameTick(PlatformApplication& app) {
  const uint32_t self = rex::memory::CurrentArena()->Contains(&app) ? memory::GuestAddressOf(&app) : 0;
  CallCoreFunction(memory::kRunFrameAddress, RunFrameGuest, self);
  EndFrame();
}

uint32_t RunFrame() {
  AppBlock* block = GlobalAppBlock();
  if (block) ResetStageTimesEvery300Frames(*block);
  base::BeginFrameTiming();
  base::EndStageTiming();
  base::UpdateFrameTiming();
  {
    base::Stopwatch sw;
    base::StartStopwatch(sw);
    base::ResetTimingEvery120Frames();
    title::board::RunInputStage();
    if (block) block->stage_times[0].last = base::ElapsedMicros(sw);
  }
  TimedStage(block, 1, true, title::files::PumpFiles);
  // Read once, after input and files, so that game flow and tasks are either both run or both
  // held. Sound is updated either way.
  const bool paused = base::IsPauseRequested() && title::core::IsCurrentStepPausable();
  TimedStage(block, 2, !paused, title::core::UpdateGameFlow);
  TimedStage(block, 3, !paused, base::RunTasks);
  title::sound::UpdateSound();
  base::EndFrameTiming();
  return 0;
}

uint32_t EndFrame() {
  AppBlock* block = GlobalAppBlock();
  base::MarkFrameTime();
  title::display::ClearBoardDisplayBatches();
  title::frontend::ClearDrawQueue();
  title::display::UpdateCamera();
  TimedStage(block, 4, true, base::DrawTasks);
  TimedStage(block, 5, true, title::render::DrawDisplayPasses);
  // Only the request counts here: in a step that is not pausable the tasks still run, but these
  // calls are held.
  if (!base::IsPauseRequested()) base::RunLateTaskCalls();
  RunTimedPresentStage();
  return 0;
}

}  // namespace title::core
