// The render-state record: setters (record fields, change bits, device calls), queries, and
// the device lock of the public setters in shared mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// Checks the state setters from three sides: the field left in the current record, the bits left
// in changedGroups, and what the recording device saw, read from its journal or its render state.
// The fixture makes a new device for a case; the case then calls public setters, which find the
// record themselves, or workers, which are handed the record or the block. State builds up within
// a case, so many expectations depend on the calls before them, and reordering steps changes their
// results. The last two table-driven cases after the setter tests cover change bits and device
// locking across many setters at once.
class RenderStateTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();  // the cases start from the default state
  }
  RenderStateRecord& record() { return Globals().stateBlock.current; }
  const std::vector<std::string>& journal() { return device().journal(); }
  const d3d::RenderState& state() { return device().render_state(); }
  // Resets only what is being measured. The record's fields keep their values, so later steps in a
  // case build on earlier ones.
  void Clear() {
    device().ClearJournal();
    record().changedGroups = 0;
  }
};

TEST_F(RenderStateTest, CapabilitiesBlendAndCulling) {
  Clear();
  // An id that is not a capability must neither mark a group nor reach the device.
  EnableCapability(999);
  EXPECT_EQ(record().changedGroups, 0u);
  EXPECT_TRUE(journal().empty());

  // Blend factors while blending is off: stored, nothing sent; the switch sends the word.
  SetBlendFactors(31, 32);
  EXPECT_EQ(record().color.blendSrcColor, 31u);
  EXPECT_EQ(record().color.blendDstAlpha, 32u);
  // 31 converts to 6 and 32 to 7. The source sits in the low bits and the destination from bit 8,
  // giving 0x0706; the upper half repeats it for alpha.
  EXPECT_EQ(record().color.blendControl, 0x07060706u);
  EXPECT_TRUE(journal().empty());
  EnableCapability(172);
  DisableCapability(172);
  // Switching blending off is itself a blend word: 0x00010001 has source factor one and
  // destination factor zero in both halves.
  EXPECT_EQ(journal(), (std::vector<std::string>{"SetBlendControl(0, 0x07060706)", "SetBlendControl(0, 0x00010001)"}));
  SetBlendFactors(5, 1);  // an unknown factor is "one"
  // The record keeps the id as given, while the word gets the converted code. 5 and 1 both convert
  // to 1, so the word is 0x01010101.
  EXPECT_EQ(record().color.blendSrcColor, 5u);
  EXPECT_EQ(record().color.blendControl & 0x1F, 1u);
  EXPECT_EQ(record().color.blendControl, 0x01000100u | 0x00010001u);

  // Cull codes from winding, face and switch.
  struct Step {
    std::function<void()> call;
    uint32_t code;
  };
  // The steps accumulate, so their order matters. Winding 74 adds 4; with 122 on, face 42 adds 1,
  // face 43 adds 2 and face 46 adds nothing. Winding 74 with face 43 gives 4 + 2 = 6, and
  // switching 122 off leaves 4.
  const Step steps[] = {
      {[] { SetFrontFaceWinding(73); }, 0},  {[] { SetCullFace(46); }, 0}, {[] { EnableCapability(122); }, 0},
      {[] { SetFrontFaceWinding(74); }, 4},  {[] { SetCullFace(43); }, 6}, {[] { DisableCapability(122); }, 4},
      {[] { SetFrontFaceWinding(73); }, 0},  {[] { EnableCapability(122); }, 2}, {[] { SetCullFace(42); }, 1},
  };
  for (const Step& s : steps) {
    // Emptying the journal per step demands exactly one SetCullMode from the call, even when the
    // code does not change, as in the first three steps.
    device().ClearJournal();
    s.call();
    EXPECT_EQ(journal(), (std::vector<std::string>{fmt::format("SetCullMode({})", s.code)}));
  }

  // Polygon offset: sent only once 295 is on, and zeros when it goes off.
  Clear();
  SetPolygonOffset(1.0f, 2.0f);
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(record().polygon.polygonOffsetBias, 2.0f * kPolygonOffsetUnitScale);
  // The stored pair goes out in a fixed order: the first argument, 1, as the slope-scaled bias,
  // then the second, 2, as the depth bias.
  EnableCapability(295);
  DisableCapability(295);
  EXPECT_EQ(journal(), (std::vector<std::string>{"SetSlopeScaledDepthBias(1)", "SetDepthBias(2)",
                                                 "SetSlopeScaledDepthBias(0)", "SetDepthBias(0)"}));

  // The flag's low byte; the program switches mark nothing.
  SetCapability(Globals().stateBlock, 141, 1);
  // 256 is 0x100, whose low byte is 0, so this call switches off what the previous one switched
  // on, in the record and on the device.
  SetCapability(Globals().stateBlock, 141, 256);
  EXPECT_EQ(record().depth.depthTestEnabled, 0);
  EXPECT_EQ(state().depth_test, 0u);
  record().changedGroups = 0;
  EnableCapability(1095);
  EnableCapability(1163);
  EXPECT_EQ(record().changedGroups, 0u);
  EXPECT_EQ(Globals().stateBlock.vertexProgramEnabled, 1);
  EXPECT_EQ(Globals().stateBlock.pixelProgramEnabled, 1);

  // Texture capabilities write the active unit's flag; a unit past 15 is ignored (logged).
  Globals().textures.activeUnit = 3;
  EnableCapability(922);
  EXPECT_EQ(record().textureEnabled[3], 1);
  // The texture flags are part of the record but mark no group here, so code that looks only at
  // changedGroups does not notice this write.
  EXPECT_EQ(record().changedGroups, 0u);
  // textureEnabled has 16 entries, 0 to 15, so 16 is the first index past its end.
  Globals().textures.activeUnit = 16;
  rex::log::ScopedCapture capture;
  EnableCapability(286);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
}

