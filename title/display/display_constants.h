// Values of the display-list processing and the board display that the title image would
// supply. Every value here is ours; tests may use others.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board_constants.h"

namespace title::display {

// Ours: the object matrix a work buffer starts with, before any list sets one (the identity).
inline constexpr std::array<float, 16> kDefaultObjectMatrix = {
    1.0f, 0.0f, 0.0f, 0.0f,  //
    0.0f, 1.0f, 0.0f, 0.0f,  //
    0.0f, 0.0f, 1.0f, 0.0f,  //
    0.0f, 0.0f, 0.0f, 1.0f,
};

// Ours: the frame parameters sent for a list that draws before it sets any: the rectangle from
// (0, 0) to the board screen's far corner, and the screen's centre as all four projection
// centres.
inline constexpr float kDefaultFrameRight = board::kBoardPictureWidth;
inline constexpr float kDefaultFrameBottom = board::kBoardPictureHeight;
inline constexpr float kDefaultFrameCentreX = board::kBoardPictureWidth * 0.5f;
inline constexpr float kDefaultFrameCentreY = board::kBoardPictureHeight * 0.5f;

// Ours: a texture's extent in texels for each 3-bit size code, on either axis (the texture
// coordinates and the texture pages share it).
inline constexpr std::array<uint16_t, 8> kTextureExtentTable = {8, 16, 32, 64, 128, 256, 512, 1024};
// Ours: the scale of each size code and the common factor, chosen so that u and v run from 0 to
// 1 over the extent (coordinates count eighths of a texel): 1 / (8 x extent).
inline constexpr std::array<float, 8> kTextureScaleTable = {1.0f / 64,   1.0f / 128,  1.0f / 256,  1.0f / 512,
                                                            1.0f / 1024, 1.0f / 2048, 1.0f / 4096, 1.0f / 8192};
inline constexpr float kTextureScaleFactor = 1.0f;

// Ours: the polygon lighting's reflection factor K (of K (N . L) N - L), the offset R added
// before the limit and the limit H, chosen so that the limited intensity lies in 0-255.
inline constexpr float kLightReflectionFactor = 2.0f;
inline constexpr float kLightOffset = 0.5f;
inline constexpr float kLightLimit = 255.0f;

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

// The default depth range of the state records.
inline constexpr float kDefaultNearDepth = 1.0f;
inline constexpr float kDefaultFarDepth = 65536.0f;

// The viewport. The centring factor places half the free space before the picture and rounds
// mapped points to the nearest pixel. Mode 0 fits the display's height, so the demo title's
// board picture fills it; fit-to-width multiplies targetWidth / sourceHeight, so 384 / 496
// makes the board picture exactly as wide as the display. The margin (modes 1 and 3) is also
// the light state's tolerance.
inline constexpr float kCentringFactor = 0.5f;
inline constexpr float kHeightFactor = 1.0f;
inline constexpr float kFitToWidthFactor = board::kBoardPictureHeight / board::kBoardPictureWidth;
inline constexpr float kViewportMargin = 0.5f;
// Mode 2's scale, which is also the state records' projection factor (clip space spans 2).
inline constexpr float kFixedScale = 2.0f;
// The horizontal offset factor of the state records: the negated projection factor, so a
// projection centre right of the rectangle's middle moves the picture to the right.
inline constexpr float kHorizontalOffsetFactor = -2.0f;

// The display options at start-up: fillTarget (word 10) 0, so the picture keeps its
// proportions.
inline constexpr std::array<uint32_t, 18> kDefaultDisplayOptions = {};

// The batch drawing: the depth bias base and pixel factor of the translucent draw lists, and
// the smallest depth range that gets a depth slice.
inline constexpr float kTranslucentDepthBias = -1.0f / 65536.0f;
inline constexpr float kTranslucentPixelFactor = 0.5f;
inline constexpr float kMinimumDepthRange = 1.0e-6f;

// --- light and view state (ours) ----------------------------------------------------------------

inline constexpr float kGlobalLightGrey = 0.2f;  // g
inline constexpr std::array<float, 4> kDefaultLightColour = {0.8f, 0.8f, 0.8f, 1.0f};
inline constexpr std::array<float, 4> kLightZeroColour = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kDefaultLightDirectionZ = -1.0f;  // d
inline constexpr float kLightZeroX = 1.0f;               // e
inline constexpr float kLightParameter1 = 180.0f;
inline constexpr float kLightTolerance = kViewportMargin;

// --- the camera (ours) --------------------------------------------------------------------------
// Chosen so that both screen projections map the picture plane z = 0, in display pixels, onto
// the screen with y down: the eye stands at the display's centre, the focal distance in front
// of the plane, looking along -z with +y up, and the frustum's bottom and top are swapped.

// Halves the field of view (tangent of the half angle) and the picture's extents.
inline constexpr float kCameraHalfFactor = 0.5f;
// M(3, 2) of a right-handed perspective: w = -z, as the render layer's frustum.
inline constexpr float kCameraRightHandedW = -1.0f;
// The smallest tangent of the half field of view that gives a focal distance.
inline constexpr float kCameraTangentFloor = 1.0e-4f;
// The projection parameters' defaults: a 640 x 480 picture, 45 degrees, depth 1 to 10,000.
inline constexpr float kCameraDefaultWidth = 640.0f;
inline constexpr float kCameraDefaultHeight = 480.0f;
inline constexpr float kCameraDefaultFieldOfView = 0.785398163f;
inline constexpr float kCameraDefaultNear = 1.0f;
inline constexpr float kCameraDefaultFar = 10000.0f;
// The eye depth of the view parameters' constructor.
inline constexpr float kCameraDefaultEyeDepth = 10.0f;
// Every eye coordinate after creation, and the factor that turns the derived half angle into
// the screen projections' field of view.
inline constexpr float kCameraEyeFactor = 2.0f;
// The derived field of view: eye factor x atan(tan(reference angle) x aspect factor), here 45
// degrees, which puts the eye 2.414 half heights in front of the picture plane.
inline constexpr double kCameraReferenceAngle = 0.39269908169872414;  // pi / 8
inline constexpr float kCameraAspectFactor = 1.0f;
// The far distance of the screen projections: beyond every display's focal distance.
inline constexpr float kCameraScreenFar = 100000.0f;
// The look-at of the screen projections: the centre on the plane z = 0, up (0, 1, 0).
inline constexpr double kCameraLookAtBase = 0.0;
inline constexpr double kCameraLookAtUp = 1.0;
// Every perspective matrix starts as this one (the elements the build does not set stay 0).
inline constexpr std::array<float, 16> kCameraBaseProjection = {};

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
