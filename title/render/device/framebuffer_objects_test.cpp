// Framebuffer objects: ids, attaching, the surface format, the set-up flags, the surfaces and
// bands, and the guest image the host shell reads.
#include <gtest/gtest.h>

#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "testing/render/framebuffer_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using Rect = d3d::Rect;

uint32_t InUseCount(const FramebufferObjectTable& t) {
  uint32_t n = 0;
  for (const FramebufferObject& r : t.records) n += (r.flags & kFramebufferInUse) ? 1 : 0;
  return n;
}

TEST_F(FramebufferTest, IdsComeInOrderAndAllOrNone) {
  uint32_t ids[3] = {};
  GenerateFramebufferObjects(3, ids);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  EXPECT_EQ(ids[2], 3u);
  DeleteFramebufferObjects(1, &ids[1]);
  uint32_t again = 0;
  GenerateFramebufferObjects(1, &again);
  EXPECT_EQ(again, 2u);
  // Freeing twice clears once: the second free leaves the free record alone.
  DeleteFramebufferObjects(1, &again);
  record(2).multisample = 7;
  DeleteFramebufferObjects(1, &again);
  EXPECT_EQ(record(2).multisample, 7u);

  // 62 in use: three asked gives zeros in the two written places, the table as before.
  std::vector<uint32_t> more(60);
  GenerateFramebufferObjects(60, more.data());
  ASSERT_EQ(InUseCount(table()), 62u);
  uint32_t three[3] = {9, 9, 9};
  GenerateFramebufferObjects(3, three);
  EXPECT_EQ(three[0], 0u);
  EXPECT_EQ(three[1], 0u);
  EXPECT_EQ(three[2], 9u);
  EXPECT_EQ(InUseCount(table()), 62u);
  EXPECT_EQ(record(63).flags, 0u);
  EXPECT_EQ(record(64).flags, 0u);
  // An array of zeros, ids outside 1-64, no array and no count do nothing.
  const uint32_t odd[4] = {0, 0, 65, 0xFFFFFFFF};
  DeleteFramebufferObjects(4, odd);
  DeleteFramebufferObjects(1, nullptr);
  DeleteFramebufferObjects(0, ids);
  GenerateFramebufferObjects(-1, three);
  GenerateFramebufferObjects(2, nullptr);
  EXPECT_EQ(InUseCount(table()), 62u);
  EXPECT_EQ(CheckFramebufferComplete(kFbTarget), kFramebufferCompleteStatus);
  EXPECT_EQ(CheckFramebufferComplete(0), kFramebufferCompleteStatus);
}

TEST_F(FramebufferTest, AttachFillsTheNamedAttachment) {
  const uint32_t tex = MakeTexture(kColourFormat, 256, 128, 2);
  uint32_t undefined = 0;  // generated, never defined: no platform texture
  GenerateTextureObjects(1, &undefined);
  const TextureObjectRecord& t = globals().textures.records[tex - 1];
  uint32_t id = 0;
  GenerateFramebufferObjects(1, &id);
  FramebufferObject& r = record(id);
  // Without a bound framebuffer, or on another target, nothing happens.
  AttachFramebufferImage(kFbTarget, kFbColour, kTexture2D, tex, 0);
  EXPECT_EQ(r.colorAttachment.attached, 0);
  BindFramebufferObject(kFbTarget, id);
  AttachFramebufferImage(2614, kFbColour, kTexture2D, tex, 0);
  EXPECT_EQ(r.colorAttachment.attached, 0);

  struct Case {
    uint32_t attachment, textureTarget, texture, level;
    bool colour, depth;
    uint32_t face;
  } cases[] = {
      {2603, kTexture2D, tex, 1, true, false, 0},
      {2612, 587, tex, 0, false, true, 3},
      {2613, kTexture2D, tex, 0, false, false, 0},
      {2595, 589, tex, 0, true, false, 5},
      {2611, kTexture2D, undefined, 0, false, false, 0},  // no platform texture: nothing
      {2611, kTexture2D, 4001, 0, false, false, 0},       // no texture object
      {2611, kTexture2D, tex, 13, false, false, 0},       // no such level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachment);
    std::memset(static_cast<void*>(&r.colorAttachment), 0, sizeof(r.colorAttachment));
    std::memset(static_cast<void*>(&r.depthAttachment), 0, sizeof(r.depthAttachment));
    r.colorAttachment.surfaceReady = r.depthAttachment.surfaceReady = 1;
    AttachFramebufferImage(kFbTarget, c.attachment, c.textureTarget, c.texture, c.level);
    const bool changed = c.colour || c.depth;
    EXPECT_EQ(r.colorAttachment.attached, c.colour ? 1 : 0);
    EXPECT_EQ(r.depthAttachment.attached, c.depth ? 1 : 0);
    EXPECT_EQ(r.colorAttachment.surfaceReady, changed ? 0 : 1);
    if (!changed) continue;
    const FramebufferAttachment& a = c.colour ? r.colorAttachment : r.depthAttachment;
    EXPECT_EQ(a.texture, &t);
    EXPECT_EQ(a.levelWidth, 256u >> c.level);
    EXPECT_EQ(a.levelHeight, 128u >> c.level);
    EXPECT_EQ(a.level, c.level);
    EXPECT_EQ(a.face, c.face);
    EXPECT_EQ(a.format, ConvertSurfaceFormat(t.formatWord, 0));
  }
  // Id 0 detaches.
  AttachFramebufferImage(kFbTarget, 2610, kTexture2D, tex, 0);
  AttachFramebufferImage(kFbTarget, 2610, kTexture2D, 0, 0);
  EXPECT_EQ(r.colorAttachment.attached, 0);
  EXPECT_EQ(r.colorAttachment.texture, nullptr);
  BindFramebufferObject(kFbTarget, 0);
}

