// The Vulkan device on Mesa's software driver under the validation layer: golden pictures of
// the scene scripts and the pipeline cache.
#include "platform/d3d/vulkan/vulkan_device.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/d3d/formats.h"
#include "platform/d3d/vulkan/pipeline_cache_file.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/d3d/device_loss.h"
#include "testing/d3d/golden.h"
#include "testing/d3d/lavapipe.h"
#include "testing/d3d/scenes.h"
#include "testing/d3d/vulkan_fixture.h"

namespace platform::d3d::vulkan {
namespace {

using test::d3d::Scene;
using test::d3d::SceneKit;

using test::d3d::ExpectNoValidationErrors;
using test::d3d::MakeDevice;

test::d3d::RgbaImage Render(VulkanDevice& d, const Scene& s) {
  {
    SceneKit kit(d, s.width, s.height, s.multisample);
    s.run(kit);
  }
  return test::d3d::ReadBackFrame(d);
}

TEST(VulkanGolden, EveryScenePicture) {
  auto d = MakeDevice(128, 128);
  ASSERT_NE(d, nullptr);
  for (const Scene& s : test::d3d::Scenes()) {
    SCOPED_TRACE(s.name);
    auto img = Render(*d, s);
    auto r = test::d3d::CompareWithGolden(s.golden.empty() ? s.name : s.golden, img);
    EXPECT_TRUE(r.ok) << r.message;
  }
  EXPECT_FALSE(d->lost());
  ExpectNoValidationErrors(*d);
}

TEST(VulkanGolden, TiledPassEqualsTheUntiledPicture) {
  auto d = MakeDevice(64, 96);
  ASSERT_NE(d, nullptr);
  auto untiled = Render(*d, *test::d3d::FindScene("tiled_untiled"));
  auto tiled = Render(*d, *test::d3d::FindScene("tiled_three_bands"));
  EXPECT_EQ(test::d3d::MaxChannelDifference(untiled, tiled), 0);
  ExpectNoValidationErrors(*d);
}

TEST(VulkanGolden, PicturesShowWhatTheSceneDrew) {
  // Spot checks independent of the goldens: the clear colour and the scissor rectangle.
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  auto clear = Render(*d, *test::d3d::FindScene("clear"));
  ASSERT_EQ(clear.rgba.size(), 64u * 64u * 4u);
  EXPECT_EQ(clear.rgba[0], 0x33);
  EXPECT_EQ(clear.rgba[1], 0x66);
  EXPECT_EQ(clear.rgba[2], 0x99);
  EXPECT_EQ(clear.rgba[3], 0xFF);  // the front buffer's fourth selector is 1
  auto sc = Render(*d, *test::d3d::FindScene("scissor"));
  auto at = [&](int x, int y) { return &sc.rgba[(size_t(y) * 64 + x) * 4]; };
  EXPECT_EQ(at(20, 10)[0], 255);  // inside (16, 8)-(48, 40)
  EXPECT_EQ(at(10, 10)[0], 0);    // left of it
  EXPECT_EQ(at(20, 45)[0], 0);    // below it
  ExpectNoValidationErrors(*d);
}

// A lost device is logged once in "gpu"; later draws, clears, resolves and swaps draw nothing,
// return at once and the frame callbacks keep running.
TEST(VulkanDeviceLoss, LoggedOnceThenLaterCallsAreQuietNoOps) {
  const struct {
    const char* name;
    test::d3d::DeviceLoss where;
  } cases[] = {{"submit", test::d3d::DeviceLoss::kNextSubmit},
               {"fence wait", test::d3d::DeviceLoss::kNextFenceWait}};
  const Scene& scene = *test::d3d::FindScene("textured_quads");
  auto run = [&scene](VulkanDevice& d) {
    SceneKit kit(d, scene.width, scene.height);
    scene.run(kit);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = MakeDevice(64, 64);
    ASSERT_NE(d, nullptr);
    Render(*d, scene);
    uint32_t callbacks = 0, frames = 0;
    d->SetSwapCallback([&callbacks] { ++callbacks; });
    rex::log::ScopedCapture capture;
    test::d3d::LoseDeviceAt(c.where);
    // The loss shows at the next submit, or at the first frame that waits for a fence.
    while (!d->lost() && frames < 4) {
      run(*d);
      ++frames;
    }
    ASSERT_TRUE(d->lost());
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
      run(*d);
      ++frames;
      EXPECT_FALSE(d->PollGpuProgress());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(callbacks, frames);
    EXPECT_FALSE(d->ReadBackFrontBuffer());
    EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kError), 1u);
    ExpectNoValidationErrors(*d);
  }
}

// Resolves drawn through the copy pass: a fetch of the destination returns what was rendered
// (spot checks independent of the goldens), also from a multisampled surface.
TEST(VulkanResolve, DrawnResolvesFetchWhatWasRendered) {
  auto d = MakeDevice(128, 64);
  ASSERT_NE(d, nullptr);
  rex::log::ScopedCapture capture;
  const struct {
    const char* scene;
    int x, y;
    std::array<uint8_t, 3> rgb;
  } cases[] = {
      {"resolve_formats", 8, 8, {255, 0, 0}},      // four halves: red quadrant
      {"resolve_formats", 8 + 32 * 3, 24, {0, 0, 0}},  // one float as grey: blue has no red
      {"resolve_formats", 8, 32 + 8, {255, 0, 0}},     // 4:4:4:4 through Z Y X W: still red
      {"resolve_formats", 8, 32 + 24, {0, 0, 255}},    // ... and blue
      {"resolve_formats", 32 + 8, 32 + 8, {255, 255, 255}},  // X X X Y: red as grey
      {"resolve_depth", 10, 12, {64, 255, 255}},   // depth 0.25 in X of depth 24 + 8
      {"resolve_depth", 50, 20, {191, 0, 0}},      // depth 0.75 in the 16-bit format
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.scene << " at " << c.x << ", " << c.y);
    auto img = Render(*d, *test::d3d::FindScene(c.scene));
    ASSERT_GT(img.rgba.size(), (size_t(c.y) * img.width + c.x) * 4 + 2);
    const uint8_t* p = &img.rgba[(size_t(c.y) * img.width + c.x) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.rgb[k], 2) << "channel " << k;
  }
  {
    // A 4x multisampled edge resolved into four half floats keeps its blended edge pixels.
    SceneKit kit(*d, 32, 32, 2);
    kit.Clear(1, 0xFF000000);
    const test::d3d::Vertex tri[3] = {{-1, 1, 0.5f, test::d3d::Rgba(255, 255, 255), 0, 0},
                                        {1, 1, 0.5f, test::d3d::Rgba(255, 255, 255), 0, 0},
                                        {-1, -1, 0.5f, test::d3d::Rgba(255, 255, 255), 0, 0}};
    kit.Draw(kTriangleList, tri);
    Texture* half = d->CreateTextureObject(32, 32, 1, 1, 0, 0x1A22AB5D, 0, kTextureType2D);
    d->ResolveRenderTarget(0, nullptr, half, nullptr, 0, 0, nullptr, 0, 0);
    kit.Clear(1, 0xFF000000);
    kit.Shaders(1);
    d->BindSamplerTexture(0, half);
    kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 255, 255));
    d->BindSamplerTexture(0, nullptr);
    d->ReleaseResource(half);
    kit.Present();
  }
  auto pic = d->ReadBackFrontBuffer();
  ASSERT_TRUE(pic);
  uint32_t partial = 0;
  for (size_t i = 0; i < pic->rgba.size(); i += 4) partial += pic->rgba[i] > 0 && pic->rgba[i] < 255;
  EXPECT_GT(partial, 8u);
  EXPECT_EQ(pic->rgba[(size_t{2} * 32 + 2) * 4], 255);    // inside the triangle
  EXPECT_EQ(pic->rgba[(size_t{29} * 32 + 29) * 4], 0);    // outside it
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kWarning), 0u);
  ExpectNoValidationErrors(*d);
}

