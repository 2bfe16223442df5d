// The whole clear of a 1920 x 1080 colour and depth-stencil target on Mesa's software driver,
// with one sample and with four (the argument), measured in the same run: outside a rendering
// pass (vkCmdClearColorImage and vkCmdClearDepthStencilImage, what the device does for
// single-sample images) against an empty rendering pass that clears them (the baseline, what
// it keeps for multisampled ones). The work runs on the driver's threads, so the figure to
// compare is `cpu_ms` (the process's CPU time per iteration, every thread counted); the real
// time shows how long the frame waits. With one sample the fill outside a pass takes about an
// eighth of the CPU time in about the same real time; with four it still takes a fraction of
// the CPU time but, on one thread, about twice the real time.
// Then a 1920 x 1080 texture drawn over a target of its size (the title's composite) and the
// present's scaled blit into a 1280 x 720 BGRA image, with the images in RGBA order and in BGRA
// order: here neither the draw nor the blit costs less in BGRA (about 11-12 ms and 9-10 ms of
// CPU on one thread, 16-18 ms and 11-13 ms spread over the driver's threads), so the device
// keeps RGBA targets; the border address mode the title's composite samples with adds about
// 1 ms to the draw against the edge clamp.
// Every iteration is one submission, waited for. The driver rasterises on one thread
// unless LP_NUM_THREADS names more (the game program leaves it to the driver, which takes one
// thread a core); on a loaded machine LP_NUM_THREADS=4 steadies the figures (for both sides).
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/gpu/raw_vulkan.h"
#include "platform/d3d/builtin_shaders.h"
#include "platform/d3d/shader_container.h"
#include "testing/d3d/lavapipe.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Gpu : bench::gpu::RawVulkan {
  std::vector<VkImage> images;
  std::vector<VkImageView> views;
  std::vector<VkDeviceMemory> memories;

  VkDeviceMemory Allocate(VkMemoryRequirements r, VkMemoryPropertyFlags f) {
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, r.size, Type(r.memoryTypeBits, f)};
    VkDeviceMemory m{};
    vkAllocateMemory(device, &ai, nullptr, &m);
    memories.push_back(m);
    return m;
  }
  // An image in the general layout, and its view.
  std::pair<VkImage, VkImageView> Image(VkFormat format, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                        VkImageAspectFlags aspect, uint32_t width = kWidth, uint32_t height = kHeight) {
    const ImageAndView made = MakeImage(format, width, height, samples, usage, aspect);
    const VkImage image = made.image;
    const VkImageView view = made.view;
    memories.push_back(made.memory);
    images.push_back(image);
    views.push_back(view);
    Begin();
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    SubmitAndWait();
    return {image, view};
  }
  ~Gpu() {
    vkDeviceWaitIdle(device);
    for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
    for (VkImage i : images) vkDestroyImage(device, i, nullptr);
    for (VkDeviceMemory m : memories) vkFreeMemory(device, m, nullptr);
  }
};

