#include "platform/d3d/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include "testing/d3d/texel_fetch.h"

namespace platform::d3d {
namespace {

using test::d3d::FetchTexel;

PresentParameters Params(uint32_t w = 64, uint32_t h = 64) {
  PresentParameters p;
  p.back_buffer_width = w;
  p.back_buffer_height = h;
  return p;
}

// Every test's device must end without ownership violations.
class RecordingDeviceTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(device.violations().empty()) << device.violations()[0]; }
  RecordingDevice device{Params()};
};

TEST_F(RecordingDeviceTest, ReferenceCountsFollowBindingsAndReleases) {
  Texture* t = device.CreateTextureObject(4, 4, 1, 1, 0, 0x18280006, 0, kTextureType2D);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ref_count(), 1u);
  device.BindSamplerTexture(0, t);
  EXPECT_EQ(t->ref_count(), 2u);
  Texture* got = device.GetSamplerTexture(0);
  EXPECT_EQ(got, t);
  EXPECT_EQ(t->ref_count(), 3u);
  EXPECT_EQ(device.ReleaseResource(got), 2u);
  EXPECT_EQ(device.ReleaseResource(t), 1u);  // the sampler keeps it alive
  EXPECT_EQ(device.sampler_texture(0), t);
  device.BindSamplerTexture(0, nullptr);  // last reference: destroyed
  EXPECT_EQ(device.sampler_texture(0), nullptr);

  // A header the caller owns is never destroyed by a release, and leaves no binding behind
  // when its owner deletes it.
  auto* header = new Texture();
  InitTextureHeaderA(4, 4, 1, 0, 0x18280006, 0, 0, 0xFFFFFFFF, 0, header, 0, 0);
  std::vector<uint8_t> memory(header->MemorySize());
  PlaceTextureMemory(header, memory.data());
  device.BindSamplerTexture(1, header);
  device.ReleaseResource(header);
  device.ReleaseResource(header);
  EXPECT_EQ(header->ref_count(), 0u);
  delete header;
  EXPECT_EQ(device.sampler_texture(1), nullptr);
}

TEST_F(RecordingDeviceTest, OwnershipPassesBetweenThreadsAndStrayCallsAreViolations) {
  device.UnlockDevice();
  std::thread other([&] {
    device.LockDevice();
    device.SetCullMode(2);
    device.UnlockDevice();
  });
  other.join();
  device.LockDevice();
  device.SetCullMode(1);
  EXPECT_TRUE(device.violations().empty());
  EXPECT_EQ(device.render_state().cull_code, 1u);

  // A call from a thread that does not hold the device is recorded.
  std::thread stray([&] { device.SetCullMode(6); });
  stray.join();
  auto v = device.violations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("SetCullMode"), std::string::npos);
  device.ClearViolations();
}

TEST_F(RecordingDeviceTest, TextureWritesReachTheGpuOnlyAtUnlockAndFlush) {
  Texture* t = device.CreateTextureObject(4, 4, 1, 1, 0, 0x18280006, 0, kTextureType2D);
  ASSERT_NE(t, nullptr);
  LockedRect lock;
  ASSERT_EQ(device.LockTextureRect(t, 0, &lock, nullptr, 0), kOk);
  EXPECT_EQ(lock.pitch, 256u);
  const uint8_t ramp[4] = {0x30, 0x20, 0x10, 0xFF};
  std::memcpy(lock.bits + lock.pitch * 2 + 4, ramp, 4);  // texel (1, 2)
  auto fetch = [&] { return FetchTexel(t->format, t->gpu(), t->gpu_size(), lock.pitch, 1, 2); };
  EXPECT_EQ(fetch()[0], 0.0f);
  device.UnlockTexture(t);
  EXPECT_FLOAT_EQ(fetch()[0], 0x10 / 255.0f);

  lock.bits[lock.pitch * 2 + 4 + 2] = 0x99;  // later write, not yet flushed
  EXPECT_FLOAT_EQ(fetch()[0], 0x10 / 255.0f);
  device.FlushRangeForGpu(lock.bits + lock.pitch * 2 + 4, 4, 0);
  EXPECT_FLOAT_EQ(fetch()[0], 0x99 / 255.0f);

  // The draw samples it on unit 0 with the unit's decoded state.
  device.BindSamplerTexture(0, t);
  device.SetSamplerMinFilter(0, 4);
  device.SetSamplerMagFilter(0, 1);
  device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  ASSERT_EQ(device.draws().size(), 1u);
  const SamplerSnapshot& s = device.draws()[0].samplers[0];
  EXPECT_EQ(s.texture, t);
  EXPECT_EQ(s.format, 0x18280006u);
  EXPECT_EQ(s.state.min_filter, 1);
  EXPECT_TRUE(s.state.aniso_min);
  EXPECT_EQ(s.state.mag_filter, 1);
  EXPECT_FALSE(s.state.aniso_mag);
  EXPECT_NE(device.sampler_dirty_mask & 0x80000000u, 0u);
  device.BindSamplerTexture(0, nullptr);
  device.ReleaseResource(t);
}