// A resolve repeated with its surface and texture unchanged may copy nothing, but every change
// of either shows: a clear or a draw into the surface, new CPU data in the texture, a band
// resolved over part of what an earlier resolve wrote.
TEST(VulkanResolve, RepeatedResolvesShowEveryChangeOfSurfaceOrTexture) {
  auto d = MakeDevice(32, 32);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 32, 32, 2);  // 4x multisampled: the resolve averages samples
  kit.Shaders(0);
  auto pixel = [](const test::d3d::RgbaImage& img, int x, int y) {
    const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  using Rgb = std::array<int, 3>;
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};
  auto resolve_band = [&](int32_t y1, int32_t y2) {
    const Rect r{0, y1, 32, y2};
    const Point at{0, y1};
    d->ResolveRenderTarget(0, &r, kit.front, &at, 0, 0, nullptr, 0.0f, 0);
  };
  const struct {
    const char* step;
    std::function<void()> run;
    Rgb top, bottom;  // at (4, 4) and (4, 28)
  } steps[] = {
      {"clear red", [&] { kit.Clear(1, 0xFFFF0000); kit.Present(); }, red, red},
      {"the same again", [&] { kit.Present(); }, red, red},
      {"new texture data under an unchanged surface",
       [&] {
         LockedRect lock;
         ASSERT_EQ(d->LockTextureRect(kit.front, 0, &lock, nullptr, 0), kOk);
         for (uint32_t y = 0; y < 32; ++y) std::memset(lock.bits + size_t{y} * lock.pitch, 0x80, 32 * 4);
         d->UnlockTexture(kit.front);
         kit.Present();
       },
       red, red},
      {"a draw over the bottom half", [&] { kit.Quad(-1, -1, 1, 0, test::d3d::Rgba(0, 255, 0)); kit.Present(); }, red, green},
      {"two bands", [&] { kit.Clear(1, 0xFF0000FF); resolve_band(0, 16); resolve_band(16, 32); d->SwapBuffers(kit.front); },
       blue, blue},
      {"the same bands again", [&] { resolve_band(0, 16); resolve_band(16, 32); d->SwapBuffers(kit.front); }, blue, blue},
      {"the top band of a new colour",
       [&] { kit.Clear(1, 0xFFFFFF00); resolve_band(0, 16); d->SwapBuffers(kit.front); }, yellow, blue},
      {"the whole of it", [&] { kit.Present(); }, yellow, yellow},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    auto img = test::d3d::ReadBackFrame(*d);
    ASSERT_EQ(img.rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(pixel(img, 4, 4), s.top);
    EXPECT_EQ(pixel(img, 4, 28), s.bottom);
  }
  ExpectNoValidationErrors(*d);
}

// Band resolves one below the other are recorded as one; whatever else comes between two
// resolves, or a band placed elsewhere, keeps each where it was asked for.
TEST(VulkanResolve, BandsKeepTheirPlaceAmongOtherWork) {
  auto d = MakeDevice(32, 32);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 32, 32, 2);  // 4x multisampled
  kit.Shaders(0);
  using Rgb = std::array<int, 3>;
  const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
  auto band = [&](int32_t y1, int32_t y2, int32_t to, uint32_t flags = 0) {
    const Rect r{0, y1, 32, y2};
    const Point at{0, to};
    const float none[4] = {0, 0, 0, 0};
    d->ResolveRenderTarget(flags, &r, kit.front, &at, 0, 0, none, 0.0f, 0);
  };
  const struct {
    const char* what;
    std::function<void()> run;
    Rgb top, bottom;  // at (4, 4) and (4, 28)
  } cases[] = {
      {"two bands, then a third over the first",
       [&] { kit.Clear(1, 0xFF00FF00); band(0, 16, 0); band(16, 32, 16); kit.Quad(-1, 0, 1, 1, test::d3d::Rgba(255, 0, 0)); band(0, 16, 0); },
       red, green},
      {"a draw between the bands", [&] { kit.Clear(1, 0xFF0000FF); band(0, 16, 0); kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 0, 0)); band(16, 32, 16); },
       blue, red},
      {"the bands swapped", [&] { kit.Clear(1, 0xFF0000FF); kit.Quad(-1, -1, 1, 0, test::d3d::Rgba(255, 0, 0)); band(0, 16, 16); band(16, 32, 0); },
       red, blue},
      {"the lower band first", [&] { kit.Clear(1, 0xFF00FF00); band(16, 32, 16); band(0, 16, 0); }, green, green},
      {"a band that clears the surface after it, then the next band",
       [&] { kit.Clear(1, 0xFF0000FF); band(0, 16, 0, kResolveClearColor); band(16, 32, 16); }, blue, blue},
      {"the cleared band again", [&] { band(0, 16, 0); }, black, blue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    d->SwapBuffers(kit.front);
    auto img = test::d3d::ReadBackFrame(*d);
    ASSERT_EQ(img.rgba.size(), 32u * 32u * 4u);
    auto pixel = [&](int x, int y) {
      const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
      return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(4, 4), c.top);
    EXPECT_EQ(pixel(4, 28), c.bottom);
  }
  ExpectNoValidationErrors(*d);
}

// The layout of test::d3d::Vertex in one stream: position, colour bytes, texture coordinates.
constexpr VertexElement kPositionColourCoordElements[] = {{0, 0, 0x2A23B9, 0, 0, 0},
                                                          {3, 0, kDeclColorBytes, 0, 10, 0},
                                                          {8, 0, 0x2C23A5, 0, 5, 0},
                                                          {kEndElementStream, 0, kEndElementType, 0, 0, 0}};

// Draw-state reuse: quads whose streams are views into one interleaved buffer (one ring
// binding, reached through the first vertex) alternate in one frame with pairs of quads whose
// streams lie in three buffers (a binding each), and the picture is the all-interleaved frame's.
TEST(VulkanDraw, StreamsInSeparateBuffersBetweenInterleavedOnesDrawTheSamePicture) {
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  VertexDeclaration* decl = d->CreateVertexLayout(kPositionColourCoordElements);
  constexpr uint32_t kQuads = 8;
  VertexBuffer* positions = d->CreateVertexBufferResource(kQuads * 4 * 12, 0, 0);
  VertexBuffer* colours = d->CreateVertexBufferResource(kQuads * 4 * 4, 0, 0);
  VertexBuffer* coordinates = d->CreateVertexBufferResource(kQuads * 4 * 8, 0, 0);
  auto quad = [](uint32_t q) {
    float x1 = -1.0f + 0.25f * static_cast<float>(q), x2 = x1 + 0.2f, y1 = -0.9f + 0.1f * static_cast<float>(q), y2 = 0.8f;
    uint32_t c = test::d3d::Rgba(40 + 25 * q, 255 - 30 * q, 90 + 10 * q);
    return std::array<test::d3d::Vertex, 4>{{{x1, y2, 0.5f, c, 0, 0}, {x2, y2, 0.5f, c, 1, 0},
                                             {x2, y1, 0.5f, c, 1, 1}, {x1, y1, 0.5f, c, 0, 1}}};
  };
  auto separate = [&](uint32_t q) {
    auto v = quad(q);
    uint8_t* p = d->LockVertexBuffer(positions, q * 48, 48, 0);
    uint8_t* c = d->LockVertexBuffer(colours, q * 16, 16, 0);
    uint8_t* t = d->LockVertexBuffer(coordinates, q * 32, 32, 0);
    for (uint32_t k = 0; k < 4; ++k) {
      rex::StoreLeF32(p + 12 * k, v[k].x);
      rex::StoreLeF32(p + 12 * k + 4, v[k].y);
      rex::StoreLeF32(p + 12 * k + 8, v[k].z);
      rex::StoreLe32(c + 4 * k, v[k].colour);
      rex::StoreLeF32(t + 8 * k, v[k].u);
      rex::StoreLeF32(t + 8 * k + 4, v[k].v);
    }
    for (VertexBuffer* b : {positions, colours, coordinates}) d->UnlockVertexBuffer(b);
    d->SetVertexFetchConstant(0, positions, q * 48, 12, 1);
    d->SetVertexFetchConstant(3, colours, q * 16, 4, 2);
    d->SetVertexFetchConstant(8, coordinates, q * 32, 8, 8);
    d->BindVertexLayout(decl);
    d->DrawPrimitiveBatch(kQuadList, 0, 4);
  };
  auto frame = [&](bool mixed) {
    SceneKit kit(*d, 64, 64);
    kit.Shaders(0);
    kit.Clear(1, 0xFF000000);
    for (uint32_t q = 0; q < kQuads; ++q) {
      if (mixed && (q % 4 == 1 || q % 4 == 2)) separate(q);  // two in a row: offsets change alone
      else kit.Draw(kQuadList, quad(q));
    }
    kit.Present();
    return test::d3d::ReadBackFrame(*d);
  };
  auto interleaved = frame(false);
  auto mixed = frame(true);
  EXPECT_EQ(test::d3d::MaxChannelDifference(interleaved, mixed), 0);
  uint32_t lit = 0;
  for (size_t i = 0; i < interleaved.rgba.size(); i += 4) lit += interleaved.rgba[i + 1] > 0;
  EXPECT_GT(lit, 400u);
  for (Resource* r : std::initializer_list<Resource*>{positions, colours, coordinates, decl}) d->ReleaseResource(r);
  ExpectNoValidationErrors(*d);
}

