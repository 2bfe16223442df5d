// The graphics device against Vulkan used directly, measured in the same run on Mesa's
// software driver. Compare the pairs by their time per iteration (Ours/... over Baseline/...):
// - 2,000 textured quads per frame at 1280 x 720: through the device (one DrawPrimitiveBatch
//   per quad, as the title's layers draw, then the present: its resolve into the front buffer
//   and the swap) against the same clear, quads and resolve copy recorded straight into one
//   command buffer, each quad's vertices written into mapped memory as it is drawn;
// - a 1280 x 720 target composited onto 1920 x 1080: through the device (clear, resolve into
//   a texture, a textured quad over the screen, the present's resolve and the swap) against
//   the same clear, copies and draw recorded straight into one command buffer.
// Every iteration is one whole frame, waited for; the times are real time (the device's wait
// polls, which inflates its CPU time). On a loaded machine the software driver's many threads
// make the figures noisy: LP_NUM_THREADS=4 in the environment steadies them (for both sides).
// An offscreen device copies a shown frame out only when it is read back, which neither side
// does here.
// Host instructions per draw (callgrind, the pipeline's one-time creation left out):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='test::d3d::SceneKit::Draw(*'
//     gpu_bench --benchmark_filter='Ours_Quads.*/2000'
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*DrawQuadStraight*'
//     gpu_bench --benchmark_filter=Baseline_QuadsStraight
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*DrawQuadsJoined*'
//     gpu_bench --benchmark_filter=Baseline_QuadsJoined
// each total divided by the quads drawn (the calls of SceneKit::Draw and DrawQuadStraight,
// kQuads a frame for DrawQuadsJoined); from ours the inclusive cost of
// vkCreateGraphicsPipelines and of VulkanDevice::Impl::Module (made once, by the first draw)
// is taken first. Both sides write each quad's four vertices as they draw it and then draw
// it: the baseline into the mapped memory the GPU reads and one vkCmdDrawIndexed at their
// place; ours as the title's layers do, into a vertex buffer's memory, flushed (copied into
// the buffer's GPU view), three streams and the layout set, then the draw, which checks that
// it repeats the last one's state and copies the vertices into the frame's ring. A repeat
// placed right after the last one in the ring joins that one's held command instead of
// recording its own, so ours hands the driver two draw commands a frame (the first draw's
// and the joined run's) where the baseline records one per quad, as a client drawing quad
// by quad straight into Vulkan does. Ours also holds the frame's first draw, which works out
// and binds the state the later ones repeat; the baseline binds its pipeline, sets and
// buffers once a frame, outside what is counted. The joined baseline (Baseline_QuadsJoined...)
// is that client joining its run as ours does: the same per-quad vertex copy, and one
// vkCmdDrawIndexed for the run; the quad-by-quad one stays as the second reference. Report
// both ratios: ours over the joined client, and over the quad-by-quad one.
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/gpu/raw_vulkan.h"
#include "platform/d3d/builtin_shaders.h"
#include "platform/d3d/shader_container.h"
#include "platform/d3d/vulkan/vulkan_device.h"
#include "rex/base/byte_order.h"
#include "testing/d3d/lavapipe.h"
#include "testing/d3d/scenes.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace platform::d3d;
constexpr uint32_t kQuads = 2000;

std::vector<test::d3d::Vertex> QuadVertices() {
  std::vector<test::d3d::Vertex> v;
  for (uint32_t q = 0; q < kQuads; ++q) {
    float x = -1.0f + 0.04f * static_cast<float>(q % 50), y = 1.0f - 0.05f * static_cast<float>(q / 50);
    uint32_t c = test::d3d::Rgba(50 + q % 200, 255 - q % 200, 128);
    v.push_back({x, y, 0.5f, c, 0, 0});
    v.push_back({x + 0.04f, y, 0.5f, c, 1, 0});
    v.push_back({x + 0.04f, y - 0.05f, 0.5f, c, 1, 1});
    v.push_back({x, y - 0.05f, 0.5f, c, 0, 1});
  }
  return v;
}

// --- Vulkan used directly --------------------------------------------------------------------

