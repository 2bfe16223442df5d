// The game flow's values that come with the title (zqr_title.json, read by
// title/core/title_values): the screen background colour words of the boot sequence and of the
// play after it (red, green and blue from the most significant byte down; the lowest byte is
// not read). Until a set is installed (SetFlowTitleValues) both are 0, black.
#pragma once

#include <cstdint>

namespace title::core {

struct FlowTitleValues {
  uint32_t bootBackgroundColour = 0;
  uint32_t playBackgroundColour = 0;
};

// The values in use; `values` stays alive until the next call (null: both black).
void SetFlowTitleValues(const FlowTitleValues* values);
const FlowTitleValues& CurrentFlowTitleValues();

}  // namespace title::core