// What a draw inherits from the draws before it in its frame equals what a frame's first
// draw sends in full: the same steps, each changing one piece of state, drawn in one frame
// and with a swap after every step (each draw then starts a command buffer), end in the same
// picture.
TEST(VulkanDraw, StateKeptBetweenDrawsEqualsStateSentAfresh) {
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  using test::d3d::Rgba;
  auto run = [&](bool swap_between) {
    SceneKit kit(*d, 64, 64);
    kit.UseDepth();
    kit.Shaders(0);
    kit.Clear(1 | kClearDepth | kClearStencil, 0xFF000000, 1.0f);
    Device& v = kit.device;
    const std::function<void()> steps[] = {
        [&] { v.SetDepthTestEnable(1); v.SetDepthCompareFunction(7); v.SetDepthWriteEnable(1);
              kit.Quad(-0.9f, -0.9f, 0.2f, 0.2f, Rgba(255, 0, 0), 0.5f); },
        [&] { v.SetDepthCompareFunction(1); kit.Quad(-0.5f, -0.5f, 0.6f, 0.6f, Rgba(0, 255, 0), 0.7f); },
        [&] { v.SetDepthTestEnable(0); kit.Quad(0.0f, -0.95f, 0.3f, 0.0f, Rgba(0, 0, 255), 0.9f); },
        [&] { v.SetAlphaTestEnable(1); v.SetAlphaCompareFunction(4); v.SetAlphaReference(128);
              kit.Quad(-1.0f, 0.5f, 1.0f, 0.7f, Rgba(255, 255, 255, 64)); },
        [&] { v.SetAlphaReference(32); kit.Quad(-1.0f, 0.7f, 0.0f, 0.9f, Rgba(255, 255, 255, 64)); },
        [&] { v.SetAlphaTestEnable(0); v.SetCullMode(1); kit.Quad(0.5f, -1.0f, 1.0f, 1.0f, Rgba(255, 255, 0)); },
        [&] { v.SetCullMode(0); kit.Quad(0.7f, -1.0f, 1.0f, 0.4f, Rgba(255, 0, 255)); },
        [&] { v.SetScissorRegion({8, 40, 24, 56}); v.SetScissorTestEnable(1); kit.Quad(-1, -1, 1, 1, Rgba(0, 255, 255)); },
        [&] { v.SetScissorTestEnable(0); kit.Viewport(40, 0, 16, 16); kit.Quad(-1, -1, 1, 1, Rgba(128, 64, 0)); },
        [&] { kit.Viewport(0, 0, 64, 64);
              const test::d3d::Vertex strip[4] = {{-1, -0.2f, 0.5f, Rgba(90, 90, 255), 0, 0}, {-0.6f, -0.2f, 0.5f, Rgba(90, 90, 255), 0, 0},
                                                  {-1, -0.6f, 0.5f, Rgba(90, 90, 255), 0, 0}, {-0.6f, -0.7f, 0.5f, Rgba(90, 90, 255), 0, 0}};
              kit.Draw(kTriangleStrip, strip); },
        [&] { v.SetBlendControl(0, 0x0001000C); v.SetBlendConstantColor(0xFF804020);
              kit.Quad(0.2f, 0.2f, 0.5f, 0.5f, Rgba(255, 255, 255)); },
        [&] { v.SetBlendConstantColor(0xFF2040C0); kit.Quad(0.2f, 0.5f, 0.5f, 0.8f, Rgba(255, 255, 255)); },
        [&] { v.SetBlendControl(0, kBlendWordOff); kit.Quad(0.5f, 0.5f, 0.6f, 0.6f, Rgba(10, 200, 90)); },
    };
    for (const auto& step : steps) {
      step();
      if (swap_between) v.SwapBuffers(kit.front);
    }
    kit.Present();
    return test::d3d::ReadBackFrame(*d);
  };
  auto kept = run(false);
  auto afresh = run(true);
  EXPECT_EQ(test::d3d::MaxChannelDifference(kept, afresh), 0);
  ExpectNoValidationErrors(*d);
}

// A draw keeps the vertex input the last one worked out while the buffers, strides, layout
// and shaders stay; streams whose starts move apart (or back together) in the same buffer
// are laid out again: one interleaved quad, one whose colours come from other vertices of the
// same buffer (more than a stride away), then an interleaved one again.
TEST(VulkanDraw, StreamsMovingApartInOneBufferAreLaidOutAgain) {
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  using test::d3d::Rgba;
  VertexDeclaration* decl = d->CreateVertexLayout(kPositionColourCoordElements);
  VertexBuffer* vb = d->CreateVertexBufferResource(16 * 24, 0, 0);
  // Four groups of four vertices (24 bytes each: position, colour, coordinates).
  const struct {
    float x1, y1, x2, y2;
    uint32_t colour;
  } groups[4] = {{-1, 0.5f, -0.5f, 1, Rgba(255, 0, 0)},     // top left, red
                 {0.5f, 0.5f, 1, 1, Rgba(0, 255, 0)},       // top right, its own colour green
                 {0, 0, 0, 0, Rgba(0, 0, 255)},             // no quad: the colours blue
                 {-1, -1, -0.5f, -0.5f, Rgba(255, 255, 255)}};  // bottom left, white
  uint8_t* p = d->LockVertexBuffer(vb, 0, 16 * 24, 0);
  for (uint32_t g = 0; g < 4; ++g) {
    const auto& q = groups[g];
    const float corners[4][2] = {{q.x1, q.y2}, {q.x2, q.y2}, {q.x2, q.y1}, {q.x1, q.y1}};
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t* v = p + (g * 4 + k) * 24;
      rex::StoreLeF32(v, corners[k][0]);
      rex::StoreLeF32(v + 4, corners[k][1]);
      rex::StoreLeF32(v + 8, 0.5f);
      rex::StoreLe32(v + 12, q.colour);
      rex::StoreLeF32(v + 16, 0);
      rex::StoreLeF32(v + 20, 0);
    }
  }
  d->UnlockVertexBuffer(vb);
  SceneKit kit(*d, 64, 64);
  kit.Shaders(0);
  kit.Clear(1, 0xFF000000);
  auto draw = [&](uint32_t position, uint32_t colour) {
    d->SetVertexFetchConstant(0, vb, position, 24, 1);
    d->SetVertexFetchConstant(3, vb, colour + 12, 24, 2);
    d->SetVertexFetchConstant(8, vb, colour + 16, 24, 8);
    d->BindVertexLayout(decl);
    d->DrawPrimitiveBatch(kQuadList, 0, 4);
  };
  draw(0, 0);         // interleaved: one shared binding
  draw(96, 192);      // the colours eight vertices on: a binding each
  draw(288, 288);     // interleaved again
  kit.Present();
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  auto at = [&](int x, int y) {
    const uint8_t* px = &img.rgba[(size_t(y) * 64 + x) * 4];
    return std::array<uint8_t, 3>{px[0], px[1], px[2]};
  };
  EXPECT_EQ(at(8, 8), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(at(56, 8), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(at(8, 56), (std::array<uint8_t, 3>{255, 255, 255}));
  d->ReleaseResource(vb);
  d->ReleaseResource(decl);
  ExpectNoValidationErrors(*d);
}

// The sampler set is written again within a frame when a unit's texture, its texels or its
// sampler state change, and kept otherwise: a 2 x 2 black and white texture drawn nearest,
// then blanked, then another one bound, then drawn with a linear filter, each quad in its own
// corner.
TEST(VulkanDraw, TextureChangesBetweenDrawsOfAFrameAreSampled) {
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 64, 64);
  const uint32_t format = 0x688u << 18 | 6;
  // Texels top left and bottom right white, the others black.
  std::vector<uint8_t> checker(16, 0);
  for (int k = 0; k < 4; ++k) checker[k] = checker[12 + k] = 0xFF;
  Texture* first = kit.MakeTexture(2, 2, format, {checker});
  Texture* second = kit.MakeTexture(2, 2, format, {checker});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  kit.Shaders(1);
  kit.Clear(1, 0xFF000000);
  const uint32_t white = test::d3d::Rgba(255, 255, 255);
  d->BindSamplerTexture(0, first);
  kit.Quad(-1, 0, 0, 1, white);  // top left: the checker, nearest
  LockedRect lock;
  ASSERT_EQ(d->LockTextureRect(first, 0, &lock, nullptr, 0), kOk);
  for (uint32_t y = 0; y < first->Level(0, 0).rows; ++y) std::memset(lock.bits + size_t{y} * lock.pitch, 0, 8);
  d->UnlockTexture(first);
  kit.Quad(0, 0, 1, 1, white);  // top right: the blanked texels
  d->BindSamplerTexture(0, second);
  kit.Quad(-1, -1, 0, 0, white);  // bottom left: the other texture
  d->SetSamplerMagFilter(0, 1);
  d->SetSamplerMinFilter(0, 1);
  kit.Quad(0, -1, 1, 0, white);  // bottom right: linear
  kit.Present();
  d->BindSamplerTexture(0, nullptr);
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  auto red = [&](int x, int y) { return img.rgba[(size_t(y) * 64 + x) * 4]; };
  // Each quad covers 32 x 32 pixels, a texel 16 x 16.
  EXPECT_EQ(red(8, 8), 255);
  EXPECT_EQ(red(24, 8), 0);
  uint32_t lit_top_right = 0, between = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) lit_top_right += red(x, y) != 0;
  EXPECT_EQ(lit_top_right, 0u);
  EXPECT_EQ(red(8, 40), 255);
  EXPECT_EQ(red(24, 40), 0);
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 32; ++x) between += red(x, y) > 16 && red(x, y) < 240;
  EXPECT_EQ(between, 0u) << "nearest sampling gives only black and white";
  between = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 32; x < 64; ++x) between += red(x, y) > 16 && red(x, y) < 240;
  EXPECT_GT(between, 100u) << "the linear filter blends the texels";
  ExpectNoValidationErrors(*d);
}