// Every blend factor id and its device code; ids outside the table, also next to its entries,
// are "one".
TEST_F(RenderStateTest, EveryBlendFactorId) {
  // The codes do not follow the ids by a fixed offset: 32 gives 7, 33 jumps to 10 and 35 falls
  // back to 8. The last id is negative when read as signed, which a signed range check would treat
  // as small.
  const std::pair<uint32_t, uint32_t> table[] = {
      {0, 0},    {1, 1},    {29, 4},   {30, 5},   {31, 6},   {32, 7},   {33, 10},  {34, 11},  {35, 8},
      {36, 9},   {37, 16},  {969, 12}, {970, 13}, {971, 14}, {972, 15}, {2, 1},    {28, 1},   {38, 1},
      {968, 1},  {973, 1},  {0x80000000u, 1},
  };
  for (const auto& [id, code] : table) EXPECT_EQ(ConvertBlendFactor(id), code) << id;
  // Each of the four factors lands in its own field of the blend word.
  SetBlendFactorsSeparate(33, 35, 37, 972);
  // Codes 10, 8, 16 and 15 fill the bytes from the lowest up: source colour 0x0A, destination
  // colour 0x08, source alpha 0x10, destination alpha 0x0F. Code 16 is why a factor needs five
  // bits.
  EXPECT_EQ(record().color.blendControl, 0x0F10080Au);
}

