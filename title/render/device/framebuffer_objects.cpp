// Framebuffer objects: the table of 64 records, their ids, attaching texture levels, the set-up
// flags and the EDRAM surfaces and tiling bands of a record, and the table's guest image that
// the host shell reads.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/d3d/formats.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "title/render/device/render_device.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// Hands out framebuffer records by id, points their colour and depth attachments at texture
// levels, and turns those into EDRAM surfaces and tiling bands. An id is generated first, its
// record bound, images attached to the bound record, and the record unbound before set-up, which
// refuses a record in use. Attaching stores sizes and marks both surfaces stale; set-up then picks
// formats, samples and bands and builds the surfaces, colour before depth. Changes to a record are
// copied big-endian into guest memory, so code on the guest side can read the same state. Set-up
// itself goes through a guest function when one is registered, and natively otherwise.
inline constexpr uint32_t kFirstColorAttachment = 2595;
inline constexpr uint32_t kLastColorAttachment = 2610;
inline constexpr uint32_t kFirstDepthAttachment = 2611;
inline constexpr uint32_t kLastDepthAttachment = 2612;
inline constexpr uint32_t kFirstCubeFace = 584;
inline constexpr uint32_t kLastCubeFace = 589;

// The headers of the attachments' surfaces: outside RenderGlobals, whose block is cleared whole,
// and never destroyed, so a device that still holds one as its target never holds a dangling
// header.
std::array<std::array<d3d::Surface, 2>, kFramebufferCount>& SurfaceHeaders() {
  // One pair per record, colour at 0 and depth at 1. The array outlives the records, so a reused
  // id finds the description left by its previous owner, and DescribeSurface compares against
  // that.
  static std::array<std::array<d3d::Surface, 2>, kFramebufferCount> headers;
  return headers;
}

// The record must be an element of this table's own array: the index is a pointer difference, so a
// copy of a record would give a meaningless guest address or header.
uint32_t IndexOf(const FramebufferObjectTable& table, const FramebufferObject& record) {
  return static_cast<uint32_t>(&record - table.records);
}

// Works for a multiple that is not a power of two as well, but not for 0. With 32, 426 becomes 448
// and 480 stays 480.
uint32_t RoundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The platform describes a surface into the attachment's header. A header whose description
// changes drops the device's image of the old one (the device makes it anew when drawn).
void DescribeSurface(FramebufferAttachment& a, d3d::Surface& header, uint32_t width, uint32_t height,
                     uint32_t multisample, uint32_t edram_tile) {
  // The new description goes into a temporary first, because filling the header directly would
  // overwrite the old values the comparison needs.
  d3d::Surface described;
  d3d::GetTextureDescription(width, height, a.format, multisample, edram_tile, &described);
  if (described.width != header.width || described.height != header.height || described.format != header.format ||
      described.multisample != header.multisample || described.edram_tile != header.edram_tile)
    header.device_data.reset();
  d3d::GetTextureDescription(width, height, a.format, multisample, edram_tile, &header);
  d3d::GetTextureFetchFormat(header);
  a.surface = &header;
  // surfaceReady is what lets the depth surface be placed after the colour one; attaching an image
  // clears it again.
  a.surfaceReady = 1;
}

void ApplyBandRequest(FramebufferObject& r, uint32_t flags) {
  // The count sits in bits 16 to 19: 0x30200 asks for 3 bands, and its 0x200 stacks them along y.
  uint32_t bands = (flags >> 16) & 0xF;
  // A request of 0 keeps the record's count (1 when it has none).
  if (bands == 0) bands = std::max(1u, r.bandCount);
  if (bands >= 2) {
    r.bandCount = bands;
    r.flags |= kFramebufferTiled;
    // 0x200 is tested first and wins over 0x400. With neither bit the record keeps its earlier
    // direction.
    if (flags & 0x200)
      r.flags &= ~kFramebufferBandsAcross;
    else if (flags & 0x400)
      r.flags |= kFramebufferBandsAcross;
  } else {
    // A single band drops the direction too, so a later request for several bands without a
    // direction bit stacks them along y.
    r.bandCount = 1;
    r.flags &= ~(kFramebufferTiled | kFramebufferBandsAcross);
  }
}