// A draw with the same state as the one before it draws the vertices, constants and sampler
// words as they stand when it is made: two draws in one frame from one buffer and one layout,
// with one change between them, the first quad on the left half, the second where the change
// puts it.
TEST(VulkanDraw, WhatChangesBetweenTwoDrawsOfTheSameStateIsDrawn) {
  using test::d3d::Rgba;
  using test::d3d::Vertex;
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  VertexDeclaration* decl = d->CreateVertexLayout(kPositionColourCoordElements);
  VertexBuffer* vb = d->CreateVertexBufferResource(4096, 0, 0);
  ASSERT_NE(vb, nullptr);
  // As the title does: the address taken once, later writes handed over by flushes.
  uint8_t* base = d->LockVertexBuffer(vb, 0, 0, kLockNoOverwrite);
  d->UnlockVertexBuffer(vb);
  auto write = [&](uint32_t offset, float x1, float x2, uint32_t colour) {
    const Vertex q[4] = {{x1, 1, 0.5f, colour, 0, 0}, {x2, 1, 0.5f, colour, 1, 0},
                         {x2, -1, 0.5f, colour, 1, 1}, {x1, -1, 0.5f, colour, 0, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t* v = base + offset + 24 * k;
      rex::StoreLeF32(v, q[k].x);
      rex::StoreLeF32(v + 4, q[k].y);
      rex::StoreLeF32(v + 8, q[k].z);
      rex::StoreLe32(v + 12, q[k].colour);
      rex::StoreLeF32(v + 16, q[k].u);
      rex::StoreLeF32(v + 20, q[k].v);
    }
  };
  auto draw = [&](uint32_t offset) {
    d->SetVertexFetchConstant(0, vb, offset, 24, 1);
    d->SetVertexFetchConstant(3, vb, offset + 12, 24, 2);
    d->SetVertexFetchConstant(8, vb, offset + 16, 24, 8);
    d->BindVertexLayout(decl);
    d->DrawPrimitiveBatch(kQuadList, 0, 4);
  };
  const uint32_t red = Rgba(255, 0, 0), green = Rgba(0, 255, 0), white = Rgba(255, 255, 255);
  // A 2 x 2 checker of white and black texels.
  std::vector<uint8_t> checker(16, 0);
  for (int k = 0; k < 4; ++k) checker[k] = checker[12 + k] = 0xFF;
  using Rgb = std::array<uint8_t, 3>;
  struct Case {
    const char* name;
    std::function<void(SceneKit&)> between;
    Rgb left, right;      // at (16, 40) and (48, 40)
    uint32_t second = 0;  // where the second draw's vertices start
    bool textured = false;
  };
  const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlack{0, 0, 0};
  const Case cases[] = {
      {"the same range rewritten and flushed",
       [&](SceneKit&) { write(0, 0, 1, green); d->FlushRangeForGpu(base, 96, 0); }, kRed, kGreen},
      {"the same range rewritten through a lock",
       [&](SceneKit&) {
         d->LockVertexBuffer(vb, 0, 96, 0);
         write(0, 0, 1, green);
         d->UnlockVertexBuffer(vb);
       },
       kRed, kGreen},
      {"the same range rewritten but not handed over: the old vertices again",
       [&](SceneKit&) { write(0, 0, 1, green); }, kRed, kBlack},
      {"another range written and flushed, drawn from there",
       [&](SceneKit&) { write(96, 0, 1, green); d->FlushRangeForGpu(base + 96, 96, 0); }, kRed, kGreen, 96},
      {"the constants moved the second quad to the right half",
       [&](SceneKit&) { d->WriteShaderConstants(0, 75, 1)[0] = 1.0f; }, kRed, kRed},
      {"the sampler words written in place: a linear filter",
       [&](SceneKit&) {
         // What SetSamplerMagFilter and SetSamplerMinFilter write, written by the title itself.
         auto& c = d->fetch_constants[0];
         c[3] = (c[3] & ~(0xFu << 19)) | (1u << 19) | (1u << 21);
         c[4] = (c[4] & ~0xC03u) | 3u;
         write(96, 0, 1, white);
         d->FlushRangeForGpu(base + 96, 96, 0);
       },
       kBlack, kBlack, 96, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneKit kit(*d, 64, 64);
    Texture* t = c.textured ? kit.MakeTexture(2, 2, 0x688u << 18 | 6, {checker}) : nullptr;
    kit.Shaders(c.textured ? 1 : 0);
    d->BindSamplerTexture(0, t);
    kit.Clear(1, 0xFF000000);
    write(0, -1, 0, c.textured ? white : red);
    d->FlushRangeForGpu(base, 96, 0);
    draw(0);
    c.between(kit);
    draw(c.second);
    kit.Present();
    d->BindSamplerTexture(0, nullptr);
    auto img = test::d3d::ReadBackFrame(*d);
    ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
    auto at = [&](int x, int y) {
      const uint8_t* px = &img.rgba[(size_t(y) * 64 + x) * 4];
      return Rgb{px[0], px[1], px[2]};
    };
    if (!c.textured) {
      EXPECT_EQ(at(16, 40), c.left);
      EXPECT_EQ(at(48, 40), c.right);
      continue;
    }
    // Nearest on the left: only black and white; linear on the right: blends between.
    uint32_t left_between = 0, right_between = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t l = at(x, y)[0], r = at(x + 32, y)[0];
        left_between += l > 16 && l < 240;
        right_between += r > 16 && r < 240;
      }
    EXPECT_EQ(left_between, 0u);
    EXPECT_GT(right_between, 200u);
  }
  d->ReleaseResource(vb);
  d->ReleaseResource(decl);
  ExpectNoValidationErrors(*d);
}

// Pipelines are made with the alpha test or without it: draws of one state that switch the
// test, its compare or its reference between them each keep or drop their pixels as the test
// then says, whichever pipeline an earlier draw of the frame made.
TEST(VulkanDraw, TheAlphaTestTakesEffectWhereverItIsSwitched) {
  auto d = MakeDevice(64, 8);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 64, 8);
  kit.Clear(1, 0xFF000000);
  // Each column a quad of alpha 64 (a quarter), in red.
  const struct {
    const char* what;
    uint32_t enable, func, ref;
    bool drawn;
  } columns[] = {
      {"off", 0, 4, 128, true},
      {"greater than 128", 1, 4, 128, false},
      {"always", 1, 7, 128, true},
      {"less than 128", 1, 1, 128, true},
      {"off again", 0, 4, 128, true},
      {"never", 1, 0, 0, false},
      {"greater than 32", 1, 4, 32, true},
      {"greater than 128 again", 1, 4, 128, false},
  };
  const uint32_t n = static_cast<uint32_t>(std::size(columns));
  for (uint32_t i = 0; i < n; ++i) {
    d->SetAlphaTestEnable(columns[i].enable);
    d->SetAlphaCompareFunction(columns[i].func);
    d->SetAlphaReference(columns[i].ref);
    const float x1 = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
    kit.Quad(x1, -1, x1 + 2.0f / static_cast<float>(n), 1, test::d3d::Rgba(255, 0, 0, 64));
  }
  d->SetAlphaTestEnable(0);
  kit.Present();
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 8u * 4u);
  for (uint32_t i = 0; i < n; ++i)
    EXPECT_EQ(img.rgba[(4 * 64 + i * 8 + 4) * 4], columns[i].drawn ? 255 : 0) << columns[i].what;
  ExpectNoValidationErrors(*d);
}

