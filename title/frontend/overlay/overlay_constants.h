// Values of the 2D screen layer that the title image would supply. Every value here is ours
// (chosen for this program); tests read them rather than repeating them.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>

#include "title/base/matrix.h"

namespace title::frontend {

// --- the draw queue ---------------------------------------------------------------------------

inline constexpr int32_t kDrawQueueLayers = 3;
inline constexpr int32_t kDrawQueueSlots = 32;
inline constexpr int32_t kDrawQueueLists = kDrawQueueLayers * kDrawQueueSlots;
// The layer that a layer argument of -1 stands for; nothing changes it.
inline constexpr int32_t kDrawQueueBaseLayer = 0;

// --- geometry ---------------------------------------------------------------------------------

// Ours: the start values of the shape bounds search (every finite coordinate lies between).
inline constexpr float kBoundsSearchMinimumSeed = FLT_MAX;
inline constexpr float kBoundsSearchMaximumSeed = -FLT_MAX;
// Ours: the matrix a shape item starts with (its transform overwrites it before any use).
inline constexpr base::Matrix4 kShapeStartMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Ours: the most members of a sprite chain that draw, one per texture unit of the overlay.
inline constexpr uint32_t kSpriteChainMax = 8;

// --- the render-state cache's tables ----------------------------------------------------------

// Ours: blend modes as four factors of the render layer (source colour, destination colour,
// source alpha, destination alpha): 0 is alpha blending (the state after every reset), 1 adds
// the source weighted by its alpha, 2 multiplies the destination by the source, 3 replaces.
// A mode without a row blends as row 0.
inline constexpr std::array<std::array<uint32_t, 4>, 4> kBlendModeTable = {{
    {31, 32, 1, 32},  // 0: src alpha, 1 - src alpha
    {31, 1, 0, 1},    // 1: additive
    {35, 0, 33, 0},   // 2: destination x source
    {1, 0, 1, 0},     // 3: replace
}};
// Ours: wrap enumerants of the render layer per wrap mode (439 clamp, 599 border, 440 repeat).
// A mode without a row wraps as row 0.
inline constexpr std::array<uint32_t, 4> kTextureWrapModeTable = {439, 439, 599, 440};
// The wrap enumerant that takes the border colour first.
inline constexpr uint32_t kBorderWrapMode = 599;
// Ours: filter enumerants of the render layer per filter mode (427 nearest, 428 linear). A mode
// without a row filters as row 0.
inline constexpr std::array<uint32_t, 2> kTextureFilterModeTable = {427, 428};
// Ours: the border colour of the border wrap mode (transparent black), four floats.
inline constexpr std::array<float, 4> kTextureBorderColour = {0.0f, 0.0f, 0.0f, 0.0f};

// --- render-layer enumerants the overlay uses --------------------------------------------------

inline constexpr uint32_t kCapabilityDepthTest = 141;
inline constexpr uint32_t kCapabilityBlend = 172;
inline constexpr uint32_t kTextureTarget2D = 286;
inline constexpr uint32_t kArrayPosition = 299;
inline constexpr uint32_t kArrayColour = 301;
inline constexpr uint32_t kArrayTexCoord = 303;
inline constexpr uint32_t kTypeFloat = 353;
inline constexpr uint32_t kTypeByte = 348;
inline constexpr uint32_t kTextureUnitId0 = 541;
inline constexpr uint32_t kOverlayTextureUnits = 8;
inline constexpr uint32_t kEnvironmentTarget = 420;
inline constexpr uint32_t kEnvironmentModeName = 418;
inline constexpr uint32_t kEnvironmentModeReset = 416;
inline constexpr uint32_t kParameterMinFilter = 433;
inline constexpr uint32_t kParameterMagFilter = 434;
inline constexpr uint32_t kParameterWrapS = 435;
inline constexpr uint32_t kParameterWrapT = 436;
inline constexpr uint32_t kParameterBorderColour = 322;
inline constexpr uint32_t kMatrixStackModelView = 378;
inline constexpr uint32_t kPrimitiveTriangleStrip = 7;

// The texture-environment calls of modes 0 to 3, (name, value) pairs on target 420; a mode
// above 3 makes none.
struct EnvironmentCall {
  uint32_t name;
  int32_t value;
};
inline constexpr std::array<std::array<EnvironmentCall, 4>, 4> kEnvironmentModeCalls = {{
    {{{418, 416}, {0, 0}, {0, 0}, {0, 0}}},
    {{{418, 20}, {0, 0}, {0, 0}, {0, 0}}},
    {{{418, 612}, {613, 405}, {615, 633}, {624, 31}}},
    {{{418, 612}, {613, 405}, {615, 633}, {624, 32}}},
}};
inline constexpr std::array<uint32_t, 4> kEnvironmentModeCallCounts = {1, 1, 4, 4};

}  // namespace title::frontend
