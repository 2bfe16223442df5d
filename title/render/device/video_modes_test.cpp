// The video-mode table and records in guest memory, the start-up selection through its title
// address, and the mapping between modes.
#include <gtest/gtest.h>

#include <cmath>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"

namespace title::render {
namespace {

using test::render::RenderTest;

class VideoModeTest : public RenderTest {};

TEST_F(VideoModeTest, TableAndRecordsLiveInGuestMemoryAtTheHostsAddresses) {
  const auto& table = test::title_values::StandardRenderValues().videoModes;
  for (uint32_t i = 0; i < kVideoModeCount; ++i) {
    const uint32_t e = kVideoModeTableAddress + i * kVideoModeStride;
    EXPECT_EQ(arena().LoadBe32(e), table[i].width) << i;
    EXPECT_EQ(arena().LoadBe32(e + 4), table[i].height) << i;
    EXPECT_EQ(arena().Load8(e + 8), table[i].flag) << i;
  }
  // Before any mode is set: the built-in display mode in both records.
  EXPECT_EQ(arena().LoadBe32(kVideoModeRecordAddress + 4), 1280u);
  EXPECT_EQ(arena().LoadBe32(kVideoModeRecordAddress + 8), 720u);
  const VideoModeRecord second = GetSecondModeRecord();
  EXPECT_EQ(second.width, 1280u);
  EXPECT_EQ(second.height, 720u);
  EXPECT_EQ(second.index, 16);
  EXPECT_EQ(second.aspect, GetDisplayModeRecord().aspect);
  SetVideoModes(12, 3);
  EXPECT_EQ(arena().LoadBe32(kVideoModeRecordAddress), 12u);
  EXPECT_EQ(arena().LoadBe32(kVideoModeRecordAddress + 4), 1600u);
  EXPECT_EQ(arena().LoadBe32(kVideoModeRecordAddress + 8), 900u);
  EXPECT_EQ(arena().LoadBe32(kSecondModeRecordAddress + 4), 720u);
  EXPECT_EQ(arena().LoadBe32(kSecondModeRecordAddress + 8), 576u);
}

// The table is the title's: another table gives other modes, the built-in display mode among
// them (the entry of the default index).
TEST_F(VideoModeTest, TheTableComesFromTheTitlesValues) {
  RenderTitleValues values = test::title_values::StandardRenderValues();
  values.videoModes[kBuiltinDisplayModeIndex] = {800, 600, 0};
  values.videoModes[5] = {320, 240, 1};
  SetRenderTitleValues(&values);
  ConstructRenderGlobals();
  InitSecondModeRecord();
  EXPECT_EQ(arena().LoadBe32(kVideoModeTableAddress + 5 * kVideoModeStride + 4), 240u);
  const VideoModeRecord display = GetDisplayModeRecord();
  EXPECT_EQ(display.index, static_cast<int32_t>(kBuiltinDisplayModeIndex));
  EXPECT_EQ(display.width, 800u);
  EXPECT_EQ(display.height, 600u);
  EXPECT_EQ(display.flag, 0u);
  EXPECT_EQ(GetSecondModeRecord().width, 800u);
  VideoModeRecord r;
  DescribeVideoMode(&r, 5);
  EXPECT_EQ(r.width, 320u);
  EXPECT_EQ(r.aspect, 320.0 / 240.0);
  float scale[2];
  ComputeVideoModeMapping(scale, 5, static_cast<int32_t>(kBuiltinDisplayModeIndex));
  EXPECT_EQ(scale[0], 320.0f / 800.0f);
  test::title_values::InstallStandardRenderValues();
}

TEST_F(VideoModeTest, DescribeAndSetVideoModes) {
  VideoModeRecord r;
  DescribeVideoMode(&r, 6);  // 1280 x 720
  EXPECT_EQ(r.index, 6);
  EXPECT_EQ(r.aspect, 1.7777777777777777);
  EXPECT_EQ(r.flag, 1);
  SetVideoModes(3, 16);
  VideoModeRecord display = GetDisplayModeRecord(), second = GetSecondModeRecord();
  EXPECT_EQ(display.width, 720u);
  EXPECT_EQ(display.height, 576u);
  EXPECT_EQ(second.width, 720u);
  EXPECT_EQ(second.height, 576u);
  EXPECT_EQ(display.index, 3);
  EXPECT_EQ(second.index, 16);
  // Index 16 copies the display record, also into the display record itself.
  DescribeVideoMode(&r, 16);
  EXPECT_EQ(r.width, 720u);
  EXPECT_EQ(r.index, 16);
  SetVideoModes(16, 16);
  display = GetDisplayModeRecord();
  EXPECT_EQ(display.width, 720u);
  EXPECT_EQ(display.height, 576u);
  EXPECT_EQ(display.index, 16);
  EXPECT_EQ(GetSecondModeRecord().width, 720u);
  // From the start: (16, 16) keeps the built-in mode in both.
  ConstructRenderGlobals();
  SetVideoModes(16, 16);
  EXPECT_EQ(GetDisplayModeRecord().width, 1280u);
  EXPECT_EQ(GetSecondModeRecord().height, 720u);
  // An index above 16 (it can come from the command line) leaves the record as it was.
  rex::log::ScopedCapture capture;
  r = VideoModeRecord{};
  r.width = 77;
  DescribeVideoMode(&r, 17);
  EXPECT_EQ(r.width, 77u);
  SetVideoModes(40, 9);
  EXPECT_EQ(GetDisplayModeRecord().width, 1280u);
  EXPECT_EQ(GetSecondModeRecord().width, 1920u);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 2u);
  DescribeVideoMode(nullptr, 3);
}

TEST_F(VideoModeTest, SetVideoModesGoesThroughItsTitleAddress) {
  static uint32_t seen[2];
  // A wrapper in the host's place: one mode for both.
  rex::ppc::RegisterFunction(kSetVideoModesAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    seen[0] = ctx.Arg32(0);
    seen[1] = ctx.Arg32(1);
    ctx.SetArg32(1, ctx.Arg32(0));
    RenderGuestFunctions()[0].host_function(ctx, base);
  });
  SetVideoModes(9, 16);
  EXPECT_EQ(seen[0], 9u);
  EXPECT_EQ(seen[1], 16u);
  EXPECT_EQ(GetSecondModeRecord().index, 9);
  EXPECT_EQ(GetSecondModeRecord().width, 1920u);
}

