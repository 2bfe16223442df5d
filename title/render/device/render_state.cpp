// The render-state record's setters and queries: the conversions of the title's enumerants to
// device codes, the workers on a given record (used by the attribute stack and the default
// state as well) and the public operations on the current record, which take the device lock
// in shared mode. Every setter ORs its group bit into `changedGroups` before it calls the
// device; state the device has no setting for is only stored.
#include <cmath>
#include <cstring>

#include "title/render/device/render_device.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

RenderStateBlock& Block() { return Globals().stateBlock; }
RenderStateRecord& Current() { return Globals().stateBlock.current; }

// Copies the bytes because the caller's pointer carries neither type nor alignment. The caller
// must supply at least sizeof(T) readable bytes.
template <class T>
T Read(const void* values) {
  T v;
  std::memcpy(&v, values, sizeof v);
  return v;
}

// The device takes rectangle and depth range as one value, so a change to either one resends both
// from the record.
d3d::Viewport DeviceViewport(const RenderStateRecord& r) {
  const ViewportGroup& v = r.viewport;
  return d3d::Viewport{v.viewport[0], v.viewport[1], v.viewport[2], v.viewport[3], v.depthRangeNear, v.depthRangeFar};
}

// NaN fails both comparisons and comes back unchanged, unlike in the clamp of StoreClampedColor,
// which turns it into 0.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The object bound where a query asks: textures (298: target 286, 583: target 582) and buffer
// objects (683: target 681, 684: target 682); 0 when none.
uint32_t QueryBoundObjectId(uint32_t id) {
  const TextureObjectState& textures = Globals().textures;
  // The id is the record's index plus 1, so the record at index 0 has id 1 and 0 is free to mean
  // "nothing bound".
  auto texture_id = [&textures](uint32_t target) -> uint32_t {
    const TextureObjectRecord* r = GetBoundTextureRecord(textures, target);
    return r ? static_cast<uint32_t>(r - textures.records) + 1 : 0;
  };
  switch (id) {
    case 298: return texture_id(286);
    case 583: return texture_id(582);
    case 683: return GetBoundBufferId(Globals().bufferObjects, kTargetArrayBuffer);
    case 684: return GetBoundBufferId(Globals().bufferObjects, kTargetIndexBuffer);
    default: return 0;
  }
}

void RecomputeFogScale(FogGroup& fog) {
  // A start of 10 and an end of 110 give a scale of 0.01. When the two nearly meet the scale is 0,
  // which avoids a division by zero or a huge factor. An end below the start gives a negative
  // scale.
  const float d = fog.fogEnd - fog.fogStart;
  fog.fogScale = std::fabs(d) < kFogDistanceThreshold ? 0.0f : 1.0f / d;
}

}  // namespace

