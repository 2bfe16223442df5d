#include "testing/title_values/game_values.h"

#include "testing/title_values/net_values.h"

namespace test::title_values {

const title::live::LiveTitleValues& StandardLiveValues() {
  static const title::live::LiveTitleValues values = [] {
    title::live::LiveTitleValues v;
    v.saveRoot = "save";
    v.saveFilePath = "save:\\data.bin";
    v.saveContentName = "ZQRSAVEDATA";
    v.saveDisplayName = "Quorvane";
    v.kilobytesMarker = "{KB}";
    // The progress text 20 high with 4 between lines, centred, the parts' opacity to a byte.
    v.statusText = {0.0f, 20.0f, 0.0f, 4.0f, 0.5f, 255.0f};
    // Level 5 gives a gain of 0.5; display-factor option 5 gives a factor of 1.0.
    v.volumeStep = 0.1f;
    v.displayFactorStep = 0.1f;
    v.defaultMessageBoxTitle = "-";
    v.profileBlockItem = "profile_block";
    return v;
  }();
  return values;
}

const title::frontend::ScreenTitleValues& StandardScreenValues() { return kStandardScreenValues; }

const title::core::FlowTitleValues& StandardFlowValues() {
  // Opaque black while the boot sequence runs, and black after it.
  static constexpr title::core::FlowTitleValues kValues{0x000000FFu, 0x00000000u};
  return kValues;
}

const title::frontend::WidgetTitleValues& StandardWidgetValues() {
  // Lines and dialogs 28 high with 4 between lines; a dialog text of up to two lines is short,
  // of three medium; the save notice's text keeps 96 from the box's edge, its icon 48 left of
  // the message's centre.
  static constexpr title::frontend::WidgetTitleValues kValues{
      .lineTextHeight = 28.0f,
      .lineSpacingX = 0.0f,
      .lineSpacingY = 4.0f,
      .dialogTextHeight = 28.0f,
      .dialogSpacingX = 0.0f,
      .dialogSpacingY = 4.0f,
      .dialogSizeLimitA = 2.0f,
      .dialogSizeLimitB = 3.0f,
      .saveNoticeMargin = 96.0f,
      .saveNoticeIconOffsetX = 48.0f,
      .saveNoticeIconOffsetY = 0.0f,
      // Windows start at the screen's origin; every screen places its own.
      .windowDefaultX = 0.0f,
      .windowDefaultY = 0.0f,
      .windowKinds = StandardWindowKinds(),
      .cursorStyles = kStandardCursorStyles,
  };
  return kValues;
}

ScopedStandardGameValues::ScopedStandardGameValues()
    : live_(&StandardLiveValues()),
      screens_(&StandardScreenValues()),
      net_(&StandardNetValues()),
      flow_(&title::core::CurrentFlowTitleValues()),
      widgets_(&title::frontend::CurrentWidgetTitleValues()) {
  title::core::SetFlowTitleValues(&StandardFlowValues());
  title::frontend::SetWidgetTitleValues(&StandardWidgetValues());
}

ScopedStandardGameValues::~ScopedStandardGameValues() {
  title::core::SetFlowTitleValues(flow_);
  title::frontend::SetWidgetTitleValues(widgets_);
}

}  // namespace test::title_values