TEST_F(RecordingDeviceTest, TiledCopyWritesRowsAtTheLevelPitchAndHandsThemOver) {
  Texture* t = device.CreateTextureObject(64, 64, 1, 2, 0, 0x18280106, 0, kTextureType2D);
  ASSERT_NE(t, nullptr);
  LockedRect lock;
  ASSERT_EQ(device.LockTextureRect(t, 1, &lock, nullptr, 0), kOk);
  device.UnlockTexture(t);
  std::vector<uint8_t> rows(32 * 32 * 4, 0);
  rows[32 * 4 * 5 + 4 * 3 + 2] = 0xAB;  // texel (3, 5) of level 1, byte 2
  ASSERT_TRUE(CopyTextureDataTiled(64, 64, 1, kFormat8888, 0, lock.bits, nullptr, rows.data(), 32 * 4, nullptr));
  LevelLayout l = t->Level(0, 1);
  EXPECT_FLOAT_EQ(FetchTexel(t->format, t->gpu() + l.offset, l.size, l.pitch, 3, 5)[0], 0xAB / 255.0f);
  // A destination outside any texture is refused.
  std::vector<uint8_t> elsewhere(l.size);
  EXPECT_FALSE(CopyTextureDataTiled(64, 64, 1, kFormat8888, 0, elsewhere.data(), nullptr, rows.data(), 128, nullptr));
  device.ReleaseResource(t);
}

// Builds the streams of a quad: positions on stream 0, colours on 3, texture coordinates on
// 8; the normal's stream 2 stays unbound.
struct QuadStreams {
  VertexBuffer* positions;
  VertexBuffer* colours;
  VertexBuffer* uvs;
  VertexDeclaration* declaration;
};

QuadStreams MakeQuad(RecordingDevice& d) {
  QuadStreams q;
  q.positions = d.CreateVertexBufferResource(4 * 12, 0, 0);
  q.colours = d.CreateVertexBufferResource(4 * 4, 0, 0);
  q.uvs = d.CreateVertexBufferResource(4 * 8, 0, 0);
  uint8_t* p = d.LockVertexBuffer(q.positions, 0, 0, kLockNoOverwrite);
  uint8_t* c = d.LockVertexBuffer(q.colours, 0, 0, kLockNoOverwrite);
  uint8_t* u = d.LockVertexBuffer(q.uvs, 0, 0, kLockNoOverwrite);
  const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    rex::StoreLeF32(p + 12 * i, xy[i][0]);
    rex::StoreLeF32(p + 12 * i + 4, xy[i][1]);
    rex::StoreLeF32(p + 12 * i + 8, 0.5f);
    rex::StoreLe32(c + 4 * i, 0xFFu << 24 | uint32_t(i) * 0x40);  // red = 0x40 i
    rex::StoreLeF32(u + 8 * i, xy[i][0] * 0.5f + 0.5f);
    rex::StoreLeF32(u + 8 * i + 4, xy[i][1] * 0.5f + 0.5f);
  }
  d.UnlockVertexBuffer(q.positions);
  d.UnlockVertexBuffer(q.colours);
  d.UnlockVertexBuffer(q.uvs);
  const VertexElement elements[] = {
      {0, 0, 0x2A23B9, 0, 0, 0}, {2, 0, 0x2A23B9, 0, 3, 0}, {3, 0, 0x1A2086, 0, 10, 0},
      {8, 0, 0x2C23A5, 0, 5, 0}, {kEndElementStream, 0, kEndElementType, 0, 0, 0}};
  q.declaration = d.CreateVertexLayout(elements);
  d.SetVertexFetchConstant(0, q.positions, 0, 12, 1);
  d.SetVertexFetchConstant(3, q.colours, 0, 4, 2);
  d.SetVertexFetchConstant(8, q.uvs, 0, 8, 8);
  d.BindVertexLayout(q.declaration);
  return q;
}

