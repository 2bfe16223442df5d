/*
 * Swaps in the standard overlay and scene records and puts back the ones installed before on
 * destruction, so nested scopes must end in reverse order.
 */
#include "testing/title_values/toolkit_values.h"

namespace test::title_values {

ScopedStandardToolkitValues::ScopedStandardToolkitValues()
    : overlay_(&title::frontend::CurrentOverlayTitleValues()), scene_(&title::frontend::CurrentSceneTitleValues()) {
  title::frontend::SetOverlayTitleValues(&kStandardOverlayValues);
  title::frontend::SetSceneTitleValues(&kStandardSceneValues);
}

ScopedStandardToolkitValues::~ScopedStandardToolkitValues() {
  title::frontend::SetOverlayTitleValues(overlay_);
  title::frontend::SetSceneTitleValues(scene_);
}

}  // namespace test::title_values