struct Raw : bench::gpu::RawVulkan {
  using Img = ImageAndView;
  struct Buf { VkBuffer buffer{}; VkDeviceMemory memory{}; void* map{}; };
  Img target, texture, picture, back, front;
  Buf vertices, indices, run_indices, constants, screen_quad;
  VkSampler sampler{}, linear{};
  VkDescriptorSetLayout layouts[2]{};
  VkPipelineLayout layout{};
  VkPipeline pipeline{};
  VkDescriptorPool dpool{};
  VkDescriptorSet sets[3]{};  // the banks, the 4 x 4 texture, the composited picture

  Buf MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    Buf b;
    VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    ci.size = size;
    ci.usage = usage;
    vkCreateBuffer(device, &ci, nullptr, &b.buffer);
    VkMemoryRequirements r;
    vkGetBufferMemoryRequirements(device, b.buffer, &r);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, r.size,
                            Type(r.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
    vkAllocateMemory(device, &ai, nullptr, &b.memory);
    vkBindBufferMemory(device, b.buffer, b.memory, 0);
    vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.map);
    return b;
  }
  Img MakeImage(uint32_t w, uint32_t h, VkImageUsageFlags usage) {
    return RawVulkan::MakeImage(VK_FORMAT_R8G8B8A8_UNORM, w, h, VK_SAMPLE_COUNT_1_BIT, usage, VK_IMAGE_ASPECT_COLOR_BIT);
  }
  // The pipeline, the constant banks, the given sampler set, the push constants and the
  // viewport (y up at the top, as the device sets it).
  void BindDrawing(VkDescriptorSet samplers, uint32_t w, uint32_t h) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    uint32_t dyn[2] = {0, 4096};
    VkDescriptorSet both[2] = {sets[0], samplers};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 2, both, 2, dyn);
    float push[4] = {0, 0, 0, 1};
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, push);
    VkViewport vp{0, float(h), float(w), -float(h), 0, 1};
    VkRect2D sc{{0, 0}, {w, h}};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    vkCmdSetScissor(cmd, 0, 1, &sc);
  }
  void Copy(const Img& from, const Img& to, uint32_t w, uint32_t h) {
    VkImageCopy r{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {w, h, 1}};
    vkCmdCopyImage(cmd, from.image, VK_IMAGE_LAYOUT_GENERAL, to.image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  }
  void ToGeneral(VkImage image) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
  }

  Raw() {
    target = MakeImage(1280, 720, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    texture = MakeImage(4, 4, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    picture = MakeImage(1280, 720, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    back = MakeImage(1920, 1080, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    front = MakeImage(1920, 1080, VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    Begin();
    for (Img* i : {&target, &texture, &picture, &back, &front}) ToGeneral(i->image);
    SubmitAndWait();

    // Written quad by quad as each is drawn (DrawQuadStraight).
    vertices = MakeBuffer(size_t{kQuads} * 4 * 24, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // The composite's quad over the whole screen, white, top left first.
    screen_quad = MakeBuffer(4 * 24, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    for (int k = 0; k < 4; ++k) {
      auto* q = static_cast<uint8_t*>(screen_quad.map) + 24 * k;
      rex::StoreLeF32(q, corners[k][0]); rex::StoreLeF32(q + 4, corners[k][1]); rex::StoreLeF32(q + 8, 0.5f);
      rex::StoreLe32(q + 12, 0xFFFFFFFFu); rex::StoreLeF32(q + 16, corners[k][2]); rex::StoreLeF32(q + 20, corners[k][3]);
    }
    indices = MakeBuffer(6 * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices.map, idx, sizeof idx);
    // The joined run's: quad q's two triangles over its vertices 4q to 4q + 3.
    run_indices = MakeBuffer(size_t{kQuads} * 6 * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    for (uint32_t q = 0; q < kQuads; ++q)
      for (int k = 0; k < 6; ++k) static_cast<uint32_t*>(run_indices.map)[q * 6 + k] = idx[k] + 4 * q;
    constants = MakeBuffer(8192, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    std::memset(constants.map, 0, 8192);
    auto* c = static_cast<float*>(constants.map);
    for (int i = 0; i < 4; ++i) c[(72 + i) * 4 + i] = 1.0f;

    VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    vkCreateSampler(device, &sci, nullptr, &sampler);
    sci.magFilter = sci.minFilter = VK_FILTER_LINEAR;
    vkCreateSampler(device, &sci, nullptr, &linear);
    VkDescriptorSetLayoutBinding b0[2] = {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr},
                                          {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr}};
    VkDescriptorSetLayoutBinding b1[16];
    for (uint32_t i = 0; i < 16; ++i) b1[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr};
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 2, b0};
    vkCreateDescriptorSetLayout(device, &li, nullptr, &layouts[0]);
    li.bindingCount = 16;
    li.pBindings = b1;
    vkCreateDescriptorSetLayout(device, &li, nullptr, &layouts[1]);
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 2, layouts, 1, &push};
    vkCreatePipelineLayout(device, &pl, nullptr, &layout);
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 32}};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, 0, 3, 2, sizes};
    vkCreateDescriptorPool(device, &dp, nullptr, &dpool);
    VkDescriptorSetLayout three[3] = {layouts[0], layouts[1], layouts[1]};
    VkDescriptorSetAllocateInfo sa{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, dpool, 3, three};
    vkAllocateDescriptorSets(device, &sa, sets);
    VkDescriptorBufferInfo bi[2] = {{constants.buffer, 0, 4096}, {constants.buffer, 0, 4096}};
    VkDescriptorImageInfo im[16];
    for (auto& x : im) x = {sampler, texture.view, VK_IMAGE_LAYOUT_GENERAL};
    VkDescriptorImageInfo pic[16];
    for (auto& x : pic) x = {sampler, texture.view, VK_IMAGE_LAYOUT_GENERAL};
    pic[0] = {linear, picture.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[4] = {};
    for (int i = 0; i < 2; ++i) {
      w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w[i].dstSet = sets[0];
      w[i].dstBinding = static_cast<uint32_t>(i);
      w[i].descriptorCount = 1;
      w[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
      w[i].pBufferInfo = &bi[i];
    }
    w[2] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w[2].dstSet = sets[1];
    w[2].descriptorCount = 16;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w[2].pImageInfo = im;
    w[3] = w[2];
    w[3].dstSet = sets[2];
    w[3].pImageInfo = pic;
    vkUpdateDescriptorSets(device, 4, w, 0, nullptr);

    VkShaderModule modules[2];
    const char* names[2] = {"zqr_ff_vs1", "zqr_ff_ps1"};
    for (int i = 0; i < 2; ++i) {
      auto info = ParseShaderContainer(FindBuiltinShader(names[i])->container);
      VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, info->spirv.size() * 4, info->spirv.data()};
      vkCreateShaderModule(device, &mi, nullptr, &modules[i]);
    }
    VkPipelineShaderStageCreateInfo st[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, modules[0], "main", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, modules[1], "main", nullptr}};
    VkVertexInputBindingDescription vb{0, 24, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription va[3] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 12},
                                               {4, 0, VK_FORMAT_R32G32_SFLOAT, 16}};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 1, &vb, 3, va};
    VkViewport vp{0, 720, 1280, -720, 0, 1};
    VkRect2D sc{{0, 0}, {1280, 720}};
    pipeline = MakePipeline(st, vi, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, vp, sc, true, VK_FORMAT_R8G8B8A8_UNORM, layout);
    for (auto m : modules) vkDestroyShaderModule(device, m, nullptr);
  }
  ~Raw() {
    vkDeviceWaitIdle(device);
    vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    for (auto l : layouts) vkDestroyDescriptorSetLayout(device, l, nullptr);
    vkDestroyDescriptorPool(device, dpool, nullptr);
    vkDestroySampler(device, sampler, nullptr);
    vkDestroySampler(device, linear, nullptr);
    for (Buf* b : {&vertices, &indices, &run_indices, &constants, &screen_quad}) { vkDestroyBuffer(device, b->buffer, nullptr); vkFreeMemory(device, b->memory, nullptr); }
    for (Img* i : {&target, &texture, &picture, &back, &front}) { vkDestroyImageView(device, i->view, nullptr); vkDestroyImage(device, i->image, nullptr); vkFreeMemory(device, i->memory, nullptr); }
  }
};

