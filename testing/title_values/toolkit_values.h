// The 2D screen layer's and the scene toolkit's standard title values, which the demo title and
// the tests use: alpha 0 draws nothing, angles up to 1/4096 radian are skipped, scene items give
// their rates in units per frame (R = 1), and the frame offset is an exact binary fraction, so a
// frame time that lands on an integer keeps its frame.
#pragma once

#include "title/frontend/overlay/overlay_values.h"
#include "title/frontend/scene/scene_values.h"

namespace test::title_values {

inline constexpr title::frontend::OverlayTitleValues kStandardOverlayValues{
    .alphaThreshold = 1.0f / 4096.0f,
    .angleThreshold = 1.0f / 4096.0f,
};
inline constexpr title::frontend::SceneTitleValues kStandardSceneValues{
    .rateFactor = 1.0f,
    .frameOffset = 1.0 / 1024.0,
};

// Installs both standard records for a scope (without the rest of the title's values), for the
// tests of the overlay, the scene toolkit and what draws through them.
class ScopedStandardToolkitValues {
 public:
  ScopedStandardToolkitValues();
  ~ScopedStandardToolkitValues();
  ScopedStandardToolkitValues(const ScopedStandardToolkitValues&) = delete;
  ScopedStandardToolkitValues& operator=(const ScopedStandardToolkitValues&) = delete;

 private:
  const title::frontend::OverlayTitleValues* overlay_;
  const title::frontend::SceneTitleValues* scene_;
};

}  // namespace test::title_values