int32_t TruncateToInt32(float value) {
  // Casting a float that does not fit is undefined in C++, so NaN and both ends of the range are
  // settled first. The upper test uses 2^31 because INT32_MAX itself has no exact float.
  if (std::isnan(value)) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// --- conversions ----------------------------------------------------------------------------------

uint32_t ConvertBlendFactor(uint32_t id) {
  // An unknown id becomes the factor one instead of being refused. ApplyBlendState ORs the result
  // into the blend word, where the source fields are five bits wide, so a code above 31 would
  // spill into the equation bits.
  switch (id) {
    case 0: return d3d::kBlendZero;
    case 1: return d3d::kBlendOne;
    case 29: return d3d::kBlendSrcColor;
    case 30: return d3d::kBlendInvSrcColor;
    case 31: return d3d::kBlendSrcAlpha;
    case 32: return d3d::kBlendInvSrcAlpha;
    case 33: return d3d::kBlendDestAlpha;
    case 34: return d3d::kBlendInvDestAlpha;
    case 35: return d3d::kBlendDestColor;
    case 36: return d3d::kBlendInvDestColor;
    case 37: return d3d::kBlendSrcAlphaSaturate;
    case 969: return d3d::kBlendConstantColor;
    case 970: return d3d::kBlendInvConstantColor;
    case 971: return d3d::kBlendConstantAlpha;
    case 972: return d3d::kBlendInvConstantAlpha;
    default: return d3d::kBlendOne;
  }
}

uint32_t ConvertCullMode(uint32_t winding, uint32_t face, uint8_t enabled) {
  // The winding contributes 0 or 4 and stays in the code even when culling is off. With a winding
  // other than the default, culling the back face gives 4 | 2 = 6, and switching culling off gives
  // 4. A face that is neither front nor back adds nothing.
  uint32_t code = winding == kWindingDefault ? 0 : 4;
  if (enabled != 0) {
    if (face == kFaceFront) code |= 1;
    if (face == kFaceBack) code |= 2;
  }
  return code;
}

// The ids 21 to 28 map in order to 0 to 7, so 23 becomes 2. An id outside that range gets 7, the
// same as 28.
uint32_t ConvertCompareFunction(uint32_t id) { return id >= 21 && id <= 28 ? id - 21 : 7; }

uint32_t ConvertBlendEquation(uint32_t id) {
  // The result goes into a three-bit field of the blend word, so the codes must stay below 8.
  // Unknown ids fall back to addition.
  switch (id) {
    case 974: return d3d::kBlendAdd;
    case 975: return d3d::kBlendMin;
    case 976: return d3d::kBlendMax;
    case 977: return d3d::kBlendSubtract;
    case 978: return d3d::kBlendRevSubtract;
    default: return d3d::kBlendAdd;
  }
}

uint32_t ConvertFillMode(uint32_t id) { return id == 396 ? 1 : id == 397 ? 37 : 0; }

// --- construction -----------------------------------------------------------------------------------

void ConstructStateRecordPart(MaterialFaceState& front, MaterialFaceState& back) {
  front = MaterialFaceState{};
  back = MaterialFaceState{};
}

void ConstructStateRecord(RenderStateRecord& record) {
  LightingGroup& l = record.lighting;
  for (LightSourceState& light : l.lights) {
    // The enabled flag is carried across the reset, so the caller must have given it a value
    // beforehand. ConstructRenderGlobals does that by zeroing the whole block first.
    const uint8_t enabled = light.enabled;
    light = LightSourceState{};
    light.enabled = enabled;
  }
  // Construction covers the lighting group alone. The other groups keep whatever the record held.
  for (float& f : l.lightModelAmbient) f = 0.0f;
  for (float& f : l.lightModelSpare) f = 0.0f;
  ConstructStateRecordPart(l.frontMaterial, l.backMaterial);
}

// --- capability switch --------------------------------------------------------------------------

void SetCapability(RenderStateBlock& block, uint32_t id, uint32_t flag) {
  RenderStateRecord& r = block.current;
  // Only the low byte counts, so a flag of 0x100 switches the capability off. The byte is stored
  // as it is and not reduced to 0 or 1, and QueryCapabilityState returns it unchanged.
  const uint8_t f = static_cast<uint8_t>(flag & 0xFF);
  // May be null. The record is then still updated and just the device call is left out.
  d3d::Device* device = OwnedDevice();
  switch (id) {
    case 122:
      // A switch is marked twice, under the enable group and under the group that holds its flag,
      // so it shows as a change in both.
      r.changedGroups |= kEnableGroupBit | kPolygonGroupBit;
      r.polygon.cullFaceEnabled = f;
      // The device has one code for winding, face and switch together, so it is rebuilt from the
      // two stored values and the new flag.
      if (device) device->SetCullMode(ConvertCullMode(r.polygon.frontFace, r.polygon.cullFace, f));
      return;
    case 125:
      r.changedGroups |= kEnableGroupBit | kLightingGroupBit;
      r.lighting.lightingEnabled = f;
      return;
    case 132:
      r.changedGroups |= kEnableGroupBit | kLightingGroupBit;
      r.lighting.colorMaterialEnabled = f;
      return;
    case 133:
      r.changedGroups |= kEnableGroupBit | kFogGroupBit;
      r.fog.fogEnabled = f;
      return;
    case 141:
      r.changedGroups |= kEnableGroupBit | kDepthGroupBit;
      r.depth.depthTestEnabled = f;
      if (device) device->SetDepthTestEnable(f);
      return;
    case 156:
      r.changedGroups |= kEnableGroupBit | kTransformGroupBit;
      r.transform.normalizeEnabled = f;
      return;
    case 166:
      r.changedGroups |= kEnableGroupBit | kColorGroupBit;
      r.color.alphaTestEnabled = f;
      if (device) device->SetAlphaTestEnable(f);
      return;
    case 169:
      r.changedGroups |= kEnableGroupBit | kColorGroupBit;
      r.color.ditherEnabled = f;
      return;
    case 172:
      r.changedGroups |= kEnableGroupBit | kColorGroupBit;
      r.color.blendEnabled = f;
      // Switching off sends the fixed "off" word and leaves the record's own word alone. Factors
      // and equations set while blending is off are therefore sent when it is switched on again.
      if (device) device->SetBlendControl(0, f != 0 ? r.color.blendControl : d3d::kBlendWordOff);
      return;
    case 175:
      r.changedGroups |= kEnableGroupBit | kColorGroupBit;
      r.color.logicOpEnabled = f;
      return;
    case 180:
      r.changedGroups |= kEnableGroupBit | kScissorGroupBit;
      r.scissor.scissorTestEnabled = f;
      if (device) device->SetScissorTestEnable(f);
      return;
    case 286:
    case 514:
    case 582:
    case 922: {
      // The four ids share one flag per unit, so enabling 286 and then disabling 582 on the same
      // unit leaves it off. The unit is checked first because it indexes the array.
      const uint32_t unit = Globals().textures.activeUnit;
      if (unit >= kTextureUnitCount) {
        rex::log::Warning(kRenderLog, "texture capability {} on unit {}: there are 16 units; ignored", id, unit);
        return;
      }
      r.textureEnabled[unit] = f;
      return;
    }
    case 295:
      r.changedGroups |= kEnableGroupBit | kPolygonGroupBit;
      r.polygon.polygonOffsetFillEnabled = f;
      if (device) {
        // Switching off sends zeros to the device but keeps factor and bias in the record, so
        // switching on again needs no new call to set the offset.
        device->SetSlopeScaledDepthBias(f != 0 ? r.polygon.polygonOffsetFactor : 0.0f);
        device->SetDepthBias(f != 0 ? r.polygon.polygonOffsetBias : 0.0f);
      }
      return;
    case 792:
      r.changedGroups |= kEnableGroupBit | kPointGroupBit;
      r.point.pointSpriteEnabled = f;
      if (device) device->SetStoredRenderState(f);
      return;
    case 1095:
      // This flag and the one for 1163 sit in the block beside the current record, so copying a
      // record does not carry them along.
      block.vertexProgramEnabled = f;
      return;
    case 1163:
      block.pixelProgramEnabled = f;
      return;
    default:
      // The ids 496 to 503 select lights 0 to 7, so 498 switches light 2. An id that matches
      // nothing is ignored and marks no group.
      if (id >= 496 && id <= 503) {
        r.changedGroups |= kEnableGroupBit | kLightingGroupBit;
        r.lighting.lights[id - 496].enabled = f;
      }
      return;
  }
}

// --- colour group -----------------------------------------------------------------------------------

void ApplyBlendState(RenderStateRecord& r, uint32_t src_color, uint32_t dst_color, uint32_t src_alpha,
                     uint32_t dst_alpha) {
  r.changedGroups |= kColorGroupBit;
  ColorGroup& c = r.color;
  // The title's own ids are stored next to the packed device word, because QueryRenderStateValue
  // has to return them as they were given.
  c.blendSrcColor = src_color;
  c.blendDstColor = dst_color;
  c.blendSrcAlpha = src_alpha;
  c.blendDstAlpha = dst_alpha;
  uint32_t w = c.blendControl;
  // The source colour code sits in bits 0 to 4, the destination colour code from bit 8, the source
  // alpha code in bits 16 to 20 and the destination alpha code from bit 24. With codes 6 and 7 for
  // both pairs and zero equation bits the word is 0x07060706. Bits 5 to 7 and 21 to 23 belong to
  // ApplyBlendEquation and must survive the masks.
  w = (w & ~0x1Fu) | ConvertBlendFactor(src_color);
  w = (w & ~0xFF00u) | (ConvertBlendFactor(dst_color) << 8);
  w = (w & ~0x1F0000u) | (ConvertBlendFactor(src_alpha) << 16);
  w = (w & ~0xFF000000u) | (ConvertBlendFactor(dst_alpha) << 24);
  c.blendControl = w;
  // While blending is off the device must keep its "off" word, so the new word is only stored.
  // SetCapability sends it when blending is enabled.
  if (c.blendEnabled != 0)
    if (d3d::Device* device = OwnedDevice()) device->SetBlendControl(0, w);
}

void ApplyBlendConstantColor(RenderStateRecord& r, float red, float green, float blue, float alpha) {
  r.changedGroups |= kColorGroupBit;
  float* bc = r.color.blendColor;
  bc[0] = red;
  bc[1] = green;
  bc[2] = blue;
  bc[3] = alpha;
  // Not clamped: each product's low byte, so values outside [0, 1] wrap within it.
  auto byte = [](float v) { return static_cast<uint32_t>(TruncateToInt32(v * 255.0f)) & 0xFF; };
  // Alpha is the top byte, followed by red, green and blue: red 1, green 0.5, blue 0 and alpha 1
  // pack to 0xFFFF7F00.
  const uint32_t packed = byte(alpha) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
  if (d3d::Device* device = OwnedDevice()) device->SetBlendConstantColor(packed);
}

void SetColorGroupValue(RenderStateRecord& r, uint32_t logic_op) {
  r.changedGroups |= kColorGroupBit;
  r.color.logicOp = logic_op;
}

void ApplyColorMask(RenderStateRecord& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // Any non-zero byte counts as set, so red and alpha alone give 1 | 8 = 9. The four bytes are
  // also kept as passed, because query 184 returns them rather than the mask.
  const uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
  r.changedGroups |= kColorGroupBit;
  r.color.colorWriteMaskBits = mask;
  r.color.colorWriteMask[0] = red;
  r.color.colorWriteMask[1] = green;
  r.color.colorWriteMask[2] = blue;
  r.color.colorWriteMask[3] = alpha;
  if (d3d::Device* device = OwnedDevice()) device->SetColorWriteMask(mask);
}

void ApplyAlphaCompare(RenderStateRecord& r, uint32_t function, float reference) {
  r.changedGroups |= kColorGroupBit;
  r.color.alphaRef = reference;
  r.color.alphaFunc = function;
  if (d3d::Device* device = OwnedDevice()) {
    // The record holds the title's id and the float reference, while the device gets the converted
    // code and a truncated integer: 0.5 becomes 127. Both are sent whether or not the alpha test
    // is on, since the device has a separate switch for it.
    device->SetAlphaCompareFunction(ConvertCompareFunction(function));
    // Not clamped: references outside [0, 1] give values outside 0..255; NaN gives 0x80000000.
    device->SetAlphaReference(static_cast<uint32_t>(TruncateToInt32(reference * 255.0f)));
  }
}

void ApplyBlendEquation(RenderStateRecord& r, uint32_t color_equation, uint32_t alpha_equation) {
  r.changedGroups |= kColorGroupBit;
  ColorGroup& c = r.color;
  c.blendEquationColor = color_equation;
  c.blendEquationAlpha = alpha_equation;
  // Replaces only the two three-bit equation fields and keeps the factors that ApplyBlendState
  // packed. A code of 4 for both sets 0x00800080.
  c.blendControl = (c.blendControl & ~(7u << 5) & ~(7u << 21)) | (ConvertBlendEquation(color_equation) << 5) |
                   (ConvertBlendEquation(alpha_equation) << 21);
  if (c.blendEnabled != 0)
    if (d3d::Device* device = OwnedDevice()) device->SetBlendControl(0, c.blendControl);
}

void StoreClampedColor(RenderStateRecord& r, float red, float green, float blue, float alpha) {
  r.changedGroups |= kColorGroupBit;
  // NaN fails `c > 0` and becomes 0.
  auto clamp = [](float c) { return !(c > 0.0f) ? 0.0f : c > 1.0f ? 1.0f : c; };
  float* cc = r.color.clearColor;
  cc[0] = clamp(red);
  cc[1] = clamp(green);
  cc[2] = clamp(blue);
  cc[3] = clamp(alpha);
  auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f); };  // 0..255 after the clamp
  // Uses the same byte order as the blend constant: red 0.5 with alpha 1 and no green or blue
  // packs to 0xFF7F0000. No device call is made here; the record holds both forms of the colour.
  r.color.clearColorPacked = byte(cc[3]) << 24 | byte(cc[0]) << 16 | byte(cc[1]) << 8 | byte(cc[2]);
}

