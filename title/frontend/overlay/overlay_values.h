// The 2D screen layer's values that come with the title (zqr_title.json, read by
// title/core/title_values): the alpha threshold of the rectangle and sprite draws and the angle
// threshold of the shape and sprite transforms. Until a set is installed (SetOverlayTitleValues)
// both are 0: only alpha 0 draws nothing and only an angle of 0 is skipped.
#pragma once

namespace title::frontend {

struct OverlayTitleValues {
  // DrawRectItem and DrawSpriteItem draw only when the item's alpha byte, taken as a number, is
  // greater than this (0 to 255).
  float alphaThreshold = 0.0f;
  // UpdateItemTransformA and UpdateItemTransformB apply a rotation only when its angle's
  // magnitude is greater than this (radians, 0 or more and below kMaxOverlayAngleThreshold).
  float angleThreshold = 0.0f;
};

// The largest angle threshold a title may give (not included): 1/64 radian, under a degree. The
// threshold only spares the sine and cosine of angles that are zero in effect; one of a degree
// or more would drop rotations that the screens animate visibly.
inline constexpr double kMaxOverlayAngleThreshold = 1.0 / 64.0;

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetOverlayTitleValues(const OverlayTitleValues* values);
const OverlayTitleValues& CurrentOverlayTitleValues();

}  // namespace title::frontend
