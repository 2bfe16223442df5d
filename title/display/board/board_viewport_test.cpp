#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rex/ppc/function_table.h"
#include "testing/display/board_fixture.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

class BoardViewportTest : public BoardDisplayTest {
 protected:
  // A display of the given target with the given fit flag and scaling mode.
  BoardDisplayObject& Display(float tw, float th, uint8_t fit = 0, uint32_t mode = 0) {
    BoardDisplayObject& d = Create();
    d.SetViewportField(kViewportTargetWidth, tw);
    d.SetViewportField(kViewportTargetHeight, th);
    d.Image().SetU8(kViewportFitFlag, fit);
    d.SetScalingMode(mode);
    return d;
  }
  struct Fields {
    float sx, sy, aspect, ox, oy, ow, oh;
    bool operator==(const Fields&) const = default;
  };
  static Fields Read(const BoardDisplayObject& d) {
    return {d.ViewportField(kViewportScaleX),       d.ViewportField(kViewportScaleY),
            d.ViewportField(kViewportAspectFactor), d.ViewportField(kViewportOffsetX),
            d.ViewportField(kViewportOffsetY),      d.ViewportField(kViewportOutputWidth),
            d.ViewportField(kViewportOutputHeight)};
  }
};

TEST_F(BoardViewportTest, ScalingModesFitFlagAndFillTarget) {
  // Our constants: height factor 1, margin 0.5, fixed scale 2, centring 0.5, fit-to-width
  // 384 / 496; the board screen 496 x 384 on a 1280 x 720 target.
  ASSERT_EQ(test::title_values::StandardDisplayValues().heightFactor, 1.0f);
  ASSERT_EQ(test::title_values::StandardDisplayValues().viewportMargin, 0.5f);
  ASSERT_EQ(test::title_values::StandardDisplayValues().fixedScale, 2.0f);
  ASSERT_EQ(test::title_values::StandardDisplayValues().centringFactor, 0.5f);
  const float sw = 496.0f, sh = 384.0f, tw = 1280.0f, th = 720.0f;
  struct Case {
    uint8_t fit;
    int32_t fill;
    uint32_t mode;
    Fields expected;
  };
  const Case cases[] = {
      // Mode 0: 720 / 384 = 1.875, so 930 x 720 with 175 on each side; above 3 computes as 0.
      {0, 0, 0, {1.875f, 1.875f, 1.0f, 175.0f, 0.0f, 930.0f, 720.0f}},
      {0, 0, 5, {1.875f, 1.875f, 1.0f, 175.0f, 0.0f, 930.0f, 720.0f}},
      // Mode 1: 719.5 / 384 = 1.8736979; 929.35417 x 719.5.
      {1, 0, 1, {1.8736979f, 1.8736979f, 1.0f, 175.32292f, 0.25f, 929.35417f, 719.5f}},
      // Mode 2: twice the board screen, larger than the target: 992 x 768 at (144, -24).
      {1, 0, 2, {2.0f, 2.0f, 1.0f, 144.0f, -24.0f, 992.0f, 768.0f}},
      // Mode 3 stretches each axis to the target less the margin: 1279.5 / 496 = 2.5796371.
      {0, 0, 3, {2.5796371f, 1.8736979f, 1.0f, 0.25f, 0.25f, 1279.5f, 719.5f}},
      // fitFlag 1 with fillTarget: the mode's scales, the whole target, the aspect correction
      // (720 x 496) / (1280 x 384) = 0.7265625.
      {1, 1, 3, {2.5796371f, 1.8736979f, 0.7265625f, 0.0f, 0.0f, 1280.0f, 720.0f}},
      // fitFlag 0 with fillTarget: the mode is ignored and the picture fits the width:
      // 1280 / 496 = 2.5806452, 1280 x 990.96774, the aspect back at 1.
      {0, 1, 3, {2.5806452f, 2.5806452f, 1.0f, 0.0f, -135.48387f, 1280.0f, 990.96774f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fit " << int{c.fit} << " fill " << c.fill << " mode " << c.mode);
    LiveDisplayOptions().words[kFillTargetWord] = static_cast<uint32_t>(c.fill);
    BoardDisplayObject& d = Display(tw, th, c.fit, c.mode);
    d.ComputeBoardViewport(sw, sh);
    EXPECT_EQ(d.ViewportField(kViewportSourceWidth), sw);
    EXPECT_EQ(d.ViewportField(kViewportSourceHeight), sh);
    const Fields got = Read(d);
    EXPECT_FLOAT_EQ(got.sx, c.expected.sx);
    EXPECT_FLOAT_EQ(got.sy, c.expected.sy);
    EXPECT_FLOAT_EQ(got.aspect, c.expected.aspect);
    EXPECT_FLOAT_EQ(got.ox, c.expected.ox);
    EXPECT_FLOAT_EQ(got.oy, c.expected.oy);
    EXPECT_FLOAT_EQ(got.ow, c.expected.ow);
    EXPECT_FLOAT_EQ(got.oh, c.expected.oh);
    ReleaseBoardDisplay();
  }
  // Our constants: the demo board picture fills the display's height in mode 0.
  LiveDisplayOptions().words[kFillTargetWord] = 0;
  BoardDisplayObject& d = Display(tw, th);
  d.ComputeBoardViewport(sw, sh);
  EXPECT_EQ(d.ViewportField(kViewportOutputHeight), th);
  EXPECT_EQ(d.ViewportField(kViewportOffsetY), 0.0f);
}

TEST_F(BoardViewportTest, FillTargetReadsZeroOnceTheSavedCopyIsRestored) {
  LiveDisplayOptions().words[kFillTargetWord] = 1;
  SaveDisplayOptions();
  BoardDisplayObject& d = Display(1280, 720);
  d.ComputeBoardViewport(496, 384);
  EXPECT_EQ(d.ViewportField(kViewportOutputWidth), 1280.0f);
  // The board's frame clears the saved word; the drawn frame copies the saved record over the
  // live one, so the next frame keeps the picture's proportions.
  SetFrameParameterWord(kFillTargetWord, 0);
  EXPECT_EQ(LiveDisplayOptions().FillTarget(), 1);
  RestoreDisplayOptions();
  EXPECT_EQ(LiveDisplayOptions().FillTarget(), 0);
  d.ComputeBoardViewport(496, 384);
  EXPECT_EQ(d.ViewportField(kViewportOutputHeight), 720.0f);
  EXPECT_EQ(d.ViewportField(kViewportAspectFactor), 1.0f);
  SetFrameParameterWord(18, 5);  // no such word: nothing written
  EXPECT_EQ(SavedDisplayOptions().words, (LiveDisplayOptions().words));
}

TEST_F(BoardViewportTest, ASourceNotAboveZeroKeepsTheViewport) {
  BoardDisplayObject& d = Display(1280, 720);
  d.ComputeBoardViewport(496, 384);
  const Fields before = Read(d);
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto size : {std::pair{0.0f, 384.0f}, std::pair{496.0f, -1.0f}, std::pair{nan, 384.0f}}) {
    d.ComputeBoardViewport(size.first, size.second);
    EXPECT_EQ(Read(d), before);
    EXPECT_EQ(d.ViewportField(kViewportSourceWidth), 496.0f);
  }
  EXPECT_EQ(capture.sink().Records().size(), 1u);
}

TEST_F(BoardViewportTest, ScreenViewportTruncatesEveryInput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> rect;
    std::array<int32_t, 4> expected;
  };
  const Case cases[] = {{{10.7f, -0.5f, 100.9f, 50.2f}, {10, 0, 100, 50}},
                        {{nan, -7.9f, 3e9f, -3e9f}, {0, -7, INT32_MAX, INT32_MIN}}};
  for (const Case& c : cases) {
    SetScreenViewport(c.rect.data());
    EXPECT_EQ(RenderViewport(), c.expected);
  }
  SetScreenViewport(nullptr);
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  EXPECT_EQ(RenderViewport(), (std::array<int32_t, 4>{0, 0, static_cast<int32_t>(mode.width),
                                                      static_cast<int32_t>(mode.height)}));
}

