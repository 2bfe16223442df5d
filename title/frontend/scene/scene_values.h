// The 2D scene toolkit's values that come with the title (zqr_title.json, read by
// title/core/title_values): the rate factor R of the clock step and the frame offset K of the
// frame index. Until a set is installed (SetSceneTitleValues) both are 0: no scene object moves
// on its own.
#pragma once

namespace title::frontend {

struct SceneTitleValues {
  // R of AdvanceSceneObject: step = item rate x R x time scale x speed per frame (above 0).
  float rateFactor = 0.0f;
  // K, added to frame rate x local time before the frame index is truncated (0 or more, below
  // 1); a double, as the sum is.
  double frameOffset = 0.0;
};

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetSceneTitleValues(const SceneTitleValues* values);
const SceneTitleValues& CurrentSceneTitleValues();

}  // namespace title::frontend
