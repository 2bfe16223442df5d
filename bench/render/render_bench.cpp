// Hot paths of the render layer against baselines measured in the same run, on the recording
// device with its journal off. Compare each pair by its time per iteration:
// - CopyToGpuScratch (copy and flush for the GPU) against a plain memcpy of the same bytes
//   into the same scratch buffer (Copy/... over Memcpy/...);
// - a public setter in shared-device mode (lock, set, unlock) against its worker on the record
//   without the lock, for a setter that calls the device (depth compare) and one that does not
//   (the lighting switch) (Locked/... over Worker/...);
// - DrawArrayPrimitives of a 4-vertex client quad from three arrays against a plain memcpy of
//   the same vertex bytes into the scratch buffer plus one DrawPrimitiveBatch
//   (Draw_ClientQuad over CopyAndDraw_ClientQuad: the same bytes copied and the same draw on
//   both sides). What only ours does: the bytes go in three copies, one an array, each flushed
//   to the device (FlushRangeForGpu finds the device resources that hold the range), the three
//   are bound as streams, and the vertex layout is chosen, bound and unbound around the draw;
// - one 40,000-vertex DrawArrayPrimitives from a buffer object against the same
//   DrawPrimitiveBatch with the buffer bound to the device directly (Draw_BufferBatch over
//   Direct_BufferBatch: neither side copies the vertices; ours adds the layer's work);
// - PrepareDrawState and a 4-vertex draw of a buffer-sourced quad with nothing changed, with
//   one constant group dirty and with the model-view changed, against the same draw issued on
//   the device directly (a vertex shader, registers 72..75, DrawPrimitiveBatch)
//   (Prepared/... over Direct);
// - re-uploading the tile textures' 1.2 MB (640 x 480, four bytes) and the ramp's 256 KB
//   (256 x 256) through DefineTextureImage with the upload flag set, on the recording device
//   and on the Vulkan device (lavapipe, through one present), against a plain memcpy of the
//   same bytes (Upload/... and UploadVulkan/... over MemcpyTexels/...);
// - on the Vulkan device (lavapipe), a frame that draws a scene into a 1280 x 720 framebuffer
//   with colour and depth, resolves it and draws the texture back over the screen, with 3
//   bands against 1 band (FramebufferFrame/3 over FramebufferFrame/1).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "testing/ui/video_mode.h"
#include "platform/d3d/guest_functions.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "testing/d3d/lavapipe.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/video_mode.h"
#include "testing/title_values/render_values.h"
#include "title/memory/memory.h"
#include "title/render/device/render_device.h"

namespace {

namespace d3d = platform::d3d;
namespace render = title::render;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 8u << 20, 32, "bench.main"},
};

// The render layer over a recording device, as the platform start-up makes it.
class RenderBench {
 public:
  explicit RenderBench(bool vulkan = false) {
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::render::InstallRenderUpperCalls();  // the render heap's allocator, as the title's start
    title::memory::InstallAllocationHooks();
    test::title_values::InstallStandardRenderValues();
    render::ConstructRenderGlobals();
    test::ui::SetVideoModeSource([] { return rex::ui::VideoMode{1920, 1080, false}; });
    if (vulkan) {
      test::d3d::UseLavapipe();
      d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) -> std::unique_ptr<d3d::Device> {
        if (type != d3d::kDeviceTypeDraw) return std::make_unique<d3d::RecordingDevice>(p, type);
        auto d = d3d::vulkan::VulkanDevice::Create(p, d3d::vulkan::VulkanOptions{});
        return d ? std::move(*d) : nullptr;
      });
    } else {
      d3d::SetDeviceFactory([](uint32_t type, const d3d::PresentParameters& p) {
        return std::unique_ptr<d3d::Device>(new d3d::RecordingDevice(p, type));
      });
    }
    render::CreateRenderDevice();
    if (!vulkan) static_cast<d3d::RecordingDevice*>(d3d::CurrentDevice())->SetRecording(false);
  }
  ~RenderBench() {
    render::ReleaseRenderDevice();
    d3d::DestroyDevices();
    d3d::SetDeviceFactory(nullptr);
    test::ui::SetVideoModeSource({});
    title::memory::ResetMemoryManager();
  }

 private:
  rex::memory::ScopedGuestArena arena_;
};