// --- depth, stencil, line -----------------------------------------------------------------------

void ApplyDepthCompare(RenderStateRecord& r, uint32_t id) {
  r.changedGroups |= kDepthGroupBit;
  // The title's id is stored and its converted code is sent. The call does not depend on the depth
  // test being on, because that switch is a device setting of its own.
  r.depth.depthFunc = id;
  if (d3d::Device* device = OwnedDevice()) device->SetDepthCompareFunction(ConvertCompareFunction(id));
}

void ApplyDepthWrite(RenderStateRecord& r, uint32_t flag) {
  r.changedGroups |= kDepthGroupBit;
  // Record and device both get the low byte, so they agree even for a flag such as 0x100, which
  // counts as off.
  r.depth.depthWriteEnabled = static_cast<uint8_t>(flag & 0xFF);
  if (d3d::Device* device = OwnedDevice()) device->SetDepthWriteEnable(flag & 0xFF);
}

void StoreDepthGroupFloat(RenderStateRecord& r, float depth) {
  r.changedGroups |= kDepthGroupBit;
  // Stored as given, with no clamp to the range 0 to 1, unlike the near and far values in
  // ApplyDepthRange.
  r.depth.clearDepth = depth;
}

void SetStencilGroupValue(RenderStateRecord& r, uint32_t value) {
  r.changedGroups |= kStencilGroupBit;
  r.clearStencil = value;
}

