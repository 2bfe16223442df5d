// The overlay's render-state cache: the value last handed to the render layer for each state
// the overlay items set, so that a run of items with the same states makes no render calls.
#include "title/frontend/frontend_log.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/render/render.h"

namespace title::frontend {

// These methods pass their arguments unchanged to the render layer. The cache code below goes
// through the object that OverlayCalls() returns instead of calling render:: itself, so its state
// changes can be observed or replaced in one place.
void OverlayRenderCalls::EnableCapability(uint32_t id) { render::EnableCapability(id); }
void OverlayRenderCalls::DisableCapability(uint32_t id) { render::DisableCapability(id); }
void OverlayRenderCalls::EnableClientArray(uint32_t kind) { render::EnableClientArray(kind); }
void OverlayRenderCalls::DisableClientArray(uint32_t kind) { render::DisableClientArray(kind); }
void OverlayRenderCalls::SetBlendFactorsSeparate(uint32_t src_color, uint32_t dst_color, uint32_t src_alpha,
                                                 uint32_t dst_alpha) {
  render::SetBlendFactorsSeparate(src_color, dst_color, src_alpha, dst_alpha);
}
void OverlayRenderCalls::SetActiveTextureUnit(uint32_t unit_id) { render::SetActiveTextureUnit(unit_id); }
void OverlayRenderCalls::SelectClientTextureUnit(uint32_t unit_id) { render::SelectClientTextureUnit(unit_id); }
void OverlayRenderCalls::BindTextureObject(uint32_t target, uint32_t id) { render::BindTextureObject(target, id); }
void OverlayRenderCalls::SetTextureEnvironment(uint32_t target, uint32_t name, int32_t value) {
  render::SetTextureEnvironment(target, name, value);
}
void OverlayRenderCalls::SetTextureParameter(uint32_t target, uint32_t name, uint32_t value) {
  render::SetTextureParameter(target, name, value);
}
void OverlayRenderCalls::SetPositionArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  render::SetPositionArray(size, type, stride, pointer);
}
void OverlayRenderCalls::SetColorArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  render::SetColorArray(size, type, stride, pointer);
}
void OverlayRenderCalls::SetTexCoordArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  render::SetTexCoordArray(size, type, stride, pointer);
}
void OverlayRenderCalls::SetTextureParameterVector(uint32_t target, uint32_t name, const void* values) {
  render::SetTextureParameterVector(target, name, values);
}
void OverlayRenderCalls::SelectMatrixStack(uint32_t mode) { render::SelectMatrixStack(mode); }
void OverlayRenderCalls::LoadIdentityMatrix() { render::LoadIdentityMatrix(); }
void OverlayRenderCalls::DrawArrayPrimitives(uint32_t mode, int32_t first, int32_t count) {
  // The pending state has to be prepared before the draw is issued, so the two calls stay together
  // and in this order.
  render::PrepareDrawState();
  render::DrawArrayPrimitives(mode, first, count);
}

namespace {

// One cache for the whole overlay, initialised at compile time so that it is usable before any
// dynamic initialiser runs. It only mirrors what went through the functions below; a direct render
// call that changes the same state leaves it out of step until ResetOverlayRenderStates.
constinit OverlayRenderStateCache g_cache{};

void Enable(uint32_t capability) { OverlayCalls().EnableCapability(capability); }
void Disable(uint32_t capability) { OverlayCalls().DisableCapability(capability); }
void Switch(uint32_t capability, uint8_t on) { on != 0 ? Enable(capability) : Disable(capability); }
void SwitchArray(uint32_t kind, uint8_t on) {
  if (on != 0) {
    OverlayCalls().EnableClientArray(kind);
  } else {
    OverlayCalls().DisableClientArray(kind);
  }
}
// Sends the four factors of a blend mode's row. A mode outside the table, negative ones included,
// falls back to row 0, so the table is never read out of bounds. For example, -1 fails the first
// test, takes row 0 and is logged, since -1 as size_t differs from 0.
void BlendFactorsOf(int32_t mode) {
  const size_t row = mode >= 0 && static_cast<size_t>(mode) < kBlendModeTable.size() ? static_cast<size_t>(mode) : 0;
  if (row != static_cast<size_t>(mode)) rex::log::Debug(kFrontendLog, "blend mode {} has no row: row 0", mode);
  const auto& f = kBlendModeTable[row];
  OverlayCalls().SetBlendFactorsSeparate(f[0], f[1], f[2], f[3]);
}
// The cache counts units from 0 while the render layer takes ids from kTextureUnitId0 up, so unit
// 3 goes out as kTextureUnitId0 + 3.
void ActiveUnit(uint32_t unit) { OverlayCalls().SetActiveTextureUnit(kTextureUnitId0 + unit); }
void ClientUnit(uint32_t unit) { OverlayCalls().SelectClientTextureUnit(kTextureUnitId0 + unit); }
void Bind(uint32_t target, uint32_t texture) { OverlayCalls().BindTextureObject(target, texture); }
void Environment(uint32_t name, int32_t value) { OverlayCalls().SetTextureEnvironment(kEnvironmentTarget, name, value); }
void Parameter(uint32_t target, uint32_t name, uint32_t value) { OverlayCalls().SetTextureParameter(target, name, value); }

// A unit index the cache keeps (0..7); others are refused.
bool UnitOk(uint32_t unit, const char* what) {
  if (unit < kOverlayTextureUnits) return true;
  rex::log::Warning(kFrontendLog, "{} {}: the overlay uses units 0 to 7; ignored", what, unit);
  return false;
}

// Decides whether a setter may return early. When RepeatsStates() is true this is false even for
// equal values, so every setter that asks it makes its call again.
bool Same(bool equal) { return equal && !OverlayCalls().RepeatsStates(); }

}  // namespace

