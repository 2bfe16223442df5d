// The whole clear of a 1920 x 1080 colour and depth-stencil target on Mesa's software driver,
// with one sample and with four (the argument), measured in the same run: outside a rendering
// pass (vkCmdClearColorImage and vkCmdClearDepthStencilImage, what the device does for
// single-sample images) against an empty rendering pass that clears them (the baseline, what
// it keeps for multisampled ones). The work runs on the driver's threads, so the figure to
// compare is `cpu_ms` (the process's CPU time per iteration, every thread counted); the real
// time shows how long the frame waits. With one sample the fill outside a pass takes about an
// eighth of the CPU time in about the same real time; with four it still takes a fraction of
// the CPU time but, on one thread, about twice the real time.
// Every iteration is one submission, waited for. The driver rasterises on one thread
// unless LP_NUM_THREADS names more (the game program leaves it to the driver, which takes one
// thread a core); on a loaded machine LP_NUM_THREADS=4 steadies the figures (for both sides).
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <ctime>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/gpu/raw_vulkan.h"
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
                                        VkImageAspectFlags aspect) {
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {kWidth, kHeight, 1};
    ci.mipLevels = ci.arrayLayers = 1;
    ci.samples = samples;
    ci.usage = usage;
    VkImage image{};
    vkCreateImage(device, &ci, nullptr, &image);
    VkMemoryRequirements r;
    vkGetImageMemoryRequirements(device, image, &r);
    vkBindImageMemory(device, image, Allocate(r, 0), 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    VkImageView view{};
    vkCreateImageView(device, &vi, nullptr, &view);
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

}  // namespace
