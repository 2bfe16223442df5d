// The lighting group's setters and defaults, the attribute stack (push by group mask, pop that
// re-applies the saved groups that changed through the ordinary setters) and the default render
// state applied at start-up.
#include <cmath>
#include <cstring>

#include "title/render/device/render_device.h"
#include "title/render/render_log.h"
#include "title/render/render_values.h"

namespace title::render {
namespace {
// The model-view top transposed, so that the base library's column-vector transforms apply it
// to row vectors.
Matrix ModelViewTransposed() {
  // Without a top matrix on the stack, the value-initialised t is returned.
  Matrix t{};
  const MatrixStack& mv = Globals().matrixStacks[0];
  if (mv.top) base::TransposeMatrix(t, *mv.top);
  return t;
}

void Copy4(float* to, const float* from) { std::memcpy(to, from, sizeof(float) * 4); }

// The capability flags of the enable group, copied from one record into another.
void CopyEnableFlags(RenderStateRecord& to, const RenderStateRecord& from) {
  // The flags lie scattered over several groups. They are copied one by one because copying whole
  // groups would also save state the mask did not ask for.
  to.color.alphaTestEnabled = from.color.alphaTestEnabled;
  to.color.blendEnabled = from.color.blendEnabled;
  to.color.ditherEnabled = from.color.ditherEnabled;
  to.color.logicOpEnabled = from.color.logicOpEnabled;
  to.depth.depthTestEnabled = from.depth.depthTestEnabled;
  to.polygon.cullFaceEnabled = from.polygon.cullFaceEnabled;
  to.polygon.polygonOffsetFillEnabled = from.polygon.polygonOffsetFillEnabled;
  for (uint32_t i = 0; i < kLightCount; ++i) to.lighting.lights[i].enabled = from.lighting.lights[i].enabled;
  to.lighting.lightingEnabled = from.lighting.lightingEnabled;
  to.lighting.colorMaterialEnabled = from.lighting.colorMaterialEnabled;
  to.point.pointSpriteEnabled = from.point.pointSpriteEnabled;
  to.scissor.scissorTestEnabled = from.scissor.scissorTestEnabled;
  to.transform.normalizeEnabled = from.transform.normalizeEnabled;
  to.fog.fogEnabled = from.fog.fogEnabled;
}

}  // namespace

// --- lighting ------------------------------------------------------------------------------------------

void SetLightParameter(RenderStateRecord& record, uint32_t light, uint32_t parameter, const float* values) {
  // Ids 496 to 503 select lights 0 to 7, so 498 is lights[2]. Any other id returns before the
  // group is marked as changed.
  if (light < 496 || light > 503) return;
  // The mark is set before the null test and the switch, so a null pointer or an unknown parameter
  // still marks the lighting group.
  record.changedGroups |= kLightingGroupBit;
  if (values == nullptr) return;
  LightSourceState& l = record.lighting.lights[light - 496];
  switch (parameter) {
    case 335: Copy4(l.ambient, values); return;
    case 336: Copy4(l.diffuse, values); return;
    case 337: Copy4(l.specular, values); return;
    case 338: {
      Copy4(l.position, values);
      // A w of 0 leaves the position as given. With any other w, x, y and z go through the
      // model-view matrix that is current at this call and w is kept, so later matrix changes do
      // not move the stored light.
      if (l.position[3] == 0.0f) return;
      const Matrix t = ModelViewTransposed();
      base::Vector3 p{l.position[0], l.position[1], l.position[2]};
      base::MultiplyMatrixVector(t, p, p);
      l.position[0] = p.x;
      l.position[1] = p.y;
      l.position[2] = p.z;
      return;
    }
    case 339: {
      const Matrix t = ModelViewTransposed();
      // Three floats are read here, not four; spotDirection has no w to fill.
      base::Vector3 d{values[0], values[1], values[2]};
      base::TransformDirection(t, d, d);
      l.spotDirection[0] = d.x;
      l.spotDirection[1] = d.y;
      l.spotDirection[2] = d.z;
      return;
    }
    // The single-value parameters read values[0] alone, so a caller may pass the address of one
    // float.
    case 340: l.spotExponent = values[0]; return;
    case 341: {
      // The input is scaled by the title's angleFactor before the cosine is taken; the cosine is
      // worked out in double and then narrowed.
      const float angle = values[0] * CurrentRenderTitleValues().lighting.angleFactor;
      l.spotCutoffCos = static_cast<float>(std::cos(static_cast<double>(angle)));
      return;
    }
    case 342: l.constantAttenuation = values[0]; return;
    case 343: l.linearAttenuation = values[0]; return;
    case 344: l.quadraticAttenuation = values[0]; return;
    default: return;
  }
}

void SetMaterialParameter(RenderStateRecord& record, uint32_t face, uint32_t parameter, const float* values) {
  // As with the lights, the mark comes first, so a call that changes no field still counts as a
  // change for the next pop.
  record.changedGroups |= kLightingGroupBit;
  if (values == nullptr) return;
  // One setter body serves both faces, so a front-and-back call writes the same values twice, once
  // per face record.
  auto set = [&](MaterialFaceState& m) {
    switch (parameter) {
      case 335: Copy4(m.ambient, values); return;
      case 336: Copy4(m.diffuse, values); return;
      case 337: Copy4(m.specular, values); return;
      case 374: Copy4(m.emission, values); return;
      case 375:
        // One input value fills the whole shininess array, which keeps its elements equal.
        for (float& f : m.shininess) f = values[0];
        return;
      default: return;
    }
  };
  // kFaceFrontAndBack passes both tests. A face that is none of the three constants passes
  // neither, and no material is written.
  if (face == kFaceFront || face == kFaceFrontAndBack) set(record.lighting.frontMaterial);
  if (face == kFaceBack || face == kFaceFrontAndBack) set(record.lighting.backMaterial);
}

void SetLightingGroupColor(RenderStateRecord& record, uint32_t parameter, const float* values) {
  record.changedGroups |= kLightingGroupBit;
  // Parameter 128 with non-null values is the one case that stores anything; the group is marked
  // either way.
  if (parameter == 128 && values != nullptr) Copy4(record.lighting.lightModelAmbient, values);
}

void SetLightingGroupValue(RenderStateRecord& record, uint32_t value) {
  record.changedGroups |= kLightingGroupBit;
  // The value is stored as it comes, without a range check.
  record.lighting.shadeModel = value;
}

// Acts on the global state block, whereas the setters above work on the record they are given.
void SetShadingMode(uint32_t mode) { SetLightingGroupValue(Globals().stateBlock.current, mode); }

// Replays a lighting group through the ordinary setters, light by light, then the group-wide flags
// and colours, then the two materials. The setters mark the lighting group as changed again, so a
// caller that cares about the marks has to set them afterwards, as PopRenderAttributesLocked and
// ApplyDefaultRenderState do.
void RestoreLightingState(RenderStateBlock& block, const LightingGroup& source) {
  const LightingGroup s = source;  // the source may be the current record's own group
  RenderStateRecord& r = block.current;
  for (uint32_t i = 0; i < kLightCount; ++i) {
    // The same id names the light for its enable flag and for its parameters.
    const uint32_t id = 496 + i;
    const LightSourceState& l = s.lights[i];
    SetCapability(block, id, l.enabled);
    SetLightParameter(r, id, 335, l.ambient);
    SetLightParameter(r, id, 336, l.diffuse);
    SetLightParameter(r, id, 337, l.specular);
    SetLightParameter(r, id, 338, l.position);
    SetLightParameter(r, id, 342, &l.constantAttenuation);
    SetLightParameter(r, id, 343, &l.linearAttenuation);
    SetLightParameter(r, id, 344, &l.quadraticAttenuation);
    SetLightParameter(r, id, 340, &l.spotExponent);
    SetLightParameter(r, id, 339, l.spotDirection);
    SetLightParameter(r, id, 341, &l.spotCutoffCos);
  }
  SetCapability(block, 125, s.lightingEnabled);
  SetCapability(block, 132, s.colorMaterialEnabled);
  SetLightingGroupValue(r, s.shadeModel);
  SetLightingGroupColor(r, 128, s.lightModelAmbient);
  for (uint32_t face : {kFaceFront, kFaceBack}) {
    const MaterialFaceState& m = face == kFaceFront ? s.frontMaterial : s.backMaterial;
    SetMaterialParameter(r, face, 335, m.ambient);
    SetMaterialParameter(r, face, 336, m.diffuse);
    SetMaterialParameter(r, face, 337, m.specular);
    SetMaterialParameter(r, face, 374, m.emission);
    // The setter reads the first element and spreads it, which gives back the saved array because
    // its elements were equal.
    SetMaterialParameter(r, face, 375, m.shininess);
  }
}

// Fills the lighting group field by field and then replays it with RestoreLightingState, so the
// defaults take the same way through the setters as a popped state.
void ApplyDefaultLightingState(RenderStateRecord& record) {
  const LightingDefaults& lighting = CurrentRenderTitleValues().lighting;
  LightingGroup& g = record.lighting;
  for (uint32_t i = 0; i < kLightCount; ++i) {
    LightSourceState& l = g.lights[i];
    l.enabled = 0;
    // Light 0 gets diffuse and specular 1 in all four components; the others get 0, alpha
    // included.
    const float lit = i == 0 ? 1.0f : 0.0f;
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float colour[4] = {lit, lit, lit, lit};
    // With w at 0 the position setter stores this as it is, whatever the model-view matrix holds
    // at the time.
    const float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    Copy4(l.ambient, ambient);
    Copy4(l.diffuse, colour);
    Copy4(l.specular, colour);
    Copy4(l.position, position);
    l.constantAttenuation = 1.0f;
    l.linearAttenuation = 0.0f;
    l.quadraticAttenuation = 0.0f;
    l.spotExponent = 0.0f;
    l.spotDirection[0] = 0.0f;
    l.spotDirection[1] = 0.0f;
    l.spotDirection[2] = -1.0f;
    l.spotCutoffCos = lighting.defaultCutoff;  // the restore below turns it into its cosine
  }
  const float ambient[4] = {lighting.ambientLevel, lighting.ambientLevel, lighting.ambientLevel, 1.0f};
  const float diffuse[4] = {lighting.diffuseLevel, lighting.diffuseLevel, lighting.diffuseLevel, 1.0f};
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  Copy4(g.lightModelAmbient, ambient);
  for (float& f : g.lightModelSpare) f = 0.0f;
  Copy4(g.frontMaterial.ambient, ambient);
  Copy4(g.frontMaterial.diffuse, diffuse);
  Copy4(g.frontMaterial.specular, black);
  Copy4(g.frontMaterial.emission, black);
  for (float& f : g.frontMaterial.shininess) f = 0.0f;
  // Copied once the front material is complete; front fields set after this line would not reach
  // the back.
  g.backMaterial = g.frontMaterial;
  g.lightingEnabled = 0;
  g.shadeModel = 403;
  g.colorMaterialEnabled = 0;
  g.colorMaterialFace = kFaceFrontAndBack;
  g.colorMaterialParameter = 376;
  // The replay writes to the global state block, whichever record was passed in. Here g is
  // normally that block's own lighting group, which is why the restore takes a copy first.
  RestoreLightingState(Globals().stateBlock, g);
}

// --- restores ------------------------------------------------------------------------------------------

void RestoreEnableState(RenderStateBlock& b, const RenderStateRecord& s) {
  SetCapability(b, 166, s.color.alphaTestEnabled);
  SetCapability(b, 172, s.color.blendEnabled);
  SetCapability(b, 169, s.color.ditherEnabled);
  SetCapability(b, 175, s.color.logicOpEnabled);
  SetCapability(b, 141, s.depth.depthTestEnabled);
  SetCapability(b, 122, s.polygon.cullFaceEnabled);
  SetCapability(b, 295, s.polygon.polygonOffsetFillEnabled);
  for (uint32_t i = 0; i < kLightCount; ++i) SetCapability(b, 496 + i, s.lighting.lights[i].enabled);
  SetCapability(b, 125, s.lighting.lightingEnabled);
  SetCapability(b, 132, s.lighting.colorMaterialEnabled);
  SetCapability(b, 792, s.point.pointSpriteEnabled);
  SetCapability(b, 180, s.scissor.scissorTestEnabled);
  SetCapability(b, 156, s.transform.normalizeEnabled);
  SetCapability(b, 133, s.fog.fogEnabled);
}

void RestorePointState(RenderStateBlock& b, const RenderStateRecord& saved) {
  // Copied first because saved may be b.current itself, as in ApplyDefaultRenderState; the setters
  // below would otherwise write to the record they are being fed from. The other group restores
  // copy for the same reason.
  const PointGroup p = saved.point;
  RenderStateRecord& r = b.current;
  SetCapability(b, 792, p.pointSpriteEnabled);
  SetPointSizeState(r, p.pointSize);
  SetPointGroupParameter(r, 654, p.pointAttenuation);
  // This setter takes a pointer, so single fields are passed by address and the attenuation as an
  // array.
  SetPointGroupParameter(r, 652, &p.pointSizeMin);
  SetPointGroupParameter(r, 653, &p.pointSizeMax);
  SetPointGroupParameter(r, 640, &p.pointFadeThreshold);
  SetPointGroupParameter(r, 2507, &p.pointSpriteRMode);
  SetPointGroupParameter(r, 785, &p.pointSpriteOrigin);
}

void RestoreFaceAndFillState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const PolygonGroup p = saved.polygon;
  RenderStateRecord& r = b.current;
  SetCapability(b, 122, p.cullFaceEnabled);
  SetCapability(b, 295, p.polygonOffsetFillEnabled);
  ApplyFrontFace(r, p.frontFace);
  ApplyCullFace(r, p.cullFace);
  // The two faces can hold different fill modes, so each is applied on its own instead of one
  // front-and-back call.
  ApplyFillMode(r, kFaceFront, p.polygonModeFront);
  ApplyFillMode(r, kFaceBack, p.polygonModeBack);
  ApplyPolygonOffset(r, p.polygonOffsetFactor, p.polygonOffsetUnits);
}