TEST_F(RecordingDeviceTest, DrawResolvesEachElementFromItsStream) {
  QuadStreams q = MakeQuad(device);
  device.SetCullMode(6);
  device.SetBlendControl(0, 0x07060706);
  device.DrawPrimitiveBatch(kQuadList, 0, 4);
  ASSERT_EQ(device.draws().size(), 1u);
  const DrawSnapshot& d = device.draws()[0];
  EXPECT_EQ(d.order, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  const ElementSnapshot* pos = d.Find(0);
  const ElementSnapshot* normal = d.Find(3);
  const ElementSnapshot* colour = d.Find(10);
  const ElementSnapshot* uv = d.Find(5);
  ASSERT_TRUE(pos && normal && colour && uv);
  EXPECT_EQ(pos->values[2], (std::array<float, 4>{1, 1, 0.5f, 1}));
  for (auto& n : normal->values) EXPECT_EQ(n, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(colour->bytes[3], (std::array<uint8_t, 4>{0xC0, 0, 0, 0xFF}));
  EXPECT_EQ(uv->values[1], (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(d.blend.src_color, kBlendSrcAlpha);
  EXPECT_TRUE(d.cull.cull_back && d.cull.front_counter_clockwise);

  // A draw from vertex 2 reads from there; a stream bound with a short buffer reads zeros
  // past its end.
  device.DrawPrimitiveBatch(kTriangleList, 2, 3);
  const DrawSnapshot& later = device.draws()[1];
  EXPECT_EQ(later.Find(0)->values[0], (std::array<float, 4>{1, 1, 0.5f, 1}));
  EXPECT_EQ(later.Find(0)->values[2], (std::array<float, 4>{0, 0, 0, 0}));
  for (Resource* r : std::initializer_list<Resource*>{q.positions, q.colours, q.uvs, q.declaration})
    device.ReleaseResource(r);
}

TEST_F(RecordingDeviceTest, JournalListsTheCallsInOrder) {
  Surface* s = device.CreateSurfaceObject(64, 64, 0x18280186, 0, nullptr);
  device.ClearJournal();
  device.BindRenderTargetSurface(0, s);
  device.SetScissorRegion({0, 0, 4095, 4095});
  device.ClearRenderTarget(0, nullptr, 1, 0xFF000000, 1.0f, 0);
  device.SplitShaderRegisters(0, 48, 80);
  device.DrawPrimitiveBatch(7, 0, 3);  // not a primitive type we draw: journalled, not drawn
  EXPECT_EQ(device.journal(), (std::vector<std::string>{
                                  "BindRenderTargetSurface(0, surf1)",
                                  "SetScissorRegion(0, 0, 4095, 4095)",
                                  "ClearRenderTarget(0, 0x1, 0xFF000000, 1, 0)",
                                  "SplitShaderRegisters(0, 48, 80)",
                                  "DrawPrimitiveBatch(7, 0, 3)",
                              }));
  EXPECT_TRUE(device.draws().empty());
  ASSERT_EQ(device.clears().size(), 1u);
  device.BindRenderTargetSurface(0, nullptr);
  device.ReleaseResource(s);

  device.SetRecording(false);
  device.SetCullMode(1);
  device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  EXPECT_EQ(device.journal().size(), 7u);
  EXPECT_EQ(device.draws().size(), 0u);
  EXPECT_EQ(device.draw_calls(), 1u);
}

TEST_F(RecordingDeviceTest, TiledPassDrawsOnceAndResolvesEachBand) {
  Surface* s = device.CreateSurfaceObject(1280, 256, 0x18280186, 0, nullptr);
  device.BindRenderTargetSurface(0, s);
  Texture* dest = device.CreateTextureObject(1280, 720, 1, 1, 0, 0x18280106, 0, kTextureType2D);
  const Rect bands[3] = {{0, 0, 1280, 256}, {0, 256, 1280, 480}, {0, 480, 1280, 720}};
  device.BeginTiledRendering(1, 3, bands, nullptr, 0.0f, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    device.SetPredicationMask(3u << (2 * i));
    float* c = device.WriteShaderConstants(1, 40, 4);
    c[0] = static_cast<float>(bands[i].x1);
    c[1] = static_cast<float>(bands[i].y1);
  }
  device.SetPredicationMask(0);
  EXPECT_EQ(device.tiling_extent(), (Rect{0, 0, 1280, 720}));
  // Register 40 keeps band 0's origin: the other bands' writes are dropped.
  EXPECT_EQ(device.constants(1)[40][1], 0.0f);

  device.SetPredicationMask(3);
  device.ClearRenderTarget(0, nullptr, 1, 0, 0, 0);
  device.SetPredicationMask(12);
  device.ClearRenderTarget(0, nullptr, 1, 0, 0, 0);
  device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  device.SetPredicationMask(0);
  device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  EXPECT_EQ(device.clears().size(), 1u);
  EXPECT_EQ(device.draws().size(), 1u);

  const float clear[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < 3; ++i) {
    device.SetPredicationMask(3u << (2 * i));
    Point at{bands[i].x1, bands[i].y1};
    device.ResolveRenderTarget(i < 2 ? kResolveClearColor : 0, &bands[i], dest, &at, 0, 0, clear, 0, 0);
  }
  device.SetPredicationMask(0);
  device.EndTiledRendering(0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_EQ(device.resolves().size(), 3u);
  EXPECT_EQ(device.resolves()[1].rect, bands[1]);
  EXPECT_EQ(device.resolves()[2].dest_point.y, 480);
  EXPECT_EQ(device.resolves()[0].source, s);
  EXPECT_FALSE(device.tiling());
  device.BindRenderTargetSurface(0, nullptr);
  device.ReleaseResource(s);
  device.ReleaseResource(dest);
}

TEST_F(RecordingDeviceTest, ConstantWritesOutsideTheBanksGoNowhere) {
  rex::log::ScopedCapture capture;
  float* c = device.WriteShaderConstants(0, 250, 10);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 40; ++i) c[i] = 1.0f;
  EXPECT_EQ(device.constants(0)[250][0], 0.0f);
  device.WriteShaderConstants(2, 0, 1);
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kWarning), 1u);
  float* ok = device.WriteShaderConstants(0, 252, 4);
  ok[15] = 2.0f;
  EXPECT_EQ(device.constants(0)[255][3], 2.0f);
}

TEST_F(RecordingDeviceTest, ShadersFromOurCodeAndPrebinding) {
  CodeBuffer* code = nullptr;
  ASSERT_EQ(CompileShaderSource("zqr_ff_vs0", 10, nullptr, nullptr, "main", "zqr_vs", 0, &code, nullptr, nullptr), kOk);
  VertexShader* vs = device.CreateVertexShader(code->GetBufferPointer());
  ASSERT_NE(vs, nullptr);
  EXPECT_EQ(device.CreatePixelShader(code->GetBufferPointer()), nullptr);
  uint32_t size = 0;
  device.GetShaderCode(vs, nullptr, &size);
  EXPECT_EQ(size, code->GetBufferSize());
  std::vector<uint8_t> back(size);
  device.GetShaderCode(vs, back.data(), &size);
  EXPECT_EQ(std::memcmp(back.data(), code->GetBufferPointer(), size), 0);
  code->Release();

  QuadStreams q = MakeQuad(device);
  const uint32_t strides[16] = {12};
  device.PrebindVertexShader(vs, q.declaration, strides, nullptr);
  device.BindVertexLayout(nullptr);
  device.SetDeviceVertexShader(vs);
  device.DrawPrimitiveBatch(kTriangleFan, 0, 4);
  ASSERT_EQ(device.draws().size(), 1u);
  EXPECT_EQ(device.draws()[0].vertex_shader, "zqr_ff_vs0");
  EXPECT_NE(device.draws()[0].Find(0), nullptr);  // the prebound declaration is read
  device.SetDeviceVertexShader(nullptr);
  for (Resource* r : std::initializer_list<Resource*>{vs, q.positions, q.colours, q.uvs, q.declaration})
    device.ReleaseResource(r);
}

}  // namespace
}  // namespace platform::d3d