void SetLineGroupFloat(RenderStateRecord& r, float width) {
  r.changedGroups |= kLineGroupBit;
  r.lineWidth = width;
}

// --- polygon group ------------------------------------------------------------------------------------

void ApplyCullFace(RenderStateRecord& r, uint32_t face) {
  r.changedGroups |= kPolygonGroupBit;
  r.polygon.cullFace = face;
  // Sent even while culling is off, because the code also carries the winding. The stored switch
  // decides whether the face bits are included.
  if (d3d::Device* device = OwnedDevice())
    device->SetCullMode(ConvertCullMode(r.polygon.frontFace, face, r.polygon.cullFaceEnabled));
}

void ApplyFrontFace(RenderStateRecord& r, uint32_t winding) {
  r.changedGroups |= kPolygonGroupBit;
  // The winding is kept in the record because later calls of ApplyCullFace and of capability 122
  // build the device code from it.
  r.polygon.frontFace = winding;
  if (d3d::Device* device = OwnedDevice())
    device->SetCullMode(ConvertCullMode(winding, r.polygon.cullFace, r.polygon.cullFaceEnabled));
}

void ApplyPolygonOffset(RenderStateRecord& r, float factor, float units) {
  r.changedGroups |= kPolygonGroupBit;
  PolygonGroup& p = r.polygon;
  p.polygonOffsetUnits = units;
  p.polygonOffsetFactor = factor;
  // The scaled bias is computed even while the offset is disabled, since SetCapability sends this
  // stored value when 295 is enabled.
  p.polygonOffsetBias = units * kPolygonOffsetUnitScale;
  if (p.polygonOffsetFillEnabled != 0)
    if (d3d::Device* device = OwnedDevice()) {
      device->SetSlopeScaledDepthBias(p.polygonOffsetFactor);
      device->SetDepthBias(p.polygonOffsetBias);
    }
}

