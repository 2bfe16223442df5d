// The scoped timer of the timed start-up checks, over the application core's stopwatch.
#pragma once

#include <cstdint>

#include "title/core/app/app.h"

namespace title::startup_checks {

// Starts a stopwatch on construction and stores the elapsed microseconds into the result
// variable when it goes out of scope.
class ScopedTimer {
 public:
  explicit ScopedTimer(int64_t* result) : result_(result) { title::base::StartStopwatch(watch_); }
  ~ScopedTimer() { title::base::ReadElapsedMicros(result_, watch_); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  title::base::Stopwatch watch_;
  int64_t* result_;
};

}  // namespace title::startup_checks
