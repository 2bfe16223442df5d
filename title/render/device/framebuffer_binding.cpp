// Render-target binding: a framebuffer's surfaces as the device's targets, the predicated tiling
// over its bands, the resolve into the attached textures band by band, and the clear, which
// inside a tiled frame is owed by the colour resolve of every band but the last.
#include "title/render/device/render_device.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

inline constexpr uint32_t kResolveMultisampledDepth = 16;

// Two mask bits per band, so neighbouring bands never share one: band 0 gives 3, band 1 gives 12,
// band 2 gives 48.
uint32_t BandMask(uint32_t band) { return 3u << (2 * band); }

void WriteTileOrigin(d3d::Device& device, int32_t x, int32_t y) {
  if (float* c = device.WriteShaderConstants(kTileOriginBank, kTileOriginRegister, kTileOriginCount)) {
    c[0] = static_cast<float>(x);
    c[1] = static_cast<float>(y);
    c[2] = 0.0f;
    c[3] = 0.0f;
  }
}

// The screen's surface saved at the first bind goes back to the device, and its reference
// with it.
void RestoreSaved(d3d::Device* device, d3d::Surface*& saved, bool depth) {
  // The surface is bound before its saved reference is released, so the device has its own hold by
  // then. A null saved surface is bound too, which leaves that target empty.
  if (device != nullptr) {
    if (depth)
      device->BindDepthStencilSurface(saved);
    else
      device->BindRenderTargetSurface(0, saved);
  }
  if (saved != nullptr) {
    if (device != nullptr)
      device->ReleaseResource(saved);
    else
      saved->Release();
    // Null marks the slot as free; the next bind from the screen saves a surface only into an
    // empty slot.
    saved = nullptr;
  }
}

// The resolve must come before the inUse flags are cleared, because ResolveFramebufferTargets
// skips an attachment that is not in use. The guest record is written last so that it shows the
// final state.
void LeaveRecord(FramebufferObjectTable& table, FramebufferObject& r) {
  ResolveFramebufferLocked(table, &r);
  r.colorAttachment.inUse = 0;
  r.depthAttachment.inUse = 0;
  WriteFramebufferGuestRecord(table, r);
}

}  // namespace

