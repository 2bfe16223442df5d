#include "rex/clock/clock.h"

#include <chrono>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace rex {
namespace {
uint64_t SteadyNanoseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Host nanoseconds on the monotonic clock's scale, read from the processor's invariant
// time-stamp counter where it has one: a few cycles instead of a call into the C library.
// The counter's rate is taken from the monotonic clock over the first stretch of use (the
// monotonic clock answers meanwhile), and the counter then continues from that moment on.
// Without an invariant counter every read goes to the monotonic clock.
class FastNanoseconds {
 public:
  uint64_t Now() {
    if (state_.load(std::memory_order_acquire) == kCounting) return FromCounter(ReadCounter());
    return Slow();
  }

 private:
  enum State : int { kUnknown, kCalibrating, kCounting, kSteady };
  static constexpr uint64_t kCalibrationNanoseconds = 20'000'000;

  static bool HasInvariantCounter() {
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
    __get_cpuid(0x80000007u, &a, &b, &c, &d);
    return (d & (1u << 8)) != 0;
#else
    return false;
#endif
  }
  static uint64_t ReadCounter() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
  }
  uint64_t FromCounter(uint64_t counter) const {
    const unsigned __int128 elapsed = static_cast<unsigned __int128>(counter - counter_anchor_) * scale_;
    return nanoseconds_anchor_ + static_cast<uint64_t>(elapsed >> 32);
  }
  uint64_t Slow() {
    std::lock_guard lock(mutex_);
    const uint64_t ns = SteadyNanoseconds();
    switch (state_.load(std::memory_order_relaxed)) {
      case kUnknown:
        if (!HasInvariantCounter()) {
          state_.store(kSteady, std::memory_order_release);
          return ns;
        }
        counter_anchor_ = ReadCounter();
        nanoseconds_anchor_ = ns;
        state_.store(kCalibrating, std::memory_order_release);
        return ns;
      case kCalibrating: {
        if (ns - nanoseconds_anchor_ < kCalibrationNanoseconds) return ns;
        const uint64_t counter = ReadCounter();
        const uint64_t ticks = counter - counter_anchor_;
        if (ticks == 0) {
          state_.store(kSteady, std::memory_order_release);
          return ns;
        }
        // Nanoseconds per tick in 32.32 fixed point, from the stretch just measured.
        scale_ = static_cast<uint64_t>((static_cast<unsigned __int128>(ns - nanoseconds_anchor_) << 32) / ticks);
        counter_anchor_ = counter;
        nanoseconds_anchor_ = ns;
        state_.store(kCounting, std::memory_order_release);
        return ns;
      }
      case kCounting: return FromCounter(ReadCounter());
      default: return ns;
    }
  }

  std::atomic<int> state_{kUnknown};
  std::mutex mutex_;
  uint64_t counter_anchor_ = 0;
  uint64_t nanoseconds_anchor_ = 0;
  uint64_t scale_ = 0;
};

FastNanoseconds g_fast;

}  // namespace

uint64_t Clock::QueryHostMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t detail::HostNanoseconds() { return g_fast.Now(); }

uint64_t detail::HostGuestTicks() { return HostNanoseconds() / (1'000'000'000 / Clock::kGuestTickFrequency); }

}  // namespace rex