// The layout is fixed for guest readers: four single bytes, then seven big-endian words from
// offset 4, which puts levelWidth at 12 and levelHeight at 16. Reordering the words array changes
// what the guest reads.
void StoreAttachment(uint8_t* p, const FramebufferAttachment& a) {
  p[0] = a.attached;
  p[1] = a.surfaceReady;
  p[2] = a.inUse;
  p[3] = a.reserved;
  const uint32_t words[7] = {a.width, a.height, a.levelWidth, a.levelHeight, a.level, a.format, a.face};
  for (uint32_t i = 0; i < 7; ++i) rex::StoreBe32(p + 4 + 4 * i, words[i]);
  uint8_t* s = p + kAttachmentSurfaceOffset;
  // Zeroed first so that an attachment without a surface shows zeros instead of the words of an
  // earlier one.
  std::memset(s, 0, kAttachmentSurfaceBytes);
  if (const d3d::Surface* h = a.surface) {
    const uint32_t header[6] = {h->width, h->height, h->format, h->multisample, h->edram_tile, h->edram_size};
    for (uint32_t i = 0; i < 6; ++i) rex::StoreBe32(s + 4 * i, header[i]);
  }
  // The texture object by its id (the records live in host memory).
  rex::StoreBe32(p + kAttachmentTextureOffset, a.texture ? a.texture->id : 0);
}

}  // namespace

d3d::Surface& FramebufferSurfaceHeader(uint32_t index, bool depth) { return SurfaceHeaders()[index % kFramebufferCount][depth ? 1 : 0]; }

// Ids count from 1, so id 1 is records[0] and 0 can mean no framebuffer. Callers get null for
// anything outside 1 to 64.
FramebufferObject* FramebufferRecord(FramebufferObjectTable& table, uint32_t id) {
  return id >= 1 && id <= kFramebufferCount ? &table.records[id - 1] : nullptr;
}

// All zeros is the free state: no in-use flag, no attachments and a band count of 0, which
// ApplyBandRequest reads as 1. Pointers are dropped without a release, and a bound record has to
// be unbound before this.
void ClearFramebufferRecord(FramebufferObject& record) { std::memset(static_cast<void*>(&record), 0, sizeof(record)); }

// --- ids ----------------------------------------------------------------------------------------