// The caller holds the render lock. Leaving a tiled record gives back the level its pass took, and
// the caller's own level is what keeps `device` owned for the rest of the bind.
void BindFramebufferLocked(FramebufferObjectTable& table, uint32_t target, uint32_t id) {
  if (target != kFramebufferTarget) return;
  d3d::Device* device = OwnedDevice();
  if (id == 0) {
    FramebufferObject* bound = table.boundFramebuffer;
    if (bound == nullptr) return;
    LeaveRecord(table, *bound);
    RestoreSaved(device, table.savedRenderTarget, false);
    RestoreSaved(device, table.savedDepthStencil, true);
    table.boundFramebuffer = nullptr;
    return;
  }
  FramebufferObject* record = FramebufferRecord(table, id);
  if (record == nullptr) {
    rex::log::Warning(kRenderLog, "framebuffer bind of id {}: ids are 1 to 64; nothing bound", id);
    return;
  }
  FramebufferObject& r = *record;
  FramebufferObject* bound = table.boundFramebuffer;
  // Only a bind that starts from the screen saves surfaces. With a framebuffer bound, the device
  // would return that framebuffer's surfaces instead of the screen's.
  if (bound == nullptr) {
    if (device != nullptr) {
      if (table.savedRenderTarget == nullptr) table.savedRenderTarget = device->GetRenderTargetSurface(0);
      if (table.savedDepthStencil == nullptr) table.savedDepthStencil = device->GetDepthStencilSurface();
    }
  } else if (bound != &r) {
    LeaveRecord(table, *bound);
  }
  if (!r.colorAttachment.surfaceReady && !r.depthAttachment.surfaceReady)
    CreateRenderTargetSurfaces(&r, r.colorAttachment.levelWidth, r.colorAttachment.levelHeight);
  FramebufferAttachment& c = r.colorAttachment;
  FramebufferAttachment& d = r.depthAttachment;
  const bool colour_ready = c.surfaceReady && c.surface != nullptr;
  const bool depth_ready = d.surfaceReady && d.surface != nullptr;
  c.inUse = colour_ready ? 1 : 0;
  d.inUse = depth_ready ? 1 : 0;
  if (device != nullptr) {
    device->BindRenderTargetSurface(0, colour_ready ? c.surface : nullptr);
    device->BindDepthStencilSurface(depth_ready ? d.surface : nullptr);
  }
  // Binding the same record again stops here. Going on would begin a second tiled pass and take a
  // second lock level, while the resolve ends one pass and gives back one level.
  if (bound == &r) {
    WriteFramebufferGuestRecord(table, r);
    return;
  }
  table.boundFramebuffer = &r;
  if ((r.flags & kFramebufferTiled) == 0) {
    if (device != nullptr) WriteTileOrigin(*device, 0, 0);
    WriteFramebufferGuestRecord(table, r);
    return;
  }
  // This flag tells ResolveFramebufferLocked that a tiled pass has to be ended and, in shared
  // mode, a lock level returned.
  r.flags |= kFramebufferTiling;
  // The tiled pass keeps the device with this thread until its resolve.
  if (DevicePointers().sharedDevice != nullptr) LockRenderDevice();
  device = OwnedDevice();
  SetDevicePendingBits();
  // A count of 0 still gives one band, and a count above the limit is cut to it. The resolve
  // clamps the same way, so both walk the same bands.
  const uint32_t n = std::min(std::max(r.bandCount, 1u), kFramebufferBandLimit);
  if (device != nullptr)
    device->BeginTiledRendering(kBeginTilingFlags, n, r.bands, table.clearColor, table.clearDepth, table.clearStencil);
  ClearDevicePendingBits();
  if (device != nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      // The origin is written once under each band's mask, so one register can differ by band.
      // Bands starting at y 0, 256 and 480 get those origins under masks 3, 12 and 48.
      device->SetPredicationMask(BandMask(i));
      WriteTileOrigin(*device, r.bands[i].x1, r.bands[i].y1);
    }
    device->SetPredicationMask(0);
  }
  WriteFramebufferGuestRecord(table, r);
}

// Depth goes first because the colour resolve may carry kResolveClearDepth, which would wipe the
// depth surface before it was copied.
void ResolveFramebufferLocked(FramebufferObjectTable& table, FramebufferObject* record) {
  if (record == nullptr) return;
  FramebufferObject& r = *record;
  if ((r.flags & kFramebufferSkipDepthResolve) == 0)
    ResolveFramebufferTargets(table, r.multisample != 0 ? d3d::kResolveDepth | kResolveMultisampledDepth : d3d::kResolveDepth,
                              &r, &r.depthAttachment);
  if ((r.flags & kFramebufferSkipColorResolve) == 0) {
    const uint32_t flags = table.resolveClearFlags;
    // Taking the flags and zeroing them makes an owed clear serve one pass only, and lets the next
    // pass record its own.
    table.resolveClearFlags = 0;
    ResolveFramebufferTargets(table, flags, &r, &r.colorAttachment);
  }
  if (r.flags & kFramebufferTiling) {
    r.flags &= ~kFramebufferTiling;
    SetDevicePendingBits();
    if (d3d::Device* device = OwnedDevice()) device->EndTiledRendering(0, nullptr, nullptr, nullptr, nullptr, 0.0f, 0);
    ClearDevicePendingBits();
    // The unlock comes last: if it drops the final level, the owned device pointer becomes null
    // and the pass could no longer be ended.
    if (DevicePointers().sharedDevice != nullptr) UnlockRenderDevice();
  }
}