// The centres of a 64 x 64 frame's sixteen 16 x 16 cells, row by row, each in the colour
// colour_of(cell) gives (red in its lowest byte).
template <typename ColourOf>
void ExpectCellColours(const test::d3d::RgbaImage& img, ColourOf colour_of) {
  for (uint32_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* px = &img.rgba[(size_t(k / 4) * 16 + 8) * 64 * 4 + (size_t(k % 4) * 16 + 8) * 4];
    const uint32_t c = colour_of(k);
    EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}),
              (std::array<uint8_t, 3>{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}));
  }
}

// A run of draws of one state from one buffer, each written and flushed just before it is
// drawn: reached through the stream's start or through the draw's first vertex, the last one
// ending at the buffer's last byte (the ring's copy reads past it), every quad lands in its
// own cell in its own colour, and a quad written again after it was drawn keeps the colour
// it was drawn with.
TEST(VulkanDraw, ARunOfDrawsFromOneBufferDrawsEachQuadAsItWasWritten) {
  using test::d3d::Rgba;
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  VertexDeclaration* decl = d->CreateVertexLayout(kPositionColourCoordElements);
  constexpr uint32_t kBytes = 40 * 96;
  VertexBuffer* vb = d->CreateVertexBufferResource(kBytes, 0, 0);
  ASSERT_NE(vb, nullptr);
  uint8_t* base = d->LockVertexBuffer(vb, 0, 0, kLockNoOverwrite);
  d->UnlockVertexBuffer(vb);
  // Cell k of a 4 x 4 grid (16 x 16 pixels each), its quad a little inside it.
  auto colour_of = [](uint32_t k) { return Rgba(40 + 13 * k, 250 - 11 * k, (k * 67) % 256); };
  auto write = [&](uint32_t offset, uint32_t k, uint32_t colour) {
    const float x1 = -1 + 0.5f * float(k % 4) + 0.05f, x2 = x1 + 0.4f;
    const float y2 = 1 - 0.5f * float(k / 4) - 0.05f, y1 = y2 - 0.4f;
    const float corners[4][2] = {{x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
    for (uint32_t v = 0; v < 4; ++v) {
      uint8_t* p = base + offset + 24 * v;
      rex::StoreLeF32(p, corners[v][0]);
      rex::StoreLeF32(p + 4, corners[v][1]);
      rex::StoreLeF32(p + 8, 0.5f);
      rex::StoreLe32(p + 12, colour);
      rex::StoreLeF32(p + 16, 0);
      rex::StoreLeF32(p + 20, 0);
    }
    d->FlushRangeForGpu(base + offset, 96, 0);
  };
  SceneKit kit(*d, 64, 64);
  kit.Shaders(0);
  kit.Clear(1, 0xFF000000);
  for (uint32_t k = 0; k < 16; ++k) {
    // Odd quads are reached through the first vertex, from the buffer's start; the last quad
    // ends at the buffer's end.
    const uint32_t offset = k == 15 ? kBytes - 96 : k * 96;
    const bool through_first = k % 2 == 1;
    write(offset, k, colour_of(k));
    const uint32_t start = through_first ? 0 : offset;
    d->SetVertexFetchConstant(0, vb, start, 24, 1);
    d->SetVertexFetchConstant(3, vb, start + 12, 24, 2);
    d->SetVertexFetchConstant(8, vb, start + 16, 24, 8);
    d->BindVertexLayout(decl);
    d->DrawPrimitiveBatch(kQuadList, through_first ? offset / 24 : 0, 4);
    // Written over once drawn, not drawn again: the picture keeps the drawn colour.
    if (k == 5) write(offset, k, Rgba(255, 255, 255));
  }
  kit.Present();
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  ExpectCellColours(img, colour_of);
  d->ReleaseResource(vb);
  d->ReleaseResource(decl);
  ExpectNoValidationErrors(*d);
}

// The draws of a run of one state are held back and joined while the ring places each one
// right after the last; whatever comes next must find them drawn. Each case draws cells 0-7
// as a run of quads (the kit's quads repeat one state), then does something else, then draws
// on and shows the frame: a clear of part of the pass or of all of it, a draw of another state
// over the run, the frame shown between two runs, a run broken by draws that are not whole
// quads or triangles (their stray vertices draw nothing), and runs of triangle lists.
TEST(VulkanDraw, HeldDrawsOfARunLandBeforeWhatFollowsThem) {
  using test::d3d::Rgba;
  using test::d3d::Vertex;
  auto colour_of = [](uint32_t k) { return Rgba(40 + 13 * k, 250 - 11 * k, (k * 67) % 256); };
  auto corners = [](uint32_t k) {
    const float x1 = -1 + 0.5f * float(k % 4) + 0.05f, y2 = 1 - 0.5f * float(k / 4) - 0.05f;
    return std::array<float, 4>{x1, y2 - 0.4f, x1 + 0.4f, y2};
  };
  constexpr uint32_t kBlack = Rgba(0, 0, 0), kBlue = Rgba(0, 0, 255), kWhite = Rgba(255, 255, 255);
  struct Run {
    SceneKit& kit;
    std::function<uint32_t(uint32_t)> colour;
    std::function<std::array<float, 4>(uint32_t)> cell;
    void Quads(uint32_t from, uint32_t to) {
      for (uint32_t k = from; k < to; ++k) {
        const auto [x1, y1, x2, y2] = cell(k);
        kit.Quad(x1, y1, x2, y2, colour(k));
      }
    }
    // Cell k as two triangles, with `stray` vertices after them that complete no primitive.
    void Triangles(uint32_t k, uint32_t stray, uint32_t primitive) {
      const auto [x1, y1, x2, y2] = cell(k);
      const uint32_t c = colour(k);
      std::vector<Vertex> v = {{x1, y2, 0.5f, c, 0, 0}, {x2, y2, 0.5f, c, 0, 0}, {x2, y1, 0.5f, c, 0, 0},
                               {x1, y2, 0.5f, c, 0, 0}, {x2, y1, 0.5f, c, 0, 0}, {x1, y1, 0.5f, c, 0, 0}};
      if (primitive == kQuadList) v = {v[0], v[1], v[2], v[5]};
      // Stray vertices over the whole frame: drawn, they would cover every cell.
      for (uint32_t i = 0; i < stray; ++i) v.push_back({i % 2 ? 1.0f : -1.0f, i / 2 % 2 ? 1.0f : -1.0f, 0.5f, kWhite, 0, 0});
      kit.Draw(primitive, v);
    }
  };
  const struct {
    const char* name;
    std::function<void(Run&, Device&)> after;  // after cells 0-7 are drawn
    std::function<uint32_t(uint32_t)> expect;
    bool read_first_frame;  // check the frame shown right after cells 0-7, not the last
  } cases[] = {
      {"a clear of part of the pass",
       [](Run& r, Device& d) {
         const Rect top_left{0, 0, 32, 16};
         d.ClearRenderTarget(1, &top_left, 1, 0xFF0000FF, 1.0f, 0);
         r.Quads(8, 16);
       },
       [&](uint32_t k) { return k < 2 ? kBlue : colour_of(k); }, false},
      {"a clear of the whole pass",
       [](Run& r, Device&) {
         r.kit.Clear(1, 0xFF0000FF);
         r.Quads(8, 16);
       },
       [&](uint32_t k) { return k < 8 ? kBlue : colour_of(k); }, false},
      {"a draw of another state over the run",
       [](Run& r, Device& d) {
         d.SetDepthCompareFunction(7);  // no depth test: only the state changes
         r.kit.Quad(-1, 0, 1, 1, kWhite);
         d.SetDepthCompareFunction(3);
         r.Quads(8, 16);
       },
       [&](uint32_t k) { return k < 8 ? kWhite : colour_of(k); }, false},
      {"the frame shown between two runs", [](Run& r, Device&) { r.kit.Present(); r.Quads(8, 16); },
       [&](uint32_t k) { return k < 8 ? colour_of(k) : kBlack; }, true},
      {"quad draws with stray vertices in a run",
       [](Run& r, Device&) {
         for (uint32_t k = 8; k < 16; ++k) r.Triangles(k, k % 3 == 0 ? 2 : 0, kQuadList);
       },
       colour_of, false},
      {"triangle lists, some with stray vertices",
       [](Run& r, Device&) {
         for (uint32_t k = 8; k < 16; ++k) r.Triangles(k, k % 3 == 1 ? 1 : 0, kTriangleList);
       },
       colour_of, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = MakeDevice(64, 64);
    ASSERT_NE(d, nullptr);
    SceneKit kit(*d, 64, 64);
    kit.Shaders(0);
    kit.Clear(1, 0xFF000000);
    Run run{kit, colour_of, corners};
    run.Quads(0, 8);
    test::d3d::RgbaImage first;
    c.after(run, *d);
    if (c.read_first_frame) first = test::d3d::ReadBackFrame(*d);
    kit.Present();
    auto img = c.read_first_frame ? first : test::d3d::ReadBackFrame(*d);
    ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
    ExpectCellColours(img, c.expect);
    ExpectNoValidationErrors(*d);
  }
}

// A run of one state longer than the quad index buffer reaches (65,536 quads) is drawn as
// more than one command: the quads past its reach are drawn too, and nothing reads past it.
TEST(VulkanDraw, ARunLongerThanTheQuadIndexBufferDrawsEveryQuad) {
  using test::d3d::Rgba;
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  {
    SceneKit kit(*d, 64, 64);
    kit.Shaders(0);
    kit.Clear(1, 0xFF000000);
    // Small quads, so that the software driver fills few pixels: the run's reach on the left,
    // four more on the right.
    for (uint32_t q = 0; q < 65536; ++q) kit.Quad(-0.6f, -0.1f, -0.4f, 0.1f, Rgba(255, 0, 0));
    for (uint32_t q = 0; q < 4; ++q) kit.Quad(0.4f, -0.1f, 0.6f, 0.1f, Rgba(0, 255, 0));
    kit.Present();
  }
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  auto at = [&](int x, int y) {
    const uint8_t* px = &img.rgba[(size_t(y) * 64 + x) * 4];
    return std::array<uint8_t, 3>{px[0], px[1], px[2]};
  };
  EXPECT_EQ(at(16, 32), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(at(48, 32), (std::array<uint8_t, 3>{0, 255, 0}));
  ExpectNoValidationErrors(*d);
}

// A layout whose last element reaches past its stream's stride reads each vertex from its own
// start, the bytes past the stride being the next vertex's: records of 12 bytes (colour, x,
// y) read as the colour at 0 and a position of three floats at 4, whose z is the next
// record's colour word (0.5 to 1, past the depth test's 0.25; zeros in its place would fail
// it). Sixteen quads of one buffer drawn as a run, reached through the stream's start or
// through the first vertex, one as a strip, some cells drawn through the ordinary layout in
// between; once as the draw's one binding, once beside a second buffer's texture
// coordinates. Every cell shows its colour, and the layer reports nothing.
TEST(VulkanDraw, AnElementPastTheStrideReadsTheNextVertexsBytes) {
  using test::d3d::Rgba;
  constexpr VertexElement kColourThenPosition[] = {{0, 0, kDeclColorBytes, 0, 10, 0},
                                                   {0, 4, 0x2A23B9, 0, 0, 0},
                                                   {8, 0, 0x2C23A5, 0, 5, 0},
                                                   {kEndElementStream, 0, kEndElementType, 0, 0, 0}};
  constexpr uint32_t kRecord = 12, kQuadBytes = 4 * kRecord;
  constexpr uint32_t kBytes = 16 * kQuadBytes + kRecord;  // one record past the last quad
  // Blue below 128 with alpha 0x3F: the word as a float lies in [0.5, 1).
  auto colour_of = [](uint32_t k) { return Rgba(40 + 13 * k, 250 - 11 * k, (k * 67) % 128, 0x3F); };
  auto strip = [](uint32_t k) { return k == 9; };
  auto plain = [](uint32_t k) { return k % 5 == 2; };  // drawn through the kit's own layout
  auto cell = [](uint32_t k) {
    const float x1 = -1 + 0.5f * float(k % 4) + 0.05f, y2 = 1 - 0.5f * float(k / 4) - 0.05f;
    return std::array<float, 4>{x1, y2 - 0.4f, x1 + 0.4f, y2};
  };
  for (const bool two_bindings : {false, true}) {
    SCOPED_TRACE(two_bindings ? "beside a second buffer" : "one binding");
    auto d = MakeDevice(64, 64);
    ASSERT_NE(d, nullptr);
    VertexDeclaration* decl = d->CreateVertexLayout(kColourThenPosition);
    VertexBuffer* vb = d->CreateVertexBufferResource(kBytes, 0, 0);
    VertexBuffer* coordinates = d->CreateVertexBufferResource(16 * 4 * 8, 0, 0);
    ASSERT_NE(vb, nullptr);
    uint8_t* base = d->LockVertexBuffer(vb, 0, 0, 0);
    for (uint32_t k = 0; k < 16; ++k) {
      const auto [x1, y1, x2, y2] = cell(k);
      const float quad[4][2] = {{x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
      const float tri_strip[4][2] = {{x1, y2}, {x2, y2}, {x1, y1}, {x2, y1}};
      for (uint32_t v = 0; v < 4; ++v) {
        uint8_t* p = base + k * kQuadBytes + v * kRecord;
        rex::StoreLe32(p, colour_of(k));
        rex::StoreLeF32(p + 4, strip(k) ? tri_strip[v][0] : quad[v][0]);
        rex::StoreLeF32(p + 8, strip(k) ? tri_strip[v][1] : quad[v][1]);
      }
    }
    rex::StoreLe32(base + 16 * kQuadBytes, colour_of(0));
    d->UnlockVertexBuffer(vb);
    SceneKit kit(*d, 64, 64);
    kit.UseDepth();
    Texture* white = nullptr;
    if (two_bindings) {
      white = kit.MakeTexture(4, 4, 0x688u << 18 | 6, {std::vector<uint8_t>(64, 0xFF)});
      d->BindSamplerTexture(0, white);
    }
    kit.Shaders(two_bindings ? 1 : 0);
    kit.Clear(1 | kClearDepth | kClearStencil, 0xFF000000, 0.25f);
    d->SetDepthTestEnable(1);
    d->SetDepthCompareFunction(4);  // greater
    for (uint32_t k = 0; k < 16; ++k) {
      if (plain(k)) {
        const auto [x1, y1, x2, y2] = cell(k);
        kit.Quad(x1, y1, x2, y2, colour_of(k));
        continue;
      }
      const bool through_first = k % 3 == 1;
      const uint32_t start = through_first ? 0 : k * kQuadBytes;
      d->SetVertexFetchConstant(0, vb, start, kRecord, 1);
      d->SetVertexFetchConstant(8, coordinates, 0, 8, 2);
      d->BindVertexLayout(decl);
      d->DrawPrimitiveBatch(strip(k) ? kTriangleStrip : kQuadList, through_first ? k * 4 : 0, 4);
    }
    kit.Present();
    auto img = test::d3d::ReadBackFrame(*d);
    ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
    ExpectCellColours(img, colour_of);
    for (Resource* r : std::initializer_list<Resource*>{vb, coordinates, decl}) d->ReleaseResource(r);
    ExpectNoValidationErrors(*d);
  }
}
// A pass in progress is kept only while its targets stay: a draw after another surface was
// bound goes to that surface, and one after the first is bound again back to it.
TEST(VulkanDraw, DrawsAfterTheTargetChangesGoToTheBoundSurface) {
  using test::d3d::Rgba;
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 64, 64);
  Surface* other = d->CreateSurfaceObject(64, 64, 0x18280186, 0, nullptr);
  ASSERT_NE(other, nullptr);
  kit.Shaders(0);
  d->BindRenderTargetSurface(0, other);
  kit.Clear(1, 0xFF000000);
  d->BindRenderTargetSurface(0, kit.back);
  kit.Clear(1, 0xFF000000);
  kit.Quad(-1, -1, -0.5f, 1, Rgba(255, 0, 0));  // into the back buffer
  d->BindRenderTargetSurface(0, other);
  kit.Quad(-0.5f, -1, 0.5f, 1, Rgba(0, 255, 0));  // into the other surface
  d->BindRenderTargetSurface(0, kit.back);
  kit.Quad(0.5f, -1, 1, 1, Rgba(0, 0, 255));  // into the back buffer again
  kit.Present();
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  auto at = [&](int x, int y) {
    const uint8_t* px = &img.rgba[(size_t(y) * 64 + x) * 4];
    return std::array<uint8_t, 3>{px[0], px[1], px[2]};
  };
  EXPECT_EQ(at(8, 32), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(at(32, 32), (std::array<uint8_t, 3>{0, 0, 0})) << "the other surface's quad reached the back buffer";
  EXPECT_EQ(at(56, 32), (std::array<uint8_t, 3>{0, 0, 255}));
  d->ReleaseResource(other);
  ExpectNoValidationErrors(*d);
}

// A surface header the title describes again in place, larger, between two draws of one
// state (no device call in between): the second draw goes to the larger surface whole.
TEST(VulkanDraw, ADrawAfterTheBoundSurfaceWasDescribedLargerCoversIt) {
  using test::d3d::Rgba;
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 64, 64);
  Surface header;
  GetTextureDescription(32, 32, 0x18280186, 0, 0, &header);
  d->BindRenderTargetSurface(0, &header);
  kit.Shaders(0);
  kit.Clear(1, 0xFF000000);
  kit.Quad(-1, -1, -0.5f, 1, Rgba(255, 0, 0));
  GetTextureDescription(64, 64, 0x18280186, 0, 0, &header);
  kit.Quad(0, -1, 1, 1, Rgba(0, 255, 0));
  kit.Present();
  d->BindRenderTargetSurface(0, kit.back);
  auto img = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(img.rgba.size(), 64u * 64u * 4u);
  for (int y : {8, 40, 56}) {
    const uint8_t* px = &img.rgba[(size_t(y) * 64 + 48) * 4];
    EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), (std::array<uint8_t, 3>{0, 255, 0})) << "row " << y;
  }
  ExpectNoValidationErrors(*d);
}

// A buffer's flush, then another over the same bytes once a texture was placed over part of
// them: the second reaches both (the device's hint from the first names the buffer alone),
// and once the texture is gone the buffer alone again. A flush from a thread that does not
// own the device is recorded and still handed over.
TEST(VulkanDraw, FlushesReachEveryResourceTheirBytesBelongTo) {
  auto d = MakeDevice(64, 64);
  ASSERT_NE(d, nullptr);
  VertexBuffer* vb = d->CreateVertexBufferResource(64 << 10, 0, 0);
  ASSERT_NE(vb, nullptr);
  uint8_t* base = vb->cpu();
  std::memset(base, 0x11, 256);
  d->FlushRangeForGpu(base, 256, 0);
  d->FlushRangeForGpu(base + 8, 8, 0);  // the hint now names the buffer
  ASSERT_EQ(vb->gpu()[0], 0x11);
  auto* header = new Texture();
  InitTextureHeaderA(8, 8, 1, 0, 0x688u << 18 | 6, 0, 0, 0, 0, header, 0, 0);  // 8 x 8, four bytes a texel
  PlaceTextureMemory(header, base + 4096);
  ASSERT_TRUE(header->gpu() != nullptr);
  std::memset(base + 4096, 0x22, 32);
  d->FlushRangeForGpu(base + 4096, 32, 0);
  EXPECT_EQ(vb->gpu()[4096], 0x22);
  EXPECT_EQ(header->gpu()[0], 0x22) << "the texture over the buffer's bytes missed the flush";
  delete header;
  std::memset(base + 4096, 0x33, 32);
  d->FlushRangeForGpu(base + 4096, 32, 0);
  EXPECT_EQ(vb->gpu()[4096], 0x33);
  std::memset(base + 100, 0x44, 4);
  std::thread([&] { d->FlushRangeForGpu(base + 100, 4, 0); }).join();
  EXPECT_EQ(vb->gpu()[100], 0x44);
  ASSERT_EQ(d->violations().size(), 1u);
  EXPECT_NE(d->violations()[0].find("FlushRangeForGpu"), std::string::npos);
  d->ReleaseResource(vb);
}

// An offscreen frame is copied out when it is read back: what was recorded after its swap (a
// clear and a resolve into the front buffer) shows only once the next swap shows it.
TEST(VulkanReadBack, ReadsTheFrameTheLastSwapShowed) {
  auto d = MakeDevice(32, 32);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 32, 32);
  kit.Clear(1, 0xFFFF0000);
  kit.Present();
  auto first = test::d3d::ReadBackFrame(*d);
  kit.Clear(1, 0xFF00FF00);
  d->ResolveRenderTarget(0, nullptr, kit.front, nullptr, 0, 0, nullptr, 0.0f, 0);
  auto again = test::d3d::ReadBackFrame(*d);
  d->SwapBuffers(kit.front);
  auto second = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(first.rgba.size(), 32u * 32 * 4);
  ASSERT_EQ(second.rgba.size(), first.rgba.size());
  EXPECT_EQ(test::d3d::MaxChannelDifference(first, again), 0);
  EXPECT_EQ((std::array<uint8_t, 4>{first.rgba[0], first.rgba[1], first.rgba[2], first.rgba[3]}),
            (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ((std::array<uint8_t, 4>{second.rgba[0], second.rgba[1], second.rgba[2], second.rgba[3]}),
            (std::array<uint8_t, 4>{0, 255, 0, 255}));
  ExpectNoValidationErrors(*d);
}

// The levels of a small chain share one page of the texture's memory, packed behind each other;
// each reaches the image as written: an 8 x 8 chain of four solid levels, drawn with point mips
// at 8, 4, 2 and 1 pixels, shows each level's colour.
TEST(VulkanTextures, TheLevelsOfAChainInOnePageAreSampledAsWritten) {
  auto d = MakeDevice(32, 8);
  ASSERT_NE(d, nullptr);
  constexpr uint32_t kRgba = 0x688u << 18 | 6;  // four bytes, selectors X, Y, Z, W
  const std::array<std::array<uint8_t, 4>, 4> colours = {
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}};
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t l = 0; l < 4; ++l) {
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < (8u >> l) * (8u >> l); ++i) texels.insert(texels.end(), colours[l].begin(), colours[l].end());
    levels.push_back(std::move(texels));
  }
  {
    SceneKit kit(*d, 32, 8);
    kit.Clear(1, 0xFF000000);
    Texture* t = kit.MakeTexture(8, 8, kRgba, levels);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->MemorySize(), 4096u);
    kit.Shaders(1);
    d->BindSamplerTexture(0, t);
    d->SetSamplerMinFilter(0, 0);
    d->SetSamplerMagFilter(0, 0);
    d->SetSamplerMaxMipLevel(0, 3);
    auto& fetch = d->fetch_constants[0];
    fetch[3] &= ~(3u << 23);  // point mips
    for (int32_t l = 0; l < 4; ++l) {
      kit.Viewport(8 * l, 0, 8 >> l, 8 >> l);
      kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 255, 255));
    }
    kit.Viewport(0, 0, 32, 8);
    kit.Present();
  }
  auto pic = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(pic.rgba.size(), 32u * 8 * 4);
  for (uint32_t l = 0; l < 4; ++l) {
    const uint8_t* p = &pic.rgba[size_t{8} * l * 4];
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), colours[l]) << "level " << l;
  }
  ExpectNoValidationErrors(*d);
}