void AllocateFramebufferIds(FramebufferObjectTable& table, int32_t count, uint32_t* ids) {
  if (count <= 0 || ids == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(count);
  uint32_t written = 0;
  // The lowest free record is taken first, so a freed id is the next one given out if no lower one
  // is free.
  for (uint32_t i = 0; i < kFramebufferCount && written < n; ++i) {
    FramebufferObject& r = table.records[i];
    if (r.flags & kFramebufferInUse) continue;
    ClearFramebufferRecord(r);
    r.flags = kFramebufferInUse;
    ids[written++] = i + 1;
  }
  // All or nothing: with 62 records in use and 3 ids asked for, the two records taken are cleared
  // again and their two places in ids become 0, while the third place keeps the caller's value.
  if (written < n) {
    for (uint32_t k = 0; k < written; ++k) {
      ClearFramebufferRecord(table.records[ids[k] - 1]);
      ids[k] = 0;
    }
    return;
  }
  // Guest memory is written only once the whole request has succeeded, so an undone request never
  // appears there.
  for (uint32_t k = 0; k < written; ++k) WriteFramebufferGuestRecord(table, table.records[ids[k] - 1]);
}

void FreeFramebufferIds(FramebufferObjectTable& table, int32_t count, const uint32_t* ids) {
  if (count <= 0 || ids == nullptr) return;
  for (int32_t j = count - 1; j >= 0; --j) {
    FramebufferObject* r = FramebufferRecord(table, ids[j]);
    // Ids that are 0, out of range or already free are skipped. An id listed twice is freed once,
    // since the first pass clears its in-use flag.
    if (r == nullptr || (r->flags & kFramebufferInUse) == 0) continue;
    // Unbinding has to come before the clear, because it still needs the record's attachments and
    // flags to resolve and to end the tiling.
    if (table.boundFramebuffer == r) {
      // As binding id 0: resolved, its tiling ended and its lock level given back, the
      // screen's surfaces restored.
      ScopedRenderLock lock;
      BindFramebufferLocked(table, kFramebufferTarget, 0);
    }
    ClearFramebufferRecord(*r);
    WriteFramebufferGuestRecord(table, *r);
  }
}

// --- attaching ------------------------------------------------------------------------------------

uint32_t ConvertCubeFaceId(uint32_t texture_target) {
  // The six faces are consecutive, so 587 gives face 3. Other targets, such as a plain 2D texture,
  // give 0.
  return texture_target >= kFirstCubeFace && texture_target <= kLastCubeFace ? texture_target - kFirstCubeFace : 0;
}

// Replaces the low six bits of the format word with a code for a surface and keeps the upper bits:
// 0xABCDEF1A, code 26, becomes 0xABCDEF15, code 21. Codes not listed pass unchanged. The mapping
// is a single step and must start from the texture's own word: with the variant 38 gives 32, and
// converting that result again would give 63.
uint32_t ConvertSurfaceFormat(uint32_t format_word, uint32_t variant) {
  uint32_t code = format_word & 0x3F;
  switch (code) {
    case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 14: case 15: code = 6; break;
    case 16: case 17: case 26: case 55: case 56: code = 21; break;
    case 24: case 25: code = 13; break;
    case 27: case 30: code = 36; break;
    case 28: code = 31; break;
    case 29: case 32: code = variant ? 63 : 32; break;
    case 38: code = variant ? 32 : 38; break;
    default: break;
  }
  return (format_word & ~0x3Fu) | code;
}

void AttachFramebufferImageLocked(FramebufferObjectTable& table, uint32_t target, uint32_t attachment,
                                  uint32_t texture_target, uint32_t texture_id, uint32_t level) {
  FramebufferObject* r = table.boundFramebuffer;
  // Attaching works on the bound record alone; without one, or on another target, nothing changes.
  if (target != kFramebufferTarget || r == nullptr) return;
  TextureObjectRecord* texture = nullptr;
  // Id 0 is a valid request to detach and skips these checks. Any other id must name a record in
  // use with a platform texture, and the level must be inside the 13-entry size arrays read below.
  if (texture_id != 0) {
    if (texture_id > kTextureObjectCount) return;
    texture = &Globals().textures.records[texture_id - 1];
    if ((texture->flags & kTextureInUse) == 0 || texture->texture == nullptr) return;
    if (level >= kTextureLevelCount) {
      rex::log::Warning(kRenderLog, "framebuffer attachment of level {}: textures have 13 levels; nothing attached", level);
      return;
    }
  }
  // The colour numbers 2595 to 2610 all lead to the one colorAttachment, and 2611 and 2612 to the
  // one depthAttachment, so a second colour image replaces the first.
  FramebufferAttachment* a = nullptr;
  if (attachment >= kFirstColorAttachment && attachment <= kLastColorAttachment)
    a = &r->colorAttachment;
  else if (attachment >= kFirstDepthAttachment && attachment <= kLastDepthAttachment)
    a = &r->depthAttachment;
  else
    return;
  a->texture = texture;
  if (texture == nullptr) {
    a->attached = 0;
  } else {
    a->levelWidth = texture->levelWidth[level];
    a->levelHeight = texture->levelHeight[level];
    // Variant 0 is provisional: set-up converts again from the texture's word once the record's
    // variant flag is known.
    a->format = ConvertSurfaceFormat(texture->formatWord, 0);
    a->face = ConvertCubeFaceId(texture_target);
    a->level = level;
    a->attached = 1;
    // The drawn size is unknown until set-up, which rounds the requested size and limits it to the
    // level size stored above.
    a->width = 0;
    a->height = 0;
  }
  // Both surfaces become stale even when one attachment changes, because the depth surface's EDRAM
  // position is derived from the colour surface's size.
  r->colorAttachment.surfaceReady = 0;
  r->depthAttachment.surfaceReady = 0;
  // Written now, before set-up, so that a guest function standing in for the set-up can read the
  // new level size and choose bands from it.
  WriteFramebufferGuestRecord(table, *r);
}

// --- surfaces -----------------------------------------------------------------------------------

void FillSurfaceParameters(FramebufferObject& r) {
  if ((r.flags & kFramebufferTiled) == 0) r.bandCount = 1;
  // The clamp keeps the writes inside the bands array whatever count the record holds, and gives
  // at least one band.
  const uint32_t n = std::clamp(r.bandCount, 1u, kFramebufferBandLimit);
  const bool across = (r.flags & kFramebufferBandsAcross) != 0;
  const uint32_t w = r.colorAttachment.width, h = r.colorAttachment.height;
  for (uint32_t i = 0; i < n; ++i) {
    d3d::Rect b{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    if (i > 0) {
      if (across)
        b.x1 = r.bands[i - 1].x2;
      else
        b.y1 = r.bands[i - 1].y2;
    }
    if (i + 1 < n) {
      // 64 bits, so that multiplying by the band number cannot overflow before the division.
      const uint64_t size = across ? w : h;
      const uint32_t end = RoundUp(static_cast<uint32_t>((i + 1) * size / n), kBandAlignment);
      if (across)
        b.x2 = static_cast<int32_t>(end);
      else
        b.y2 = static_cast<int32_t>(end);
    }
    r.bands[i] = b;
  }
}

// The record must belong to the global table, since its index there selects the surface headers.
// The steps depend on each other: the colour size gives the bands, the first band gives the
// surface size, and the colour surface's EDRAM size gives the start of the depth surface.
void CreateRenderTargetSurfaces(FramebufferObject* record, uint32_t width, uint32_t height) {
  if (record == nullptr) return;
  FramebufferObject& r = *record;
  FramebufferObjectTable& table = Globals().framebuffers;
  const uint32_t index = IndexOf(table, r) % kFramebufferCount;
  const uint32_t w8 = RoundUp(width, 8), h8 = RoundUp(height, 8);
  FramebufferAttachment& c = r.colorAttachment;
  if (c.attached) {
    // Rounding up to 8 is limited by the level: on a 1280 x 720 level, 1300 x 700 becomes 1280 x
    // 704.
    c.width = std::min(w8, c.levelWidth);
    c.height = std::min(h8, c.levelHeight);
    FillSurfaceParameters(r);
    // The first band starts at 0, 0, so its far corner is its size. The surface covers that band
    // and not the whole picture: 1280 x 720 in 3 stacked bands needs a surface of 1280 x 256.
    DescribeSurface(c, FramebufferSurfaceHeader(index, false), static_cast<uint32_t>(r.bands[0].x2),
                    static_cast<uint32_t>(r.bands[0].y2), r.multisample, 0);
  }
  FramebufferAttachment& d = r.depthAttachment;
  // Without a finished colour surface there is neither a size nor an EDRAM position to derive, so
  // a depth attachment alone gets no surface.
  if (d.attached && c.surfaceReady && c.surface != nullptr) {
    d.width = c.width;
    d.height = c.height;
    DescribeSurface(d, FramebufferSurfaceHeader(index, true), static_cast<uint32_t>(r.bands[0].x2),
                    static_cast<uint32_t>(r.bands[0].y2), r.multisample, c.surface->edram_size / d3d::kEdramTileBytes);
  }
}

void SetupFramebufferRenderTarget(FramebufferObjectTable& table, uint32_t id, int32_t width, int32_t height,
                                  uint32_t flags) {
  if (id == 0) return;
  FramebufferObject* record = FramebufferRecord(table, id);
  if (record == nullptr) {
    rex::log::Warning(kRenderLog, "framebuffer set-up for id {}: ids are 1 to 64; nothing set up", id);
    return;
  }
  FramebufferObject& r = *record;
  // A record in use is left entirely unchanged, because the headers rewritten further down may be
  // the device's current targets.
  if (r.colorAttachment.inUse || r.depthAttachment.inUse) return;
  // In each group of bits below the first one tested wins, and a group with no bit set keeps the
  // record's earlier value. So 0x3 clears the variant, and flags of 0 rebuild the surfaces with
  // the previous choices.
  if (flags & 0x1)
    r.flags &= ~kFramebufferFormatVariant;
  else if (flags & 0x2)
    r.flags |= kFramebufferFormatVariant;
  const uint32_t variant = (r.flags & kFramebufferFormatVariant) ? 1 : 0;
  for (FramebufferAttachment* a : {&r.colorAttachment, &r.depthAttachment})
    if (a->attached && a->texture != nullptr) a->format = ConvertSurfaceFormat(a->texture->formatWord, variant);
  if (flags & 0x4)
    r.multisample = 0;
  else if (flags & 0x8)
    r.multisample = 1;
  else if (flags & 0x10)
    r.multisample = 2;
  // The resolve bits interleave: 0x20 and 0x80 belong to colour, 0x40 and 0x100 to depth.
  if (flags & 0x20)
    r.flags &= ~kFramebufferSkipColorResolve;
  else if (flags & 0x80)
    r.flags |= kFramebufferSkipColorResolve;
  if (flags & 0x40)
    r.flags &= ~kFramebufferSkipDepthResolve;
  else if (flags & 0x100)
    r.flags |= kFramebufferSkipDepthResolve;
  // Has to run before the surfaces are created, as they take their size from the bands.
  ApplyBandRequest(r, flags);
  // A width or height of 0 or less means the colour level's own size, each chosen separately.
  const uint32_t w = width <= 0 ? r.colorAttachment.levelWidth : static_cast<uint32_t>(width);
  const uint32_t h = height <= 0 ? r.colorAttachment.levelHeight : static_cast<uint32_t>(height);
  CreateRenderTargetSurfaces(&r, w, h);
  WriteFramebufferGuestRecord(table, r);
}

// --- the guest image --------------------------------------------------------------------------------

void WriteFramebufferGuestRecord(const FramebufferObjectTable& table, const FramebufferObject& r) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  // Without an arena there is no image to keep, and the native record alone holds the state.
  if (arena == nullptr) return;
  const uint32_t address = kFramebufferTableAddress + IndexOf(table, r) * kFramebufferObjectStride;
  uint8_t* p = arena->Translate(address, kFramebufferObjectStride);
  if (p == nullptr) return;
  rex::StoreBe32(p, r.flags);
  rex::StoreBe32(p + 4, r.multisample);
  StoreAttachment(p + kFramebufferColorAttachmentOffset, r.colorAttachment);
  StoreAttachment(p + kFramebufferDepthAttachmentOffset, r.depthAttachment);
  rex::StoreBe32(p + kFramebufferBandCountOffset, r.bandCount);
  // All band slots are copied, also those past bandCount, which can hold values of an earlier
  // set-up; a reader has to go by the count.
  for (uint32_t i = 0; i < kFramebufferBandLimit; ++i) {
    const d3d::Rect& b = r.bands[i];
    const int32_t v[4] = {b.x1, b.y1, b.x2, b.y2};
    for (uint32_t k = 0; k < 4; ++k) rex::StoreBe32(p + kFramebufferBandsOffset + 16 * i + 4 * k, static_cast<uint32_t>(v[k]));
  }
}

void WriteFramebufferGuestImage(const FramebufferObjectTable& table) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena == nullptr) return;
  // The whole range is committed before the records are written, since WriteFramebufferGuestRecord
  // only translates addresses.
  if (!arena->Commit(kFramebufferTableAddress, kFramebufferCount * kFramebufferObjectStride)) {
    rex::log::Error(kRenderLog, "the framebuffer table cannot be placed in guest memory");
    return;
  }
  for (const FramebufferObject& r : table.records) WriteFramebufferGuestRecord(table, r);
}

