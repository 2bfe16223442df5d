// Values of the board and its inputs that the title image would supply. Ours, chosen here.
#pragma once

namespace title::board {

// Strength of a motor slot at rest (the stopped level): 0 sends zero speeds.
inline constexpr float kPadIdleVibrationStrength = 0.0f;
// Motor speed per unit of strength: a full strength of 1.0 is the platform's full speed.
inline constexpr float kPadVibrationSpeedFactor = 65535.0f;

}  // namespace title::board