// Samplers are made once per fetch constant and found again by all of it: three textures with
// the same 8 x 8 chain of four solid levels and fetch constants that differ only in their mip
// filter, each drawn at 3 x 3 pixels (between levels 1 and 2) in one frame, each sampled with
// its own: no mip filter shows level 0, point mips level 1, linear mips a blend of 1 and 2.
TEST(VulkanTextures, FetchConstantsThatDifferOnlyInTheMipFilterSampleEachWithItsOwn) {
  auto d = MakeDevice(16, 4);
  ASSERT_NE(d, nullptr);
  constexpr uint32_t kRgba = 0x688u << 18 | 6;
  const std::array<std::array<uint8_t, 4>, 4> colours = {
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}};
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t l = 0; l < 4; ++l) {
    std::vector<uint8_t> texels;
    for (uint32_t i = 0; i < (8u >> l) * (8u >> l); ++i) texels.insert(texels.end(), colours[l].begin(), colours[l].end());
    levels.push_back(std::move(texels));
  }
  struct Case {
    const char* name;
    uint32_t mip_filter;  // fetch word 3 bits 23-24
    bool blend;           // green and blue mixed, else `colour`
    std::array<uint8_t, 4> colour;
  };
  const Case cases[] = {
      {"no mip filter", 2, false, colours[0]},
      {"point mips", 0, false, colours[1]},
      {"linear mips", 1, true, {}},
  };
  {
    SceneKit kit(*d, 16, 4);
    kit.Clear(1, 0xFF000000);
    kit.Shaders(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      Texture* t = kit.MakeTexture(8, 8, kRgba, levels);
      ASSERT_NE(t, nullptr);
      d->BindSamplerTexture(0, t);
      d->SetSamplerMinFilter(0, 0);
      d->SetSamplerMagFilter(0, 0);
      d->SetSamplerMaxMipLevel(0, 3);
      auto& fetch = d->fetch_constants[0];
      fetch[3] = (fetch[3] & ~(3u << 23)) | (cases[i].mip_filter << 23);
      kit.Viewport(4 * static_cast<int32_t>(i), 0, 3, 3);
      kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 255, 255));
    }
    kit.Viewport(0, 0, 16, 4);
    kit.Present();
    d->BindSamplerTexture(0, nullptr);
  }
  auto pic = test::d3d::ReadBackFrame(*d);
  ASSERT_EQ(pic.rgba.size(), 16u * 4 * 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const uint8_t* p = &pic.rgba[(16 + 4 * i + 1) * 4];  // the middle of its 3 x 3 pixels
    const std::array<uint8_t, 4> got{p[0], p[1], p[2], p[3]};
    if (cases[i].blend) {
      EXPECT_EQ(got[0], 0);
      EXPECT_TRUE(got[1] > 40 && got[1] < 215 && got[2] > 40 && got[2] < 215)
          << int{got[1]} << ", " << int{got[2]};
    } else {
      EXPECT_EQ(got, cases[i].colour);
    }
  }
  ExpectNoValidationErrors(*d);
}