namespace platform::d3d {
namespace {

// A released texture nobody else holds comes back for the next creation of its shape, with a
// new label, every texel of every level zero on both views and a new generation, so the GPU
// takes the zeroes; another shape gets a texture of its own.
TEST_F(RecordingDeviceTest, AReleasedTextureComesBackForItsShapeReadingAsNew) {
  constexpr uint32_t kFormat = 0x18280006;
  Texture* t = device.CreateTextureObject(8, 8, 1, 4, 0, kFormat, 0, kTextureType2D);
  ASSERT_NE(t, nullptr);
  for (uint32_t level = 0; level < 4; ++level) {
    LockedRect lock;
    ASSERT_EQ(device.LockTextureRect(t, level, &lock, nullptr, 0), kOk);
    std::memset(lock.bits, 0xAB, t->Level(0, level).size);
    device.UnlockTexture(t);
  }
  const uint32_t label = t->label;
  const uint64_t generation = t->generation();
  EXPECT_EQ(device.ReleaseResource(t), 0u);

  Texture* again = device.CreateTextureObject(8, 8, 1, 4, 0, kFormat, 0, kTextureType2D);
  ASSERT_EQ(again, t);
  EXPECT_NE(again->label, label);
  EXPECT_GT(again->generation(), generation);
  EXPECT_EQ(again->ref_count(), 1u);
  for (uint32_t level = 0; level < 4; ++level) {
    const LevelLayout l = again->Level(0, level);
    const size_t row_bytes = size_t{l.row_units} * TexelBytes(DecodeFormatWord(kFormat).format);
    for (uint32_t row = 0; row < l.rows; ++row)
      for (size_t i = 0; i < row_bytes; ++i) {
        const size_t at = l.offset + size_t{row} * l.pitch + i;
        ASSERT_EQ(again->cpu()[at], 0) << "level " << level << " row " << row;
        ASSERT_EQ(again->gpu()[at], 0) << "level " << level << " row " << row;
      }
  }
  Texture* other = device.CreateTextureObject(16, 8, 1, 4, 0, kFormat, 0, kTextureType2D);
  Texture* line = device.CreateTextureObject(8, 1, 1, 4, 0, kFormat, 0, kTextureTypeLine);
  EXPECT_NE(other, again);
  EXPECT_NE(line, again);
  // Made to be filled, a reused texture keeps what it held: its maker writes every level.
  LockedRect lock;
  ASSERT_EQ(device.LockTextureRect(again, 2, &lock, nullptr, 0), kOk);
  lock.bits[0] = 0xCD;
  device.UnlockTexture(again);
  EXPECT_EQ(device.ReleaseResource(again), 0u);
  again = device.CreateTextureObjectToFill(8, 8, 1, 4, 0, kFormat, 0, kTextureType2D);
  ASSERT_EQ(again, t);
  EXPECT_NE(again->label, label);
  EXPECT_EQ(again->cpu()[again->Level(0, 2).offset], 0xCD);
  // Released ones wait for the device's end (the sanitizer build sees they are freed then).
  device.ReleaseResource(again);
  device.ReleaseResource(other);
  device.ReleaseResource(line);
}

// A flush reaches every resource over the range, small and large, however far apart their
// sizes are: a small header placed inside the memory of a large one, and the large one. (The
// range lies in the texels of the small one's first row: 32 texels of 4 bytes.)
TEST(MemoryRegistryTest, AFlushReachesSmallAndLargeResourcesOverTheRange) {
  constexpr uint32_t kFormat = 0x18280006;  // 32-bit texels
  std::vector<uint8_t> memory((size_t{4} << 20) + 4096);
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 4095) & ~uintptr_t{4095});
  Texture large, small;
  InitTextureHeaderA(1024, 1024, 1, 0, kFormat, 0, 0, 0xFFFFFFFF, 0, &large, 0, 0);
  InitTextureHeaderA(32, 8, 1, 0, kFormat, 0, 0, 0xFFFFFFFF, 0, &small, 0, 0);
  PlaceTextureMemory(&large, base);
  PlaceTextureMemory(&small, base + (size_t{3} << 20));
  ASSERT_GE(large.size(), size_t{4} << 20);
  ASSERT_LE(small.size(), size_t{64} << 10);
  uint8_t* at = base + (size_t{3} << 20) + 100;
  std::memset(at, 0x5C, 16);
  EXPECT_TRUE(IsResourceMemory(at, 16));
  TransferRangeToGpu(at, 16);
  EXPECT_EQ(large.gpu()[(size_t{3} << 20) + 100], 0x5C);
  EXPECT_EQ(large.gpu()[(size_t{3} << 20) + 115], 0x5C);
  EXPECT_EQ(small.gpu()[100], 0x5C);
  EXPECT_EQ(small.gpu()[115], 0x5C);
  EXPECT_EQ(small.gpu()[116], 0);
}