void ApplyFillMode(RenderStateRecord& r, uint32_t face, uint32_t fill) {
  r.changedGroups |= kPolygonGroupBit;
  // The record keeps a mode per face, and front-and-back sets both. The device call below takes no
  // face, so the latest fill applies there whichever face was named.
  if (face == kFaceFront || face == kFaceFrontAndBack) r.polygon.polygonModeFront = fill;
  if (face == kFaceBack || face == kFaceFrontAndBack) r.polygon.polygonModeBack = fill;
  if (d3d::Device* device = OwnedDevice()) device->SetFillMode(ConvertFillMode(fill));
}

// --- point group ----------------------------------------------------------------------------------------

void SetPointSizeState(RenderStateRecord& r, float size) {
  r.changedGroups |= kPointGroupBit;
  r.point.pointSize = size;
  if (d3d::Device* device = OwnedDevice()) device->SetPointSize(size);
}

void SetPointCoordReplace(RenderStateRecord& r, uint32_t unit, uint32_t flag) {
  // Checked before the group bit is set, so a refused unit leaves the record exactly as it was.
  if (unit >= kTextureUnitCount) return;
  r.changedGroups |= kPointGroupBit;
  r.point.pointCoordReplace[unit] = static_cast<uint8_t>(flag & 0xFF);
}