TEST_F(RenderStateTest, ColourDepthAndFillSetters) {
  ApplyBlendConstantColor(record(), 1.0f, 0.5f, 0.0f, 1.0f);
  // Packed as alpha, red, green, blue from the top byte down. 0.5 * 255 = 127.5 is cut to 127,
  // 0x7F, not rounded up.
  EXPECT_EQ(state().blend_constant, 0xFFFF7F00u);
  ApplyBlendConstantColor(record(), 2.0f, -1.0f, std::nanf(""), 1e20f);
  // 2.0 * 255 = 510 = 0x1FE keeps 0xFE, and -255 keeps 0x01; 1e20 ends as 0xFF in the alpha byte.
  EXPECT_EQ(state().blend_constant, 0xFFFE0100u | 0x00000000u);  // wraps within each byte; NaN 0
  EXPECT_EQ(record().color.blendColor[0], 2.0f);                 // stored unclamped

  // Within 21 to 28 the tested ids convert to the id minus 21, so 24 gives 3. The ids outside that
  // range get 7, the same code as 28.
  for (auto [id, code] : {std::pair{21u, 0u}, {28u, 7u}, {20u, 7u}, {29u, 7u}, {0u, 7u}, {24u, 3u}})
    EXPECT_EQ(ConvertCompareFunction(id), code) << id;

  Clear();
  ApplyBlendEquation(record(), 977, 979);
  EXPECT_EQ(record().color.blendEquationColor, 977u);
  EXPECT_EQ(record().color.blendEquationAlpha, 979u);
  // The colour equation takes bits 5 to 7 and the alpha equation the same bits 16 higher. 979
  // yields code 0, although the record still holds 979.
  EXPECT_EQ((record().color.blendControl >> 5) & 7, 1u);
  EXPECT_EQ((record().color.blendControl >> 21) & 7, 0u);
  EXPECT_TRUE(journal().empty());

  ApplyFillMode(record(), 46, 397);
  EXPECT_EQ(record().polygon.polygonModeFront, 397u);
  EXPECT_EQ(record().polygon.polygonModeBack, 397u);
  EXPECT_EQ(state().fill_mode, 37u);
  Clear();
  // Face 44 leaves the stored front mode at 397, yet the device's fill mode changes and the group
  // is marked. The stored front mode therefore cannot be relied on to tell what the device was
  // given.
  ApplyFillMode(record(), 44, 396);
  EXPECT_EQ(record().polygon.polygonModeFront, 397u);
  EXPECT_EQ(state().fill_mode, 1u);
  EXPECT_EQ(record().changedGroups, kPolygonGroupBit);

  Clear();
  // The unit is checked before anything is written, so 16 does not even mark the group. Unit 15 is
  // the last valid one, and of its flag 0x101 only the low byte, 1, is stored.
  SetPointCoordReplace(record(), 16, 1);
  EXPECT_EQ(record().changedGroups, 0u);
  SetPointCoordReplace(record(), 15, 0x101);
  EXPECT_EQ(record().point.pointCoordReplace[15], 1);

  SetClearColor(-0.5f, 2.0f, std::nanf(""), 0.5f);
  EXPECT_EQ(record().color.clearColor[0], 0.0f);
  EXPECT_EQ(record().color.clearColor[1], 1.0f);
  EXPECT_EQ(record().color.clearColor[2], 0.0f);
  EXPECT_EQ(record().color.clearColor[3], 0.5f);
  // Unlike the blend constant, the clear colour is clamped to 0 to 1 before it is stored and
  // packed, with NaN becoming 0. Alpha 0.5 gives 0x7F and green 2.0 gives 0xFF.
  EXPECT_EQ(record().color.clearColorPacked, 0x7F00FF00u);

  Clear();
  // An empty rectangle is stored and marks its group but is held back from the device; the next
  // one with a real size is sent.
  SetViewportRect(0, 0, 0, 480);
  EXPECT_EQ(record().viewport.viewport[3], 480);
  EXPECT_EQ(record().changedGroups, kViewportGroupBit);
  EXPECT_TRUE(journal().empty());
  SetViewportRect(8, 16, 320, 240);
  EXPECT_EQ(state().viewport, (d3d::Viewport{8, 16, 320, 240, 0.0f, 1.0f}));

  ApplyAlphaCompare(record(), 30, 0.5f);
  EXPECT_EQ(record().color.alphaFunc, 30u);
  EXPECT_EQ(state().alpha_func, 7u);
  EXPECT_EQ(state().alpha_ref, 127u);
  ApplyAlphaCompare(record(), 22, std::nanf(""));
  // The reference is kept as a whole word, so NaN shows up as 0x80000000 here, where a packed
  // colour byte shows 0.
  EXPECT_EQ(state().alpha_ref, 0x80000000u);
  ApplyAlphaCompare(record(), 22, 2.0f);  // not clamped
  EXPECT_EQ(state().alpha_ref, 510u);

  ApplyColorMask(record(), 0, 5, 0, 1);
  // One bit per channel with the first channel lowest: the second and fourth give 2 + 8 = 10. A
  // nonzero value such as 5 sets the bit, while the record keeps the raw 5.
  EXPECT_EQ(record().color.colorWriteMaskBits, 10u);
  EXPECT_EQ(record().color.colorWriteMask[1], 5);
  EXPECT_EQ(state().color_mask, 10u);

  SetDepthWriteEnabled(0);
  EXPECT_EQ(state().depth_write, 0u);
  SetDepthCompare(25);
  EXPECT_EQ(state().depth_func, 4u);
  EXPECT_EQ(record().depth.depthFunc, 25u);
  SetDepthGroupFloat(0.5f);
  EXPECT_EQ(record().depth.clearDepth, 0.5f);
}