TEST_F(VideoModeTest, Mapping) {
  float s[2] = {0, 0};
  ComputeVideoModeMapping(s, 6, 6);
  EXPECT_EQ(s[0], 1.0f);
  ComputeVideoModeMapping(s, 6, 0);  // 1280 against 640
  EXPECT_EQ(s[0], 2.0f);
  EXPECT_EQ(s[1], 2.0f);
  for (auto [a, b] : {std::pair{16, 6}, std::pair{6, -1}, std::pair{6, 16}}) {
    s[0] = s[1] = 0;
    ComputeVideoModeMapping(s, a, b);
    EXPECT_EQ(s[0], 1.0f) << a << " " << b;
    EXPECT_EQ(s[1], 1.0f);
  }
  ComputeVideoModeMapping(nullptr, 6, 0);
  // (320, 240) of 640 x 480 in 1280 x 720.
  const float p[2] = {320.0f, 240.0f};
  float out[2] = {0, 0};
  MapPointBetweenVideoModes(out, 6, p, 1);
  const float k = kVideoModeAnchorFactor;
  EXPECT_FLOAT_EQ(out[0], 640.0f);
  EXPECT_FLOAT_EQ(out[1], 480.0f + k * (720.0f - 960.0f));
  // The steps as written: fused differences, rounded products, fused sums.
  const float dy = std::fma(-480.0f, k, 240.0f);
  EXPECT_EQ(out[1], std::fma(720.0f, k, dy * 2.0f));
  // Off both axes, 640 x 480 to 1280 x 720 (x scale 2, height ratio 1.5): K = 0.5 puts the
  // anchors at (320, 240) and (640, 360); (100, 400) lies (-220, 160) from the first, and both
  // offsets scale by the widths' factor 2: (640 - 440, 360 + 320).
  const float q[2] = {100.0f, 400.0f};
  ASSERT_EQ(k, 0.5f);
  MapPointBetweenVideoModes(out, 6, q, 1);
  EXPECT_EQ(out[0], 200.0f);
  EXPECT_EQ(out[1], 680.0f);
  MapPointBetweenVideoModes(out, 16, p, 1);
  EXPECT_EQ(out[0], 320.0f);
  EXPECT_EQ(out[1], 240.0f);
  MapPointBetweenVideoModes(nullptr, 6, p, 1);
}

}  // namespace
}  // namespace title::render