void SetPointGroupParameter(RenderStateRecord& r, uint32_t id, const void* values) {
  // The bit is set before the values are looked at, so the group counts as changed even when the
  // pointer is null or the value is refused below.
  r.changedGroups |= kPointGroupBit;
  if (values == nullptr) return;
  PointGroup& p = r.point;
  d3d::Device* device = OwnedDevice();
  switch (id) {
    case 654:
      // Copies the whole array, so the caller must supply as many floats as the record's field
      // holds. The other ids read a single value.
      std::memcpy(p.pointAttenuation, values, sizeof p.pointAttenuation);
      return;
    case 640: {
      const float v = Read<float>(values);
      // A negative threshold is dropped and the old one stays. Zero passes, and so does NaN,
      // because it fails the comparison.
      if (!(v < 0.0f)) p.pointFadeThreshold = v;
      return;
    }
    case 652: {
      const float v = Read<float>(values);
      if (v < 0.0f) return;
      p.pointSizeMin = v;
      if (device) device->SetPointSizeMinimum(v);
      return;
    }
    case 653: {
      const float v = Read<float>(values);
      if (v < 0.0f) return;
      p.pointSizeMax = v;
      if (device) device->SetPointSizeMaximum(v);
      return;
    }
    case 785: {
      const uint32_t v = Read<uint32_t>(values);
      // Values other than these two are ignored without a message, and the stored origin stays.
      if (v == 786 || v == 787) p.pointSpriteOrigin = v;
      return;
    }
    case 2507: {
      const uint32_t v = Read<uint32_t>(values);
      if (v == 0 || v == 412 || v == 414) p.pointSpriteRMode = v;
      return;
    }
    default: return;
  }
}

// --- fog group ----------------------------------------------------------------------------------------

void SetFogGroupParameter(RenderStateRecord& r, uint32_t id, const void* values) {
  r.changedGroups |= kFogGroupBit;
  if (values == nullptr) return;
  FogGroup& f = r.fog;
  switch (id) {
    // This id is the one whose value arrives as an integer and is stored as a float, so passing
    // float bits here would give a wrong number.
    case 134: f.fogIndex = static_cast<float>(Read<int32_t>(values)); return;
    case 135: f.fogDensity = Read<float>(values); return;
    case 136:
      // The new limit must be stored before the scale is recomputed, since RecomputeFogScale reads
      // both limits from the group. Start and end can thus be set in either order, and the later
      // call leaves the right scale.
      f.fogStart = Read<float>(values);
      RecomputeFogScale(f);
      return;
    case 137:
      f.fogEnd = Read<float>(values);
      RecomputeFogScale(f);
      return;
    case 138: f.fogMode = Read<uint32_t>(values); return;
    case 139: std::memcpy(f.fogColor, values, sizeof f.fogColor); return;
    default: return;
  }
}

// --- viewport and scissor -----------------------------------------------------------------------------

