// The light and view state: eight light records, a global colour and spare vectors, built
// before main and reset at game start. The board picture is drawn with lighting off.
#include <cmath>

#include "title/base/matrix.h"
#include "title/display/board/board_display.h"
#include "title/render/render.h"
#include "title/display/display_values.h"

namespace title::display {
namespace {

constinit LightViewState g_light_view_state{};

}  // namespace

LightViewState& GlobalLightViewState() { return g_light_view_state; }

// Leaves the light disabled and returns the pointer it was given. Colours and direction are copied
// from the title values current at the call, so a later change of values doesn't reach the record.
LightRecord* LightRecordInit(LightRecord* light) {
  light->enabled = 0;
  light->colour0 = CurrentDisplayTitleValues().defaultLightColour;
  light->colour1 = CurrentDisplayTitleValues().defaultLightColour;
  light->colour2 = CurrentDisplayTitleValues().defaultLightColour;
  light->position = {0.0f, 0.0f, 1.0f};
  light->direction = {0.0f, 0.0f, CurrentDisplayTitleValues().defaultLightDirectionZ};
  light->parameters = {0.0f, CurrentDisplayTitleValues().lightParameter1, 1.0f, 0.0f, 0.0f};
  light->reserved = {};
  return light;
}

// Light 0 is initialised like the rest and then given its own colours 1 and 2, so those two lines
// must stay after the loop.
void ConstructLightViewState(LightViewState& state) {
  for (LightRecord& light : state.lights) LightRecordInit(&light);
  state.globalColour = {0.0f, 0.0f, 0.0f, 0.0f};
  for (auto& v : state.lightVectors) v = {0.0f, 0.0f, 0.0f};
  state.globalColour = {CurrentDisplayTitleValues().globalLightGrey, CurrentDisplayTitleValues().globalLightGrey, CurrentDisplayTitleValues().globalLightGrey, 1.0f};
  state.lights[0].colour1 = CurrentDisplayTitleValues().lightZeroColour;
  state.lights[0].colour2 = CurrentDisplayTitleValues().lightZeroColour;
}

void ConstructLightViewState() { ConstructLightViewState(g_light_view_state); }

// Position keeps v as given, while direction is the unit vector from v towards the origin: v = (0,
// 0, 2) gives direction (0, 0, -1).
void SetLightDirection(LightRecord& light, const float* v) {
  light.enabled = 1;
  light.position = {v[0], v[1], v[2]};
  base::Vector3 u{-v[0], -v[1], -v[2]};
  // A vector too close to zero has no dependable direction, so the default value is used on the y
  // axis; it is still normalised below, leaving just its sign.
  if (base::VectorsNearlyEqual(u, base::Vector3{0.0f, 0.0f, 0.0f}, CurrentDisplayTitleValues().viewportMargin) != 0)
    u = {0.0f, CurrentDisplayTitleValues().defaultLightDirectionZ, 0.0f};
  const float xx = u.x * u.x;
  const float yy = u.y * u.y;
  const float zz = u.z * u.z;
  const float length = std::sqrt((xx + yy) + zz);
  // Guards the division: a zero length leaves u as it is.
  if (length != 0.0f) {
    const float inverse = 1.0f / length;
    u = {u.x * inverse, u.y * inverse, u.z * inverse};
  }
  light.direction = {u.x, u.y, u.z};
}

// Touches the global colour and light 0 only; the other lights keep what construction or later
// calls gave them.
void ResetLightViewState() {
  LightViewState& state = g_light_view_state;
  state.globalColour = {1.0f, 1.0f, 1.0f, 1.0f};
  const float v[3] = {CurrentDisplayTitleValues().lightZeroX, 1.0f, 1.0f};
  SetLightDirection(state.lights[0], v);
  state.lights[0].colour0 = CurrentDisplayTitleValues().defaultLightColour;
  state.lights[0].colour1 = CurrentDisplayTitleValues().lightZeroColour;
  state.lights[0].colour2 = CurrentDisplayTitleValues().lightZeroColour;
}

void DisableSceneLights() {
  // Capabilities 496 to 503 are the eight lights, one each; 125 is lighting as a whole.
  for (uint32_t light = 496; light <= 503; ++light) render::DisableCapability(light);
  render::DisableCapability(125);
}

}  // namespace title::display