TEST(FramebufferFormats, SurfaceFormatAndCubeFace) {
  struct Case {
    uint32_t code, variant, result;
  } cases[] = {{26, 0, 21}, {32, 0, 32}, {32, 1, 63}, {29, 1, 63}, {38, 0, 38}, {38, 1, 32}, {2, 0, 6},
               {15, 1, 6},  {24, 0, 13}, {30, 0, 36}, {28, 1, 31}, {56, 0, 21}, {7, 1, 7},  {63, 0, 63}};
  for (const Case& c : cases)
    EXPECT_EQ(ConvertSurfaceFormat(0xABCDEF00u | c.code, c.variant), 0xABCDEF00u | c.result) << c.code;
  EXPECT_EQ(ConvertCubeFaceId(584), 0u);
  EXPECT_EQ(ConvertCubeFaceId(589), 5u);
  EXPECT_EQ(ConvertCubeFaceId(590), 0u);
  EXPECT_EQ(ConvertCubeFaceId(583), 0u);
  EXPECT_EQ(ConvertCubeFaceId(286), 0u);
}

TEST_F(FramebufferTest, SurfacesAndBands) {
  const uint32_t id = MakeTarget(0x30000 | 0x200);
  const FramebufferObject& r = record(id);
  ASSERT_EQ(r.bandCount, 3u);
  EXPECT_EQ(r.bands[0], (Rect{0, 0, 1280, 256}));
  EXPECT_EQ(r.bands[1], (Rect{0, 256, 1280, 480}));
  EXPECT_EQ(r.bands[2], (Rect{0, 480, 1280, 720}));
  const FramebufferAttachment& c = r.colorAttachment;
  const FramebufferAttachment& d = r.depthAttachment;
  ASSERT_NE(c.surface, nullptr);
  ASSERT_NE(d.surface, nullptr);
  EXPECT_EQ(c.surface->width, 1280u);
  EXPECT_EQ(c.surface->height, 256u);
  EXPECT_EQ(c.surface->format, c.format);
  EXPECT_EQ(c.surface->edram_tile, 0u);
  EXPECT_EQ(d.surface->height, 256u);
  EXPECT_EQ(d.surface->format, d.format);
  // The depth surface starts at the EDRAM tile after the colour surface.
  EXPECT_GT(c.surface->edram_size, 0u);
  EXPECT_EQ(d.surface->edram_tile, c.surface->edram_size / d3d::kEdramTileBytes);
  EXPECT_EQ(c.surfaceReady, 1);
  EXPECT_EQ(d.surfaceReady, 1);
  EXPECT_EQ(d.width, 1280u);
  EXPECT_EQ(d.height, 720u);

  // Along x: the ends are rounded on the width.
  SetupFramebufferStorage(id, 0, 0, 0x30000 | 0x400);
  EXPECT_EQ(r.bands[0], (Rect{0, 0, 448, 720}));
  EXPECT_EQ(r.bands[1], (Rect{448, 0, 864, 720}));
  EXPECT_EQ(r.bands[2], (Rect{864, 0, 1280, 720}));
  // Widths round up to 8 and stop at the level's: 1278 and 1300 give 1280.
  for (int32_t w : {1278, 1300}) {
    SetupFramebufferStorage(id, w, 700, 0x10000);
    EXPECT_EQ(c.width, 1280u) << w;
    EXPECT_EQ(c.height, 704u);
    EXPECT_EQ(r.bands[0], (Rect{0, 0, 1280, 704}));
  }
  // A depth attachment without a colour surface gets none.
  const uint32_t lone = MakeFramebuffer(0, MakeTexture(kDepthFormat, 64, 64));
  SetupFramebufferStorage(lone, 64, 64, 0);
  EXPECT_EQ(record(lone).depthAttachment.surfaceReady, 0);
  EXPECT_EQ(record(lone).depthAttachment.surface, nullptr);
}