TEST_F(BoardViewportTest, MapBoardPointScalesAroundTheCentreAndRounds) {
  BoardDisplayObject& d = Display(1280, 720);
  d.ComputeBoardViewport(496, 384);
  const float s = d.ViewportField(kViewportScaleX);
  float out[2];
  const float centre[2] = {248.0f, 192.0f};
  MapBoardPoint(out, d, centre);
  EXPECT_EQ(out[0], 640.0f);
  EXPECT_EQ(out[1], 360.0f);
  // x = 0.0 exactly after the mapping rounds as non-negative; negative values round away.
  const float to_zero = 248.0f - 640.0f / s;
  const float left[2] = {to_zero, 192.0f - 400.0f / s};
  MapBoardPoint(out, d, left);
  EXPECT_EQ(out[0], std::floor((to_zero - 248.0f) * s + 640.0f + 0.5f));
  EXPECT_EQ(out[1], std::ceil((left[1] - 192.0f) * s + 360.0f - 0.5f));
  EXPECT_EQ(out[1], -40.0f);
  d.SetViewportField(kViewportScaleX, 0.0f);  // every x maps to the target's centre ...
  const float any[2] = {-1000.0f, 192.0f};
  MapBoardPoint(out, d, any);
  EXPECT_EQ(out[0], 640.0f);
  d.SetViewportField(kViewportTargetWidth, 0.0f);  // ... and with no target to 0.0, rounded as floor(0.5)
  MapBoardPoint(out, d, any);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FALSE(std::signbit(out[0]));
}

