// The texture environment, the projections and the background colour (the public calls are in
// title/render/render.h).
#pragma once

#include <cstdint>

#include "title/render/render.h"

namespace title::render {

// Targets and names of the environment the layer acts on; everything else has no effect.
inline constexpr uint32_t kEnvironmentTargetTexture = 420;      // accepted, no effect
inline constexpr uint32_t kEnvironmentTargetFilter = 672;       // with 646: the sampler's bias
inline constexpr uint32_t kEnvironmentLodBias = 646;
inline constexpr uint32_t kEnvironmentTargetPointSprite = 792;  // with 793: coordinate replace
inline constexpr uint32_t kEnvironmentCoordReplace = 793;

// The worker: value points at the 32-bit value (read as a float for the bias, its low byte for
// the coordinate-replace flag), for the unit of index active_unit.
void ApplyTextureEnvironment(uint32_t active_unit, uint32_t target, uint32_t name, const void* value);
// The viewing transform from single-precision eye, centre and up, multiplied into the current
// matrix, then the translation by the negated eye.
void BuildLookAtMatrix(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z,
                       float up_x, float up_y, float up_z);

}  // namespace title::render
