// The standard pad vibration values of the tests and the demo title: a slot at rest has
// strength 0 and a strength of 1.0 is the platform's full motor speed.
#pragma once

#include "title/board/input/pad_reader.h"

namespace test::title_values {

inline constexpr title::board::PadVibrationValues kStandardPadVibration{.idleStrength = 0.0f, .speedFactor = 65535.0f};

}  // namespace test::title_values
