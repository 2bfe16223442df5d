// The single-precision value next to x in the direction of y.
#pragma once

#include "title/startup_checks/startup_checks_constants.h"

namespace title::startup_checks {

float NextAfterFloat(float x, float y);

}  // namespace title::startup_checks