OverlayRenderStateCache& RenderStateCache() { return g_cache; }

// The cached setters share one pattern: compare with the cache, make the call, then store the new
// value.
void CachedSetCapability(uint8_t enabled) {
  if (Same(g_cache.blending == enabled)) return;
  Switch(kCapabilityBlend, enabled);
  g_cache.blending = enabled;
}

void CachedSetBlendFactors(int32_t mode) {
  if (Same(g_cache.blendMode == mode)) return;
  BlendFactorsOf(mode);
  // The mode is stored as given, not as the row used, so repeating the same out-of-range mode is
  // skipped like any other repeat and is not logged again.
  g_cache.blendMode = mode;
}

void CachedSetActiveTexture(uint32_t unit) {
  // The unit later indexes the per-unit arrays of the cache, so a refused one must not be stored.
  // The previous unit then stays active, and following texture calls apply to it.
  if (!UnitOk(unit, "texture unit")) return;
  if (Same(g_cache.activeUnit == unit)) return;
  ActiveUnit(unit);
  g_cache.activeUnit = unit;
}

// Switches a texture target on or off for the active unit, so CachedSetActiveTexture comes first.
// If the unit has target A on and B is asked for, A is disabled before B is switched; this holds
// even when B is asked for as off, which leaves both off.
void CachedSetCapabilityB(uint32_t target, uint8_t enabled) {
  const uint32_t u = g_cache.activeUnit;
  if (Same(g_cache.unitTarget[u] == target && g_cache.unitEnabled[u] == enabled)) return;
  // Another target still on for this unit goes off first, so a unit never has two on.
  if (g_cache.unitTarget[u] != target && g_cache.unitEnabled[u] != 0) Disable(g_cache.unitTarget[u]);
  Switch(target, enabled);
  g_cache.unitTarget[u] = target;
  g_cache.unitEnabled[u] = enabled;
}

// Bindings are remembered per unit: binding the same texture on units 0 and 1 takes two calls, and
// returning to unit 0 with it takes none.
void CachedBindTexture(uint32_t target, uint32_t texture_id) {
  const uint32_t u = g_cache.activeUnit;
  if (Same(g_cache.boundTexture[u] == texture_id)) return;
  Bind(target, texture_id);
  g_cache.boundTexture[u] = texture_id;
}

void CachedSetTextureEnvironment(int32_t mode) {
  const uint32_t u = g_cache.activeUnit;
  if (Same(g_cache.environmentMode[u] == mode)) return;
  // A negative mode becomes a large unsigned number, so this one bound check covers both ends. A
  // mode without a row makes no environment calls but is still recorded.
  const auto row = static_cast<uint32_t>(mode);
  if (row < kEnvironmentModeCalls.size())
    for (uint32_t i = 0; i < kEnvironmentModeCallCounts[row]; ++i)
      Environment(kEnvironmentModeCalls[row][i].name, kEnvironmentModeCalls[row][i].value);
  g_cache.environmentMode[u] = mode;
}

void CachedSetClientArrayA(uint8_t enabled) {
  if (Same(g_cache.positionEnabled == enabled)) return;
  SwitchArray(kArrayPosition, enabled);
  g_cache.positionEnabled = enabled;
}