// One quad as a client of Vulkan draws it immediately: its four vertices written into the
// mapped vertex memory at the quad's place, then drawn from there (out of line, so that
// callgrind counts exactly this).
[[gnu::noinline]] void DrawQuadStraight(Raw& raw, const test::d3d::Vertex* quad, uint32_t q) {
  uint8_t* p = static_cast<uint8_t*>(raw.vertices.map) + size_t{q} * 4 * 24;
  if constexpr (std::endian::native == std::endian::little && sizeof(test::d3d::Vertex) == 24) {
    std::memcpy(p, quad, 4 * 24);
  } else {
    for (int k = 0; k < 4; ++k, p += 24) {
      const test::d3d::Vertex& v = quad[k];
      rex::StoreLeF32(p, v.x); rex::StoreLeF32(p + 4, v.y); rex::StoreLeF32(p + 8, v.z);
      rex::StoreLe32(p + 12, v.colour); rex::StoreLeF32(p + 16, v.u); rex::StoreLeF32(p + 20, v.v);
    }
  }
  vkCmdDrawIndexed(raw.cmd, 6, 1, 0, static_cast<int32_t>(q * 4), 0);
}

// The same client joining its run of quads as our device does: each quad's four vertices
// written into the mapped vertex memory at the quad's place as it is drawn (out of line, one
// call a quad), and one vkCmdDrawIndexed for the whole run at its end, over an index buffer
// that holds the quads one after another.
[[gnu::noinline]] void CopyQuad(Raw& raw, const test::d3d::Vertex* quad, uint32_t q) {
  uint8_t* p = static_cast<uint8_t*>(raw.vertices.map) + size_t{q} * 4 * 24;
  if constexpr (std::endian::native == std::endian::little && sizeof(test::d3d::Vertex) == 24) {
    std::memcpy(p, quad, 4 * 24);
  } else {
    for (int k = 0; k < 4; ++k, p += 24) {
      const test::d3d::Vertex& v = quad[k];
      rex::StoreLeF32(p, v.x); rex::StoreLeF32(p + 4, v.y); rex::StoreLeF32(p + 8, v.z);
      rex::StoreLe32(p + 12, v.colour); rex::StoreLeF32(p + 16, v.u); rex::StoreLeF32(p + 20, v.v);
    }
  }
}
[[gnu::noinline]] void DrawQuadsJoined(Raw& raw, const test::d3d::Vertex* quads, uint32_t count) {
  for (uint32_t q = 0; q < count; ++q) CopyQuad(raw, quads + size_t{q} * 4, q);
  vkCmdDrawIndexed(raw.cmd, 6 * count, 1, 0, 0, 0);
}