// Starts the current scratch buffer over when the next block would not fit (both sides of a
// pair pay the same).
void Rewind(uint32_t size) {
  auto& b = render::Globals().vertexScratch.buffers[render::Globals().scratchFrame];
  if (b.used + ((size + 15) & ~15u) > render::Globals().vertexScratch.capacity) {
    b.used = 0;
    b.nextAddress = b.baseAddress;
  }
}

void Copy(benchmark::State& state) {
  RenderBench bench;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> source(size, 0x5A);
  for (auto _ : state) {
    Rewind(size);
    benchmark::DoNotOptimize(render::CopyToGpuScratch(source.data(), size, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void Memcpy(benchmark::State& state) {
  RenderBench bench;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> source(size, 0x5A);
  for (auto _ : state) {
    Rewind(size);
    auto& b = render::Globals().vertexScratch.buffers[render::Globals().scratchFrame];
    std::memcpy(b.nextAddress, source.data(), size);
    b.nextAddress += (size + 15) & ~15u;
    b.used += (size + 15) & ~15u;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(Memcpy)->Arg(48)->Arg(4096);
BENCHMARK(Copy)->Arg(48)->Arg(4096);

void Locked_DepthCompare(benchmark::State& state) {
  RenderBench bench;
  render::EnterSharedDeviceMode();
  uint32_t id = 22;
  for (auto _ : state) {
    render::SetDepthCompare(id);
    id ^= 1;
  }
  render::LeaveSharedDeviceMode();
}

void Worker_DepthCompare(benchmark::State& state) {
  RenderBench bench;
  uint32_t id = 22;
  for (auto _ : state) {
    render::ApplyDepthCompare(render::Globals().stateBlock.current, id);
    id ^= 1;
  }
}

void Locked_Lighting(benchmark::State& state) {
  RenderBench bench;
  render::EnterSharedDeviceMode();
  for (auto _ : state) render::EnableCapability(125);
  render::LeaveSharedDeviceMode();
}

void Worker_Lighting(benchmark::State& state) {
  RenderBench bench;
  for (auto _ : state) render::SetCapability(render::Globals().stateBlock, 125, 1);
}

BENCHMARK(Worker_DepthCompare);
BENCHMARK(Locked_DepthCompare);
BENCHMARK(Worker_Lighting);
BENCHMARK(Locked_Lighting);

struct Vertex {
  float x, y, z;
  uint8_t colour[4];
  float u, v;
};

void Draw_ClientQuad(benchmark::State& state) {
  RenderBench bench;
  float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  uint8_t colours[16] = {};
  float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  render::SetPositionArray(3, 353, 0, positions);
  render::SetColorArray(4, 348, 0, colours);
  render::SetTexCoordArray(2, 353, 0, uvs);
  render::EnableClientArray(299);
  render::EnableClientArray(301);
  render::EnableClientArray(303);
  for (auto _ : state) {
    Rewind(128);
    render::DrawArrayPrimitives(9, 0, 4);
  }
}

void CopyAndDraw_ClientQuad(benchmark::State& state) {
  RenderBench bench;
  uint8_t bytes[96] = {};
  auto* device = d3d::CurrentDevice();
  for (auto _ : state) {
    Rewind(128);
    auto& b = render::Globals().vertexScratch.buffers[render::Globals().scratchFrame];
    std::memcpy(b.nextAddress, bytes, sizeof bytes);
    b.nextAddress += sizeof bytes;
    b.used += sizeof bytes;
    device->DrawPrimitiveBatch(d3d::kQuadList, 0, 4);
  }
}

constexpr int32_t kBatchVertices = 40000;

void Draw_BufferBatch(benchmark::State& state) {
  RenderBench bench;
  std::vector<Vertex> vertices(kBatchVertices);
  uint32_t id = 0;
  render::GenerateBufferObjects(1, &id);
  render::BindBufferObject(render::kTargetArrayBuffer, id);
  render::SetBufferObjectData(render::kTargetArrayBuffer, static_cast<uint32_t>(vertices.size() * sizeof(Vertex)),
                              vertices.data(), 695);
  render::SetPositionArray(3, 353, sizeof(Vertex), nullptr);
  render::EnableClientArray(299);
  for (auto _ : state) render::DrawArrayPrimitives(9, 0, kBatchVertices);
}

// The baseline of Draw_BufferBatch: the same buffer object, bound to stream 0 of the device
// once, and the same draw of its vertices, without the layer around it.
void Direct_BufferBatch(benchmark::State& state) {
  RenderBench bench;
  std::vector<Vertex> vertices(kBatchVertices);
  uint32_t id = 0;
  render::GenerateBufferObjects(1, &id);
  render::BindBufferObject(render::kTargetArrayBuffer, id);
  render::SetBufferObjectData(render::kTargetArrayBuffer, static_cast<uint32_t>(vertices.size() * sizeof(Vertex)),
                              vertices.data(), 695);
  auto* device = d3d::CurrentDevice();
  device->SetVertexFetchConstant(0, render::Globals().bufferObjects.records[id - 1].vertexBuffer, 0, sizeof(Vertex),
                                 1);
  for (auto _ : state) device->DrawPrimitiveBatch(d3d::kQuadList, 0, kBatchVertices);
}

// The layer with its built-in programs and a 4-vertex quad in a buffer object.
void SetUpQuad() {
  render::BuildFixedFunctionShaders();
  Vertex quad[4] = {};
  uint32_t id = 0;
  render::GenerateBufferObjects(1, &id);
  render::BindBufferObject(render::kTargetArrayBuffer, id);
  render::SetBufferObjectData(render::kTargetArrayBuffer, sizeof quad, quad, 695);
  render::SetPositionArray(3, 353, sizeof(Vertex), nullptr);
  render::EnableClientArray(299);
  render::PrepareDrawState();
}

void Direct(benchmark::State& state) {
  RenderBench bench;
  SetUpQuad();
  auto* device = d3d::CurrentDevice();
  auto* shader = static_cast<d3d::VertexShader*>(render::Globals().shaderPrograms.programRecords[0].shaderObjects[1]);
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    device->SetDeviceVertexShader(shader);
    std::memcpy(device->WriteShaderConstants(0, 72, 4), matrix, sizeof matrix);
    device->DrawPrimitiveBatch(d3d::kQuadList, 0, 4);
  }
}

void Prepared_Unchanged(benchmark::State& state) {
  RenderBench bench;
  SetUpQuad();
  for (auto _ : state) {
    render::PrepareDrawState();
    render::DrawArrayPrimitives(9, 0, 4);
  }
}

void Prepared_ConstantGroup(benchmark::State& state) {
  RenderBench bench;
  SetUpQuad();
  const float v[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    render::SetShaderConstantVector(render::kVertexProgramKind, 1, v);
    render::PrepareDrawState();
    render::DrawArrayPrimitives(9, 0, 4);
  }
}

void Prepared_ModelView(benchmark::State& state) {
  RenderBench bench;
  SetUpQuad();
  render::SelectMatrixStack(render::kMatrixModeModelView);
  for (auto _ : state) {
    render::LoadIdentityMatrix();
    render::PrepareDrawState();
    render::DrawArrayPrimitives(9, 0, 4);
  }
}

// The texture re-upload: a 470 texture of w x h defined again from the same texels.
void UploadLoop(benchmark::State& state, bool vulkan) {
  RenderBench bench(vulkan);
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  std::vector<uint8_t> texels(size_t{w} * h * 4, 0x3C);
  uint32_t id = 0;
  render::GenerateTextureObjects(1, &id);
  render::BindTextureObject(286, id);
  render::SetTextureUploadFlag(1);
  render::DefineTextureImage(286, 0, 470, w, h, 0, 527, 348, texels.data());
  for (auto _ : state) {
    render::DefineTextureImage(286, 0, 470, w, h, 0, 527, 348, texels.data());
    if (vulkan) render::PresentRenderFrame();
  }
  render::SetTextureUploadFlag(0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texels.size()));
}

void Upload(benchmark::State& state) { UploadLoop(state, false); }
void UploadVulkan(benchmark::State& state) { UploadLoop(state, true); }

struct FrameVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

void DrawQuads(const FrameVertex* v, int32_t count, bool textured) {
  render::SetPositionArray(3, 353, sizeof(FrameVertex), &v->x);
  render::SetColorArray(4, 348, sizeof(FrameVertex), &v->colour);
  render::SetTexCoordArray(2, 353, sizeof(FrameVertex), &v->u);
  render::EnableClientArray(299);
  render::EnableClientArray(301);
  if (textured) {
    render::EnableClientArray(303);
    render::EnableCapability(286);
  } else {
    render::DisableClientArray(303);
    render::DisableCapability(286);
  }
  render::PrepareDrawState();
  render::DrawArrayPrimitives(9, 0, count);
}

// One frame through a 1280 x 720 framebuffer cut into range(0) bands.
void FramebufferFrame(benchmark::State& state) {
  RenderBench bench(true);
  render::BuildFixedFunctionShaders();
  for (uint32_t mode : {render::kMatrixModeProjection, render::kMatrixModeModelView}) {
    render::SelectMatrixStack(mode);
    render::LoadIdentityMatrix();
  }
  uint32_t textures[2] = {};
  render::GenerateTextureObjects(2, textures);
  render::BindTextureObject(286, textures[0]);
  render::DefineTextureImage(286, 0, 470, 1280, 720, 0, 527, 348, nullptr);
  render::BindTextureObject(286, textures[1]);
  render::DefineTextureImage(286, 0, 642, 1280, 720, 0, 527, 348, nullptr);
  render::BindTextureObject(286, 0);
  uint32_t fb = 0;
  render::GenerateFramebufferObjects(1, &fb);
  render::BindFramebufferObject(2613, fb);
  render::AttachFramebufferImage(2613, 2595, 286, textures[0], 0);
  render::AttachFramebufferImage(2613, 2611, 286, textures[1], 0);
  render::BindFramebufferObject(2613, 0);
  render::SetupFramebufferStorage(fb, 0, 0, 0x4 | (static_cast<uint32_t>(state.range(0)) << 16));
  const FrameVertex scene[8] = {
      {-0.8f, 0.8f, 0.3f, 0xFF2020E0, 0, 0}, {0.2f, 0.8f, 0.3f, 0xFF2020E0, 0, 0},
      {0.2f, -0.4f, 0.3f, 0xFF101080, 0, 0}, {-0.8f, -0.4f, 0.3f, 0xFF101080, 0, 0},
      {-0.2f, 0.4f, 0.6f, 0xFF30E030, 0, 0}, {0.9f, 0.4f, 0.6f, 0xFF30E030, 0, 0},
      {0.9f, -0.9f, 0.6f, 0xFFC05010, 0, 0}, {-0.2f, -0.9f, 0.6f, 0xFFC05010, 0, 0}};
  const FrameVertex back[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
                               {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}, {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}};
  for (auto _ : state) {
    render::BindFramebufferObject(2613, fb);
    render::SetViewportRect(0, 0, 1280, 720);
    render::ClearRenderBuffers(0x4100);
    render::EnableCapability(141);
    DrawQuads(scene, 8, false);
    render::DisableCapability(141);
    render::BindFramebufferObject(2613, 0);
    render::SetViewportRect(0, 0, 1920, 1080);
    render::BindTextureObject(286, textures[0]);
    DrawQuads(back, 4, true);
    render::BindTextureObject(286, 0);
    render::PresentRenderFrame();
  }
  render::DeleteFramebufferObjects(1, &fb);
  render::DeleteTextureObjects(2, textures);
}
BENCHMARK(FramebufferFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void MemcpyTexels(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  std::vector<uint8_t> from(bytes, 0x3C), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(MemcpyTexels)->Args({640, 480})->Args({256, 256});
BENCHMARK(Upload)->Args({640, 480})->Args({256, 256});
BENCHMARK(UploadVulkan)->Args({640, 480})->Args({256, 256});

BENCHMARK(Direct);
BENCHMARK(Prepared_Unchanged);
BENCHMARK(Prepared_ConstantGroup);
BENCHMARK(Prepared_ModelView);

BENCHMARK(CopyAndDraw_ClientQuad);
BENCHMARK(Draw_ClientQuad);
BENCHMARK(Direct_BufferBatch);
BENCHMARK(Draw_BufferBatch);

}  // namespace