// Works on the client unit, which is tracked apart from the active unit of the texture setters;
// CachedSelectClientTextureUnit chooses it.
void CachedSetClientArrayB(uint8_t enabled) {
  const uint32_t u = g_cache.clientUnit;
  if (Same(g_cache.texCoordEnabled[u] == enabled)) return;
  SwitchArray(kArrayTexCoord, enabled);
  g_cache.texCoordEnabled[u] = enabled;
}

void CachedSetClientArrayC(uint8_t enabled) {
  if (Same(g_cache.colourEnabled == enabled)) return;
  SwitchArray(kArrayColour, enabled);
  g_cache.colourEnabled = enabled;
}

void CachedSelectClientTextureUnit(uint32_t unit) {
  if (!UnitOk(unit, "client texture unit")) return;
  if (Same(g_cache.clientUnit == unit)) return;
  ClientUnit(unit);
  g_cache.clientUnit = unit;
}

void CachedSetVertexPositionArray(int32_t stride, const void* address) {
  // The address is kept as a number for comparison only; the cache neither reads nor owns the
  // vertices.
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (Same(g_cache.positionAddress == a)) return;
  OverlayCalls().SetPositionArray(3, kTypeFloat, stride, address);
  g_cache.positionAddress = a;
}

void CachedSetColorArray(int32_t stride, const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  if (Same(g_cache.colourAddress == a)) return;
  OverlayCalls().SetColorArray(4, kTypeByte, stride, address);
  g_cache.colourAddress = a;
}

void CachedSetTexCoordArray(int32_t stride, const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  const uint32_t u = g_cache.clientUnit;
  if (Same(g_cache.texCoordAddress[u] == a)) return;
  OverlayCalls().SetTexCoordArray(2, kTypeFloat, stride, address);
  g_cache.texCoordAddress[u] = a;
}

// Wrap modes are not cached, so each call reaches the render layer. A mode past the end of the
// table uses entry 0.
void CachedSetTextureParameters(uint32_t target, uint32_t mode) {
  const uint32_t wrap = kTextureWrapModeTable[mode < kTextureWrapModeTable.size() ? mode : 0];
  // The border colour matters only to the border wrap mode, so other modes skip this call.
  if (wrap == kBorderWrapMode) {
    OverlayCalls().SetTextureParameterVector(target, kParameterBorderColour, kTextureBorderColour.data());
  }
  Parameter(target, kParameterWrapS, wrap);
  Parameter(target, kParameterWrapT, wrap);
}

// One table entry serves as both the minifying and the magnifying filter; like the wrap modes, it
// is not cached, and a mode out of range uses entry 0.
void CachedSetTextureParameter(uint32_t target, uint32_t mode) {
  const uint32_t filter = kTextureFilterModeTable[mode < kTextureFilterModeTable.size() ? mode : 0];
  Parameter(target, kParameterMinFilter, filter);
  Parameter(target, kParameterMagFilter, filter);
}

// Brings the cache and the render layer to the same known state. It makes its calls without
// comparing first, because the cached values may not match what the render layer holds.
void ResetOverlayRenderStates() {
  g_cache.blending = 0;
  g_cache.blendMode = 0;
  Disable(kCapabilityBlend);
  BlendFactorsOf(0);
  // Counting down from the last unit to 0 leaves unit 0 active at the end, in the cache and in the
  // render layer alike. The test runs before the decrement, so the unsigned index stops at 0
  // without wrapping.
  for (uint32_t unit = kOverlayTextureUnits; unit-- > 0;) {
    g_cache.activeUnit = unit;
    g_cache.unitTarget[unit] = kTextureTarget2D;
    g_cache.unitEnabled[unit] = 0;
    g_cache.boundTexture[unit] = 0;
    g_cache.environmentMode[unit] = 0;
    // The unit has to be selected before the next three calls, which act on the active unit.
    ActiveUnit(unit);
    Bind(kTextureTarget2D, 0);
    Disable(kTextureTarget2D);
    Environment(kEnvironmentModeName, static_cast<int32_t>(kEnvironmentModeReset));
  }
  g_cache.positionEnabled = 0;
  g_cache.positionAddress = 0;
  SwitchArray(kArrayPosition, 0);
  // The same downward walk for the client units, ending on client unit 0; each unit is selected
  // before its coordinate array is switched off.
  for (uint32_t unit = kOverlayTextureUnits; unit-- > 0;) {
    g_cache.texCoordAddress[unit] = 0;
    g_cache.clientUnit = unit;
    g_cache.texCoordEnabled[unit] = 0;
    ClientUnit(unit);
    SwitchArray(kArrayTexCoord, 0);
  }
  g_cache.colourEnabled = 0;
  g_cache.colourAddress = 0;
  SwitchArray(kArrayColour, 0);
}

}  // namespace title::frontend
