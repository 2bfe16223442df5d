// The texture environment, the 2D and look-at projections and the screen background colour.
#include <bit>
#include <cmath>
#include <cstring>

#include "title/core/base/matrix.h"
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

void BuildLookAtMatrix(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z,
                       float up_x, float up_y, float up_z) {
  float fx = centre_x - eye_x, fy = centre_y - eye_y, fz = centre_z - eye_z;
  float q = fy * fy;
  q = std::fma(fz, fz, q);
  q = std::fma(fx, fx, q);
  float n = std::sqrt(q);
  if (n != 0.0f) {
    const float r = 1.0f / n;
    fx *= r;
    fy *= r;
    fz *= r;
  }
  float sx = std::fma(fy, up_z, -(fz * up_y));
  float sy = std::fma(fz, up_x, -(fx * up_z));
  float sz = std::fma(fx, up_y, -(fy * up_x));
  q = sy * sy;
  q = std::fma(sz, sz, q);
  q = std::fma(sx, sx, q);
  n = std::sqrt(q);
  if (n != 0.0f) {
    const float r = 1.0f / n;
    sx *= r;
    sy *= r;
    sz *= r;
  }
  const float ux = std::fma(fz, sy, -(fy * sz));
  const float uy = std::fma(fx, sz, -(fz * sx));
  const float uz = std::fma(fy, sx, -(fx * sy));

  core::base::Matrix4 m;
  core::base::SetIdentityMatrix(m);
  m[0] = sx;
  m[4] = sy;
  m[8] = sz;
  m[1] = ux;
  m[5] = uy;
  m[9] = uz;
  m[2] = -fx;
  m[6] = -fy;
  m[10] = -fz;
  MultiplyCurrentMatrix(m.m);
  TranslateCurrentMatrix(-eye_x, -eye_y, -eye_z);
}

void SetBackgroundColorWord(uint32_t colour) { g_background_colour = colour; }

void GetBackgroundColorWord(uint32_t* out) {
  if (out != nullptr) *out = g_background_colour;
}

void InitBackgroundColorWord() { g_background_colour = kDefaultBackgroundColor; }

}  // namespace title::render
