// The screens' layout in the title's values: the heights, gaps, offsets, scales and factors
// of the menu screens', the hub's and the online screens' draws, one object of numbers per
// screen, every key required ("layout": {"top_menu": {"text_height": 24, ...}, ...};
// docs/title_values.md lists them), and the windows' default position ("layout": {"window":
// {"default_x", "default_y"}}). Read by ParseTitleValues into the menu screens' record
// (ScreenTitleValues::layout) and the widgets' (WidgetTitleValues), which InstallGameValues
// hands on.
#pragma once

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "title/core/title_values/title_values.h"
#include "title/frontend/frontend_values.h"

namespace title::core {

// What a layout number may be: any finite single, one above 0 (a text height, a size, a
// scale, a step), 0 or more (a measuring width: 0 does not wrap), 0 to 1 (a factor between two
// positions or of an opacity), or 0 to 255 (the opacity scale, a part's opacity times it is
// an alpha byte).
enum class LayoutRange { kAnyNumber, kAboveZero, kZeroOrMore, kZeroToOne, kAlphaScale };

struct LayoutKey {
  const char* screen;  // the object under "layout"
  const char* key;
  float frontend::ScreenLayout::* field;
  LayoutRange range;
};

// Every key of the section, screen by screen.
std::span<const LayoutKey> ScreenLayoutKeys();

// Reads "layout" of the document into values.screens.layout and values.widgets; the first fault, with the path of
// its value ("layout.top_menu.text_height: ..."), or nullopt.
std::optional<std::string> ReadLayoutValues(const nlohmann::json& doc, TitleValues& values);

}  // namespace title::core
