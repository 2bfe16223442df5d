/*
 * Checks the light state in three steps: the values construction and reset leave behind, the
 * direction derived from a given vector, and the switching off of the lights. The first two work
 * on records alone, with the standard title values installed around each test, and compare against
 * those same values instead of fixed numbers. The last goes through the render layer's capability
 * switches and so runs on the board fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "testing/display/board_fixture.h"
#include "testing/title_values/display_values.h"
#include "testing/title_values/render_values.h"

namespace title::display {
namespace {

// The display's standard title values in place for each test.
class LightViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override { test::title_values::InstallStandardRenderValues(); }
  void TearDown() override { test::title_values::ClearRenderValues(); }
};

TEST_F(LightViewStateTest, ConstructionAndReset) {
  LightViewState state{};
  ConstructLightViewState(state);
  EXPECT_EQ(state.globalColour, (std::array<float, 4>{test::title_values::StandardDisplayValues().globalLightGrey, test::title_values::StandardDisplayValues().globalLightGrey, test::title_values::StandardDisplayValues().globalLightGrey, 1.0f}));
  // A freshly initialised record serves as the reference for what light 0 shares with the other
  // lights.
  LightRecord plain{};
  LightRecordInit(&plain);
  for (const LightRecord& light : state.lights) EXPECT_EQ(light.enabled, 0u);
  // Light 0 differs from the others only in colours 1 and 2.
  EXPECT_EQ(state.lights[0].colour0, plain.colour0);
  EXPECT_EQ(state.lights[0].colour1, test::title_values::StandardDisplayValues().lightZeroColour);
  EXPECT_EQ(state.lights[0].colour2, test::title_values::StandardDisplayValues().lightZeroColour);
  EXPECT_EQ(state.lights[0].position, plain.position);
  EXPECT_EQ(state.lights[0].direction, plain.direction);
  EXPECT_EQ(state.lights[7].colour1, test::title_values::StandardDisplayValues().defaultLightColour);
  EXPECT_EQ(plain.direction, (std::array<float, 3>{0.0f, 0.0f, test::title_values::StandardDisplayValues().defaultLightDirectionZ}));
  EXPECT_EQ(plain.parameters, (std::array<float, 5>{0.0f, test::title_values::StandardDisplayValues().lightParameter1, 1.0f, 0.0f, 0.0f}));

  // The global state outlives a single test, so it is constructed again before the reset;
  // otherwise the check on light 1 would depend on what ran earlier.
  ConstructLightViewState();
  ResetLightViewState();
  const LightViewState& global = GlobalLightViewState();
  EXPECT_EQ(global.globalColour, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
  const LightRecord& light0 = global.lights[0];
  EXPECT_EQ(light0.enabled, 1u);
  EXPECT_EQ(light0.position, (std::array<float, 3>{test::title_values::StandardDisplayValues().lightZeroX, 1.0f, 1.0f}));
  // The reset vector is (lightZeroX, 1, 1), so its squared length is lightZeroX squared plus 2.
  const float length = std::sqrt(test::title_values::StandardDisplayValues().lightZeroX * test::title_values::StandardDisplayValues().lightZeroX + 2.0f);
  EXPECT_FLOAT_EQ(light0.direction[0], -test::title_values::StandardDisplayValues().lightZeroX / length);
  EXPECT_FLOAT_EQ(light0.direction[1], -1.0f / length);
  EXPECT_FLOAT_EQ(light0.direction[2], -1.0f / length);
  EXPECT_EQ(global.lights[1].enabled, 0u);
}

TEST_F(LightViewStateTest, AVectorWithinTheToleranceOfZeroPointsDownTheDefaultAxis) {
  LightRecord light{};
  LightRecordInit(&light);
  // The middle component lies exactly on the tolerance, so this also pins down that the bound
  // itself still counts as near zero.
  const float tiny[3] = {0.1f, -test::title_values::StandardDisplayValues().viewportMargin, 0.25f};
  SetLightDirection(light, tiny);
  EXPECT_EQ(light.position, (std::array<float, 3>{0.1f, -test::title_values::StandardDisplayValues().viewportMargin, 0.25f}));  // kept as given
  // The fallback puts the default on the y axis and normalises it, so the expected y is the value
  // divided by its magnitude, its sign alone.
  EXPECT_EQ(light.direction, (std::array<float, 3>{0.0f, test::title_values::StandardDisplayValues().defaultLightDirectionZ / std::fabs(test::title_values::StandardDisplayValues().defaultLightDirectionZ), 0.0f}));
  // Just beyond the tolerance on one axis: its own direction.
  const float beyond[3] = {0.0f, 0.0f, test::title_values::StandardDisplayValues().viewportMargin * 2.0f};
  // The negated vector is (0, 0, -2 * margin), which normalises to (0, 0, -1).
  SetLightDirection(light, beyond);
  EXPECT_EQ(light.direction, (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
}

class SceneLightsTest : public BoardDisplayTest {};

TEST_F(SceneLightsTest, DisableSceneLightsSwitchesTheEightLightsAndLightingOff) {
  // Everything is switched on first, so that an off state afterwards can only come from the call
  // under test.
  for (uint32_t id = 496; id <= 503; ++id) render::EnableCapability(id);
  render::EnableCapability(125);
  DisableSceneLights();
  for (uint32_t id : {496u, 497u, 498u, 499u, 500u, 501u, 502u, 503u, 125u}) {
    // Starts at 1 so that a query which wrote nothing would fail the check.
    uint8_t on = 1;
    render::IsCapabilityEnabled(id, &on);
    EXPECT_EQ(on, 0) << id;
  }
}

}  // namespace
}  // namespace title::display
