#include "testing/title_values/net_values.h"

namespace test::title_values {
namespace {

title::net::NetTitleValues MakeStandard() {
  title::net::NetTitleValues v;
  // At least three answered samples; the mean in microseconds of the elapsed-time counter
  // times 0.001 is the link time in milliseconds, the unit of the session's link measure.
  v.roundTripMinSamples = 3.0f;
  v.roundTripScale = 0.001f;
  v.roundTripOffset = 0.0f;
  // Half the round trip covered in 60 Hz frames (A), with two frames for the frame the input
  // waits in on each side (B = D); beyond the knee jitter grows with the link time (C). Clamped
  // to 2..10 by the callers: link times of 0..33 ms give 2 frames, 100 ms gives 5, and 175 ms
  // and more give 10.
  v.delayFramesPerMs = 0.03f;
  v.delayBaseFrames = 2.0f;
  v.delayJitterPerMs = 0.03f;
  v.delayFarBaseFrames = 2.0f;
  v.matchNoticeTextHeight = 24.0f;
  // Opaque black over the board picture: the display's height high and 4:3 of it wide in
  // layouts 0 and 1 (layout 0's screen mode has a height factor of 1), centred; the whole
  // display from its top-left corner in layout 2.
  v.noticeColour = {0, 0, 0, 255};
  v.noticeOrigin = 0.0f;
  v.noticeAspect = 4.0f / 3.0f;
  v.noticeLayout0Scale = 1.0f;
  v.noticeCentring = 0.5f;
  // The list's countdown box at a fixed point of video mode 13; the invite notice's box 8
  // beyond its text at the top left and 16 larger.
  v.countdownBoxX = 960.0f;
  v.countdownBoxY = 140.0f;
  v.inviteNoticeMarginD = 8.0f;
  v.inviteNoticeMarginE = 16.0f;
  v.inviteNoticeTextWidth = 18.0f;
  v.textHeight = 22.0f;
  v.textSpacingX = 0.0f;
  v.textSpacingY = 4.0f;
  v.smallTextHeight = 18.0f;
  v.valuesTextHeight = 18.0f;
  v.footerTextHeight = 16.0f;
  v.labelLineSpacing = 8.0f;
  v.valueLineSpacing = 8.0f;
  v.searchLineSpacing = 4.0f;
  v.centring = 0.5f;
  v.rowNameX = 40.0f;
  v.rowTextY = 4.0f;
  v.rowIconOffset = 20.0f;
  v.rowCountX = 420.0f;
  v.statusLabelX = 470.0f;
  v.rowMarkX = 8.0f;
  v.rowMarkY = 16.0f;
  v.barInsetLeft = 4.0f;
  v.barInsetTop = 2.0f;
  v.barWidth = 520.0f;
  v.barHeight = 30.0f;
  v.matchNameX = 12.0f;
  v.matchLabelX = 12.0f;
  v.matchLabelY = 40.0f;
  v.matchNumberX = 300.0f;
  v.matchQualityIconX = 340.0f;
  v.matchMarkX = 24.0f;
  v.matchReadyMarkX = 360.0f;
  v.firstLinkedLabel = "P1";
  v.secondLinkedLabel = "P2";
  v.firstStatusLabel = "RDY";
  v.secondStatusLabel = "OK";
  return v;
}

}  // namespace

const title::net::NetTitleValues& StandardNetValues() {
  static const title::net::NetTitleValues standard = MakeStandard();
  return standard;
}

}  // namespace test::title_values
