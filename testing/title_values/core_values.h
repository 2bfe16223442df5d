// The application core's standard title values (the "core" object of the standard document):
// the clocks' values, the command-line options and usage text, the boot sequence's names and
// layout.
#pragma once

#include <nlohmann/json.hpp>

#include "title/memory/memory_constants.h"

namespace test::title_values {

const title::memory::CoreTitleValues& StandardCoreTitleValues();

// The "core" object that holds them.
nlohmann::json StandardCoreValuesDocument();

}  // namespace test::title_values
