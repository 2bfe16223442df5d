#include "testing/title_values/display_values.h"

#include "title/board/board_constants.h"

namespace test::title_values {
namespace {

using title::board::kBoardPictureHeight;
using title::board::kBoardPictureWidth;

title::display::DisplayTitleValues MakeStandard() {
  title::display::DisplayTitleValues v;
  // The work buffer starts with the identity, and a list that draws before it sets any frame
  // parameters gets the rectangle from (0, 0) to the board screen's far corner with the
  // screen's centre as all four projection centres.
  v.defaultObjectMatrix = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  v.frameRight = kBoardPictureWidth;
  v.frameBottom = kBoardPictureHeight;
  v.frameCentreX = kBoardPictureWidth * 0.5f;
  v.frameCentreY = kBoardPictureHeight * 0.5f;
  // K (N . L) N - L with K = 2, the offset 0.5 rounds, and the intensity stays in 0-255.
  v.lightReflectionFactor = 2.0f;
  v.lightOffset = 0.5f;
  v.lightLimit = 255.0f;
  v.nearDepth = 1.0f;
  v.farDepth = 65536.0f;
  // The centring factor places half the free space before the picture and rounds mapped points
  // to the nearest pixel. Mode 0 fits the display's height, so the board picture fills it;
  // fit-to-width multiplies targetWidth / sourceHeight, so 384 / 496 makes the board picture
  // exactly as wide as the display. Mode 2's scale is also the state records' projection
  // factor (clip space spans 2); the horizontal offset factor is its negation, so a projection
  // centre right of the rectangle's middle moves the picture to the right.
  v.centringFactor = 0.5f;
  v.heightFactor = 1.0f;
  v.fitToWidthFactor = kBoardPictureHeight / kBoardPictureWidth;
  v.viewportMargin = 0.5f;
  v.fixedScale = 2.0f;
  v.horizontalOffsetFactor = -2.0f;
  v.translucentDepthBias = -1.0f / 65536.0f;
  v.translucentPixelFactor = 0.5f;
  v.minimumDepthRange = 1.0e-6f;
  v.globalLightGrey = 0.2f;
  v.defaultLightColour = {0.8f, 0.8f, 0.8f, 1.0f};
  v.lightZeroColour = {1.0f, 1.0f, 1.0f, 1.0f};
  v.defaultLightDirectionZ = -1.0f;
  v.lightZeroX = 1.0f;
  v.lightParameter1 = 180.0f;
  // Both screen projections map the picture plane z = 0, in display pixels, onto the screen
  // with y down: the eye at the display's centre, the focal distance in front of the plane,
  // looking along -z with +y up. The projection parameters' defaults: a 640 x 480 picture,
  // 45 degrees, depth 1 to 10,000; the derived field of view, eye factor x atan(tan(pi / 8) x
  // aspect factor), is 45 degrees too; the screen projections' far distance lies beyond every
  // display's focal distance. Every perspective matrix starts as the zero matrix.
  v.cameraHalfFactor = 0.5f;
  v.cameraRightHandedW = -1.0f;
  v.cameraTangentFloor = 1.0e-4f;
  v.cameraDefaultWidth = 640.0f;
  v.cameraDefaultHeight = 480.0f;
  v.cameraDefaultFieldOfView = 0.785398163f;
  v.cameraDefaultNear = 1.0f;
  v.cameraDefaultFar = 10000.0f;
  v.cameraDefaultEyeDepth = 10.0f;
  v.cameraEyeFactor = 2.0f;
  v.cameraReferenceAngle = 0.39269908169872414;
  v.cameraAspectFactor = 1.0f;
  v.cameraScreenFar = 100000.0f;
  v.cameraLookAtBase = 0.0;
  v.cameraLookAtUp = 1.0;
  v.cameraBaseProjection = {};
  // The display options start all zero: fillTarget 0, so the picture keeps its proportions.
  v.displayOptions = {};
  // The tile layers in pixels: a page is [0, 512) on both axes and takes a quarter of the
  // 1024 x 1024 page target, so texture coordinates are pixels / 1024; the split wraps within a
  // page, and mode 1's fourth copy stands one whole period (two pages) below the first. The
  // page grids are 64 x 64 quads of 8 x 8 pixels, grid i over page i (page 0 top left, 1 below
  // it, 2 right of it, 3 below that) reading tile map i (map 1 at column 64, map 2 at row 64).
  // The layer passes project the layer targets' 496 x 384 pixels, and the layer-target quads
  // are white, so they show a target as it is.
  v.pageLow = 0.0f;
  v.pageHigh = 512.0f;
  v.pageTargetExtent = 1024.0f;
  v.pageTexelScale = 1.0f / 1024.0f;
  v.pageWrapPeriod = 512.0;
  v.pageGridStep = 8.0f;
  v.pageGrids = {{{0.0f, 0.0f, 0, 0}, {0.0f, 512.0f, 64, 0}, {512.0f, 0.0f, 0, 64}, {512.0f, 512.0f, 64, 64}}};
  v.layerExtentWidth = 496.0f;
  v.layerExtentHeight = 384.0f;
  v.layerQuadColourWord = 0xFFFFFFFFu;
  return v;
}

}  // namespace

const title::display::DisplayTitleValues& StandardDisplayValues() {
  static const title::display::DisplayTitleValues standard = MakeStandard();
  return standard;
}

}  // namespace test::title_values
