#include "rex/audio/silent_audio_output.h"

namespace rex::audio {

namespace {

std::chrono::steady_clock::duration PeriodOf(uint32_t frames) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / kOutputSampleRate));
}

}  // namespace

SilentAudioOutput::SilentAudioOutput(uint32_t period_frames) : SilentAudioOutput(period_frames, PeriodOf(period_frames)) {}

SilentAudioOutput::SilentAudioOutput(uint32_t period_frames, std::chrono::steady_clock::duration period)
    : period_frames_(period_frames > 0 ? period_frames : 1),
      period_(period),
      scratch_(size_t{period_frames_} * kOutputChannels),
      thread_([this] { Run(); }) {}

SilentAudioOutput::~SilentAudioOutput() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
}

void SilentAudioOutput::SetRenderer(AudioRenderer* renderer) {
  // The thread calls the renderer under the lock, so once it is ours the previous renderer is
  // out of the call.
  std::lock_guard lock(mutex_);
  renderer_ = renderer;
}

void SilentAudioOutput::Run() {
  using Clock = std::chrono::steady_clock;
  const Clock::duration period = period_;
  std::unique_lock lock(mutex_);
  auto due = Clock::now();
  for (;;) {
    if (renderer_ != nullptr) renderer_->Render(scratch_.data(), period_frames_);
    due += period;
    // A thread held up for longer than a period (a stalled machine) does not pull the lost
    // periods all at once: the pace starts again from now.
    if (const auto now = Clock::now(); due < now - period) due = now;
    if (stop_changed_.wait_until(lock, due, [this] { return stop_; })) return;
  }
}

}  // namespace rex::audio