TEST_F(RenderStateTest, PointFogViewportAndScissorParameters) {
  RenderStateRecord& r = record();
  r.point.pointSizeMin = 1.0f;
  Clear();
  const float minus_one = -1.0f, zero = 0.0f, eight = 8.0f;
  SetPointGroupParameter(r, 652, &minus_one);
  // A negative size is refused and the old value stays, but the group is marked all the same.
  // Zero, tested next, is the smallest size accepted.
  EXPECT_EQ(r.point.pointSizeMin, 1.0f);
  EXPECT_EQ(r.changedGroups, kPointGroupBit);
  EXPECT_TRUE(journal().empty());
  SetPointGroupParameter(r, 652, &zero);
  EXPECT_EQ(r.point.pointSizeMin, 0.0f);
  SetPointGroupParameter(r, 653, &eight);
  EXPECT_EQ(state().point_size_min, 0.0f);
  EXPECT_EQ(state().point_size_max, 8.0f);
  // The value pointer is read according to the parameter id: as an integer for 785 and 2507, as
  // one float for 652 and 653, and as three floats for 654.
  const uint32_t ids[] = {788, 786, 413, 414};
  r.point.pointSpriteOrigin = 787;
  SetPointGroupParameter(r, 785, &ids[0]);
  EXPECT_EQ(r.point.pointSpriteOrigin, 787u);
  SetPointGroupParameter(r, 785, &ids[1]);
  EXPECT_EQ(r.point.pointSpriteOrigin, 786u);
  SetPointGroupParameter(r, 2507, &ids[2]);
  EXPECT_EQ(r.point.pointSpriteRMode, 0u);
  SetPointGroupParameter(r, 2507, &ids[3]);
  EXPECT_EQ(r.point.pointSpriteRMode, 414u);
  const float attenuation[3] = {1.0f, 0.5f, 0.25f};
  SetPointGroupParameter(r, 654, attenuation);
  EXPECT_EQ(r.point.pointAttenuation[2], 0.25f);

  struct Fog {
    float start, end, scale;
  };
  // The scale is 1 / (end - start): 10 to 30 gives 1 / 20 = 0.05, and a reversed range gives a
  // negative scale. Equal ends would divide by zero, so they give 0.
  for (Fog f : {Fog{10, 10, 0.0f}, Fog{10, 30, 0.05f}, Fog{30, 10, -0.05f}}) {
    r.fog.fogStart = 0.0f;
    r.fog.fogEnd = 1.0f;
    SetFogGroupParameter(r, 136, &f.start);
    SetFogGroupParameter(r, 137, &f.end);
    EXPECT_FLOAT_EQ(r.fog.fogScale, f.scale) << f.start << " " << f.end;
  }
  const int32_t three = 3;
  SetFogGroupParameter(r, 134, &three);
  EXPECT_EQ(r.fog.fogIndex, 3.0f);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  SetFogGroupParameter(r, 139, colour);
  EXPECT_EQ(r.fog.fogColor[3], 0.4f);

  ApplyDepthRange(r, -0.5f, 2.0f, 0);
  EXPECT_EQ(r.viewport.depthRangeNear, 0.0f);
  EXPECT_EQ(r.viewport.depthRangeFar, 1.0f);
  device().ClearJournal();
  ApplyViewportLocked(r, 0, 0, 0, 100);
  EXPECT_TRUE(journal().empty());
  ApplyViewportLocked(r, 1, 2, 30, 40);
  EXPECT_EQ(state().viewport, (d3d::Viewport{1, 2, 30, 40, 0.0f, 1.0f}));
  // The device takes rectangle and depth range as one viewport, so with a last argument of 1 the
  // new range is sent along with the stored rectangle.
  ApplyDepthRange(r, 0.25f, 0.75f, 1);
  EXPECT_EQ(state().viewport, (d3d::Viewport{1, 2, 30, 40, 0.25f, 0.75f}));

  SetScissor(10, 20, 100, 50);
  // The device wants edges where the record keeps sizes: right is 10 + 100 = 110 and bottom is 20
  // + 50 = 70.
  EXPECT_EQ(state().scissor, (d3d::ScissorRect{10, 20, 110, 70}));
  EXPECT_EQ(r.scissor.scissorRect[2], 100);
}