void ApplyViewportLocked(RenderStateRecord& r, int32_t x, int32_t y, int32_t width, int32_t height) {
  r.changedGroups |= kViewportGroupBit;
  int32_t* v = r.viewport.viewport;
  v[0] = x;
  v[1] = y;
  v[2] = width;
  v[3] = height;
  // An empty or negative size is stored, and a query returns it, but the device keeps its last
  // usable viewport.
  if (width > 0 && height > 0)
    if (d3d::Device* device = OwnedDevice()) device->SetDeviceViewport(DeviceViewport(r));
}

void ApplyDepthRange(RenderStateRecord& r, float near_value, float far_value, uint32_t apply) {
  r.changedGroups |= kViewportGroupBit;
  // Near and far are clamped one by one and never swapped, so a near value above the far one is
  // kept as a reversed range.
  r.viewport.depthRangeNear = Clamp01(near_value);
  r.viewport.depthRangeFar = Clamp01(far_value);
  // A zero low byte in `apply` stores the range without sending it. A record whose viewport has no
  // area sends nothing either; the range then goes out with the next usable ApplyViewportLocked
  // call.
  if ((apply & 0xFF) != 0 && r.viewport.viewport[2] > 0 && r.viewport.viewport[3] > 0)
    if (d3d::Device* device = OwnedDevice()) device->SetDeviceViewport(DeviceViewport(r));
}

void SetScissorRect(RenderStateRecord& record, int32_t x, int32_t y, int32_t width, int32_t height) {
  record.changedGroups |= kScissorGroupBit;
  record.scissor.scissorRect[0] = x;
  record.scissor.scissorRect[1] = y;
  record.scissor.scissorRect[2] = width;
  record.scissor.scissorRect[3] = height;
  // Wrapping sums, as the device's 32-bit rectangle holds them.
  const auto right = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width));
  const auto bottom = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height));
  if (d3d::Device* device = OwnedDevice()) device->SetScissorRegion(d3d::ScissorRect{x, y, right, bottom});
}

// --- queries ----------------------------------------------------------------------------------------------

uint8_t QueryCapabilityState(const RenderStateBlock& block, uint32_t id) {
  const RenderStateRecord& r = block.current;
  // Uses the same ids as SetCapability, so a capability added there needs a case here too, or it
  // reads back as 0.
  switch (id) {
    case 122: return r.polygon.cullFaceEnabled;
    case 125: return r.lighting.lightingEnabled;
    case 132: return r.lighting.colorMaterialEnabled;
    case 133: return r.fog.fogEnabled;
    case 141: return r.depth.depthTestEnabled;
    case 156: return r.transform.normalizeEnabled;
    case 166: return r.color.alphaTestEnabled;
    case 169: return r.color.ditherEnabled;
    case 172: return r.color.blendEnabled;
    case 175: return r.color.logicOpEnabled;
    case 180: return r.scissor.scissorTestEnabled;
    case 286:
    case 514:
    case 582:
    case 922: {
      // A unit out of range reads as 0, which matches SetCapability ignoring the write for such a
      // unit.
      const uint32_t unit = Globals().textures.activeUnit;
      return unit < kTextureUnitCount ? r.textureEnabled[unit] : 0;
    }
    case 295: return r.polygon.polygonOffsetFillEnabled;
    case 792: return r.point.pointSpriteEnabled;
    case 1095: return block.vertexProgramEnabled;
    case 1163: return block.pixelProgramEnabled;
    default: return id >= 496 && id <= 503 ? r.lighting.lights[id - 496].enabled : 0;
  }
}

void QueryRenderStateValue(const RenderStateBlock& block, uint32_t id, uint32_t* out) {
  // The ids 157 and 184 write four words and the others one, so the buffer must fit the id. An
  // unknown id leaves it untouched.
  if (out == nullptr) return;
  const RenderStateRecord& r = block.current;
  switch (id) {
    case 123: out[0] = r.polygon.cullFace; return;
    case 124: out[0] = r.polygon.frontFace; return;
    case 157:
      // Signed values keep their bit pattern: an x of -1 arrives as 0xFFFFFFFF, and the caller has
      // to cast it back.
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(r.viewport.viewport[i]);
      return;
    // The older ids 170 and 171 return the colour factors, the same as 636 and 637. The alpha
    // factors have ids of their own, 638 and 639.
    case 170:
    case 636: out[0] = r.color.blendDstColor; return;
    case 171:
    case 637: out[0] = r.color.blendSrcColor; return;
    case 638: out[0] = r.color.blendDstAlpha; return;
    case 639: out[0] = r.color.blendSrcAlpha; return;
    case 184:
      for (int i = 0; i < 4; ++i) out[i] = r.color.colorWriteMask[i];
      return;
    // Returns the unit as an enumerant, the base plus the index, and not as a bare index.
    case 573: out[0] = kTextureUnitBase + Globals().textures.activeUnit; return;
    case 298:
    case 583:
    case 683:
    case 684: out[0] = QueryBoundObjectId(id); return;
    default: return;
  }
}

