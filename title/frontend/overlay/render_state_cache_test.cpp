// The overlay's render-state cache: which requests reach the render layer, the reset's calls in
// order, and the texture-target switch that never leaves two targets on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/frontend/overlay_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/device/render_device.h"

namespace title::frontend {
namespace {

using Lines = std::vector<std::string>;

// Drives the Cached functions and compares the calls that reach the render layer, kept as text
// lines in a trace, with an expected list. A request that matches the cached state leaves no line,
// so an expected list shorter than its run block is often the point of a case. TakeTrace hands
// over the lines gathered so far and starts afresh, which is why it also serves to drop a reset's
// calls before a case runs. The later tests cover the reset itself, the change of target on a unit
// and the flag that turns the filtering off.
class RenderStateCacheTest : public test::frontend::OverlayTest {};

TEST_F(RenderStateCacheTest, RequestsThatReachTheRenderLayer) {
  // The cases need two distinct addresses; nothing is drawn here, so the contents do not matter.
  static const float a[6] = {}, b[6] = {};
  struct Case {
    const char* name;
    std::function<void()> run;
    Lines calls;
  };
  const Case cases[] = {
      {"target twice on one unit, then on another unit",
       [] {
         // The on state is kept per unit: the repeat is filtered, but after the switch to unit 1
         // the same target has to be enabled again. Unit n is sent as 541 + n, hence 542.
         CachedSetCapabilityB(286, 1);
         CachedSetCapabilityB(286, 1);
         CachedSetActiveTexture(1);
         CachedSetCapabilityB(286, 1);
       },
       {"EnableCapability 286", "SetActiveTextureUnit 542", "EnableCapability 286"}},
      {"the same texture on another target",
       [] {
         // The cache compares the texture with the one recorded for the unit and not the target,
         // so the second bind makes no call.
         CachedBindTexture(286, 9);
         CachedBindTexture(922, 9);
       },
       {"BindTextureObject 286 9"}},
      {"the same address with another stride",
       [] {
         // The stride decides: 16 to 24 makes a call for the same address, while going from a to b
         // at stride 24 makes none.
         CachedSetVertexPositionArray(16, a);
         CachedSetVertexPositionArray(24, a);
         CachedSetVertexPositionArray(24, b);
       },
       {"SetPositionArray 3 353 16", "SetPositionArray 3 353 24"}},
      {"texture parameters on every call",
       [] {
         // Parameters are not filtered. Each call sends two lines, so the four calls give eight.
         CachedSetTextureParameters(286, 1);
         CachedSetTextureParameters(286, 1);
         CachedSetTextureParameter(286, 1);
         CachedSetTextureParameter(286, 1);
       },
       {"SetTextureParameter 286 435 439", "SetTextureParameter 286 436 439", "SetTextureParameter 286 435 439",
        "SetTextureParameter 286 436 439", "SetTextureParameter 286 433 428", "SetTextureParameter 286 434 428",
        "SetTextureParameter 286 433 428", "SetTextureParameter 286 434 428"}},
      {"the border wrap mode sets the border colour first",
       [] { CachedSetTextureParameters(286, 2); },
       {"SetTextureParameterVector 286 322", "SetTextureParameter 286 435 599", "SetTextureParameter 286 436 599"}},
      {"after a reset: unit 0, blend row 0 and blending off are known",
       [] {
         // The first three requests name what the reset left and are filtered. Capability 1 and
         // the first blend row 1 are real changes; the repeat of row 1 is filtered again.
         CachedSetActiveTexture(0);
         CachedSetBlendFactors(0);
         CachedSetCapability(0);
         CachedSetCapability(1);
         CachedSetBlendFactors(1);
         CachedSetBlendFactors(1);
       },
       {"EnableCapability 172", "SetBlendFactorsSeparate 31 1 0 1"}},
      {"one environment mode per unit",
       [] {
         // Mode 2 takes four calls. Its repeat on unit 0 takes none, but unit 3 has its own
         // recorded mode and gets the four again.
         CachedSetTextureEnvironment(2);
         CachedSetTextureEnvironment(2);
         CachedSetActiveTexture(3);
         CachedSetTextureEnvironment(2);
       },
       {"SetTextureEnvironment 420 418 612", "SetTextureEnvironment 420 613 405", "SetTextureEnvironment 420 615 633",
        "SetTextureEnvironment 420 624 31", "SetActiveTextureUnit 544", "SetTextureEnvironment 420 418 612",
        "SetTextureEnvironment 420 613 405", "SetTextureEnvironment 420 615 633", "SetTextureEnvironment 420 624 31"}},
      {"mode 5 makes no call but is recorded",
       [] {
         // Mode 0 is what the reset left, so it would be filtered had mode 5 not replaced it in
         // the record. Its line in the expected list is the proof.
         CachedSetTextureEnvironment(5);
         CachedSetTextureEnvironment(5);
         CachedSetTextureEnvironment(0);
         CachedSetTextureEnvironment(1);
         CachedSetTextureEnvironment(3);
       },
       {"SetTextureEnvironment 420 418 416", "SetTextureEnvironment 420 418 20", "SetTextureEnvironment 420 418 612",
        "SetTextureEnvironment 420 613 405", "SetTextureEnvironment 420 615 633", "SetTextureEnvironment 420 624 32"}},
      {"client unit 3 twice, then its own texture-coordinate array",
       [] {
         // The texture-coordinate array's switch and stride are kept per client unit, so the same
         // two requests go through once on unit 3 and once on unit 0.
         CachedSelectClientTextureUnit(3);
         CachedSelectClientTextureUnit(3);
         CachedSetClientArrayB(1);
         CachedSetTexCoordArray(24, a);
         CachedSelectClientTextureUnit(0);
         CachedSetClientArrayB(1);
         CachedSetTexCoordArray(24, a);
       },
       {"SelectClientTextureUnit 544", "EnableClientArray 303", "SetTexCoordArray 2 353 24",
        "SelectClientTextureUnit 541", "EnableClientArray 303", "SetTexCoordArray 2 353 24"}},
      {"colour array 1 then 2: the byte differs",
       [] {
         // The requested byte itself is compared, not whether it is zero, so 2 after 1 enables the
         // array a second time.
         CachedSetClientArrayC(1);
         CachedSetClientArrayC(2);
         CachedSetClientArrayA(1);
         CachedSetClientArrayA(1);
       },
       {"EnableClientArray 301", "EnableClientArray 301", "EnableClientArray 299"}},
      {"units past 7 are refused",
       [] {
         // A refused unit must not change the record either: the capability still goes to unit 0,
         // with no unit call before it.
         CachedSetActiveTexture(8);
         CachedSelectClientTextureUnit(8);
         CachedSetCapabilityB(286, 1);
       },
       {"EnableCapability 286"}},
      {"the first array requests after a reset set the arrays",
       [] {
         // A reset forgets the strides, so the first request for an array goes through whatever
         // was set before; the repeat is filtered.
         CachedSetColorArray(16, a);
         CachedSetColorArray(16, a);
         CachedSetTexCoordArray(24, b);
       },
       {"SetColorArray 4 348 16", "SetTexCoordArray 2 353 24"}},
  };
  for (const Case& c : cases) {
    // Each case starts from the reset's known state, and the reset's own calls are taken out of
    // the trace first.
    ResetOverlayRenderStates();
    TakeTrace();
    c.run();
    EXPECT_EQ(TakeTrace(), c.calls) << c.name;
  }
  // The colour array stays on after 1 then 2.
  ResetOverlayRenderStates();
  CachedSetClientArrayC(1);
  CachedSetClientArrayC(2);
  EXPECT_EQ(render::Globals().clientArrays.arrays[3].enabled, 1);
}

// The whole reset is 52 calls: 2 for blending, 4 for each of 8 units, 1 for array 299, 2 for each
// of 8 client units and 1 for array 301.
TEST_F(RenderStateCacheTest, ResetCallsInOrder) {
  ResetOverlayRenderStates();
  Lines expected = {"DisableCapability 172", "SetBlendFactorsSeparate 31 32 1 32"};
  // Counting down from 548 to 541 leaves unit 0 active at the end, which is what the cache
  // records.
  for (int unit = 7; unit >= 0; --unit) {
    expected.push_back("SetActiveTextureUnit " + std::to_string(541 + unit));
    expected.push_back("BindTextureObject 286 0");
    expected.push_back("DisableCapability 286");
    expected.push_back("SetTextureEnvironment 420 418 416");
  }
  expected.push_back("DisableClientArray 299");
  for (int unit = 7; unit >= 0; --unit) {
    expected.push_back("SelectClientTextureUnit " + std::to_string(541 + unit));
    expected.push_back("DisableClientArray 303");
  }
  expected.push_back("DisableClientArray 301");
  EXPECT_EQ(TakeTrace(), expected);
  // The record has to agree with the calls above, otherwise later requests would be filtered
  // against a wrong state.
  const OverlayRenderStateCache& c = RenderStateCache();
  EXPECT_EQ(c.activeUnit, 0u);
  EXPECT_EQ(c.clientUnit, 0u);
  for (int u = 0; u < 8; ++u) {
    EXPECT_EQ(c.unitTarget[u], 286u);
    EXPECT_EQ(c.unitEnabled[u], 0);
  }
  // The render layer ends where the cache says: unit 0 active, every array off.
  EXPECT_EQ(render::Globals().clientArrays.arrays[0].enabled, 0);
}

// A unit has one target on at a time. Turning on 922 while 286 is on therefore takes two calls,
// off and then on, and the four requests give five lines.
TEST_F(RenderStateCacheTest, AnotherTargetGoesOffBeforeTheNewOneComesOn) {
  CachedSetCapabilityB(286, 1);
  CachedSetCapabilityB(922, 1);  // the unit's 286 is still on
  CachedSetCapabilityB(922, 0);
  CachedSetCapabilityB(286, 1);  // 922 is off already: nothing to switch off
  EXPECT_EQ(TakeTrace(), (Lines{"EnableCapability 286", "DisableCapability 286", "EnableCapability 922",
                                "DisableCapability 922", "EnableCapability 286"}));
}

// With repeatStates set, requests for the values a reset leaves are sent all the same, one line
// for each of the five.
TEST_F(RenderStateCacheTest, CallsThatRepeatStatesGetEveryCall) {
  calls_.repeatStates = true;
  CachedSetCapability(0);
  CachedSetBlendFactors(0);
  CachedSetActiveTexture(0);
  CachedSelectClientTextureUnit(0);
  CachedSetClientArrayC(0);
  calls_.repeatStates = false;
  EXPECT_EQ(TakeTrace(), (Lines{"DisableCapability 172", "SetBlendFactorsSeparate 31 32 1 32",
                                "SetActiveTextureUnit 541", "SelectClientTextureUnit 541", "DisableClientArray 301"}));
}

}  // namespace
}  // namespace title::frontend