// After a cleared `changedGroups`, each setter leaves exactly its group's bits.
TEST_F(RenderStateTest, EverySetterMarksExactlyItsGroups) {
  const float f1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const uint32_t id786 = 786;
  const int32_t i3 = 3;
  RenderStateBlock& b = Globals().stateBlock;
  RenderStateRecord& r = b.current;
  struct Case {
    const char* name;
    std::function<void()> call;
    uint32_t bits;
  };
  // A capability that marks its group also marks the enable group, so 122 gives 0x2000 | 0x8 =
  // 0x2008; the direct setters mark their own group alone. An unknown point or fog parameter still
  // marks its group, while an unknown capability marks none.
  const Case cases[] = {
      {"cull 122", [&] { SetCapability(b, 122, 1); }, 0x2008},
      {"lighting 125", [&] { SetCapability(b, 125, 1); }, 0x2040},
      {"colour material 132", [&] { SetCapability(b, 132, 1); }, 0x2040},
      {"fog 133", [&] { SetCapability(b, 133, 1); }, 0x2080},
      {"depth test 141", [&] { SetCapability(b, 141, 1); }, 0x2100},
      {"normalize 156", [&] { SetCapability(b, 156, 1); }, 0x3000},
      {"alpha test 166", [&] { SetCapability(b, 166, 1); }, 0x6000},
      {"dither 169", [&] { SetCapability(b, 169, 1); }, 0x6000},
      {"blend 172", [&] { SetCapability(b, 172, 1); }, 0x6000},
      {"logic op 175", [&] { SetCapability(b, 175, 1); }, 0x6000},
      {"scissor 180", [&] { SetCapability(b, 180, 1); }, 0x82000},
      {"texture 286", [&] { SetCapability(b, 286, 1); }, 0},
      {"offset 295", [&] { SetCapability(b, 295, 1); }, 0x2008},
      {"light 503", [&] { SetCapability(b, 503, 1); }, 0x2040},
      {"sprite 792", [&] { SetCapability(b, 792, 1); }, 0x2002},
      {"program 1095", [&] { SetCapability(b, 1095, 1); }, 0},
      {"unknown 999", [&] { SetCapability(b, 999, 1); }, 0},
      {"blend state", [&] { ApplyBlendState(r, 1, 0, 1, 0); }, kColorGroupBit},
      {"blend colour", [&] { ApplyBlendConstantColor(r, 0, 0, 0, 0); }, kColorGroupBit},
      {"logic op", [&] { SetColorGroupValue(r, 361); }, kColorGroupBit},
      {"colour mask", [&] { ApplyColorMask(r, 1, 1, 1, 1); }, kColorGroupBit},
      {"alpha compare", [&] { ApplyAlphaCompare(r, 28, 0); }, kColorGroupBit},
      {"blend equation", [&] { ApplyBlendEquation(r, 974, 974); }, kColorGroupBit},
      {"clear colour", [&] { StoreClampedColor(r, 0, 0, 0, 0); }, kColorGroupBit},
      {"depth compare", [&] { ApplyDepthCompare(r, 22); }, kDepthGroupBit},
      {"depth write", [&] { ApplyDepthWrite(r, 1); }, kDepthGroupBit},
      {"clear depth", [&] { StoreDepthGroupFloat(r, 1); }, kDepthGroupBit},
      {"clear stencil", [&] { SetStencilGroupValue(r, 0); }, kStencilGroupBit},
      {"line width", [&] { SetLineGroupFloat(r, 1); }, kLineGroupBit},
      {"cull face", [&] { ApplyCullFace(r, 43); }, kPolygonGroupBit},
      {"front face", [&] { ApplyFrontFace(r, 73); }, kPolygonGroupBit},
      {"polygon offset", [&] { ApplyPolygonOffset(r, 0, 0); }, kPolygonGroupBit},
      {"fill mode", [&] { ApplyFillMode(r, 46, 398); }, kPolygonGroupBit},
      {"point size", [&] { SetPointSizeState(r, 1); }, kPointGroupBit},
      {"coordinate replace", [&] { SetPointCoordReplace(r, 0, 1); }, kPointGroupBit},
      {"point parameter", [&] { SetPointGroupParameter(r, 785, &id786); }, kPointGroupBit},
      {"point parameter unknown", [&] { SetPointGroupParameter(r, 1, f1); }, kPointGroupBit},
      {"fog parameter", [&] { SetFogGroupParameter(r, 134, &i3); }, kFogGroupBit},
      {"fog parameter unknown", [&] { SetFogGroupParameter(r, 140, f1); }, kFogGroupBit},
      {"viewport", [&] { ApplyViewportLocked(r, 0, 0, 1, 1); }, kViewportGroupBit},
      {"depth range", [&] { ApplyDepthRange(r, 0, 1, 0); }, kViewportGroupBit},
      {"scissor", [&] { SetScissorRect(r, 0, 0, 1, 1); }, kScissorGroupBit},
  };
  for (const Case& c : cases) {
    r.changedGroups = 0;
    c.call();
    // Compared for equality rather than by mask, so a stray extra bit fails as well as a missing
    // one.
    EXPECT_EQ(r.changedGroups, c.bits) << c.name;
  }
}