void RestoreFogState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const FogGroup f = saved.fog;
  RenderStateRecord& r = b.current;
  SetCapability(b, 133, f.fogEnabled);
  SetFogGroupParameter(r, 138, &f.fogMode);
  SetFogGroupParameter(r, 135, &f.fogDensity);
  SetFogGroupParameter(r, 136, &f.fogStart);
  SetFogGroupParameter(r, 137, &f.fogEnd);
  // Parameter 134 takes an integer; the saved index comes back as it was.
  const float index = f.fogIndex;
  // A saved index of 2.5 goes through the setter as 2, and the line after the call puts 2.5 back
  // into the record.
  const int32_t whole = TruncateToInt32(index);
  SetFogGroupParameter(r, 134, &whole);
  r.fog.fogIndex = index;
  SetFogGroupParameter(r, 139, f.fogColor);
}

void RestoreDepthState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const DepthGroup d = saved.depth;
  RenderStateRecord& r = b.current;
  // The flag is replayed along with the group's values because a full-mask pop skips
  // RestoreEnableState and relies on each group to bring its own flags.
  SetCapability(b, 141, d.depthTestEnabled);
  StoreDepthGroupFloat(r, d.clearDepth);
  ApplyDepthCompare(r, d.depthFunc);
  ApplyDepthWrite(r, d.depthWriteEnabled);
}

