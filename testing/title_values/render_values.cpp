/*
 * Holds the standard render record and points the render and display layers at their standard
 * records. The record is built on first use and kept in a function-local static, so the address
 * handed to the setter stays valid for the rest of the run. Installing and clearing each cover
 * both layers, with no count of nested calls.
 */
#include "testing/title_values/render_values.h"

#include "testing/title_values/display_values.h"

namespace test::title_values {
namespace {

using title::render::RenderTitleValues;

RenderTitleValues MakeStandard() {
  RenderTitleValues v;
  v.videoModes = {{
      {640, 480, 0},    // 0
      {640, 480, 1},    // 1  /480
      {848, 480, 1},    // 2  /480w
      {720, 576, 0},    // 3  /576
      {1024, 576, 1},   // 4  /576w
      {1024, 768, 1},   // 5
      {1280, 720, 1},   // 6  /720p
      {1366, 768, 1},   // 7  /768p
      {1920, 1080, 0},  // 8  /1080i
      {1920, 1080, 1},  // 9  /1080
      {1920, 1080, 1},  // 10 /1080p
      {1280, 1024, 0},  // 11
      {1600, 900, 1},   // 12
      {1280, 720, 1},   // 13 the default
      {1280, 800, 1},   // 14 /wxga60
      {1920, 1200, 1},  // 15 /wuxga60p
  }};
  // Our shader compiler takes the name of a shader built with the program as its source.
  v.fixedProgramSources = {"zqr_ff_vs0", "zqr_ff_ps0", "zqr_ff_vs1", "zqr_ff_ps1", "zqr_ff_vs2", "zqr_ff_ps2"};
  v.builtinShaderSources = {"zqr_copy_vs", "zqr_copy_ps"};
  v.shaderEntryPoint = "main";
  v.lighting = title::render::kFixedFunctionLightingDefaults;
  return v;
}

}  // namespace

const RenderTitleValues& StandardRenderValues() {
  static const RenderTitleValues standard = MakeStandard();
  return standard;
}

void InstallStandardRenderValues() {
  title::render::SetRenderTitleValues(&StandardRenderValues());
  title::display::SetDisplayTitleValues(&StandardDisplayValues());
}

// Both pointers become null; records that were installed before InstallStandardRenderValues are
// not brought back, so nested use would leave the outer user without values.
void ClearRenderValues() {
  title::render::SetRenderTitleValues(nullptr);
  title::display::SetDisplayTitleValues(nullptr);
}

}  // namespace test::title_values