TEST_F(FramebufferTest, SetupFlags) {
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t set, clear;  // record flag bits
    uint32_t bands, multisample;
  } cases[] = {
      {"skip depth resolve", 0x100, kFramebufferSkipDepthResolve, kFramebufferSkipColorResolve, 1, 0},
      {"skip colour resolve", 0x80, kFramebufferSkipColorResolve, kFramebufferSkipDepthResolve, 1, 0},
      {"resolve wins over skip", 0x20 | 0x80 | 0x40 | 0x100, 0, kFramebufferSkipColorResolve | kFramebufferSkipDepthResolve, 1, 0},
      {"one band with 0x400", 0x10400, 0, kFramebufferTiled | kFramebufferBandsAcross, 1, 0},
      {"three bands with 0x400", 0x30400, kFramebufferTiled | kFramebufferBandsAcross, 0, 3, 0},
      {"0x200 wins", 0x30600, kFramebufferTiled, kFramebufferBandsAcross, 3, 0},
      {"two samples", 0x8, 0, 0, 1, 1},
      {"four samples", 0x10, 0, 0, 1, 2},
      {"one sample wins", 0x4 | 0x10, 0, 0, 1, 0},
      {"variant", 0x2, kFramebufferFormatVariant, 0, 1, 0},
      {"0x1 wins", 0x3, 0, kFramebufferFormatVariant, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t id = MakeTarget(c.flags, 640, 480);
    const FramebufferObject& r = record(id);
    EXPECT_EQ(r.flags & c.set, c.set);
    EXPECT_EQ(r.flags & c.clear, 0u);
    EXPECT_EQ(r.bandCount, c.bands);
    EXPECT_EQ(r.multisample, c.multisample);
    // Size 0 takes the level's size.
    EXPECT_EQ(r.colorAttachment.width, 640u);
    EXPECT_EQ(r.colorAttachment.height, 480u);
    EXPECT_EQ(r.colorAttachment.surface->multisample, c.multisample);
    const uint32_t ids[1] = {id};
    DeleteFramebufferObjects(1, ids);
  }
  // Absent bits keep the record's values; the variant recomputes the formats.
  const uint32_t id = MakeTarget(0x10 | 0x80 | 0x2);
  SetupFramebufferStorage(id, 0, 0, 0);
  const FramebufferObject& r = record(id);
  EXPECT_EQ(r.multisample, 2u);
  EXPECT_NE(r.flags & kFramebufferSkipColorResolve, 0u);
  EXPECT_EQ(r.colorAttachment.format,
            ConvertSurfaceFormat(r.colorAttachment.texture->formatWord, 1));
}

