#include <gtest/gtest.h>

#include <limits>

#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "testing/title_values/display_values.h"
#include "testing/title_values/render_values.h"

namespace title::display {
namespace {

// The display's standard title values in place for each test.
class LightingTest : public ::testing::Test {
 protected:
  void SetUp() override { test::title_values::InstallStandardRenderValues(); }
  void TearDown() override { test::title_values::ClearRenderValues(); }
};

// With N = (0, 0.6, 0.8) and L = (0, 0, 1): N . L = 0.8, the reflection's z 0.28.
TEST_F(LightingTest, TheSpecularPowerFollowsTheExponentCode) {
  const Vec3 n = {0.0f, 0.6f, 0.8f}, l = {0.0f, 0.0f, 1.0f};
  struct Case {
    uint32_t code;
    uint8_t specular;
    uint8_t grey;  // 80 diffuse + 10 ambient + 255 x 0.28^power + R, truncated
  };
  const Case cases[] = {{0, 1, 90},   {1, 1, 161}, {2, 1, 110}, {3, 1, 110}, {4, 1, 92},
                        {6, 1, 92},   {7, 1, 90},  {200, 1, 90}, {1, 0, 90}};
  for (const Case& c : cases) {
    const LightingEntry entry{100.0f, 10.0f, 255.0f, c.code};
    EXPECT_EQ(ComputeLightIntensity(entry, n, l, c.specular, 1.0f), c.grey) << c.code << " " << +c.specular;
  }
}

TEST_F(LightingTest, DiffuseCountsOnlyWhenLightAndFacingAgree) {
  const LightingEntry entry{100.0f, 10.0f, 255.0f, 0};
  const Vec3 n = {0.0f, 0.6f, 0.8f};
  EXPECT_EQ(ComputeLightIntensity(entry, n, {0, 0, 1}, 0, -1.0f), 10u);   // d > 0, f < 0
  EXPECT_EQ(ComputeLightIntensity(entry, n, {0, 0, -1}, 0, -1.0f), 90u);  // d < 0, f < 0
  // A zero normal: no diffuse term, and the reflection's z is -L.z.
  const LightingEntry shiny{100.0f, 10.0f, 255.0f, 1};
  EXPECT_EQ(ComputeLightIntensity(shiny, {0, 0, 0}, {0, 0, 1}, 1, 1.0f), 10u);
  EXPECT_EQ(ComputeLightIntensity(shiny, {0, 0, 0}, {0, 0, -0.5f}, 1, 1.0f), 138u);
}

// N . L = 0.947 x 0.751 + 0.811 x 0.113 + 0.904 x -0.96 = -0.065 in decimals; the single-precision
// inputs make it -0.06499996, so 100 x |N . L| + R stays below 7 and the grey is 6. Rounding
// every product and sum on its own gives -0.065000004 and a grey of 7.
TEST_F(LightingTest, TheDotProductKeepsItsFusedSteps) {
  const LightingEntry entry{100.0f, 0.0f, 0.0f, 0};
  EXPECT_EQ(ComputeLightIntensity(entry, {0.947f, 0.811f, 0.904f}, {0.751f, 0.113f, -0.96f}, 0, -1.0f), 6u);
}

TEST_F(LightingTest, LimitsAndFlatAmbient) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ComputeLightIntensity({255, 255, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0, 1.0f), static_cast<uint8_t>(test::title_values::StandardDisplayValues().lightLimit));
  EXPECT_EQ(ComputeLightIntensity({0, nan, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0, 1.0f), 0u);
  EXPECT_EQ(ComputeLightIntensity({100, 10, 0, 0}, {nan, 0, 0}, {1, 0, 0}, 0, 1.0f), 10u);  // a NaN product: no diffuse
  for (const Vec3& n : {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0, -1, 0}}) {
    EXPECT_EQ(ComputeLightIntensity({0, 64, 0, 0}, n, {0.3f, 0.4f, 0.5f}, 0, -2.0f), static_cast<uint8_t>(64 + test::title_values::StandardDisplayValues().lightOffset));
  }
}

}  // namespace
}  // namespace title::display