void Baseline_QuadsStraightIntoOneCommandBuffer(benchmark::State& state) {
  Raw raw;
  const auto quads = QuadVertices();
  for (auto _ : state) {
    raw.Begin();
    raw.BeginRendering(raw.target.view, 1280, 720, true);
    raw.BindDrawing(raw.sets[1], 1280, 720);
    VkDeviceSize off = 0;
    vkCmdBindVertexBuffers(raw.cmd, 0, 1, &raw.vertices.buffer, &off);
    vkCmdBindIndexBuffer(raw.cmd, raw.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
    for (uint32_t q = 0; q < kQuads; ++q) DrawQuadStraight(raw, quads.data() + size_t{q} * 4, q);
    vkCmdEndRendering(raw.cmd);
    // The present's resolve: the frame copied into the front buffer, as the device's swap does.
    raw.MemoryBarrier();
    raw.Copy(raw.target, raw.picture, 1280, 720);
    raw.SubmitAndWait();
  }
}

void Baseline_QuadsJoinedIntoOneDraw(benchmark::State& state) {
  Raw raw;
  const auto quads = QuadVertices();
  for (auto _ : state) {
    raw.Begin();
    raw.BeginRendering(raw.target.view, 1280, 720, true);
    raw.BindDrawing(raw.sets[1], 1280, 720);
    VkDeviceSize off = 0;
    vkCmdBindVertexBuffers(raw.cmd, 0, 1, &raw.vertices.buffer, &off);
    vkCmdBindIndexBuffer(raw.cmd, raw.run_indices.buffer, 0, VK_INDEX_TYPE_UINT32);
    DrawQuadsJoined(raw, quads.data(), kQuads);
    vkCmdEndRendering(raw.cmd);
    raw.MemoryBarrier();
    raw.Copy(raw.target, raw.picture, 1280, 720);
    raw.SubmitAndWait();
  }
}

std::unique_ptr<vulkan::VulkanDevice> MakeDevice(uint32_t w, uint32_t h) {
  test::d3d::UseLavapipe();
  PresentParameters p;
  p.back_buffer_width = w;
  p.back_buffer_height = h;
  auto d = vulkan::VulkanDevice::Create(p, {});
  return d ? std::move(*d) : nullptr;
}

// Polls the frame fence with short sleeps between polls: the baseline's fence wait sleeps
// too, and a polling loop that only yields takes a core from the driver's own threads on a
// busy machine, which made the device's figure depend on the machine's load.
void WaitFrame(Device& d) {
  while (d.PollGpuProgress()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void Ours_QuadsThroughTheDevice(benchmark::State& state) {
  auto d = MakeDevice(1280, 720);
  test::d3d::SceneKit kit(*d, 1280, 720);
  Texture* t = kit.MakeTexture(4, 4, 0x688u << 18 | 6, {std::vector<uint8_t>(64, 0xFF)});
  d->BindSamplerTexture(0, t);
  kit.Shaders(1);
  auto vertices = QuadVertices();
  for (auto _ : state) {
    kit.Clear(1, 0xFF000000);
    for (uint32_t q = 0; q < static_cast<uint32_t>(state.range(0)); ++q)
      kit.Draw(kQuadList, std::span(vertices).subspan(q * 4, 4));
    kit.Present();
    WaitFrame(*d);
  }
}

// The device's composite frame as its commands: the target cleared, copied into the
// picture, the picture drawn over the screen (linear filter), the screen copied into the front
// buffer (the present's resolve).
void Baseline_CompositeClearResolveDraw(benchmark::State& state) {
  Raw raw;
  for (auto _ : state) {
    raw.Begin();
    raw.BeginRendering(raw.target.view, 1280, 720, true);
    vkCmdEndRendering(raw.cmd);
    raw.MemoryBarrier();
    raw.Copy(raw.target, raw.picture, 1280, 720);
    raw.MemoryBarrier();
    raw.BeginRendering(raw.back.view, 1920, 1080, false);
    raw.BindDrawing(raw.sets[2], 1920, 1080);
    VkDeviceSize off = 0;
    vkCmdBindVertexBuffers(raw.cmd, 0, 1, &raw.screen_quad.buffer, &off);
    vkCmdBindIndexBuffer(raw.cmd, raw.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(raw.cmd, 6, 1, 0, 0, 0);
    vkCmdEndRendering(raw.cmd);
    raw.MemoryBarrier();
    raw.Copy(raw.back, raw.front, 1920, 1080);
    raw.SubmitAndWait();
  }
}

void Ours_CompositeThroughTheDevice(benchmark::State& state) {
  auto d = MakeDevice(1920, 1080);
  test::d3d::SceneKit kit(*d, 1920, 1080);
  Surface* target = d->CreateSurfaceObject(1280, 720, 0x18280186, 0, nullptr);
  Texture* picture = d->CreateTextureObject(1280, 720, 1, 1, 0, 0x18280106, 0, kTextureType2D);
  for (auto _ : state) {
    // The 1280 x 720 target is resolved into a texture and drawn over the 1920 x 1080 screen.
    d->BindRenderTargetSurface(0, target);
    kit.Viewport(0, 0, 1280, 720);
    kit.Clear(1, 0xFF204060);
    d->ResolveRenderTarget(0, nullptr, picture, nullptr, 0, 0, nullptr, 0, 0);
    d->BindRenderTargetSurface(0, kit.back);
    kit.Viewport(0, 0, 1920, 1080);
    d->BindSamplerTexture(0, picture);
    kit.Shaders(1);
    d->SetSamplerMagFilter(0, 1);
    d->SetSamplerMinFilter(0, 1);
    kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 255, 255));
    kit.Present();
    WaitFrame(*d);
  }
  d->BindSamplerTexture(0, nullptr);
  d->ReleaseResource(target);
  d->ReleaseResource(picture);
}

BENCHMARK(Baseline_QuadsStraightIntoOneCommandBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Baseline_QuadsJoinedIntoOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
// With 0 quads: the frame's own cost (clear, resolve, swap) without any draw.
BENCHMARK(Ours_QuadsThroughTheDevice)->Arg(kQuads)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Baseline_CompositeClearResolveDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours_CompositeThroughTheDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