TEST_F(FramebufferTest, SetupMendsAndRefusals) {
  const uint32_t id = MakeTarget(0x30000);
  FramebufferObject& r = record(id);
  // A band count of 0 keeps the record's count...
  SetupFramebufferStorage(id, 0, 0, 0x400);
  EXPECT_EQ(r.bandCount, 3u);
  EXPECT_NE(r.flags & kFramebufferTiled, 0u);
  EXPECT_NE(r.flags & kFramebufferBandsAcross, 0u);
  EXPECT_EQ(r.bands[2].x2, 1280);
  // ...and gives 1 to a record that never had one.
  uint32_t fresh = 0;
  GenerateFramebufferObjects(1, &fresh);
  SetupFramebufferStorage(fresh, 0, 0, 0x400);
  EXPECT_EQ(record(fresh).bandCount, 1u);
  EXPECT_EQ(record(fresh).flags & (kFramebufferTiled | kFramebufferBandsAcross), 0u);

  // Ids above 64 are refused with a log line; id 0 does nothing.
  rex::log::ScopedCapture capture;
  SetupFramebufferStorage(65, 0, 0, 0x10);
  SetupFramebufferStorage(0, 0, 0, 0x10);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  // A bound record is not changed.
  BindFramebufferObject(kFbTarget, id);
  SetupFramebufferStorage(id, 0, 0, 0x10010);
  EXPECT_EQ(r.bandCount, 3u);
  EXPECT_EQ(r.multisample, 0u);
  BindFramebufferObject(kFbTarget, 0);
}

TEST_F(FramebufferTest, GuestImageAndTheHostOverride) {
  // A fake in the host's place: it reads the record's default size from the guest image and
  // asks for bands from it, as the host shell's override does.
  static uint32_t seen[3];
  rex::ppc::RegisterFunction(kSetupFramebufferRenderTargetAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    auto* arena = rex::memory::CurrentArena();
    const uint32_t rec = ctx.Arg32(0) + (ctx.Arg32(1) - 1) * kFramebufferObjectStride;
    seen[0] = ctx.Arg32(0);
    seen[1] = arena->LoadBe32(rec + kFramebufferDefaultWidthOffset);
    seen[2] = arena->LoadBe32(rec + kFramebufferDefaultHeightOffset);
    ctx.SetArg32(4, (ctx.Arg32(4) & ~0xF0000u) | (seen[2] >= 720 ? 0x30000u : 0x10000u));
    for (const auto& f : RenderGuestFunctions())
      if (f.guest_address == kSetupFramebufferRenderTargetAddress) f.host_function(ctx, base);
  });
  const uint32_t id = MakeTarget(0x10 | 0x10000);
  EXPECT_EQ(seen[0], kFramebufferTableAddress);
  EXPECT_EQ(seen[1], 1280u);
  EXPECT_EQ(seen[2], 720u);
  const FramebufferObject& r = record(id);
  EXPECT_EQ(r.bandCount, 3u);  // the rewrite reached the record
  EXPECT_EQ(r.multisample, 2u);

  // The guest record in the native field order, big-endian.
  auto* arena = rex::memory::CurrentArena();
  const uint32_t g = kFramebufferTableAddress + (id - 1) * kFramebufferObjectStride;
  EXPECT_EQ(arena->LoadBe32(g), r.flags);
  EXPECT_EQ(arena->LoadBe32(g + 4), 2u);
  EXPECT_EQ(arena->Load8(g + kFramebufferColorAttachmentOffset), 1);      // attached
  EXPECT_EQ(arena->Load8(g + kFramebufferColorAttachmentOffset + 1), 1);  // surfaceReady
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferColorAttachmentOffset + 4), 1280u);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferDepthAttachmentOffset + 12), 1280u);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferColorAttachmentOffset + kAttachmentSurfaceOffset + 4), 256u);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferColorAttachmentOffset + kAttachmentTextureOffset),
            r.colorAttachment.texture->id);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferBandCountOffset), 3u);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferBandsOffset + 16 + 4), 256u);   // band 1's y1
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferBandsOffset + 32 + 12), 720u);  // band 2's y2
  // A freed record reads zeros again.
  const uint32_t ids[1] = {id};
  DeleteFramebufferObjects(1, ids);
  EXPECT_EQ(arena->LoadBe32(g), 0u);
  EXPECT_EQ(arena->LoadBe32(g + kFramebufferDefaultWidthOffset), 0u);

  // The set-up at its title address takes only the layer's table.
  rex::log::ScopedCapture capture;
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, kFramebufferTableAddress + 4);
  ctx.SetArg32(1, 1);
  SetupFramebufferRenderTargetGuest(ctx, nullptr);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
}

}  // namespace
}  // namespace title::render