TEST_F(RenderStateTest, Queries) {
  RenderStateBlock& b = Globals().stateBlock;
  EnableCapability(286);
  // Enabled through 286 but read through 514: both ids reach the same flag of the active unit.
  EXPECT_EQ(QueryCapabilityState(b, 514), 1);
  Globals().textures.activeUnit = 1;  // another unit: its own flag
  EXPECT_EQ(QueryCapabilityState(b, 286), 0);
  EXPECT_EQ(QueryCapabilityState(b, 1164), 0);
  SetCapability(b, 500, 1);
  // Starts at a value that is neither 0 nor 1, so the expectation proves the call wrote to it.
  uint8_t flag = 9;
  IsCapabilityEnabled(500, &flag);
  EXPECT_EQ(flag, 1);
  IsCapabilityEnabled(500, nullptr);

  uint32_t out[4] = {7, 7, 7, 7};
  GetRenderStateValue(185, out);
  // An id without a value leaves the caller's buffer untouched, so a caller must not expect zeros
  // there.
  EXPECT_EQ(out[0], 7u);
  ApplyColorMask(b.current, 0, 5, 0, 1);
  GetRenderStateValue(184, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 5u);
  EXPECT_EQ(out[3], 1u);
  Globals().textures.activeUnit = 2;
  GetRenderStateValue(573, out);
  // Units are reported as ids counted from 541, so active unit 2 reads back as 541 + 2 = 543.
  EXPECT_EQ(out[0], 543u);
  GetRenderStateValue(298, out);
  EXPECT_EQ(out[0], 0u);
  SetBlendFactorsSeparate(29, 30, 31, 32);
  // Queries return the stored factor ids, not the device codes. 170 and 636 both read the
  // destination colour factor, 171 and 637 both the source colour factor; alpha has one id for
  // each.
  for (auto [id, v] : {std::pair{170u, 30u}, {636u, 30u}, {171u, 29u}, {637u, 29u}, {638u, 32u}, {639u, 31u}}) {
    GetRenderStateValue(id, out);
    EXPECT_EQ(out[0], v) << id;
  }
  SetViewportRect(1, 2, 3, 4);
  GetRenderStateValue(157, out);
  EXPECT_EQ(out[3], 4u);
  GetRenderStateValue(123, nullptr);

  float floats[4] = {0, 0, 0, 0};
  SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  GetRenderStateFloats(183, floats);
  EXPECT_EQ(floats[2], 0.75f);
  SetPolygonOffset(3.0f, 4.0f);
  GetRenderStateFloats(292, floats);
  EXPECT_EQ(floats[0], 4.0f);
  GetRenderStateFloats(296, floats);
  EXPECT_EQ(floats[0], 3.0f);
}

