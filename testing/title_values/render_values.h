// The render layer's standard title values, which the demo title and the tests use: our mode
// table (the indices of the application's command-line options), our built-in shaders by name,
// and the usual fixed-function lighting defaults.
#pragma once

#include "title/render/render_values.h"

namespace test::title_values {

const title::render::RenderTitleValues& StandardRenderValues();

// Hands the standard record to the render layer and the display's standard values
// (display_values.h) to the display lists and the board display (without the rest of the
// title's values), for tests of the layer and of what draws through it; ClearRenderValues
// takes them back.
void InstallStandardRenderValues();
void ClearRenderValues();

}  // namespace test::title_values