// A pipeline is found again for a draw whose key is the same, and made anew for each thing the
// key must tell apart: the blend word, the colour mask, the primitive class, the shaders.
TEST(VulkanPipelines, TheKeyTellsApartWhatThePipelineBakesIn) {
  auto d = MakeDevice(32, 32);
  ASSERT_NE(d, nullptr);
  SceneKit kit(*d, 32, 32);
  kit.Clear(1, 0xFF000000);
  // A bound texture, for the textured pair.
  d->BindSamplerTexture(0, kit.MakeTexture(4, 4, 0x688u << 18 | 6, {std::vector<uint8_t>(64, 0xFF)}));
  auto created = [&] { return d->pipeline_stats().created; };
  kit.Quad(-1, -1, 0, 0, test::d3d::Rgba(255, 0, 0));
  const uint32_t first = created();
  kit.Quad(0, 0, 1, 1, test::d3d::Rgba(0, 255, 0));  // other vertices, the same state
  EXPECT_EQ(created(), first);
  const struct {
    const char* what;
    std::function<void()> change, undo;
  } changes[] = {
      {"blend word", [&] { d->SetBlendControl(0, 0x01410141); }, [&] { d->SetBlendControl(0, kBlendWordOff); }},
      {"colour mask", [&] { d->SetColorWriteMask(0x5); }, [&] { d->SetColorWriteMask(0xF); }},
      {"shaders", [&] { kit.Shaders(1); }, [&] { kit.Shaders(0); }},
      {"alpha test", [&] { d->SetAlphaTestEnable(1); d->SetAlphaCompareFunction(4); }, [&] { d->SetAlphaTestEnable(0); }},
  };
  uint32_t expected = first;
  for (const auto& c : changes) {
    c.change();
    kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(0, 0, 255));
    EXPECT_EQ(created(), ++expected) << c.what;
    kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(0, 0, 255));
    EXPECT_EQ(created(), expected) << c.what << ", again";
    c.undo();
    kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(0, 0, 255));
    EXPECT_EQ(created(), expected) << c.what << ", undone";
  }
  // An alpha test that passes every pixel is the test switched off: no pipeline of its own.
  d->SetAlphaTestEnable(1);
  d->SetAlphaCompareFunction(7);
  kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(0, 0, 255));
  EXPECT_EQ(created(), expected) << "alpha test that always passes";
  d->SetAlphaTestEnable(0);
  const test::d3d::Vertex points[1] = {{0.0f, 0.0f, 0.5f, test::d3d::Rgba(255, 255, 255), 0, 0}};
  kit.Draw(kPointList, points);
  EXPECT_EQ(created(), ++expected) << "primitive class";
  kit.Present();
  d->BindSamplerTexture(0, nullptr);
  ExpectNoValidationErrors(*d);
}

class PipelineCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("zqr_pipeline_cache_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  PipelineStats RunScenes() {
    auto d = MakeDevice(64, 64, root.string());
    EXPECT_NE(d, nullptr);
    if (!d) return {};
    for (const char* name : {"textured_quads", "blend"}) Render(*d, *test::d3d::FindScene(name));
    ExpectNoValidationErrors(*d);
    return d->pipeline_stats();
  }
  std::filesystem::path root;
};

// Mesa's software driver keeps no compiled pipelines in its cache data (it reports no cache
// hits), so the run-to-run count is of the pipelines the cache file lists; on a driver that
// does keep them, from_scratch falls to 0 as well.
TEST_F(PipelineCacheTest, SecondRunBuildsNothingTheFileDoesNotList) {
  PipelineStats first = RunScenes();
  EXPECT_GT(first.created, 0u);
  EXPECT_EQ(first.unlisted, first.created);
  ASSERT_TRUE(std::filesystem::exists(root / VulkanDevice::kPipelineCacheFile));
  EXPECT_FALSE(std::filesystem::exists(root / (std::string(VulkanDevice::kPipelineCacheFile) + ".tmp")));
  PipelineStats second = RunScenes();
  EXPECT_EQ(second.created, first.created);
  EXPECT_EQ(second.unlisted, 0u);
}

TEST_F(PipelineCacheTest, TruncatedFileIsIgnoredAndReplaced) {
  RunScenes();
  auto path = root / VulkanDevice::kPipelineCacheFile;
  auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2);
  rex::log::ScopedCapture capture;
  PipelineStats again = RunScenes();
  EXPECT_EQ(again.unlisted, again.created);
  EXPECT_EQ(capture.sink().Count("gpu", rex::log::Level::kWarning), 1u);
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

// Only a regular file of at most the bound is read: a FIFO in the file's place (whose open would
// wait for a writer for ever) and a file one byte over the bound are each passed over with one
// warning that says why, the start goes on without cached pipelines, and the save puts a sound
// file in their place.
TEST_F(PipelineCacheTest, AFifoOrAFileOverTheBoundIsNotReadAndIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO, not a regular file"},
      {"over the bound",
       [](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::binary).put('x');
         std::filesystem::resize_file(p, kPipelineCacheMaxFileSize + 1);  // sparse: no disk used
       },
       "holds more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const auto path = root / VulkanDevice::kPipelineCacheFile;
    c.plant(path);
    rex::log::ScopedCapture capture;
    PipelineStats stats = RunScenes();
    EXPECT_GT(stats.created, 0u);
    EXPECT_EQ(stats.unlisted, stats.created);
    size_t warnings = 0;
    for (const std::string& m : capture.sink().Messages("gpu")) {
      if (m.find("pipeline cache") == std::string::npos) continue;
      ++warnings;
      EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_LT(std::filesystem::file_size(path), kPipelineCacheMaxFileSize);
  }
}

}  // namespace
}  // namespace platform::d3d::vulkan
