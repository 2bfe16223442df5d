// The display lists' and the board display's values that come with the title (zqr_title.json,
// read by title/core/title_values): the work buffer's defaults, the polygon lighting's terms,
// the board viewport's and the state records' factors, the batch drawing's depth values, the
// light state's defaults, the camera's constants, the display options' start-up words and the
// tile layers' page units, page grids and layer-quad colour. Until a set is installed
// (SetDisplayTitleValues) every value is 0.
#pragma once

#include <array>
#include <cstdint>

namespace title::display {

// One page grid's origin in the page pass's units and the tile-map column and row of its first
// quad.
struct PageGridDescriptor {
  float x0 = 0.0f, y0 = 0.0f;
  uint32_t columnBase = 0, rowBase = 0;
};

inline constexpr uint32_t kDisplayOptionWords = 18;

struct DisplayTitleValues {
  // --- display lists ---
  // The object matrix a work buffer starts with, before any list sets one.
  std::array<float, 16> defaultObjectMatrix{};
  // The frame parameters of a list that draws before it sets any: the rectangle's far corner
  // and the four projection centres' point.
  float frameRight = 0.0f, frameBottom = 0.0f, frameCentreX = 0.0f, frameCentreY = 0.0f;
  // The polygon lighting's reflection factor K (of K (N . L) N - L), the offset R added before
  // the limit and the limit H (at most 255).
  float lightReflectionFactor = 0.0f, lightOffset = 0.0f, lightLimit = 0.0f;

  // --- the board display ---
  // The state records' default depth range.
  float nearDepth = 0.0f, farDepth = 0.0f;
  // The viewport: the centring factor (also the state records' and the list 4 pixel factor's),
  // mode 0's height factor, the fit-to-width factor, the margin of modes 1 and 3 (also the
  // light state's tolerance), mode 2's scale (also the state records' projection factor) and
  // the state records' horizontal offset factor.
  float centringFactor = 0.0f, heightFactor = 0.0f, fitToWidthFactor = 0.0f, viewportMargin = 0.0f;
  float fixedScale = 0.0f, horizontalOffsetFactor = 0.0f;
  // The batch drawing: the translucent lists' depth bias base and pixel factor, and the smallest
  // depth range that gets a depth slice.
  float translucentDepthBias = 0.0f, translucentPixelFactor = 0.0f, minimumDepthRange = 0.0f;
  // The light state: the global grey g, the default light colour, light 0's colour, the
  // default direction's d, light 0's e and parameter 1's start value.
  float globalLightGrey = 0.0f;
  std::array<float, 4> defaultLightColour{}, lightZeroColour{};
  float defaultLightDirectionZ = 0.0f, lightZeroX = 0.0f, lightParameter1 = 0.0f;
  // The camera (camera.cpp names each role).
  float cameraHalfFactor = 0.0f, cameraRightHandedW = 0.0f, cameraTangentFloor = 0.0f;
  float cameraDefaultWidth = 0.0f, cameraDefaultHeight = 0.0f, cameraDefaultFieldOfView = 0.0f;
  float cameraDefaultNear = 0.0f, cameraDefaultFar = 0.0f, cameraDefaultEyeDepth = 0.0f, cameraEyeFactor = 0.0f;
  double cameraReferenceAngle = 0.0;
  float cameraAspectFactor = 0.0f, cameraScreenFar = 0.0f;
  double cameraLookAtBase = 0.0, cameraLookAtUp = 0.0;
  std::array<float, 16> cameraBaseProjection{};
  // The eighteen words of the display options' live copy at start-up (only word 10, fillTarget,
  // is read).
  std::array<uint32_t, kDisplayOptionWords> displayOptions{};

  // --- the tile layers ---
  // The page units of the plane drawers: a page is [pageLow, pageHigh) on both axes (pageHigh
  // also the distance between page copies); the page target's extent, which is the page pass's
  // projection and the offset of mode 1's first copy (two pages); the scale from page units to
  // the page target's texture coordinates; the wrap-around's period.
  float pageLow = 0.0f, pageHigh = 0.0f, pageTargetExtent = 0.0f, pageTexelScale = 0.0f;
  double pageWrapPeriod = 0.0;
  // The page grids: the step between a grid's edges and grid i's descriptor.
  float pageGridStep = 0.0f;
  std::array<PageGridDescriptor, 4> pageGrids{};
  // The layer passes' projection extents.
  float layerExtentWidth = 0.0f, layerExtentHeight = 0.0f;
  // The colour word of the layer-target quads' vertices (its bytes reversed).
  uint32_t layerQuadColourWord = 0;
};

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetDisplayTitleValues(const DisplayTitleValues* values);
const DisplayTitleValues& CurrentDisplayTitleValues();
// The live and saved display options both take their start-up contents, the installed values'
// display options (all zero while none are installed): when the values are installed, and in
// tests.
void ResetDisplayOptions();

}  // namespace title::display
