// The menu screens' values that come with the title (zqr_title.json, read by
// title/core/title_values): the action codes a button choice stands for, the options' last
// values, the page screens' window kinds and the play-start panels' last values. Until a set
// is installed (SetScreenTitleValues) every entry is 0; ScopedScreenTitleValues installs one
// for a scope.
#pragma once

#include <array>
#include <cstdint>

#include "title/frontend/hub/hub_constants.h"
#include "title/frontend/menus/menus_constants.h"

namespace title::frontend {

struct ScreenTitleValues {
  // The settings screen: the action code of each button choice 0..7.
  std::array<uint16_t, kSettingsButtons> actionCodes{};
  // The options screen: the largest value of each row (a row runs from 0 to it).
  std::array<int32_t, kOptionRows> optionLimits{};
  // The window kind of each info page and of each extra page.
  std::array<int32_t, 2> infoPageKinds{};
  std::array<int32_t, 3> extraPageKinds{};
  // The play-start panels: the last value of each row.
  std::array<int32_t, kSinglePlayRows> singlePlayLastValues{};
  std::array<int32_t, kVersusPlayRows> versusPlayLastValues{};
};

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetScreenTitleValues(const ScreenTitleValues* values);
const ScreenTitleValues& CurrentScreenTitleValues();

class ScopedScreenTitleValues {
 public:
  explicit ScopedScreenTitleValues(const ScreenTitleValues* values) : previous_(&CurrentScreenTitleValues()) {
    SetScreenTitleValues(values);
  }
  ~ScopedScreenTitleValues() { SetScreenTitleValues(previous_); }
  ScopedScreenTitleValues(const ScopedScreenTitleValues&) = delete;
  ScopedScreenTitleValues& operator=(const ScopedScreenTitleValues&) = delete;

 private:
  const ScreenTitleValues* previous_;
};

}  // namespace title::frontend
