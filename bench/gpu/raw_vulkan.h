// Vulkan used directly on Mesa's software driver, for the benchmarks' baselines: one instance,
// device and queue (Vulkan 1.3 with dynamic rendering), one command buffer and its fence.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "testing/d3d/lavapipe.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace bench::gpu {

// Brings up one Vulkan device and gives a benchmark the steps it needs to draw with it. The
// constructor creates the handles in dependency order and the destructor releases them in reverse.
// A frame is Begin, then BeginRendering and the caller's own draws recorded into cmd, with
// MemoryBarrier between dependent work, then SubmitAndWait. Recording shares one command buffer
// and one fence, so a submission must finish before the next Begin. Images and pipelines made here
// belong to the caller, who must destroy them while the device still exists.
struct RawVulkan {
  VkInstance instance{};
  VkPhysicalDevice physical{};
  VkDevice device{};
  VkQueue queue{};
  // Read once in the constructor, so Type can search it without asking the driver again for each
  // allocation.
  VkPhysicalDeviceMemoryProperties mem{};
  VkCommandPool pool{};
  VkCommandBuffer cmd{};
  VkFence fence{};

  RawVulkan() {
    test::d3d::UseLavapipe();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ii.pApplicationInfo = &app;
    vkCreateInstance(&ii, nullptr, &instance);
    // Room for one handle: the call writes at most one, so the first device listed is used even if
    // there are others.
    uint32_t n = 1;
    vkEnumeratePhysicalDevices(instance, &n, &physical);
    vkGetPhysicalDeviceMemoryProperties(physical, &mem);
    float prio = 1;
    // One queue from family 0. vkGetDeviceQueue below names the same family, and the pool's family
    // index is left at zero to match; a pool of another family could not feed this queue.
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, 0, 1, &prio};
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Vulkan features stay off unless asked for at device creation; vkCmdBeginRendering and
    // pipelines without a render pass need this one.
    f13.dynamicRendering = VK_TRUE;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.pNext = &f13;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    vkCreateDevice(physical, &di, nullptr, &device);
    vkGetDeviceQueue(device, 0, 0, &queue);
    // Without the per-buffer reset flag, cmd can only be reset through its pool, which is what
    // Begin does.
    VkCommandPoolCreateInfo pc{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    vkCreateCommandPool(device, &pc, nullptr, &pool);
    VkCommandBufferAllocateInfo ca{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                   VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    vkAllocateCommandBuffers(device, &ca, &cmd);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device, &fi, nullptr, &fence);
  }
  // What a user of it made is destroyed before this runs (the derived object's destructor).
  ~RawVulkan() {
    // Nothing may be destroyed while the queue still uses it, so wait first. Destroying the pool
    // also frees cmd.
    vkDeviceWaitIdle(device);
    vkDestroyFence(device, fence, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
  }
  // A copy would hold the same handles, and both destructors would destroy them.
  RawVulkan(const RawVulkan&) = delete;
  RawVulkan& operator=(const RawVulkan&) = delete;

  // The first memory type among `bits` with the properties `f`.
  uint32_t Type(uint32_t bits, VkMemoryPropertyFlags f) const {
    // Bit i of `bits` stands for memory type i. With bits 0b0110 and f = 0 any allowed type
    // matches, so the result is 1; with f set, all of its flags must be present, not just some.
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & f) == f) return i;
    return 0;
  }
  // A 2D image of one level and layer in device memory of its own, and a view of `aspect`.
  struct ImageAndView {
    VkImage image{};
    VkDeviceMemory memory{};
    VkImageView view{};
  };
  ImageAndView MakeImage(VkFormat format, uint32_t width, uint32_t height, VkSampleCountFlagBits samples,
                         VkImageUsageFlags usage, VkImageAspectFlags aspect) const {
    ImageAndView i;
    // Fields left at zero mean optimal tiling and an undefined initial layout, so the caller has
    // to transition the image before using it.
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = ci.arrayLayers = 1;
    ci.samples = samples;
    ci.usage = usage;
    vkCreateImage(device, &ci, nullptr, &i.image);
    VkMemoryRequirements r;
    vkGetImageMemoryRequirements(device, i.image, &r);
    // No property flags are required, so this takes the lowest-numbered type the image allows. The
    // allocation holds this image alone, hence the bind at offset 0.
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, r.size, Type(r.memoryTypeBits, 0)};
    vkAllocateMemory(device, &ai, nullptr, &i.memory);
    vkBindImageMemory(device, i.image, i.memory, 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = i.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCreateImageView(device, &vi, nullptr, &i.view);
    return i;
  }
  void Begin() {
    // Valid only once the last submission has finished, which SubmitAndWait waits for.
    vkResetCommandPool(device, pool, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &bi);
  }
  void SubmitAndWait() {
    vkEndCommandBuffer(cmd);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    // A fence must be unsignalled when submitted, and after the first frame it is still signalled
    // from the one before.
    vkResetFences(device, 1, &fence);
    vkQueueSubmit(queue, 1, &si, fence);
    // The timeout is in nanoseconds: 10,000,000,000 is 10 seconds.
    vkWaitForFences(device, 1, &fence, VK_TRUE, 10'000'000'000ull);
  }
  // A graphics pipeline drawing into one colour attachment of `format` (dynamic rendering):
  // the two stages, the vertex input, one viewport and scissor (set at draw time when
  // `dynamic_viewport`), one sample, no culling, no blending, no depth.
  VkPipeline MakePipeline(const VkPipelineShaderStageCreateInfo (&stages)[2],
                          const VkPipelineVertexInputStateCreateInfo& vertex_input, VkPrimitiveTopology topology,
                          const VkViewport& viewport, const VkRect2D& scissor, bool dynamic_viewport,
                          VkFormat format, VkPipelineLayout layout) const {
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = topology;
    VkPipelineViewportStateCreateInfo vs{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, nullptr, 0, 1, &viewport, 1,
                                         &scissor};
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.lineWidth = 1;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState att{};
    // Red, green, blue and alpha. Left at zero, the mask would discard all colour output.
    att.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &att;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    const VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0, 2, dynamic};
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = 1;
    ri.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo gi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // No render pass is given, so the attachment format reaches the pipeline through this chained
    // structure; it must match the view later passed to BeginRendering.
    gi.pNext = &ri;
    gi.stageCount = 2;
    gi.pStages = stages;
    gi.pVertexInputState = &vertex_input;
    gi.pInputAssemblyState = &ia;
    gi.pViewportState = &vs;
    gi.pRasterizationState = &rs;
    gi.pMultisampleState = &ms;
    gi.pDepthStencilState = &ds;
    gi.pColorBlendState = &cb;
    // With the dynamic state, the caller must record viewport and scissor before drawing, and the
    // values given here are ignored; the counts of one in `vs` still apply.
    gi.pDynamicState = dynamic_viewport ? &dy : nullptr;
    gi.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gi, nullptr, &pipeline);
    return pipeline;
  }
  // A rendering pass over the whole of a w x h colour image (cleared, or loaded).
  void BeginRendering(VkImageView view, uint32_t w, uint32_t h, bool clear) {
    // The clear value stays zero, so clearing gives transparent black. The pass is left open: the
    // caller ends it with vkCmdEndRendering before SubmitAndWait.
    VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    ca.imageView = view;
    // The image must already be in this layout when the pass runs; nothing here transitions it.
    ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    ca.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {w, h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    vkCmdBeginRendering(cmd, &ri);
  }
  // Every write before it is seen by every access after it.
  void MemoryBarrier() {
    // A global barrier names no image, so it orders memory access but changes no layout.
    VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER, nullptr, VK_ACCESS_MEMORY_WRITE_BIT,
                      VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b, 0,
                         nullptr, 0, nullptr);
  }
};

}  // namespace bench::gpu

#pragma GCC diagnostic pop
