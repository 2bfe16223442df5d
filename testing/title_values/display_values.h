// The display lists' and the board display's standard title values, which the demo title and
// the tests use: chosen for our board program's picture (the board screen's size) and for our
// render device (InstallStandardRenderValues installs them with the render layer's).
#pragma once

#include "title/display/display_values.h"

namespace test::title_values {

const title::display::DisplayTitleValues& StandardDisplayValues();

}  // namespace test::title_values