void ResolveFramebufferTargets(FramebufferObjectTable& table, uint32_t flags, const FramebufferObject* record,
                               const FramebufferAttachment* attachment) {
  if (record == nullptr || attachment == nullptr) return;
  const FramebufferAttachment& a = *attachment;
  if (!a.surfaceReady || !a.inUse || a.texture == nullptr) return;
  // A texture object deleted since it was attached has no platform texture to resolve into.
  d3d::Texture* dest = (a.texture->flags & kTextureInUse) ? a.texture->texture : nullptr;
  d3d::Device* device = OwnedDevice();
  if (dest == nullptr || device == nullptr) return;
  const FramebufferObject& r = *record;
  if ((r.flags & kFramebufferTiled) == 0) {
    device->ResolveRenderTarget(flags, &r.bands[0], dest, nullptr, a.level, a.face, nullptr, 0.0f, 0);
    return;
  }
  const uint32_t n = std::min(std::max(r.bandCount, 1u), kFramebufferBandLimit);
  for (uint32_t i = 0; i < n; ++i) {
    device->SetPredicationMask(BandMask(i));
    // The band's top-left corner is also its place in the texture, so the bands join into one
    // picture.
    const d3d::Point at{r.bands[i].x1, r.bands[i].y1};
    // The clear after one band's copy prepares the surface for the next band, and the last has
    // none to follow. With three bands and flags 0x300, the calls get 0x300, 0x300 and 0.
    const uint32_t band_flags = i + 1 < n ? flags : flags & ~(d3d::kResolveClearColor | d3d::kResolveClearDepth);
    device->ResolveRenderTarget(band_flags, &r.bands[i], dest, &at, a.level, a.face, table.clearColor, table.clearDepth,
                                table.clearStencil);
  }
  device->SetPredicationMask(0);
}

void ClearRenderTargetsLocked(FramebufferObjectTable& table, uint32_t flags, uint32_t colour, float depth,
                              uint32_t stencil) {
  d3d::Device* device = OwnedDevice();
  const FramebufferObject* r = table.boundFramebuffer;
  // Only the first clear of a tiled pass is deferred; a later one finds the flags set and goes out
  // plainly. A record that skips its colour resolve also clears plainly, since nothing would
  // consume the owed flags.
  if (r != nullptr && (r->flags & kFramebufferTiling) && table.resolveClearFlags == 0 &&
      (r->flags & kFramebufferSkipColorResolve) == 0) {
    if (device != nullptr) {
      device->SetPredicationMask(BandMask(0));
      device->ClearRenderTarget(0, nullptr, flags, colour, depth, stencil);
      device->SetPredicationMask(0);
    }
    table.clearDepth = depth;
    table.clearStencil = stencil;
    constexpr float kByte = 1.0f / 255.0f;
    // The packed colour holds alpha in the top byte, then red, green and blue: 0xFFFF7F00 becomes
    // 1, 127/255, 0 and alpha 1.
    table.clearColor[0] = static_cast<float>((colour >> 16) & 0xFF) * kByte;
    table.clearColor[1] = static_cast<float>((colour >> 8) & 0xFF) * kByte;
    table.clearColor[2] = static_cast<float>(colour & 0xFF) * kByte;
    table.clearColor[3] = static_cast<float>(colour >> 24) * kByte;
    // Depth and stencil share one resolve bit, so either of them sets kResolveClearDepth.
    table.resolveClearFlags = ((flags & d3d::kClearColorTargets) ? d3d::kResolveClearColor : 0) |
                              ((flags & (d3d::kClearDepth | d3d::kClearStencil)) ? d3d::kResolveClearDepth : 0);
    return;
  }
  if (device != nullptr) device->ClearRenderTarget(0, nullptr, flags, colour, depth, stencil);
}

// In shared mode a tiled bind returns with one lock level still held, so another thread's bind
// waits until this thread resolves the pass.
void BindFramebufferObject(uint32_t target, uint32_t id) {
  ScopedRenderLock lock;
  BindFramebufferLocked(Globals().framebuffers, target, id);
}

}  // namespace title::render
