// The online layer's values that come with the title (zqr_title.json, read by
// title/core/title_values): the round-trip measure's sample count, scale and offset, the link
// time's rule to frames of input delay, the match notice's text height, the notice overlay's
// colour and layout, the lobby's fixed window position and invite notice, and the online
// screens' text layout and fixed labels. Until a set is installed (SetNetTitleValues) every
// number is 0 and every label empty; ScopedNetTitleValues installs one for a scope.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace title::net {

struct NetTitleValues {
  // The round trip (MeasureRoundTrip): at least minSamples answered samples; the mean of the
  // samples (ticks of the elapsed-time counter) times scale, less offset, is the link time in
  // the unit of the session's link measure.
  float roundTripMinSamples = 0.0f;
  float roundTripScale = 0.0f;
  float roundTripOffset = 0.0f;
  // Link time to frames of input delay (LinkTimeToDelayFrames): t A + B below the knee, and
  // t A + (t - knee) C + D from it up.
  float delayFramesPerMs = 0.0f;    // A
  float delayBaseFrames = 0.0f;     // B
  float delayJitterPerMs = 0.0f;    // C
  float delayFarBaseFrames = 0.0f;  // D
  // The break-off notice's text height.
  float matchNoticeTextHeight = 0.0f;
  // The notice overlay's kind-1 rectangle: its colour (red, green, blue, alpha), layout 2's
  // origin, the width as a factor of the height, layout 0's scale and the centring factor.
  std::array<uint8_t, 4> noticeColour{};
  float noticeOrigin = 0.0f;
  float noticeAspect = 0.0f;
  float noticeLayout0Scale = 0.0f;
  float noticeCentring = 0.0f;
  // The lobby: window 4's fixed position, the invite notice's margins (d: grown at the top left,
  // e: added to the size) and the width of its second text.
  float countdownBoxX = 0.0f;
  float countdownBoxY = 0.0f;
  float inviteNoticeMarginD = 0.0f;
  float inviteNoticeMarginE = 0.0f;
  float inviteNoticeTextWidth = 0.0f;
  // The online screens' texts: the standard text height, character and line spacing; the small,
  // values and footer heights; the label, value and search line spacings; the vertical centring
  // factor.
  float textHeight = 0.0f;
  float textSpacingX = 0.0f;
  float textSpacingY = 0.0f;
  float smallTextHeight = 0.0f;
  float valuesTextHeight = 0.0f;
  float footerTextHeight = 0.0f;
  float labelLineSpacing = 0.0f;
  float valueLineSpacing = 0.0f;
  float searchLineSpacing = 0.0f;
  float centring = 0.0f;
  // The rows, relative to part 611's x and the row's y. The row icon offset is also the status
  // label's y offset and its text width, and the match screen's latency icon y offset; the row
  // mark's y offset is also the match screen's quality icon y offset and its latency icon x
  // offset.
  float rowNameX = 0.0f;
  float rowTextY = 0.0f;
  float rowIconOffset = 0.0f;
  float rowCountX = 0.0f;
  float statusLabelX = 0.0f;
  float rowMarkX = 0.0f;
  float rowMarkY = 0.0f;
  // The dark bar of an unavailable slot.
  float barInsetLeft = 0.0f;
  float barInsetTop = 0.0f;
  float barWidth = 0.0f;
  float barHeight = 0.0f;
  // The match screen's panels, relative to the panel's part: the name's x, the labels' x and
  // y (the numbers' y too), the number column's x, the quality icon's x, the row mark's x (also
  // the ready mark's y) and the ready mark's x.
  float matchNameX = 0.0f;
  float matchLabelX = 0.0f;
  float matchLabelY = 0.0f;
  float matchNumberX = 0.0f;
  float matchQualityIconX = 0.0f;
  float matchMarkX = 0.0f;
  float matchReadyMarkX = 0.0f;
  // The status label's fixed texts: while linking, for peer index 1 and for the others; when
  // not, for status value 1 and for the other positive values.
  std::string firstLinkedLabel;
  std::string secondLinkedLabel;
  std::string firstStatusLabel;
  std::string secondStatusLabel;

  bool operator==(const NetTitleValues&) const = default;
};

// The values in use; `values` stays alive until the next call (null: the empty set).
void SetNetTitleValues(const NetTitleValues* values);
const NetTitleValues& CurrentNetTitleValues();

class ScopedNetTitleValues {
 public:
  explicit ScopedNetTitleValues(const NetTitleValues* values) : previous_(&CurrentNetTitleValues()) {
    SetNetTitleValues(values);
  }
  ~ScopedNetTitleValues() { SetNetTitleValues(previous_); }
  ScopedNetTitleValues(const ScopedNetTitleValues&) = delete;
  ScopedNetTitleValues& operator=(const ScopedNetTitleValues&) = delete;

 private:
  const NetTitleValues* previous_;
};

}  // namespace title::net