// A flush over a texture hands over the texels of each linear level's rows inside the range,
// not the padding after them; a tiled texture's range goes over whole.
TEST(MemoryRegistryTest, AFlushHandsOverTheTexelsOfLinearRows) {
  struct Case {
    uint32_t format;       // 32-bit texels, 8 x 8 with 2 levels: rows of 32 bytes, 256 apart, one page
    size_t begin, end;     // the flushed range, from the texture's start
    size_t texel_bytes;    // how many written texel bytes reach the GPU view
    bool padding;          // whether the padding of row 1 does
  };
  const Case cases[] = {
      {0x18280006, 0, 4096, 8 * 32 + 4 * 16, false},  // both levels, rows in full
      {0x18280006, 10, 256 * 2 + 20, 22 + 32 + 20, false},  // from inside row 0 to inside row 2
      {0x18280106, 0, 4096, 8 * 32 + 4 * 16, true},  // tiled: every byte
  };
  for (const Case& c : cases) {
    alignas(4096) static uint8_t memory[4096];
    std::memset(memory, 0xA5, sizeof memory);
    Texture t;
    InitTextureHeaderA(8, 8, 2, 0, c.format, 0, 0, 0xFFFFFFFF, 0, &t, 0, 0);
    PlaceTextureMemory(&t, memory);
    ASSERT_EQ(t.size(), sizeof memory);
    std::memset(memory, 0x3C, sizeof memory);
    const uint64_t generation = t.generation();
    TransferRangeToGpu(memory + c.begin, c.end - c.begin);
    EXPECT_GT(t.generation(), generation);
    size_t copied = 0;
    for (uint32_t level = 0; level < 2; ++level) {
      const LevelLayout l = t.Level(0, level);
      for (uint32_t row = 0; row < l.rows; ++row)
        for (size_t i = 0; i < size_t{l.row_units} * 4; ++i) copied += t.gpu()[l.offset + row * l.pitch + i] == 0x3C;
    }
    EXPECT_EQ(copied, c.texel_bytes) << c.format << " " << c.begin;
    EXPECT_EQ(t.gpu()[256 + 100] == 0x3C, c.padding) << c.format << " " << c.begin;
  }
}

}  // namespace
}  // namespace platform::d3d