void RestoreViewportState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const ViewportGroup v = saved.viewport;
  RenderStateRecord& r = b.current;
  ApplyDepthRange(r, v.depthRangeNear, v.depthRangeFar, 0);
  // The four values are taken in stored order; ApplyDefaultRenderState puts the width in element 2
  // and the height in element 3.
  ApplyViewportLocked(r, v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3]);
}

void RestoreColorState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const ColorGroup c = saved.color;
  RenderStateRecord& r = b.current;
  SetCapability(b, 166, c.alphaTestEnabled);
  SetCapability(b, 169, c.ditherEnabled);
  SetCapability(b, 175, c.logicOpEnabled);
  StoreClampedColor(r, c.clearColor[0], c.clearColor[1], c.clearColor[2], c.clearColor[3]);
  ApplyColorMask(r, c.colorWriteMask[0], c.colorWriteMask[1], c.colorWriteMask[2], c.colorWriteMask[3]);
  SetColorGroupValue(r, c.logicOp);
  ApplyAlphaCompare(r, c.alphaFunc, c.alphaRef);
  // The four colour flags, blend among them, are also in RestoreEnableState, so a pop whose mask
  // names both groups may set them twice with the same saved values.
  SetCapability(b, 172, c.blendEnabled);
  ApplyBlendConstantColor(r, c.blendColor[0], c.blendColor[1], c.blendColor[2], c.blendColor[3]);
  ApplyBlendState(r, c.blendSrcColor, c.blendDstColor, c.blendSrcAlpha, c.blendDstAlpha);
  ApplyBlendEquation(r, c.blendEquationColor, c.blendEquationAlpha);
}

