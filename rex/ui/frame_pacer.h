// Paces frames that nothing else paces (offscreen drawing has no display to wait for): each
// frame is due one period after the one before, as a display's vertical blank would give
// them. A frame that comes late starts the schedule anew rather than letting later frames
// catch up in a burst.
#pragma once

#include <chrono>

namespace rex::ui {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::duration period) : period_(period) {}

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

// Sixty frames a second, a display's usual refresh.
inline constexpr std::chrono::nanoseconds kOffscreenFramePeriod{16'666'667};

}  // namespace rex::ui