namespace platform::d3d {
namespace {

void IdleEntry(rex::ppc::PPCContext&, uint8_t*) {}

const rex::ppc::FuncMapping kIdleFunctions[] = {{0x82100000, 0, IdleEntry}, {0, 0, nullptr}};
const rex::ppc::PPCImage kIdleImage = {0x82100000, 0x1000, 0x82000000, 0x1000, kIdleFunctions,
                                       nullptr,    nullptr, nullptr,   nullptr, nullptr, 0x82100000};

class IdleTitle final : public rex::app::TitleApp {
 public:
  IdleTitle() : TitleApp("idle_title", kIdleImage) {}
};

// Paced swaps keep the pace until the running title's quit is requested; from then on they
// go at once.
TEST(RecordingDevicePacing, SwapsAfterTheQuitRequestGoAtOnce) {
  rex::ppc::ScopedFunctionRegistry functions;
  rex::log::ScopedCapture capture;
  IdleTitle app;
  const std::vector<std::string> args = {"--title.game_root=" + std::filesystem::temp_directory_path().string()};
  ASSERT_TRUE(app.Init(rex::CLIArgList::Parse(args)));
  ASSERT_TRUE(app.LaunchTitle());
  RecordingDevice device{Params()};
  device.SetRecording(false);
  device.SetFramePacing(true);
  device.SwapBuffers(nullptr);
  device.SwapBuffers(nullptr);
  EXPECT_EQ(device.paced_swaps(), 2u);
  app.RequestQuit();
  EXPECT_TRUE(rex::app::RunQuitRequested());
  for (int i = 0; i < 5; ++i) device.SwapBuffers(nullptr);
  EXPECT_EQ(device.paced_swaps(), 2u);
  app.Shutdown();
}

}  // namespace
}  // namespace platform::d3d