void RestoreScissorState(RenderStateBlock& b, const RenderStateRecord& saved) {
  const ScissorGroup s = saved.scissor;
  SetCapability(b, 180, s.scissorTestEnabled);
  // The rectangle is set even when the test is disabled, so enabling it later finds the saved
  // rectangle.
  SetScissorRect(b.current, s.scissorRect[0], s.scissorRect[1], s.scissorRect[2], s.scissorRect[3]);
}

// --- push and pop --------------------------------------------------------------------------------------

void PushRenderAttributes(RenderStateBlock& block, uint32_t mask) {
  // A negative depth would index before the stack array, so it is brought back to 0.
  if (block.stackDepth < 0) block.stackDepth = 0;
  if (block.stackDepth >= static_cast<int32_t>(kAttributeStackDepth)) {
    // Counted on purpose (not dropped), so that the pop paired with it does not take the
    // enclosing push's entry.
    ++block.overflowDepth;
    // Logged when the overflow count goes from 0 to 1; deeper pushes only count, which keeps a
    // runaway caller from filling the log.
    if (block.overflowDepth == 1) rex::log::Warning(kRenderLog, "attribute push past the 16 saved states ignored");
    return;
  }
  RenderStateRecord& current = block.current;
  RenderStateRecord& e = block.stack[block.stackDepth++];
  if (mask == 0xFFFFFFFF) {
    // The whole record is copied, changedGroups included, so the marks need no separate copy as
    // they do in the other branch.
    e = current;
  } else {
    // Groups outside the mask keep what an earlier push left in this entry. That is harmless as
    // long as the pop reads no group that pushMask does not name.
    if (mask & kEnableGroupBit) CopyEnableFlags(e, current);
    if (mask & kPointGroupBit) e.point = current.point;
    if (mask & kLineGroupBit) e.lineWidth = current.lineWidth;
    if (mask & kPolygonGroupBit) e.polygon = current.polygon;
    if (mask & kLightingGroupBit) e.lighting = current.lighting;
    if (mask & kFogGroupBit) e.fog = current.fog;
    if (mask & kDepthGroupBit) e.depth = current.depth;
    if (mask & kStencilGroupBit) e.clearStencil = current.clearStencil;
    if (mask & kViewportGroupBit) e.viewport = current.viewport;
    if (mask & kTransformGroupBit) e.transform = current.transform;
    if (mask & kColorGroupBit) e.color = current.color;
    if (mask & kTextureGroupBit) std::memcpy(e.textureEnabled, current.textureEnabled, sizeof e.textureEnabled);
    if (mask & kScissorGroupBit) e.scissor = current.scissor;
    e.changedGroups = current.changedGroups;
  }
  // Written after the copy, because copying the whole record would overwrite it with the current
  // record's own pushMask.
  e.pushMask = mask;
  current.changedGroups = 0;
}