// In shared mode each public setter that reaches the device takes the lock once; the clear
// values and the workers take none.
TEST_F(RenderStateTest, PublicSettersLockOnceInSharedMode) {
  EnterSharedDeviceMode();
  struct Case {
    const char* name;
    std::function<void()> call;
    size_t locks;
  };
  const Case cases[] = {
      {"EnableCapability", [] { EnableCapability(141); }, 1},
      {"DisableCapability", [] { DisableCapability(141); }, 1},
      {"SetBlendFactors", [] { SetBlendFactors(1, 0); }, 1},
      {"SetBlendFactorsSeparate", [] { SetBlendFactorsSeparate(1, 0, 1, 0); }, 1},
      {"SetDepthCompare", [] { SetDepthCompare(22); }, 1},
      {"SetDepthWriteEnabled", [] { SetDepthWriteEnabled(1); }, 1},
      {"SetFrontFaceWinding", [] { SetFrontFaceWinding(73); }, 1},
      {"SetPolygonOffset", [] { SetPolygonOffset(0, 0); }, 1},
      {"SetCullFace", [] { SetCullFace(43); }, 1},
      {"SetViewportRect", [] { SetViewportRect(0, 0, 4, 4); }, 1},
      {"SetScissor", [] { SetScissor(0, 0, 4, 4); }, 1},
      {"SetClearColor", [] { SetClearColor(1, 1, 1, 1); }, 0},
      {"SetDepthGroupFloat", [] { SetDepthGroupFloat(1); }, 0},
      {"a worker", [this] { ApplyDepthCompare(record(), 22); }, 0},
  };
  for (const Case& c : cases) {
    device().ClearJournal();
    c.call();
    const auto& j = journal();
    // An exact count also catches a public setter built on another public setter, which would take
    // the lock twice. The matching unlock count and a lockDepth of 0 show that the lock was given
    // back.
    EXPECT_EQ(static_cast<size_t>(std::count(j.begin(), j.end(), "LockDevice()")), c.locks) << c.name;
    EXPECT_EQ(static_cast<size_t>(std::count(j.begin(), j.end(), "UnlockDevice()")), c.locks) << c.name;
    EXPECT_EQ(Globals().lockDepth, 0) << c.name;
  }
  // Shared mode is left before the violations are read, so a fault in leaving it is reported too.
  LeaveSharedDeviceMode();
  EXPECT_TRUE(device().violations().empty());
}

}  // namespace
}  // namespace title::render