// Runs `frame` once an iteration and reports the process's CPU time per iteration.
template <typename F>
void Measure(benchmark::State& state, F&& frame) {
  frame();
  double cpu = 0;
  for (auto _ : state) {
    double c0 = ProcessCpuMs();
    frame();
    cpu += ProcessCpuMs() - c0;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

struct ClearTargets {
  Gpu gpu;
  VkImage colour, depth;
  VkImageView colour_view, depth_view;
  explicit ClearTargets(int64_t samples) {
    const VkSampleCountFlagBits count = samples == 4 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
    const VkImageUsageFlags t = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    std::tie(colour, colour_view) = gpu.Image(VK_FORMAT_R8G8B8A8_UNORM, count,
                                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | t, VK_IMAGE_ASPECT_COLOR_BIT);
    std::tie(depth, depth_view) = gpu.Image(VK_FORMAT_D32_SFLOAT_S8_UINT, count,
                                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | t,
                                            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
  }
};

void Baseline_ClearTargetsInAnEmptyPass(benchmark::State& state) {
  ClearTargets t(state.range(0));
  Measure(state, [&] {
    t.gpu.Begin();
    VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    ca.imageView = t.colour_view;
    ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    ca.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo da = ca;
    da.imageView = t.depth_view;
    da.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {kWidth, kHeight}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    ri.pDepthAttachment = &da;
    ri.pStencilAttachment = &da;
    vkCmdBeginRendering(t.gpu.cmd, &ri);
    vkCmdEndRendering(t.gpu.cmd);
    t.gpu.MemoryBarrier();
    t.gpu.SubmitAndWait();
  });
}

void Ours_ClearTargetsOutsideAPass(benchmark::State& state) {
  ClearTargets t(state.range(0));
  Measure(state, [&] {
    t.gpu.Begin();
    VkClearColorValue black{};
    VkImageSubresourceRange cr{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(t.gpu.cmd, t.colour, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &cr);
    VkClearDepthStencilValue far{1.0f, 0};
    VkImageSubresourceRange dr{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(t.gpu.cmd, t.depth, VK_IMAGE_LAYOUT_GENERAL, &far, 1, &dr);
    t.gpu.MemoryBarrier();
    t.gpu.SubmitAndWait();
  });
}

BENCHMARK(Baseline_ClearTargetsInAnEmptyPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours_ClearTargetsOutsideAPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the composite's draw and the present's blit, by format --------------------------------
// A 1920 x 1080 texture drawn over a 1920 x 1080 target (one quad, the built-in copy pair
// with its alpha test specialised out, nearest sampling, no blending) and a 1920 x 1080 image
// blitted with a linear filter into a 1280 x 720 one (what the present does to the swap
// chain's image), each with the images in RGBA and in BGRA order (argument 0 RGBA, 1 BGRA;
// the blit's destination is always BGRA, as the swap chains here are).
struct FormatPasses {
  Gpu gpu;
  VkFormat format;
  VkImage texture{}, target{}, screen{};
  VkImageView texture_view{}, target_view{}, screen_view{};
  VkSampler sampler{};
  VkDescriptorSetLayout set_layout{};
  VkPipelineLayout layout{};
  VkDescriptorPool pool{};
  VkDescriptorSet set{};
  VkPipeline pipeline{};
  VkBuffer quad{};
  VkShaderModule modules[2]{};

  explicit FormatPasses(int64_t bgra, int64_t border = 0) : format(bgra ? VK_FORMAT_B8G8R8A8_UNORM : VK_FORMAT_R8G8B8A8_UNORM) {
    const VkImageUsageFlags t = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    std::tie(texture, texture_view) = gpu.Image(format, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_USAGE_SAMPLED_BIT | t,
                                                VK_IMAGE_ASPECT_COLOR_BIT);
    std::tie(target, target_view) = gpu.Image(format, VK_SAMPLE_COUNT_1_BIT,
                                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | t, VK_IMAGE_ASPECT_COLOR_BIT);
    std::tie(screen, screen_view) = gpu.Image(VK_FORMAT_B8G8R8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, t,
                                              VK_IMAGE_ASPECT_COLOR_BIT, 1280, 720);
    VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sci.addressModeU = sci.addressModeV = sci.addressModeW =
        border ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sci.maxLod = 0;
    vkCreateSampler(gpu.device, &sci, nullptr, &sampler);
    VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 1, &b};
    // Set 0 is unused by the copy pair; both sets take the same layout.
    vkCreateDescriptorSetLayout(gpu.device, &li, nullptr, &set_layout);
    VkDescriptorSetLayout sets[2] = {set_layout, set_layout};
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, 2, sets, 1, &push};
    vkCreatePipelineLayout(gpu.device, &pl, nullptr, &layout);
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, 0, 1, 1, &size};
    vkCreateDescriptorPool(gpu.device, &dp, nullptr, &pool);
    VkDescriptorSetAllocateInfo sa{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, pool, 1, &set_layout};
    vkAllocateDescriptorSets(gpu.device, &sa, &set);
    VkDescriptorImageInfo ii{sampler, texture_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(gpu.device, 1, &w, 0, nullptr);

    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = 4 * 20;
    bci.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    vkCreateBuffer(gpu.device, &bci, nullptr, &quad);
    VkMemoryRequirements r;
    vkGetBufferMemoryRequirements(gpu.device, quad, &r);
    VkDeviceMemory m = gpu.Allocate(r, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkBindBufferMemory(gpu.device, quad, m, 0);
    void* map = nullptr;
    vkMapMemory(gpu.device, m, 0, VK_WHOLE_SIZE, 0, &map);
    const float corners[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
    std::memcpy(map, corners, sizeof corners);

    const char* names[2] = {"zqr_copy_vs", "zqr_copy_ps"};
    for (int i = 0; i < 2; ++i) {
      auto info = platform::d3d::ParseShaderContainer(platform::d3d::FindBuiltinShader(names[i])->container);
      VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, info->spirv.size() * 4,
                                  info->spirv.data()};
      vkCreateShaderModule(gpu.device, &mi, nullptr, &modules[i]);
    }
    // The copy's pixel program without its alpha test (constant 0 off), as the device makes it.
    const VkBool32 alpha_test_off = VK_FALSE;
    const VkSpecializationMapEntry alpha_entry{0, 0, sizeof(VkBool32)};
    const VkSpecializationInfo alpha_info{1, &alpha_entry, sizeof alpha_test_off, &alpha_test_off};
    VkPipelineShaderStageCreateInfo st[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, modules[0], "main", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, modules[1], "main", &alpha_info}};
    VkVertexInputBindingDescription vb{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription va[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {4, 0, VK_FORMAT_R32G32_SFLOAT, 12}};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 1, &vb, 2, va};
    VkViewport vp{0, 0, float(kWidth), float(kHeight), 0, 1};
    VkRect2D sc{{0, 0}, {kWidth, kHeight}};
    pipeline = gpu.MakePipeline(st, vi, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, vp, sc, false, format, layout);
  }
  ~FormatPasses() {
    vkDeviceWaitIdle(gpu.device);
    vkDestroyPipeline(gpu.device, pipeline, nullptr);
    for (VkShaderModule m : modules) vkDestroyShaderModule(gpu.device, m, nullptr);
    vkDestroyBuffer(gpu.device, quad, nullptr);
    vkDestroyDescriptorPool(gpu.device, pool, nullptr);
    vkDestroyPipelineLayout(gpu.device, layout, nullptr);
    vkDestroyDescriptorSetLayout(gpu.device, set_layout, nullptr);
    vkDestroySampler(gpu.device, sampler, nullptr);
  }
};

void Composite_TextureOverTheTarget(benchmark::State& state) {
  FormatPasses p(state.range(0), state.range(1));
  Measure(state, [&] {
    p.gpu.Begin();
    p.gpu.BeginRendering(p.target_view, kWidth, kHeight, false);
    vkCmdBindPipeline(p.gpu.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipeline);
    vkCmdBindDescriptorSets(p.gpu.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 1, 1, &p.set, 0, nullptr);
    float push[4] = {0, 7, 0, 1};
    vkCmdPushConstants(p.gpu.cmd, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, push);
    VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(p.gpu.cmd, 0, 1, &p.quad, &offset);
    vkCmdDraw(p.gpu.cmd, 4, 1, 0, 0);
    vkCmdEndRendering(p.gpu.cmd);
    p.gpu.MemoryBarrier();
    p.gpu.SubmitAndWait();
  });
}

void Present_ScaledBlitIntoTheSwapChainImage(benchmark::State& state) {
  FormatPasses p(state.range(0));
  Measure(state, [&] {
    p.gpu.Begin();
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {int32_t(kWidth), int32_t(kHeight), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {1280, 720, 1};
    vkCmdBlitImage(p.gpu.cmd, p.target, VK_IMAGE_LAYOUT_GENERAL, p.screen, VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                   VK_FILTER_LINEAR);
    p.gpu.MemoryBarrier();
    p.gpu.SubmitAndWait();
  });
}

BENCHMARK(Composite_TextureOverTheTarget)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Present_ScaledBlitIntoTheSwapChainImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The resolve of a four-sample 1920 x 1080 target into a single-sample image, whole or in the
// seven bands a tiled pass resolves (argument: the bands). With the driver's threads
// (LP_NUM_THREADS=15 here) the seven cost about 38 ms of CPU and 13 ms of real time against
// 26 ms and 4 ms for the whole; on one thread 22 ms against 20 ms. The device records a tiled
// pass's band resolves as one.
void Resolve_FourSamplesInBands(benchmark::State& state) {
  Gpu gpu;
  const VkImageUsageFlags t = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  auto [source, source_view] = gpu.Image(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_4_BIT,
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | t, VK_IMAGE_ASPECT_COLOR_BIT);
  auto [dest, dest_view] = gpu.Image(VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_USAGE_SAMPLED_BIT | t,
                                     VK_IMAGE_ASPECT_COLOR_BIT);
  (void)source_view;
  (void)dest_view;
  const int32_t bands = static_cast<int32_t>(state.range(0));
  Measure(state, [&] {
    gpu.Begin();
    for (int32_t b = 0; b < bands; ++b) {
      const int32_t y1 = int32_t(kHeight) * b / bands, y2 = int32_t(kHeight) * (b + 1) / bands;
      VkImageResolve r{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, y1, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                       {0, y1, 0}, {kWidth, uint32_t(y2 - y1), 1}};
      vkCmdResolveImage(gpu.cmd, source, VK_IMAGE_LAYOUT_GENERAL, dest, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
      gpu.MemoryBarrier();
    }
    gpu.SubmitAndWait();
  });
}

BENCHMARK(Resolve_FourSamplesInBands)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
