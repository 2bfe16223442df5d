// Values of the display-list processing and the board display that the title image would
// supply. Every value here is ours; tests may use others.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board_constants.h"

namespace title::display {

// The work buffer's defaults, the polygon lighting's terms, the viewport's and state records'
// factors, the batch drawing's depth values, the light state's defaults and the camera's
// constants come with the title (display_values.h).

// Ours: a texture's extent in texels for each 3-bit size code, on either axis (the texture
// coordinates and the texture pages share it).
inline constexpr std::array<uint16_t, 8> kTextureExtentTable = {8, 16, 32, 64, 128, 256, 512, 1024};
// Ours: the scale of each size code and the common factor, chosen so that u and v run from 0 to
// 1 over the extent (coordinates count eighths of a texel): 1 / (8 x extent).
inline constexpr std::array<float, 8> kTextureScaleTable = {1.0f / 64,   1.0f / 128,  1.0f / 256,  1.0f / 512,
                                                            1.0f / 1024, 1.0f / 2048, 1.0f / 4096, 1.0f / 8192};
inline constexpr float kTextureScaleFactor = 1.0f;

// Ours: the maximum anisotropy of page textures (1.0: anisotropic filtering off).
inline constexpr float kPageTextureAnisotropy = 1.0f;

// --- the board display (ours) ------------------------------------------------------------------

// The title address of the viewport computation (the host shell's override stands there).
inline constexpr uint32_t kSetBoardViewportAddress = 0x82152E98;

// The board display's guest image: its size, and the byte offsets of the viewport fields
// (big-endian), which the host shell's override reads and writes.
inline constexpr uint32_t kBoardDisplayImageSize = 348;
inline constexpr uint32_t kViewportSourceWidth = 244;
inline constexpr uint32_t kViewportSourceHeight = 248;
inline constexpr uint32_t kViewportScaleX = 260;
inline constexpr uint32_t kViewportScaleY = 264;
inline constexpr uint32_t kViewportAspectFactor = 268;
inline constexpr uint32_t kViewportTargetWidth = 272;
inline constexpr uint32_t kViewportTargetHeight = 276;
inline constexpr uint32_t kViewportOffsetX = 280;
inline constexpr uint32_t kViewportOffsetY = 284;
inline constexpr uint32_t kViewportOutputWidth = 288;
inline constexpr uint32_t kViewportOutputHeight = 292;
inline constexpr uint32_t kViewportFitFlag = 296;
inline constexpr uint32_t kViewportScalingMode = 340;

// The vertex buffer ring: three buffers of 65,535 vertices of 32 bytes; the format word is
// kept with the ring.
inline constexpr uint32_t kVertexRingCapacity = 65535;
inline constexpr uint32_t kVertexRingFormatWord = 0x30111;
inline constexpr uint32_t kVertexRingStride = 32;
inline constexpr uint32_t kVertexRingCount = 3;

// --- the tile layer targets ----------------------------------------------------------------------

// The page target and the two layer targets: their size and colour format (no depth), fixed
// with the tile renderer: the page target holds the four 512 x 512 pages of the tile hardware,
// a layer target one screen of the board picture.
inline constexpr int32_t kPageTargetExtent = 1024;
inline constexpr int32_t kLayerTargetWidth = 496;
inline constexpr int32_t kLayerTargetHeight = 384;
inline constexpr uint32_t kLayerTargetColourFormat = 470;
// A page's side in pixels of the page target, which the layer passes show one to one.
inline constexpr int32_t kPagePixels = kPageTargetExtent / 2;

// The display options at start-up, the page grids, the plane drawers' page units and the
// layer-target quads' colour come with the title (display_values.h).

}  // namespace title::display
