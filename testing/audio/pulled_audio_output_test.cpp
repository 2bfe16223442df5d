#include "testing/audio/pulled_audio_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace test::audio {
namespace {

// Writes frame n as (n mod 1000) / 1000 on the left and its negation on the right.
class CountingRenderer final : public rex::audio::AudioRenderer {
 public:
  void Render(float* out, uint32_t frames) noexcept override {
    for (uint32_t i = 0; i < frames; ++i) {
      const float v = static_cast<float>((next_ + i) % 1000u) / 1000.0f;
      out[2 * i] = v;
      out[2 * i + 1] = -v;
    }
    next_ += frames;
    ++calls_;
  }
  uint64_t frames_rendered() const { return next_; }
  int calls() const { return calls_; }

 private:
  uint64_t next_ = 0;
  int calls_ = 0;
};

TEST(NullAudioOutput, RendersOnlyWhenPulledAndSilenceWithoutARenderer) {
  NullAudioOutput output;
  EXPECT_EQ(output.Pull(4), std::vector<float>(8, 0.0f));
  CountingRenderer renderer;
  output.SetRenderer(&renderer);
  EXPECT_TRUE(output.has_renderer());
  EXPECT_EQ(output.Pull(3), (std::vector<float>{0.0f, -0.0f, 0.001f, -0.001f, 0.002f, -0.002f}));
  EXPECT_EQ(output.Pull(480).size(), 960u);
  EXPECT_EQ(renderer.frames_rendered(), 483u);
  output.SetRenderer(nullptr);
  EXPECT_EQ(output.Pull(2), std::vector<float>(4, 0.0f));
  EXPECT_EQ(renderer.calls(), 2);
}

}  // namespace
}  // namespace test::audio
