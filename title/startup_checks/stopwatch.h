// The stopwatch of the timed start-up checks and the scoped timer over it.
//
// Stopwatch, StartStopwatch and ReadElapsedMicros stand in for the application core's own
// (title/core/app) until that module is part of the build; they read the guest tick counter.
#pragma once

#include <cstdint>

namespace zqr::checks {

struct Stopwatch {
  uint64_t start = 0;
  double micros_per_tick = 0.0;
};

Stopwatch* StartStopwatch(Stopwatch* watch);
int64_t* ReadElapsedMicros(int64_t* result, const Stopwatch* watch);

// Starts a stopwatch on construction and stores the elapsed microseconds into the result
// variable when it goes out of scope.
class ScopedTimer {
 public:
  explicit ScopedTimer(int64_t* result) : result_(result) { StartStopwatch(&watch_); }
  ~ScopedTimer() { ReadElapsedMicros(result_, &watch_); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  Stopwatch watch_;
  int64_t* result_;
};

}  // namespace zqr::checks