// Undoes the latest push by replaying the saved groups that were changed since. It takes no lock
// itself; PopAttributes holds the render lock around it. A pop without a push does nothing.
void PopRenderAttributesLocked(RenderStateBlock& block) {
  // Pushes that found the stack full are undone first. After 18 pushes the count is 2, so two pops
  // merely lower it and the third restores entry 15.
  if (block.overflowDepth > 0) {
    --block.overflowDepth;
    return;
  }
  if (block.stackDepth <= 0) return;
  const RenderStateRecord e = block.stack[--block.stackDepth];
  RenderStateRecord& current = block.current;
  // Read before the replay, because setters used by the restores set marks of their own.
  const uint32_t changed_before = current.changedGroups;
  // A group is replayed only when it was both saved and changed, so an untouched group costs no
  // setter calls.
  uint32_t groups = e.pushMask & changed_before;
  // Under the full mask each group's restore sets its own flags, so a separate pass over them is
  // left out. A flag then comes back only if its own group is marked as changed.
  if (e.pushMask == 0xFFFFFFFF) groups &= ~kEnableGroupBit;
  if (groups & kEnableGroupBit) RestoreEnableState(block, e);
  if (groups & kPointGroupBit) RestorePointState(block, e);
  // The line group is a single float, so its setter is called directly; the stencil group is
  // handled the same way.
  if (groups & kLineGroupBit) SetLineGroupFloat(current, e.lineWidth);
  if (groups & kPolygonGroupBit) RestoreFaceAndFillState(block, e);
  if (groups & kLightingGroupBit) RestoreLightingState(block, e.lighting);
  if (groups & kFogGroupBit) RestoreFogState(block, e);
  if (groups & kDepthGroupBit) RestoreDepthState(block, e);
  if (groups & kStencilGroupBit) SetStencilGroupValue(current, e.clearStencil);
  if (groups & kViewportGroupBit) RestoreViewportState(block, e);
  if (groups & kTransformGroupBit) SetCapability(block, 156, e.transform.normalizeEnabled);
  if (groups & kColorGroupBit) RestoreColorState(block, e);
  if (groups & kScissorGroupBit) RestoreScissorState(block, e);
  // The saved bits come back; on purpose, groups the push did not save keep their marks, so an
  // enclosing pop still restores a group changed inside.
  const uint32_t saved_groups = e.pushMask == 0xFFFFFFFF ? 0xFFFFFFFF : e.pushMask;
  // If a push saved only fog and both fog and depth changed inside, fog is restored and its mark
  // returns to what it was before the push, while depth stays marked. An assignment is needed
  // here, not an OR, to drop marks the setters added.
  current.changedGroups = e.changedGroups | (changed_before & ~saved_groups);
}

