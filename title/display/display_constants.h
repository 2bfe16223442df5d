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

// The display options at start-up: fillTarget (word 10) 0, so the picture keeps its
// proportions.
inline constexpr std::array<uint32_t, 18> kDefaultDisplayOptions = {};

// --- the tile layer targets (ours) ---------------------------------------------------------------

// The page target and the two layer targets: their size and colour format (no depth).
inline constexpr int32_t kPageTargetExtent = 1024;
inline constexpr int32_t kLayerTargetWidth = 496;
inline constexpr int32_t kLayerTargetHeight = 384;
inline constexpr uint32_t kLayerTargetColourFormat = 470;
// The colour of the layer-target quads' vertices: white, so the quad shows the target as it is.
inline constexpr uint32_t kDefaultColourWord = 0xFFFFFFFFu;

// --- the tile layer buffer and page grids (ours) ---------------------------------------------------

// The page grids: 64 x 64 quads of 8 x 8 pixels, so grid i covers one 512 x 512 page of the page
// target. Grid i lies over page i, where the layer passes read register set i's picture (page 0
// top left, page 1 below it, page 2 right of it, page 3 below that), and reads tile map i (map 0
// at columns and rows 0 of the tile-map texture, map 1 at column 64, map 2 at row 64, map 3 at
// both). Column bases stay below 192, so a column never carries into the row byte.
inline constexpr float kPageGridStep = 8.0f;
struct PageGridDescriptor {
  float x0, y0;
  uint32_t columnBase, rowBase;
};
inline constexpr std::array<PageGridDescriptor, 4> kPageGridDescriptors = {{
    {0.0f, 0.0f, 0, 0},
    {0.0f, 512.0f, 64, 0},
    {512.0f, 0.0f, 0, 64},
    {512.0f, 512.0f, 64, 64},
}};

// --- the tile planes (ours) --------------------------------------------------------------------

// The page window [low, high) on both axes, in page units (one unit a pixel of the layer
// targets); also the distance between page copies and the wrap period of a split page.
inline constexpr float kPageLow = 0.0f;
inline constexpr float kPageHigh = 512.0f;
inline constexpr double kPageWrapPeriod = 512.0;
// Mode 1's fourth copy of the layer's page: one whole period (two pages) below the first.
inline constexpr float kTallCopyOffset = 1024.0f;
// Page units to texture coordinates of the page target.
inline constexpr float kPageTexelScale = 1.0f / 1024.0f;

}  // namespace title::display
