// The game side's standard title values, which the demo title and the tests use: our save
// package's names and the progress text's format, the option steps that give a normal
// loudness and picture at the default levels, our message-box title and profile block item,
// the menu tables our board program and demo data are made for, the widgets' text layout, and
// the flow's colours.
#pragma once

#include "title/core/flow/flow_values.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/widgets/widget_values.h"
#include "title/live/live_values.h"

namespace test::title_values {

const title::live::LiveTitleValues& StandardLiveValues();
inline constexpr title::frontend::ScreenTitleValues kStandardScreenValues{
    // Eight distinct codes of the arcade input set; 110 (no action) is among them so that the
    // usual presets show and store unchanged.
    .actionCodes = {7, 8, 9, 10, 111, 112, 114, 110},
    // Volumes 0..10 in steps of a tenth, screen modes 0..2, display levels 0..10, auto-save off
    // or on.
    .optionLimits = {10, 10, 2, 10, 1},
    .infoPageKinds = {31, 32},
    .extraPageKinds = {33, 34, 35},
    // Rows 1 to 5 follow the choices the board program's game-RAM preparation reads for their
    // record bytes; row 0's byte goes to the game as it is.
    .singlePlayLastValues = {2, 3, 3, 4, 9, 3},
    .versusPlayLastValues = {3, 3, 4, 9, 3},
};
const title::frontend::ScreenTitleValues& StandardScreenValues();
const title::core::FlowTitleValues& StandardFlowValues();
const title::frontend::WidgetTitleValues& StandardWidgetValues();

// Installs the four standard records for a scope (without the rest of the title's values),
// for tests of the Live layer, the save data, the widgets, the menu screens and the game flow.
class ScopedStandardGameValues {
 public:
  ScopedStandardGameValues();
  ~ScopedStandardGameValues();
  ScopedStandardGameValues(const ScopedStandardGameValues&) = delete;
  ScopedStandardGameValues& operator=(const ScopedStandardGameValues&) = delete;

 private:
  title::live::ScopedLiveTitleValues live_;
  title::frontend::ScopedScreenTitleValues screens_;
  const title::core::FlowTitleValues* flow_;
  const title::frontend::WidgetTitleValues* widgets_;
};

}  // namespace test::title_values