void PushAttributes(uint32_t mask) { PushRenderAttributes(Globals().stateBlock, mask); }

void PopAttributes() {
  // Held across the whole pop, so the replay of several groups runs as one locked step.
  ScopedRenderLock lock;
  PopRenderAttributesLocked(Globals().stateBlock);
}

// --- the default state ---------------------------------------------------------------------------------

void ApplyDefaultRenderState(RenderStateBlock& block) {
  RenderGlobals& g = Globals();
  // Both counters are reset, so pushes made before this call can no longer be popped.
  block.stackDepth = 0;
  block.overflowDepth = 0;
  // Fields that get no value below stay 0 on purpose of the code that follows, such as fogStart,
  // the depth test flag and the viewport origin. New fields whose default is not 0 need an
  // assignment after this line.
  std::memset(static_cast<void*>(&block.current), 0, sizeof block.current);
  block.vertexProgramEnabled = 0;
  block.pixelProgramEnabled = 0;
  std::memset(static_cast<void*>(block.stack), 0, sizeof block.stack);
  RenderStateRecord& r = block.current;
  // One size serves both the viewport and the scissor rectangle, so by default they cover the same
  // area.
  const auto width = static_cast<int32_t>(g.defaultWidth), height = static_cast<int32_t>(g.defaultHeight);

  PointGroup& p = r.point;  // point group
  p.pointSize = 1.0f;
  // Elements other than the first stay 0 from the clear.
  p.pointAttenuation[0] = 1.0f;
  p.pointSizeMin = 1.0f;
  p.pointSizeMax = kPointSizeMaxDefault;
  p.pointFadeThreshold = 1.0f;
  p.pointSpriteEnabled = 1;
  p.pointSpriteRMode = 0;
  p.pointSpriteOrigin = 787;
  RestorePointState(block, r);
  r.lineWidth = 1.0f;  // line group
  // Passes the field's own value back in, so that the setter sees the default too.
  SetLineGroupFloat(r, r.lineWidth);
  PolygonGroup& poly = r.polygon;  // polygon group
  poly.frontFace = kWindingDefault;
  poly.polygonModeFront = poly.polygonModeBack = 398;
  poly.cullFace = kFaceBack;
  RestoreFaceAndFillState(block, r);
  // Unlike the other groups, this one is filled and replayed inside the called function.
  ApplyDefaultLightingState(r);  // lighting group
  FogGroup& f = r.fog;           // fog group
  f.fogMode = 70;
  f.fogDensity = 1.0f;
  f.fogEnd = 1.0f;
  RestoreFogState(block, r);
  DepthGroup& d = r.depth;  // depth group
  d.depthFunc = 22;
  d.clearDepth = 1.0f;
  // Needs an explicit 1, because the cleared record would leave depth writes off.
  d.depthWriteEnabled = 1;
  d.depthAuxFlag = 1;
  RestoreDepthState(block, r);
  SetStencilGroupValue(r, 0);  // stencil group
  ViewportGroup& v = r.viewport;  // viewport group
  v.viewport[2] = width;
  v.viewport[3] = height;
  v.depthRangeFar = 1.0f;
  RestoreViewportState(block, r);
  r.transform.transformMatrixMode = kMatrixModeModelView;  // transform group
  // Normalising is switched off through the setter although the record already holds 0, which
  // sends the default the same way as the others.
  SetCapability(block, 156, 0);
  ColorGroup& c = r.color;  // colour group
  // The clear left the four channels masked out, so each is switched on here.
  for (uint8_t& m : c.colorWriteMask) m = 1;
  c.alphaFunc = 28;
  c.logicOp = 361;
  c.ditherEnabled = 1;
  c.colorAuxFlag = 1;
  // The two destination factors are not assigned and stay 0, so the replay passes 1 and 0 for both
  // colour and alpha.
  c.blendSrcColor = c.blendSrcAlpha = 1;
  c.blendEquationColor = c.blendEquationAlpha = 974;
  c.blendControl = platform::d3d::kBlendWordOff;
  RestoreColorState(block, r);
  r.scissor.scissorRect[2] = width;  // scissor group
  r.scissor.scissorRect[3] = height;
  RestoreScissorState(block, r);
  // The replay marked groups as changed. Clearing the marks last makes the defaults the starting
  // point, so a later pop does not treat them as changes.
  r.changedGroups = 0;
}

}  // namespace title::render
