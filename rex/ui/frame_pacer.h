// Paces frames that nothing else paces: offscreen drawing has no display to wait for, and a
// swap chain need not block either (a present mode other than FIFO, or a display server such
// as Xvfb whose FIFO presents return at once). Each frame is due one period after the one
// before, as a display's vertical blank would give them; the caller sleeps until then. A frame
// that comes late starts the schedule anew rather than letting later frames catch up in a
// burst; behind a swap chain that does block at the same rate, the frames come when they are
// due and the pacer holds none of them back.
#pragma once

#include <chrono>

namespace rex::ui {

// Sixty frames a second, a display's usual refresh.
inline constexpr std::chrono::nanoseconds kOffscreenFramePeriod{16'666'667};

// One frame of a display refreshing `hertz` times a second; sixty a second when the display
// does not say (0) or says something no display does.
constexpr std::chrono::nanoseconds FramePeriodForRefresh(int hertz) {
  if (hertz < 20 || hertz > 1000) return kOffscreenFramePeriod;
  return std::chrono::nanoseconds{(1'000'000'000 + hertz / 2) / hertz};
}

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::duration period) : period_(period) {}

  // A new period (the display changed) applies from the next frame on.
  void SetPeriod(Clock::duration period) { period_ = period; }
  Clock::duration period() const { return period_; }

  // The time until which the frame shown at `now` waits (`now` itself when it is due already).
  Clock::time_point Due(Clock::time_point now) {
    if (!started_ || now > next_ + period_) {
      // The first frame, or one more than a period late: the schedule starts here.
      started_ = true;
      next_ = now + period_;
      return now;
    }
    Clock::time_point due = next_ > now ? next_ : now;
    next_ += period_;
    return due;
  }

 private:
  Clock::duration period_;
  Clock::time_point next_{};
  bool started_ = false;
};

}  // namespace rex::ui
