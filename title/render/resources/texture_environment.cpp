// The texture environment, the 2D and look-at projections and the screen background colour.
#include <bit>
#include <cmath>
#include <cstring>

#include "title/base/fused_path.h"
#include "title/base/matrix.h"
#include "title/render/device/render_device.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_environment.h"

namespace title::render {
namespace {

// The screen background colour: red in the most significant byte (the first in memory), then
// green and blue; the lowest byte is not read. Set by its row of the initialiser table.
constinit uint32_t g_background_colour = 0;

}  // namespace

void ApplyTextureEnvironment(uint32_t active_unit, uint32_t target, uint32_t name, const void* value) {
  if (value == nullptr) return;
  uint32_t word;
  std::memcpy(&word, value, sizeof word);
  if (target == kEnvironmentTargetFilter && name == kEnvironmentLodBias) {
    if (platform::d3d::Device* device = OwnedDevice()) device->SetSamplerLodBias(active_unit, word);
    return;
  }
  if (target == kEnvironmentTargetPointSprite && name == kEnvironmentCoordReplace) {
    SetPointCoordReplace(Globals().stateBlock.current, active_unit, word & 0xFF);
  }
  // Target 420 (and every other target and name) has no effect.
}

void SetTextureEnvironment(uint32_t target, uint32_t name, int32_t value) {
  ScopedRenderLock lock;
  ApplyTextureEnvironment(Globals().textures.activeUnit, target, name, &value);
}

void SetTextureEnvironmentFloat(uint32_t target, uint32_t name, float value) {
  ScopedRenderLock lock;
  ApplyTextureEnvironment(Globals().textures.activeUnit, target, name, &value);
}

void Ortho2D(double left, double right, double bottom, double top) {
  ApplyMatrixTransformB(left, right, bottom, top, kOrtho2DNear, kOrtho2DFar);
}

void LookAt(double eye_x, double eye_y, double eye_z, double centre_x, double centre_y, double centre_z, double up_x,
            double up_y, double up_z) {
  const auto f = [](double v) { return static_cast<float>(v); };
  BuildLookAtMatrix(f(eye_x), f(eye_y), f(eye_z), f(centre_x), f(centre_y), f(centre_z), f(up_x), f(up_y), f(up_z));
}

void SetBackgroundColorWord(uint32_t colour) { g_background_colour = colour; }

void GetBackgroundColorWord(uint32_t* out) {
  if (out != nullptr) *out = g_background_colour;
}

void InitBackgroundColorWord() { g_background_colour = kDefaultBackgroundColor; }

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/render/resources/texture_environment_fused.inc"
#include "title/base/fused_builds.inc"

void BuildLookAtMatrix(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z, float up_x, float up_y, float up_z) { ZQR_FUSED_CALL(BuildLookAtMatrix(eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z)); }

}  // namespace title::render