// Gives back the table's references to the two saved surfaces. Nulling the pointers makes a second
// call do nothing; the records themselves stay as they are.
void ReleaseFramebufferObjects(FramebufferObjectTable& table) {
  for (d3d::Surface** s : {&table.savedRenderTarget, &table.savedDepthStencil}) {
    if (*s != nullptr) (*s)->Release();
    *s = nullptr;
  }
}

// --- public calls ---------------------------------------------------------------------------------

void GenerateFramebufferObjects(int32_t count, uint32_t* ids) { AllocateFramebufferIds(Globals().framebuffers, count, ids); }

void DeleteFramebufferObjects(int32_t count, const uint32_t* ids) { FreeFramebufferIds(Globals().framebuffers, count, ids); }

// The answer is a constant and does not look at the attachments or the target.
uint32_t CheckFramebufferComplete(uint32_t) { return kFramebufferCompleteStatus; }

void AttachFramebufferImage(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture_id,
                            uint32_t level) {
  AttachFramebufferImageLocked(Globals().framebuffers, target, attachment, texture_target, texture_id, level);
}

// A function registered at the set-up's address takes precedence, so a host can alter the flags
// before passing the call on. Otherwise the native set-up runs directly.
void SetupFramebufferStorage(uint32_t id, int32_t width, int32_t height, uint32_t flags) {
  const uint32_t address = kSetupFramebufferRenderTargetAddress;
  if (rex::ppc::ResolveFunction(address) == nullptr) {
    SetupFramebufferRenderTarget(Globals().framebuffers, id, width, height, flags);
    return;
  }
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, kFramebufferTableAddress);
  ctx.SetArg32(1, id);
  // The cast keeps the bits, and the guest entry casts back: -1 travels as 0xFFFFFFFF and still
  // selects the level's width.
  ctx.SetArg32(2, static_cast<uint32_t>(width));
  ctx.SetArg32(3, static_cast<uint32_t>(height));
  ctx.SetArg32(4, flags);
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  rex::ppc::CallGuest(ctx, arena ? arena->base() : nullptr, address);
}

// Entry for calls by guest address. The table argument is only compared with the one known
// address; the work is done on the native table, not on the guest image.
void SetupFramebufferRenderTargetGuest(rex::ppc::PPCContext& ctx, uint8_t*) {
  if (ctx.Arg32(0) != kFramebufferTableAddress) {
    rex::log::Warning(kRenderLog, "framebuffer set-up on table 0x{:08X}: the only table is at 0x{:08X}; nothing set up",
                      ctx.Arg32(0), kFramebufferTableAddress);
    return;
  }
  SetupFramebufferRenderTarget(Globals().framebuffers, ctx.Arg32(1), static_cast<int32_t>(ctx.Arg32(2)),
                               static_cast<int32_t>(ctx.Arg32(3)), ctx.Arg32(4));
}

}  // namespace title::render