void QueryRenderStateFloats(const RenderStateRecord& r, uint32_t id, float* out) {
  if (out == nullptr) return;
  switch (id) {
    case 183: std::memcpy(out, r.color.clearColor, sizeof r.color.clearColor); return;
    case 292: out[0] = r.polygon.polygonOffsetUnits; return;
    case 296: out[0] = r.polygon.polygonOffsetFactor; return;
    // An id not handled here goes on to the matrix query, which then decides what is written to
    // `out`.
    default: QueryMatrixFloats(id, out); return;
  }
}

// --- public operations ------------------------------------------------------------------------------

void EnableCapability(uint32_t id) {
  // The lock lives until the function returns and so covers both the record and the device call.
  // The workers take no lock themselves, so a caller that already holds it can use them directly.
  ScopedRenderLock lock;
  SetCapability(Block(), id, 1);
}

void DisableCapability(uint32_t id) {
  ScopedRenderLock lock;
  SetCapability(Block(), id, 0);
}

void SetBlendFactors(uint32_t source, uint32_t destination) {
  ScopedRenderLock lock;
  // The same pair serves colour and alpha, so this call also replaces alpha factors set earlier
  // through SetBlendFactorsSeparate.
  ApplyBlendState(Current(), source, destination, source, destination);
}

void SetBlendFactorsSeparate(uint32_t src_color, uint32_t dst_color, uint32_t src_alpha, uint32_t dst_alpha) {
  ScopedRenderLock lock;
  ApplyBlendState(Current(), src_color, dst_color, src_alpha, dst_alpha);
}

void SetDepthCompare(uint32_t id) {
  ScopedRenderLock lock;
  ApplyDepthCompare(Current(), id);
}

void SetDepthWriteEnabled(uint32_t flag) {
  ScopedRenderLock lock;
  ApplyDepthWrite(Current(), flag);
}

// Takes no lock, since the worker writes the record alone and makes no device call.
void SetDepthGroupFloat(float value) { StoreDepthGroupFloat(Current(), value); }

void SetFrontFaceWinding(uint32_t winding) {
  ScopedRenderLock lock;
  ApplyFrontFace(Current(), winding);
}

void SetPolygonOffset(float factor, float units) {
  ScopedRenderLock lock;
  ApplyPolygonOffset(Current(), factor, units);
}

void SetCullFace(uint32_t face) {
  ScopedRenderLock lock;
  ApplyCullFace(Current(), face);
}

// Needs no lock for the same reason as SetDepthGroupFloat: the colour and its packed form are only
// stored.
void SetClearColor(float red, float green, float blue, float alpha) { StoreClampedColor(Current(), red, green, blue, alpha); }

void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  ScopedRenderLock lock;
  ApplyViewportLocked(Current(), x, y, width, height);
}

void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  ScopedRenderLock lock;
  SetScissorRect(Current(), x, y, width, height);
}

void IsCapabilityEnabled(uint32_t id, uint8_t* out) {
  // Reads the record and not the device, so the answer holds even before a device exists. A null
  // `out` is ignored.
  if (out) *out = QueryCapabilityState(Block(), id);
}

void GetRenderStateValue(uint32_t id, uint32_t* out) { QueryRenderStateValue(Block(), id, out); }

// Needs room for four floats with id 183 and for one with 292 and 296. For other ids the matrix
// query sets the size.
void GetRenderStateFloats(uint32_t id, float* out) { QueryRenderStateFloats(Current(), id, out); }

}  // namespace title::render
