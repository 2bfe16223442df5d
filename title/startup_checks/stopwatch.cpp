/*
 * Measures elapsed time in microseconds from the guest tick counter: StartStopwatch must fill the
 * start tick and the scale before ReadElapsedMicros uses them.
 */
#include "title/startup_checks/stopwatch.h"

#include <cmath>
#include <limits>

#include "rex/clock/clock.h"

namespace zqr::checks {

Stopwatch* StartStopwatch(Stopwatch* watch) {
  watch->start = rex::Clock::QueryGuestTickCount();
  const uint64_t frequency = rex::Clock::QueryGuestTickFrequency();
  // A frequency of zero gives a scale of 0, so every reading is 0 instead of a division by zero.
  // At 50000000 ticks a second the scale is 0.02.
  watch->micros_per_tick = frequency == 0 ? 0.0 : 1000000.0 / static_cast<double>(frequency);
  return watch;
}

int64_t* ReadElapsedMicros(int64_t* result, const Stopwatch* watch) {
  const uint64_t now = rex::Clock::QueryGuestTickCount();
  // The unsigned subtraction stays right across one wrap of the counter.
  const double product = static_cast<double>(now - watch->start) * watch->micros_per_tick;
  // Converted toward zero; a not-a-number gives the lowest value, 2^63 and above the highest.
  if (std::isnan(product)) {
    *result = std::numeric_limits<int64_t>::min();
  } else if (product >= 9223372036854775808.0) {
    *result = std::numeric_limits<int64_t>::max();
  } else if (product < -9223372036854775808.0) {
    *result = std::numeric_limits<int64_t>::min();
  } else {
    *result = static_cast<int64_t>(product);
  }
  return result;
}

}  // namespace zqr::checks
