// The stopwatch over the performance counter, and the frame clock with the frame timing
// record (its present stage is the application core's, in title/core/app/frames.cpp).
#include <cmath>
#include <limits>

#include "rex/kernel/kernel.h"
#include "title/base/tasks.h"

namespace title::base {
namespace {

// Constant initialisation makes the record usable from static initialisers in other source files,
// whatever order they run in.
constinit FrameTimingStats g_timing;

// The counter query: a read whose low word is 0 is taken again.
uint64_t QueryCounter() {
  uint64_t v = rex::kernel::KeQueryPerformanceCounter();
  if (static_cast<uint32_t>(v) == 0) v = rex::kernel::KeQueryPerformanceCounter();
  return v;
}

// Converting an out-of-range double to an integer is undefined, so the limits are tested first.
// The upper test uses 2^63 because a double holds it exactly, unlike the largest s64. NaN fails
// both comparisons and needs its own test.
int64_t SaturateToS64(double v) {
  if (std::isnan(v)) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int32_t SaturateToS32(float v) {
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A restart of the record's stopwatches writes only the start value.
void Restart(Stopwatch& s) { ReadTickCounter(&s.start); }

}  // namespace

void ReadTickCounter(uint64_t* out) { *out = QueryCounter(); }

double InitStopwatchScale() {
  const uint64_t frequency = rex::kernel::KeQueryPerformanceFrequency();
  // A frequency of 0 would otherwise be divided by. In the normal case a counter of 50,000,000
  // ticks per second, for instance, gives 0.02 microseconds per tick.
  if (frequency == 0) return memory::CurrentCoreTitleValues().stopwatchFallbackScale;
  return 1000000.0 / static_cast<double>(static_cast<int64_t>(frequency));
}

Stopwatch& StartStopwatch(Stopwatch& s) {
  ReadTickCounter(&s.start);
  s.micros_per_tick = InitStopwatchScale();
  return s;
}

int64_t ElapsedMicrosUntil(const Stopwatch& s, uint64_t now) {
  // The unsigned difference is reinterpreted as signed, so a reading earlier than the start gives
  // a negative time: start 100 and now 90 make -10 ticks.
  const auto ticks = static_cast<int64_t>(now - s.start);
  return SaturateToS64(static_cast<double>(ticks) * s.micros_per_tick);
}

int64_t ReadElapsedMicros(int64_t* out, const Stopwatch& s) {
  uint64_t now = 0;
  ReadTickCounter(&now);
  *out = ElapsedMicrosUntil(s, now);
  return *out;
}

int64_t ElapsedMicros(const Stopwatch& s) {
  int64_t v = 0;
  return ReadElapsedMicros(&v, s);
}

FrameTimingStats& GlobalFrameTiming() { return g_timing; }

// Sets the scales that the later restarts leave alone, so it has to run before any time is taken
// from the record.
void StartFrameTimingStopwatches() {
  StartStopwatch(g_timing.frame_stopwatch);
  StartStopwatch(g_timing.stage_stopwatch);
  StartStopwatch(g_timing.update_stopwatch);
  StartStopwatch(g_timing.draw_stopwatch);
  StartStopwatch(g_timing.start_stopwatch);
}

void InitFrameTiming() {
  auto& t = g_timing;
  t.exit_request = 0;
  t.pause_request = 0;
  t.frame_count = 0;
  t.ticks_due = 0;
  t.frame_time = t.frame_peak = t.stage_time = t.update_time = 0;
  t.draw_time = t.draw_peak = t.present_time = t.present_peak = 0;
  t.step = 1.0f;
  t.speed_factor = 1.0f;
  t.fraction = 0.0f;
  Restart(t.start_stopwatch);
}

void StoreTimingFactor(float factor) { g_timing.speed_factor = factor; }

void UpdateFrameTiming() {
  Restart(g_timing.update_stopwatch);
  // The step follows the speed factor even during a pause, while ticks_due and fraction keep their
  // last values.
  g_timing.step = g_timing.speed_factor;
  if (g_timing.pause_request == 0) AdvanceFrameClock();
}

void AdvanceFrameClock() {
  auto& t = g_timing;
  // The fraction carries over between frames. From 0 with a step of 1.5, the first frame has 1
  // tick due and keeps 0.5, and the second has 2 due and keeps 0, provided the snap is below 0.5.
  const float sum = t.fraction + t.step;
  float whole = 0.0f;
  const float part = std::modf(sum, &whole);
  t.ticks_due = SaturateToS32(whole);
  t.fraction = part;
  const float snap = memory::CurrentCoreTitleValues().frameClockSnap;
  // Remainders close to a whole tick are rounded to it, so small float errors do not build up or
  // delay a tick by a frame.
  if (t.fraction < snap) {
    t.fraction = 0.0f;
  } else if (1.0f - t.fraction < snap) {
    // A saturated count stays at the limit, as adding to it would overflow.
    if (t.ticks_due != std::numeric_limits<int32_t>::max()) ++t.ticks_due;
    t.fraction = 0.0f;
  }
}

int32_t GetFrameTimingCounter() { return g_timing.ticks_due; }
float GetFrameStep() { return g_timing.step; }

void BeginFrameTiming() {
  Restart(g_timing.frame_stopwatch);
  Restart(g_timing.stage_stopwatch);
}

void EndStageTiming() { g_timing.stage_time = ElapsedMicros(g_timing.stage_stopwatch); }
// Measures from the restart in UpdateFrameTiming, which therefore has to come first in the frame.
void EndFrameTiming() { g_timing.update_time = ElapsedMicros(g_timing.update_stopwatch); }
void MarkFrameTime() { Restart(g_timing.draw_stopwatch); }

void ResetTimingEvery120Frames() {
  // A frame count of 0 also passes the test, so the peaks are cleared on the first frame as well.
  if (g_timing.frame_count % 120 == 0) g_timing.frame_peak = g_timing.draw_peak = g_timing.present_peak = 0;
}

void RequestExit() { g_timing.exit_request = 1; }
uint8_t IsExitRequested() { return g_timing.exit_request; }
uint8_t IsPauseRequested() { return g_timing.pause_request; }
uint32_t GetFrameCount() { return g_timing.frame_count; }

}  // namespace title::base