// What the host shell's override does in its wide modes, standing at the viewport's address.
void ExpandingOverride(rex::ppc::PPCContext& ctx, uint8_t* base) {
  DisplayGuestFunctions()[0].host_function(ctx, base);
  auto* arena = rex::memory::CurrentArena();
  const uint32_t d = ctx.Arg32(0);
  const float sw = arena->LoadBeF32(d + kViewportSourceWidth), sh = arena->LoadBeF32(d + kViewportSourceHeight);
  const float tw = arena->LoadBeF32(d + kViewportTargetWidth), th = arena->LoadBeF32(d + kViewportTargetHeight);
  arena->StoreBeF32(d + kViewportScaleX, tw / sw);
  arena->StoreBeF32(d + kViewportScaleY, th / sh);
  arena->StoreBeF32(d + kViewportAspectFactor, 1.0f);
  arena->StoreBeF32(d + kViewportOffsetX, 0.0f);
  arena->StoreBeF32(d + kViewportOffsetY, 0.0f);
  arena->StoreBeF32(d + kViewportOutputWidth, tw);
  arena->StoreBeF32(d + kViewportOutputHeight, th);
}

TEST_F(BoardViewportTest, TheOverrideAtTheTitleAddressRewritesWhatTheObjectUses) {
  BoardDisplayObject& d = Display(1920, 1080);
  rex::ppc::RegisterFunction(kSetBoardViewportAddress, ExpandingOverride);
  // The board's call, through the published reference.
  BoardDisplayRef ref;
  GetSharedDisplayRef(&ref);
  SetBoardViewport(ref.display, 500.0f, 400.0f);
  memory::ReleaseSharedRef(ref.block);
  EXPECT_FLOAT_EQ(d.ViewportField(kViewportScaleX), 3.84f);
  EXPECT_FLOAT_EQ(d.ViewportField(kViewportScaleY), 2.7f);
  // The mapping reads the rewritten scales: the source's corners are the target's.
  float out[2];
  const float corner[2] = {500.0f, 400.0f};
  MapBoardPoint(out, d, corner);
  EXPECT_EQ(out[0], 1920.0f);
  EXPECT_EQ(out[1], 1080.0f);
  const float origin[2] = {0.0f, 0.0f};
  MapBoardPoint(out, d, origin);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  SetBoardViewport(nullptr, 500.0f, 400.0f);  // no display: nothing
}

}  // namespace
}  // namespace title::display
