#include "platform/d3d/vulkan/vulkan_device.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "rex/app/app.h"
#include "rex/base/byte_order.h"
#include "platform/d3d/builtin_shaders.h"
#include "platform/d3d/recording_device.h"
#include "platform/d3d/shader_container.h"
#include "platform/d3d/vulkan/pipeline_cache_file.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/ui/frame_pacer.h"
#include "rex/ui/presenter.h"
#include "rex/ui/window.h"

namespace platform::d3d::vulkan {
namespace {

using rex::log::kGpu;

// How long a frame's work may take before the device is given up for lost: long enough for a
// software driver on a machine several times overloaded (where a frame can take seconds), short
// enough that a driver that never signals does not hold the run for good.
constexpr uint64_t kWaitNanoseconds = 30'000'000'000ull;
constexpr VkDeviceSize kRingBytes = 48u << 20;
constexpr uint32_t kQuadIndexVertices = 1u << 18;
constexpr uint32_t kSetsPerFrame = 8192;

// What tells a draw's pipelines apart: the two shaders, the vertex input (attributes and the
// numbers of their bindings) and the fixed state. Plain words without padding, so two keys are
// equal when their bytes are; the entries past the counts stay zero.
struct PipelineKey {
  static constexpr uint32_t kMaxAttributes = static_cast<uint32_t>(kShaderMaxInputs);
  static constexpr uint32_t kMaxBindings = kStreamCount + 1;  // the streams and the zeros
  uint64_t shaders[2];
  uint32_t attribute_count;
  uint32_t binding_count;
  VkVertexInputAttributeDescription attributes[kMaxAttributes];
  uint32_t bindings[kMaxBindings];
  // Topology class (with kAlphaTestBit when the pixel program keeps its alpha test), blend
  // word, colour mask, fill, samples, colour, depth.
  uint32_t fixed[7];
  static constexpr uint32_t kAlphaTestBit = 1u << 8;

  bool operator==(const PipelineKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  // The key's name in the pipeline cache file, the same from run to run.
  uint64_t Stable() const {
    uint64_t h = Fnv1a(attributes, sizeof attributes[0] * attribute_count);
    h = Fnv1a(bindings, sizeof bindings[0] * binding_count, h);
    h = Fnv1a(shaders, sizeof shaders, h);
    return Fnv1a(fixed, sizeof fixed, h);
  }
};
static_assert(std::has_unique_object_representations_v<PipelineKey>, "a key's bytes are its value");

struct PipelineKeyHash {
  size_t operator()(const PipelineKey& k) const {
    uint64_t words[sizeof(PipelineKey) / 8];
    static_assert(sizeof(PipelineKey) % 8 == 0);
    std::memcpy(words, &k, sizeof words);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) h = (h ^ w) * 0xFF51AFD7ED558CCDull + (h >> 29);
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* map = nullptr;
  VkDeviceSize size = 0;
};

struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;  // attachments: plain; textures: with the fetch mapping
  VkFormat format = VK_FORMAT_UNDEFINED;
  uint32_t width = 0, height = 0, levels = 1, layers = 1;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
};

enum class Decode : uint8_t { kNone, kBlockToRgba8, kToFloat4 };

struct TexFormat {
  VkFormat format = VK_FORMAT_UNDEFINED;
  // The image component that holds source channel X..W (or ZERO when the format has none).
  std::array<VkComponentSwizzle, 4> source{VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G,
                                           VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
  Decode decode = Decode::kNone;
  uint32_t upload_texel_bytes = 0;  // bytes per texel (or block) of what is copied
};

constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R, G = VK_COMPONENT_SWIZZLE_G,
                             B = VK_COMPONENT_SWIZZLE_B, A = VK_COMPONENT_SWIZZLE_A,
                             Z = VK_COMPONENT_SWIZZLE_ZERO;

// The dynamic state a draw sets (console conventions: the viewport's negative height puts
// y up at the top).
struct DrawDynamic {
  VkViewport vp;
  VkRect2D sc;
  uint32_t cull, front, depth_test, depth_write, depth_func, bias_on;
  float bias, slope;
  uint32_t topology;
  float blend[4];
  uint32_t push[4];
};

}  // namespace

// --- the implementation --------------------------------------------------------------------

struct GpuData;
struct TextureData;

struct VulkanDevice::Impl {
  VulkanDevice* self = nullptr;
  VulkanOptions options;
  rex::ui::FramePacer pacer{rex::ui::kOffscreenFramePeriod};
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceMemoryProperties memory_props{};
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  bool bc_supported = false, anisotropy = false, fill_non_solid = false;
  VkFormat depth_format = VK_FORMAT_D32_SFLOAT_S8_UINT;

  VkDescriptorSetLayout set_layouts[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipelineCache cache = VK_NULL_HANDLE;

  struct Frame {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkDescriptorPool descriptors = VK_NULL_HANDLE;
    Buffer ring;
    VkDeviceSize ring_used = 0;
    bool recording = false, submitted = false;
    std::vector<std::function<void()>> deferred;
    // The offscreen frame this swap showed: its image stays valid until the next swap (what
    // is let go after it is freed two frames later), so it is copied only when read back.
    VkImage shown_image = VK_NULL_HANDLE;
    uint32_t shown_width = 0, shown_height = 0;
    std::array<int, 4> readback_map{0, 1, 2, 3};  // fetched channel -> texel byte, -1 zero, -2 one
    bool has_picture = false;
    bool ring_warned = false;
    VkDescriptorSet bank_set = VK_NULL_HANDLE;  // the two banks, with dynamic offsets
  };
  Frame frames[2];
  uint32_t frame = 0;
  uint32_t last_shown = UINT32_MAX;

  Buffer quad_indices;
  Buffer zero;
  // Read-back of a shown frame on demand: its own command buffer, submitted after the frame.
  Buffer readback;
  VkCommandPool readback_pool = VK_NULL_HANDLE;
  VkCommandBuffer readback_cmd = VK_NULL_HANDLE;
  VkFence readback_fence = VK_NULL_HANDLE;
  Image dummy;
  VkSampler dummy_sampler = VK_NULL_HANDLE;

  // Rendering in progress.
  bool rendering = false;
  // Stamps a write into a surface's image (a rendering pass over it, or a fresh image): every
  // write takes the next number, so equal stamps mean the same contents.
  uint64_t surface_writes = 0;
  Surface* active_colour = nullptr;
  Surface* active_depth = nullptr;
  VkExtent2D active_extent{};

  VkSampleCountFlagBits active_samples = VK_SAMPLE_COUNT_1_BIT;  // of the pass's colour image
  // The device's count of target changes and the surfaces' sizes (colour, then depth) the
  // pass in progress was checked against: while they hold, a draw in it checks nothing more.
  uint64_t pass_targets_generation = UINT64_MAX;
  uint32_t pass_sizes[4] = {};
  bool PassHolds() const {
    if (!rendering || pass_targets_generation != self->targets_generation()) return false;
    const Surface* c = self->render_target(0);
    const Surface* d = self->depth_stencil();
    return (!c || (c->width == pass_sizes[0] && c->height == pass_sizes[1])) &&
           (!d || (d->width == pass_sizes[2] && d->height == pass_sizes[3]));
  }
  void NotePassChecked() {
    pass_targets_generation = self->targets_generation();
    const Surface* c = self->render_target(0);
    const Surface* d = self->depth_stencil();
    pass_sizes[0] = c ? c->width : 0;
    pass_sizes[1] = c ? c->height : 0;
    pass_sizes[2] = d ? d->width : 0;
    pass_sizes[3] = d ? d->height : 0;
  }

  // A draw made from the same state as the last one, inside the same pass: the same device
  // state (its count), constants, primitive type, sampled textures with nothing new to upload
  // and the same sampler words, and the streams at the same distances from one another. It
  // copies its vertices and draws, with everything else left bound.
  // What the repeat compares is kept with it: the textures the sampled units held (a
  // binding moves the state's count, so only their fields and uploads can change) and the
  // sizes of the pass's surfaces (the surfaces themselves are covered by the count too).
  struct Repeat {
    bool valid = false;
    uint64_t state_generation = 0, constants_generation = 0;
    uint32_t primitive = 0;
    uint32_t texture_count = 0;
    struct Sampled {
      const Texture* texture;
      const TextureData* data;
      uint32_t unit;
    } textures[kSamplerCount]{};
    // The streams the vertex input reads after its first one: where each one's start is kept
    // and how far it must lie from the first one's.
    const uint32_t* reference_offset = nullptr;
    uint32_t spaced_count = 0;
    struct Spaced {
      const uint32_t* offset;
      int64_t spacing;
    } spaced[kStreamCount]{};
  } repeat;
  [[gnu::always_inline]] bool RepeatHolds(uint32_t primitive) const;
  // Records the draw just worked out as the one the next draws may repeat.
  void NoteRepeat(bool valid, uint32_t primitive);
  // Copies the draw's vertices of every binding into the ring, binds what changed and draws.
  [[gnu::noinline]] void DrawVertices(VkCommandBuffer cmd, uint32_t primitive, uint32_t first, uint32_t count);
  // The same for the common case of a repeat, one binding of the ring placed by the first
  // vertex and bound already; false (nothing done) in any other case.
  [[gnu::always_inline]] bool DrawFromBoundRing(VkCommandBuffer cmd, uint32_t primitive, uint32_t first,
                                                uint32_t count);

  // Per-frame reuse of constants and descriptor sets.
  uint64_t constants_generation = UINT64_MAX;
  VkDeviceSize constants_offset = 0;
  VkDescriptorSet samplers_set = VK_NULL_HANDLE;

  // What the last draw worked out, kept while its inputs stay the same, so that a run of
  // draws with the same state pays only for what changed.
  // The units the two shaders sample (with the dimension they read) and the image each unit
  // gave the sampler set last; units the shaders do not read hold the dummy image.
  struct SamplerUnit {
    uint8_t unit;
    int8_t dimension;
  };
  struct SamplerUnits {
    bool valid = false;
    uint64_t generation = 0;  // the device's vertex input generation (it covers the shaders)
    uint32_t count = 0;
    SamplerUnit units[kSamplerCount]{};
  } sampler_units;
  VkDescriptorImageInfo unit_images[kSamplerCount]{};
  // A unit's sampler object, kept with the fetch constant it was made from.
  struct UnitSampler {
    FetchConstant words{};
    VkSampler sampler = VK_NULL_HANDLE;
  } unit_samplers[kSamplerCount];
  // The vertex input: bindings and attributes, which stream each ring binding copies, and the
  // pipeline key they give. It holds while the device's vertex input generation stays and
  // the used streams' starts keep their distances from one another (a shared binding is
  // chosen by those distances alone).
  struct VertexInput {
    bool valid = false;
    uint64_t generation = 0;
    uint32_t used_count = 0;
    uint8_t used[kStreamCount]{};     // the streams read, the first one the reference
    int64_t spacing[kStreamCount]{};  // each one's start less the reference's
    struct Copy {
      int stream;       // -1: the zeros
      uint32_t stride;  // the stream's: from one vertex to the next in its buffer
      bool based;       // placed at a multiple of `ring_stride`, reached through the first vertex
      // The bytes past count x `ring_stride` that the copy of `count` vertices takes: how far
      // the attributes of the last vertex reach past its stride (none when spread).
      uint32_t tail = 0;
      // The stride the ring binding is bound at: the stream's, or, for a binding whose
      // attributes reach past it, their extent (the farthest end, rounded up to 4), which a
      // bound stride may not fall short of. Such a binding is spread: vertex i's extent of
      // bytes from i x `stride` of the buffer go to i x `ring_stride` of the ring, so each
      // vertex reads into the next one's bytes as the console's fetch does, and the
      // attributes keep their offsets.
      uint32_t ring_stride = 0;
      bool spread = false;
    } copies[PipelineKey::kMaxBindings]{};
    uint32_t ring_bindings = 0;
    uint32_t binding_count = 0;  // bindings of the layout, the zeros' one included
    bool reads_index = false;
    bool too_large = false;  // more attributes or bindings than a key holds: not drawn
    PipelineKey key{};       // its fixed part as the last draw filled it
    VkPipeline pipeline = VK_NULL_HANDLE;  // for `key`; null until looked up
  } vertex_input;
  // The copy of a spread binding's `count` vertices from `start` of the buffer: each one's
  // extent of bytes from its own start (zeros past the buffer's end), one after another.
  [[gnu::noinline, gnu::cold]] static void SpreadVertices(uint8_t* dst, const MemoryResource& buffer, uint64_t start,
                                                          uint32_t count, const VertexInput::Copy& c);
  // The render state, target extent, depth and topology the last draw's dynamic state was
  // made from.
  struct DynamicInputs {
    RenderState state{};
    VkExtent2D extent{};
    bool has_depth = false;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
  } dynamic_inputs;

  // What the frame's command buffer has bound, so that a draw sends only what changed.
  static constexpr uint32_t kMaxBindings = PipelineKey::kMaxBindings;
  struct Bound {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet sets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    uint32_t offsets[2] = {0, 0};
    DrawDynamic dynamic{};
    bool dynamic_valid = false;
    VkBuffer index_buffer = VK_NULL_HANDLE;
    uint32_t vertex_bindings = 0;
    VkBuffer vertex_buffers[kMaxBindings]{};
    VkDeviceSize vertex_offsets[kMaxBindings]{}, vertex_strides[kMaxBindings]{};
  } bound;
  std::unordered_map<PipelineKey, VkPipeline, PipelineKeyHash> pipelines;
  // A draw's vertex layout, kept to spare the allocations.
  std::vector<VkVertexInputBindingDescription> scratch_bindings;
  std::vector<VkVertexInputAttributeDescription> scratch_attributes;
  std::set<uint64_t> known_keys;  // pipelines the loaded cache file lists
  std::vector<uint64_t> built_keys;
  std::unordered_map<uint64_t, VkSampler> samplers;
  PipelineStats stats;
  std::set<GpuData*> live;
  std::unique_ptr<rex::ui::Presenter> presenter;

  mutable std::mutex messages_mutex;
  std::vector<std::string> messages;
  std::atomic<uint32_t> validation_errors{0};
  bool lost = false;
  std::set<std::string> warned;

  void WarnOnce(const std::string& text) {
    if (warned.insert(text).second) rex::log::Warning(kGpu, "{}", text);
  }
  void MarkLost(VkResult r, const char* where) {
    if (!lost) rex::log::Error(kGpu, "the Vulkan device was lost ({} in {}); nothing more is drawn", static_cast<int>(r), where);
    lost = true;
  }
  bool Check(VkResult r, const char* where) {
    if (r == VK_SUCCESS) return true;
    if (r == VK_ERROR_DEVICE_LOST) MarkLost(r, where);
    else WarnOnce(fmt::format("{} failed: {}", where, static_cast<int>(r)));
    return false;
  }

  // Setup and teardown.
  rex::Result<void> Init(const PresentParameters& p);
  void Destroy();
  rex::Result<void> LoadCache();
  PipelineCacheOwner CacheOwner() const {
    static_assert(VK_UUID_SIZE == kPipelineCacheUuidSize);
    PipelineCacheOwner owner{props.vendorID, props.deviceID, {}};
    std::memcpy(owner.uuid, props.pipelineCacheUUID, VK_UUID_SIZE);
    return owner;
  }

  // Memory.
  uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const;
  bool MakeBuffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage);
  void FreeBuffer(Buffer& b);
  bool MakeImage(Image& img, VkFormat format, uint32_t w, uint32_t h, uint32_t levels, uint32_t layers,
                 VkSampleCountFlagBits samples, VkImageUsageFlags usage, bool cube,
                 const VkComponentMapping* mapping);
  void FreeImage(Image& img);
  void Defer(std::function<void()> fn);

  // Frames.
  // The frame's command buffer, begun if it is not; a resolve held back is recorded first.
  VkCommandBuffer Cmd();
  // The same without recording the held-back resolve (for the resolve that may extend it).
  VkCommandBuffer CmdKeepingResolve();
  // A plain resolve (a copy, or a multisampled resolve, of a surface's rectangle into a
  // texture's level) is held back until the next command: the resolves of a tiled pass's bands,
  // one below the other into one texture, become one command. A software driver spreads each
  // such command over its threads, so seven band resolves of a four-sample target cost it
  // about half as much again as one resolve of the whole.
  struct HeldResolve {
    bool active = false;
    VkImage src = VK_NULL_HANDLE, dst = VK_NULL_HANDLE;
    bool multisampled = false;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, dx = 0, dy = 0;
    uint32_t level = 0, face = 0;
  } held_resolve;
  void RecordHeldResolve(VkCommandBuffer cmd);
  // A repeat's draw command is held back the same way: the next repeat whose vertices the
  // ring placed right after it extends it, so a run of draws of one state (quads, or whole
  // triangles) written one by one is one command, its primitives in the order they were
  // drawn. Every other command, and the end of the pass, records it first.
  struct HeldDraw {
    bool active = false;
    bool indexed = false;        // quads through the quad index buffer, else a plain list
    int32_t first_vertex = 0;    // in the ring binding
    uint32_t vertices = 0;
    // Whether the next repeat may join it without the general placement: its vertices are
    // copied whole at the stream's own stride (not spread, nothing past the last stride), so
    // the ring's end right after them is where the next vertex goes.
    bool joinable = false;
    const StreamBinding* stream = nullptr;  // the stream the ring binding copies
    uint32_t stride = 0;                    // its stride, the ring binding's too
    Frame* ring_frame = nullptr;            // the frame whose ring holds the vertices
    VkDeviceSize ring_end = 0;              // the ring's offset right after them
  } held_draw;
  // A repeat of whole primitives drawn right after the held ones: while the ring's end is
  // still the held run's end (nothing else was placed since), the vertices are copied there
  // and the run lengthened. False (nothing done) in any other case, which the general
  // placement then handles.
  [[gnu::always_inline]] bool JoinHeldDraw(uint32_t first, uint32_t count) {
    HeldDraw& h = held_draw;
    if (!h.active || !h.joinable) return false;
    if (h.indexed ? (count & 3) != 0 || count > kQuadIndexVertices - h.vertices : count % 3 != 0) return false;
    Frame& fr = *h.ring_frame;
    const StreamBinding& sb = *h.stream;
    const MemoryResource* b = sb.buffer;
    const uint64_t start = uint64_t{sb.offset} + uint64_t{first} * h.stride;
    const uint64_t length = uint64_t{count} * h.stride;
    if (fr.ring_used != h.ring_end || length > fr.ring.size - h.ring_end || start + length > b->gpu_size()) return false;
    uint8_t* dst = fr.ring.map + h.ring_end;
    h.ring_end += length;
    fr.ring_used = h.ring_end;
    h.vertices += count;
    std::memcpy(dst, b->gpu() + start, length);
    return true;
  }
  void RecordHeldDraw(VkCommandBuffer cmd) {
    HeldDraw& h = held_draw;
    h.active = false;
    if (h.indexed)
      vkCmdDrawIndexed(cmd, h.vertices / 4 * 6, 1, 0, h.first_vertex, 0);
    else
      vkCmdDraw(cmd, h.vertices, 1, static_cast<uint32_t>(h.first_vertex), 0);
  }
  bool BeginFrame();
  void Submit();
  bool WaitFrame(Frame& f, const char* what);
  bool ReadShownFrame(const Frame& f);
  bool RingAlloc(VkDeviceSize size, VkDeviceSize align, VkDeviceSize& offset) {
    Frame& f = frames[frame];
    VkDeviceSize at = (f.ring_used + align - 1) / align * align;
    if (at + size > f.ring.size) [[unlikely]] {
      RingFull();
      return false;
    }
    offset = at;
    f.ring_used = at + size;
    return true;
  }
  void RingFull();
  void Barrier(VkCommandBuffer cmd);

  // Targets and resources.
  Image* SurfaceImage(Surface* s);
  Image* TextureImage(Texture* t, bool upload);
  void EndRendering();
  // Starts a rendering pass on the bound surfaces (kept when it is the one in progress); a
  // clear of the whole pass starts a new one that clears the named aspects as it loads.
  struct PassClear {
    bool colour = false, depth = false, stencil = false;
    VkClearValue colour_value{}, depth_value{};
  };
  bool PassTargets(Image*& colour, Image*& depth, VkExtent2D& extent);
  bool BeginRendering(const PassClear* clear = nullptr);
  // Clears the pass's images whole, outside any rendering pass (what `clear` names of them).
  bool ClearImages(Image* colour, Image* depth, const PassClear& clear);
  VkShaderModule Module(Shader* s);
  VkPipeline Pipeline(const PipelineKey& key, VkShaderModule vs, VkShaderModule ps,
                      const std::vector<VkVertexInputBindingDescription>& bindings,
                      const std::vector<VkVertexInputAttributeDescription>& attributes,
                      VkPrimitiveTopology topology, uint32_t blend_word, uint32_t colour_mask,
                      uint32_t fill, VkSampleCountFlagBits samples, bool has_colour, bool has_depth,
                      bool alpha_test);
  VkSampler Sampler(const FetchConstantFields& f);
  // Works out `vertex_input` (and the scratch bindings and attributes) for the bound
  // declaration, streams and shaders; the shaders' modules exist.
  void BuildVertexInput(VertexShader* vs, PixelShader* ps);

  // Resolves that a plain copy cannot do (a depth-stencil source, a destination format other
  // than RGBA8) are drawn: the built-in copy pair samples the source through a view whose
  // component mapping puts into each memory channel of the destination the rendered channel
  // that a fetch through its format word reads back.
  struct ResolveArea {
    int32_t x1, y1, x2, y2;  // source rectangle, clipped
    int32_t dx, dy;          // where it lands in the destination level
    uint32_t level, face;
  };
  VkShaderModule copy_modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  std::unordered_map<VkFormat, VkPipeline> resolve_pipelines;
  bool CanDrawInto(VkFormat format) const;
  VkPipeline ResolvePipeline(VkFormat format);
  bool DrawResolve(Image& src, bool depth_source, Image& dst, uint32_t format_word, const ResolveArea& area);
};

// Device state attached to a resource; destroyed with it, GPU objects freed once the frames
// that may use them are done.
// Which kind of state a resource's device data holds (the device's state is the only device
// data resources carry), so that reading it back costs a comparison, not a type lookup.
enum class GpuDataKind : uint8_t { kSurface, kTexture, kShader };

struct GpuData : DeviceData {
  VulkanDevice::Impl* impl;
  GpuDataKind kind;
  GpuData(VulkanDevice::Impl* i, GpuDataKind k) : impl(i), kind(k) { impl->live.insert(this); }
  ~GpuData() override {
    if (impl) impl->live.erase(this);
  }
  virtual void Free() = 0;  // release GPU objects now (device teardown)
};

struct SurfaceData final : GpuData {
  static constexpr GpuDataKind kKind = GpuDataKind::kSurface;
  Image image;
  uint64_t written = 0;  // the stamp of the latest write into the image
  explicit SurfaceData(VulkanDevice::Impl* i) : GpuData(i, kKind) {}
  ~SurfaceData() override {
    if (!impl) return;
    Image i = image;
    auto* p = impl;
    impl->Defer([p, i]() mutable { p->FreeImage(i); });
  }
  void Free() override { impl->FreeImage(image); impl = nullptr; }
};

struct TextureData final : GpuData {
  static constexpr GpuDataKind kKind = GpuDataKind::kTexture;
  Image image;
  uint64_t uploaded = UINT64_MAX;
  uint32_t format_word = 0, type = 0, width = 0, height = 0, levels = 0;
  bool rendered_order = false;  // the image holds rendered colour (a resolve wrote it)
  VkImageView rendered_view = VK_NULL_HANDLE;
  // Areas of the image that hold a resolve of a surface's contents as stamped then: a resolve
  // of the same unchanged rectangle into the same place copies nothing. An upload (a new
  // generation) or a fresh image forgets them.
  struct ResolvedArea {
    uint64_t source_written, generation;
    int32_t x1, y1, x2, y2, dx, dy;
    uint32_t level, face, flags;
    bool operator==(const ResolvedArea&) const = default;
  };
  std::vector<ResolvedArea> resolved;
  explicit TextureData(VulkanDevice::Impl* i) : GpuData(i, kKind) {}
  ~TextureData() override {
    if (!impl) return;
    Image i = image;
    VkImageView v = rendered_view;
    auto* p = impl;
    impl->Defer([p, i, v]() mutable {
      if (v) vkDestroyImageView(p->device, v, nullptr);
      p->FreeImage(i);
    });
  }
  void Free() override {
    if (rendered_view) vkDestroyImageView(impl->device, rendered_view, nullptr);
    impl->FreeImage(image);
    impl = nullptr;
  }
};

struct ShaderData final : GpuData {
  static constexpr GpuDataKind kKind = GpuDataKind::kShader;
  VkShaderModule module = VK_NULL_HANDLE;
  uint64_t hash = 0;  // of the SPIR-V: names the shader in pipeline keys across runs
  bool reads_vertex_index = false;  // a draw's first vertex then stays vertex 0
  explicit ShaderData(VulkanDevice::Impl* i) : GpuData(i, kKind) {}
  ~ShaderData() override {
    if (!impl) return;
    VkShaderModule m = module;
    auto* p = impl;
    impl->Defer([p, m] { vkDestroyShaderModule(p->device, m, nullptr); });
  }
  void Free() override {
    vkDestroyShaderModule(impl->device, module, nullptr);
    impl = nullptr;
  }
};

// The resource's device state of kind T, or null (none yet, or another kind).
template <typename T>
T* DataOf(const Resource* r) {
  auto* g = static_cast<GpuData*>(r->device_data.get());
  return g && g->kind == T::kKind ? static_cast<T*>(g) : nullptr;
}

namespace {

TexFormat TextureFormatOf(uint32_t gpu_format, bool bc) {
  TexFormat t;
  t.upload_texel_bytes = TexelBytes(gpu_format);
  switch (gpu_format) {
    case kFormat8: t.format = VK_FORMAT_R8_UNORM; t.source = {R, Z, Z, Z}; break;
    case kFormat1555: t.format = VK_FORMAT_A1R5G5B5_UNORM_PACK16; t.source = {B, G, R, A}; break;
    case kFormat8888: t.format = VK_FORMAT_R8G8B8A8_UNORM; break;
    case kFormat88: t.format = VK_FORMAT_R8G8_UNORM; t.source = {R, G, Z, Z}; break;
    case kFormat4444: t.format = VK_FORMAT_B4G4R4A4_UNORM_PACK16; t.source = {A, R, G, B}; break;
    case kFormatDxt1: case kFormatDxt23: case kFormatDxt45:
      if (bc) {
        t.format = gpu_format == kFormatDxt1 ? VK_FORMAT_BC1_RGBA_UNORM_BLOCK
                   : gpu_format == kFormatDxt23 ? VK_FORMAT_BC2_UNORM_BLOCK : VK_FORMAT_BC3_UNORM_BLOCK;
      } else {
        t.format = VK_FORMAT_R8G8B8A8_UNORM;
        t.decode = Decode::kBlockToRgba8;
        t.upload_texel_bytes = 4;
      }
      break;
    case kFormatDepth24Stencil8:
      t.format = VK_FORMAT_R32G32B32A32_SFLOAT;
      t.decode = Decode::kToFloat4;
      t.upload_texel_bytes = 16;
      break;
    case kFormat16: t.format = VK_FORMAT_R16_UNORM; t.source = {R, Z, Z, Z}; break;
    case kFormatHalf2: t.format = VK_FORMAT_R16G16_SFLOAT; t.source = {R, G, Z, Z}; break;
    case kFormatHalf4: case kFormatHalf4Alt: t.format = VK_FORMAT_R16G16B16A16_SFLOAT; break;
    case kFormatFloat1: t.format = VK_FORMAT_R32_SFLOAT; t.source = {R, Z, Z, Z}; break;
    case kFormatFloat4: t.format = VK_FORMAT_R32G32B32A32_SFLOAT; break;
    default: break;
  }
  return t;
}

VkComponentSwizzle Pick(uint8_t selector, const std::array<VkComponentSwizzle, 4>& source) {
  if (selector < 4) return source[selector];
  return selector == kSelectOne ? VK_COMPONENT_SWIZZLE_ONE : VK_COMPONENT_SWIZZLE_ZERO;
}

VkComponentMapping FetchMapping(uint32_t word, const std::array<VkComponentSwizzle, 4>& source) {
  FormatWord f = DecodeFormatWord(word);
  return {Pick(f.select[0], source), Pick(f.select[1], source), Pick(f.select[2], source),
          Pick(f.select[3], source)};
}

// After a resolve the image holds rendered colour: fetched channel c reads component c.
VkComponentMapping RenderedMapping(uint32_t word) {
  FormatWord f = DecodeFormatWord(word);
  VkComponentSwizzle m[4];
  for (int c = 0; c < 4; ++c)
    m[c] = f.select[c] < 4 ? static_cast<VkComponentSwizzle>(VK_COMPONENT_SWIZZLE_R + c)
                           : f.select[c] == kSelectOne ? VK_COMPONENT_SWIZZLE_ONE : VK_COMPONENT_SWIZZLE_ZERO;
  return {m[0], m[1], m[2], m[3]};
}

VkFormat VertexFormat(uint32_t type) {
  switch (type & 0x3F) {
    case 6: return VK_FORMAT_R8G8B8A8_UNORM;
    case 57: return VK_FORMAT_R32G32B32_SFLOAT;
    case 38: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case 37: return VK_FORMAT_R32G32_SFLOAT;
    case 36: return VK_FORMAT_R32_SFLOAT;
    case 25: return VK_FORMAT_R16G16_UNORM;
    case 26: return VK_FORMAT_R16G16B16A16_UNORM;
    case 31: return VK_FORMAT_R16G16_SFLOAT;
    case 32: return VK_FORMAT_R16G16B16A16_SFLOAT;
    default: return VK_FORMAT_UNDEFINED;
  }
}

VkBlendFactor BlendFactorOf(uint8_t f) {
  switch (f) {
    case kBlendZero: return VK_BLEND_FACTOR_ZERO;
    case kBlendSrcColor: return VK_BLEND_FACTOR_SRC_COLOR;
    case kBlendInvSrcColor: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case kBlendInvSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case kBlendDestColor: return VK_BLEND_FACTOR_DST_COLOR;
    case kBlendInvDestColor: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case kBlendDestAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case kBlendInvDestAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case kBlendConstantColor: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case kBlendInvConstantColor: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case kBlendConstantAlpha: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case kBlendInvConstantAlpha: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    case kBlendSrcAlphaSaturate: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    default: return VK_BLEND_FACTOR_ONE;
  }
}

VkBlendOp BlendOpOf(uint8_t op) {
  switch (op) {
    case kBlendSubtract: return VK_BLEND_OP_SUBTRACT;
    case kBlendMin: return VK_BLEND_OP_MIN;
    case kBlendMax: return VK_BLEND_OP_MAX;
    case kBlendRevSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    default: return VK_BLEND_OP_ADD;
  }
}

VkSamplerAddressMode AddressOf(uint8_t a) {
  switch (a) {
    case kAddressMirror: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case kAddressClamp: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case kAddressMirrorOnceClamp: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    case kAddressBorder: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // Mirror once then the border has no Vulkan mode; mirror once then the edge is closest.
    case kAddressMirrorOnceBorder: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

VkPrimitiveTopology TopologyOf(uint32_t p) {
  switch (p) {
    case kPointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case kLineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case kLineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case kTriangleFan: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case kTriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

// Whether a SPIR-V module decorates a variable (or a block member) as the vertex index.
bool SpirvReadsVertexIndex(const std::vector<uint32_t>& words) {
  constexpr uint32_t kOpDecorate = 71, kOpMemberDecorate = 72, kBuiltIn = 11, kVertexIndex = 42;
  for (size_t i = 5; i < words.size();) {
    uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
    if (count == 0 || i + count > words.size()) break;
    if (op == kOpDecorate && count >= 4 && words[i + 2] == kBuiltIn && words[i + 3] == kVertexIndex) return true;
    if (op == kOpMemberDecorate && count >= 5 && words[i + 3] == kBuiltIn && words[i + 4] == kVertexIndex) return true;
    i += count;
  }
  return false;
}

VKAPI_ATTR VkBool32 VKAPI_CALL DebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* impl = static_cast<VulkanDevice::Impl*>(user);
  std::string text = data && data->pMessage ? data->pMessage : "";
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    impl->validation_errors.fetch_add(1);
    {
      std::lock_guard lock(impl->messages_mutex);
      impl->messages.push_back(text);
    }
    rex::log::Error(kGpu, "Vulkan: {}", text);
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    rex::log::Warning(kGpu, "Vulkan: {}", text);
  }
  return VK_FALSE;
}

}  // namespace

uint32_t VulkanDevice::Impl::MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const {
  for (uint32_t i = 0; i < memory_props.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (memory_props.memoryTypes[i].propertyFlags & want) == want) return i;
  return UINT32_MAX;
}

bool VulkanDevice::Impl::MakeBuffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage) {
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  ci.size = size;
  ci.usage = usage;
  if (!Check(vkCreateBuffer(device, &ci, nullptr, &b.buffer), "vkCreateBuffer")) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, b.buffer, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (ai.memoryTypeIndex == UINT32_MAX || !Check(vkAllocateMemory(device, &ai, nullptr, &b.memory), "vkAllocateMemory")) {
    vkDestroyBuffer(device, b.buffer, nullptr);
    b = {};
    return false;
  }
  vkBindBufferMemory(device, b.buffer, b.memory, 0);
  void* p = nullptr;
  vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &p);
  b.map = static_cast<uint8_t*>(p);
  b.size = size;
  return true;
}

void VulkanDevice::Impl::FreeBuffer(Buffer& b) {
  if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
  if (b.memory) vkFreeMemory(device, b.memory, nullptr);
  b = {};
}

bool VulkanDevice::Impl::MakeImage(Image& img, VkFormat format, uint32_t w, uint32_t h, uint32_t levels,
                                   uint32_t layers, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                   bool cube, const VkComponentMapping* mapping) {
  bool depth = format == depth_format;
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = format;
  ci.extent = {w, h, 1};
  ci.mipLevels = levels;
  ci.arrayLayers = layers;
  ci.samples = samples;
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  ci.usage = usage;
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (!Check(vkCreateImage(device, &ci, nullptr, &img.image), "vkCreateImage")) return false;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, img.image, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (ai.memoryTypeIndex == UINT32_MAX) ai.memoryTypeIndex = MemoryType(req.memoryTypeBits, 0);
  if (!Check(vkAllocateMemory(device, &ai, nullptr, &img.memory), "vkAllocateMemory")) {
    vkDestroyImage(device, img.image, nullptr);
    img = {};
    return false;
  }
  vkBindImageMemory(device, img.image, img.memory, 0);
  img.format = format;
  img.width = w;
  img.height = h;
  img.levels = levels;
  img.layers = layers;
  img.samples = samples;
  img.aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = img.image;
  vi.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
  vi.format = format;
  if (mapping) vi.components = *mapping;
  vi.subresourceRange = {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                               : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                         0, levels, 0, layers};
  Check(vkCreateImageView(device, &vi, nullptr, &img.view), "vkCreateImageView");
  // Every image lives in the general layout; it starts cleared (outside any rendering).
  VkCommandBuffer cmd = Cmd();
  EndRendering();
  if (cmd) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img.image;
    b.subresourceRange = {img.aspect, 0, levels, 0, layers};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cmd, &dep);
    VkImageSubresourceRange range{img.aspect, 0, levels, 0, layers};
    if (depth) {
      VkClearDepthStencilValue v{1.0f, 0};
      vkCmdClearDepthStencilImage(cmd, img.image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &range);
    } else if ((usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) &&
               !(format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK)) {
      VkClearColorValue v{};
      vkCmdClearColorImage(cmd, img.image, VK_IMAGE_LAYOUT_GENERAL, &v, 1, &range);
    }
    Barrier(cmd);
  }
  return true;
}

void VulkanDevice::Impl::FreeImage(Image& img) {
  if (img.view) vkDestroyImageView(device, img.view, nullptr);
  if (img.image) vkDestroyImage(device, img.image, nullptr);
  if (img.memory) vkFreeMemory(device, img.memory, nullptr);
  img = {};
}

void VulkanDevice::Impl::Defer(std::function<void()> fn) {
  if (device == VK_NULL_HANDLE) return;
  // Between a submit and the next frame's start the newest work in flight is the other
  // frame's: what is let go now waits for that frame's fence.
  Frame& f = frames[frame].recording ? frames[frame] : frames[(frame + 1) % 2];
  f.deferred.push_back(std::move(fn));
}

void VulkanDevice::Impl::Barrier(VkCommandBuffer cmd) {
  VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &m;
  vkCmdPipelineBarrier2(cmd, &dep);
}

bool VulkanDevice::Impl::WaitFrame(Frame& f, const char* what) {
  if (!f.submitted) return true;
  VkResult r = vkWaitForFences(device, 1, &f.fence, VK_TRUE, kWaitNanoseconds);
  if (r == VK_TIMEOUT) {
    rex::log::Error(kGpu, "gave up waiting for {} after {} ms", what, kWaitNanoseconds / 1'000'000);
    MarkLost(r, what);
    return false;
  }
  if (!Check(r, what)) return false;
  f.submitted = false;
  return true;
}

// The shown image is copied on a command buffer of its own, submitted now: the queue has
// run nothing after the shown frame (frames are submitted at swaps), and what is recorded
// since waits for the next swap.
bool VulkanDevice::Impl::ReadShownFrame(const Frame& f) {
  VkDeviceSize bytes = VkDeviceSize{f.shown_width} * f.shown_height * 4;
  if (readback.size < bytes) {
    FreeBuffer(readback);
    if (!MakeBuffer(readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) return false;
  }
  if (!readback_pool) {
    VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    ci.queueFamilyIndex = queue_family;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (!Check(vkCreateCommandPool(device, &ci, nullptr, &readback_pool), "vkCreateCommandPool")) return false;
    ai.commandPool = readback_pool;
    if (!Check(vkAllocateCommandBuffers(device, &ai, &readback_cmd), "vkAllocateCommandBuffers") ||
        !Check(vkCreateFence(device, &fi, nullptr, &readback_fence), "vkCreateFence"))
      return false;
  }
  vkResetCommandPool(device, readback_pool, 0);
  vkResetFences(device, 1, &readback_fence);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!Check(vkBeginCommandBuffer(readback_cmd, &bi), "vkBeginCommandBuffer")) return false;
  Barrier(readback_cmd);
  VkBufferImageCopy c{};
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {f.shown_width, f.shown_height, 1};
  vkCmdCopyImageToBuffer(readback_cmd, f.shown_image, VK_IMAGE_LAYOUT_GENERAL, readback.buffer, 1, &c);
  VkMemoryBarrier2 host{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  host.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &host;
  vkCmdPipelineBarrier2(readback_cmd, &dep);
  Barrier(readback_cmd);  // the next frame's writes into the image wait for the copy
  if (!Check(vkEndCommandBuffer(readback_cmd), "vkEndCommandBuffer")) return false;
  VkCommandBufferSubmitInfo cs{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cs.commandBuffer = readback_cmd;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cs;
  if (!Check(vkQueueSubmit2(queue, 1, &si, readback_fence), "vkQueueSubmit2")) return false;
  VkResult r = vkWaitForFences(device, 1, &readback_fence, VK_TRUE, kWaitNanoseconds);
  if (r == VK_TIMEOUT) {
    rex::log::Error(kGpu, "gave up waiting for the read-back after {} ms", kWaitNanoseconds / 1'000'000);
    MarkLost(r, "the read-back");
    return false;
  }
  return Check(r, "the read-back");
}

bool VulkanDevice::Impl::BeginFrame() {
  Frame& f = frames[frame];
  if (!WaitFrame(f, "a frame in flight")) return false;
  for (auto& fn : f.deferred) fn();
  f.deferred.clear();
  vkResetFences(device, 1, &f.fence);
  vkResetDescriptorPool(device, f.descriptors, 0);
  vkResetCommandPool(device, f.pool, 0);
  f.ring_used = 0;
  f.ring_warned = false;
  f.bank_set = VK_NULL_HANDLE;
  samplers_set = VK_NULL_HANDLE;
  bound = Bound{};
  repeat.valid = false;
  constants_generation = UINT64_MAX;
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!Check(vkBeginCommandBuffer(f.cmd, &bi), "vkBeginCommandBuffer")) return false;
  f.recording = true;
  return true;
}

VkCommandBuffer VulkanDevice::Impl::CmdKeepingResolve() {
  if (lost || device == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  Frame& f = frames[frame];
  if (!f.recording) {
    // A resolve or a draw is held only inside the frame that recorded it.
    held_resolve.active = false;
    held_draw.active = false;
    if (!BeginFrame()) return VK_NULL_HANDLE;
  }
  if (held_draw.active) RecordHeldDraw(f.cmd);
  return f.cmd;
}

VkCommandBuffer VulkanDevice::Impl::Cmd() {
  VkCommandBuffer cmd = CmdKeepingResolve();
  if (cmd && held_resolve.active) RecordHeldResolve(cmd);
  return cmd;
}

void VulkanDevice::Impl::RecordHeldResolve(VkCommandBuffer cmd) {
  HeldResolve& h = held_resolve;
  h.active = false;
  VkExtent3D extent{uint32_t(h.x2 - h.x1), uint32_t(h.y2 - h.y1), 1};
  if (h.multisampled) {
    VkImageResolve r{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {h.x1, h.y1, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, h.level, h.face, 1},
                     {h.dx, h.dy, 0}, extent};
    vkCmdResolveImage(cmd, h.src, VK_IMAGE_LAYOUT_GENERAL, h.dst, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  } else {
    VkImageCopy r{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {h.x1, h.y1, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, h.level, h.face, 1},
                  {h.dx, h.dy, 0}, extent};
    vkCmdCopyImage(cmd, h.src, VK_IMAGE_LAYOUT_GENERAL, h.dst, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
  }
  Barrier(cmd);
}

void VulkanDevice::Impl::Submit() {
  Frame& f = frames[frame];
  if (!f.recording) return;
  if (held_resolve.active) RecordHeldResolve(f.cmd);
  EndRendering();
  f.recording = false;
  if (!Check(vkEndCommandBuffer(f.cmd), "vkEndCommandBuffer")) return;
  VkCommandBufferSubmitInfo cs{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  cs.commandBuffer = f.cmd;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.commandBufferInfoCount = 1;
  si.pCommandBufferInfos = &cs;
  // A lost device takes no more work; the recorded commands are dropped.
  if (lost) return;
  VkResult r = vkQueueSubmit2(queue, 1, &si, f.fence);
  if (r == VK_SUCCESS) f.submitted = true;
  if (!Check(r, "vkQueueSubmit2")) return;
  frame = (frame + 1) % 2;
}

void VulkanDevice::Impl::RingFull() {
  Frame& f = frames[frame];
  if (!f.ring_warned) rex::log::Warning(kGpu, "the frame's upload ring is full; draws of this frame are dropped");
  f.ring_warned = true;
}

rex::Result<void> VulkanDevice::Impl::Init(const PresentParameters&) {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "zqr_vexo";
  app.apiVersion = VK_API_VERSION_1_3;
  std::vector<const char*> layers, extensions;
  std::vector<std::string> window_extensions;
  if (options.window) window_extensions = options.window->VulkanInstanceExtensions();
  for (const std::string& e : window_extensions) extensions.push_back(e.c_str());
  if (options.validation) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  // Performance notes are left out: every image lives in the general layout on purpose.
  mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  mi.pfnUserCallback = &DebugMessage;
  mi.pUserData = this;
  VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ii.pApplicationInfo = &app;
  ii.enabledLayerCount = static_cast<uint32_t>(layers.size());
  ii.ppEnabledLayerNames = layers.data();
  ii.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  ii.ppEnabledExtensionNames = extensions.data();
  if (options.validation) ii.pNext = &mi;
  VkResult r = vkCreateInstance(&ii, nullptr, &instance);
  if (r != VK_SUCCESS)
    return rex::MakeError(rex::ErrorKind::kUnsupported, fmt::format("no Vulkan 1.3 instance ({})", static_cast<int>(r)));
  if (options.validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(instance, &mi, nullptr, &messenger);
  }
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qs(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, qs.data());
    for (uint32_t i = 0; i < qn; ++i)
      if (qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
        physical = d;
        props = p;
        queue_family = i;
        break;
      }
    if (physical) break;
  }
  if (!physical) return rex::MakeError(rex::ErrorKind::kUnsupported, "no Vulkan 1.3 device with a graphics queue");
  vkGetPhysicalDeviceMemoryProperties(physical, &memory_props);

  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(physical, &supported);
  VkPhysicalDeviceVulkan13Features have13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features have12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  have12.pNext = &have13;
  VkPhysicalDeviceFeatures2 have{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  have.pNext = &have12;
  vkGetPhysicalDeviceFeatures2(physical, &have);
  if (!have13.dynamicRendering || !have13.synchronization2)
    return rex::MakeError(rex::ErrorKind::kUnsupported, "the Vulkan device lacks dynamic rendering or synchronization2");

  VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  want13.dynamicRendering = VK_TRUE;
  want13.synchronization2 = VK_TRUE;
  want13.pipelineCreationCacheControl = have13.pipelineCreationCacheControl;
  VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  want12.samplerMirrorClampToEdge = have12.samplerMirrorClampToEdge;
  want12.pNext = &want13;
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  want.pNext = &want12;
  want.features.samplerAnisotropy = supported.samplerAnisotropy;
  want.features.fillModeNonSolid = supported.fillModeNonSolid;
  want.features.textureCompressionBC = supported.textureCompressionBC;
  want.features.largePoints = supported.largePoints;
  anisotropy = supported.samplerAnisotropy;
  fill_non_solid = supported.fillModeNonSolid;
  bc_supported = supported.textureCompressionBC;
  if (!have12.samplerMirrorClampToEdge) WarnOnce("the Vulkan device lacks mirror-once address modes");

  float priority = 1.0f;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = queue_family;
  qi.queueCount = 1;
  qi.pQueuePriorities = &priority;
  VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  di.pNext = &want;
  di.queueCreateInfoCount = 1;
  di.pQueueCreateInfos = &qi;
  const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  if (options.window && !window_extensions.empty()) {
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &swapchain_extension;
  }
  r = vkCreateDevice(physical, &di, nullptr, &device);
  if (r != VK_SUCCESS)
    return rex::MakeError(rex::ErrorKind::kUnsupported, fmt::format("vkCreateDevice failed ({})", static_cast<int>(r)));
  vkGetDeviceQueue(device, queue_family, 0, &queue);

  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(physical, f, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
      depth_format = f;
      break;
    }
  }

  // Descriptor layouts: set 0 the two constant banks, set 1 the sixteen samplers.
  VkDescriptorSetLayoutBinding banks[2]{};
  for (uint32_t i = 0; i < 2; ++i) {
    banks[i].binding = i;
    banks[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    banks[i].descriptorCount = 1;
    banks[i].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  VkDescriptorSetLayoutBinding units[kSamplerCount]{};
  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    units[i].binding = i;
    units[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    units[i].descriptorCount = 1;
    units[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_VERTEX_BIT;
  }
  VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  li.bindingCount = 2;
  li.pBindings = banks;
  vkCreateDescriptorSetLayout(device, &li, nullptr, &set_layouts[0]);
  li.bindingCount = kSamplerCount;
  li.pBindings = units;
  vkCreateDescriptorSetLayout(device, &li, nullptr, &set_layouts[1]);
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 2;
  pl.pSetLayouts = set_layouts;
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &push;
  vkCreatePipelineLayout(device, &pl, nullptr, &layout);

  for (Frame& f : frames) {
    VkCommandPoolCreateInfo ci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    ci.queueFamilyIndex = queue_family;
    vkCreateCommandPool(device, &ci, nullptr, &f.pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = f.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &ai, &f.cmd);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device, &fi, nullptr, &f.fence);
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 4},
                                     {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerFrame * kSamplerCount}};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dp.maxSets = kSetsPerFrame + 2;
    dp.poolSizeCount = 2;
    dp.pPoolSizes = sizes;
    vkCreateDescriptorPool(device, &dp, nullptr, &f.descriptors);
    if (!MakeBuffer(f.ring, kRingBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                            VK_BUFFER_USAGE_TRANSFER_SRC_BIT))
      return rex::MakeError(rex::ErrorKind::kOutOfMemory, "no memory for the upload rings");
  }
  std::vector<uint32_t> indices;
  indices.reserve(kQuadIndexVertices / 4 * 6);
  for (uint32_t q = 0; q < kQuadIndexVertices / 4; ++q)
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + k);
  if (!MakeBuffer(quad_indices, indices.size() * 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT) ||
      !MakeBuffer(zero, 256, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT))
    return rex::MakeError(rex::ErrorKind::kOutOfMemory, "no memory for the shared buffers");
  std::memcpy(quad_indices.map, indices.data(), indices.size() * 4);
  std::memset(zero.map, 0, 256);

  if (!MakeImage(dummy, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 1, VK_SAMPLE_COUNT_1_BIT,
                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false, nullptr))
    return rex::MakeError(rex::ErrorKind::kOutOfMemory, "no memory for the empty texture");
  FetchConstantFields plain;
  dummy_sampler = Sampler(plain);
  auto cache_result = LoadCache();
  if (!cache_result) return cache_result;
  if (options.window && !window_extensions.empty()) {
    rex::ui::PresenterOptions po{options.vsync, options.letterbox};
    auto p = rex::ui::Presenter::Create(*options.window, instance, physical, device, queue_family, queue, po);
    if (p) presenter = std::move(*p);
    else rex::log::Info(kGpu, "no presentation on the window ({}): the device renders offscreen", p.error().message);
  }
  return {};
}

rex::Result<void> VulkanDevice::Impl::LoadCache() {
  std::vector<uint8_t> data;
  if (!options.cache_root.empty()) {
    const std::filesystem::path path = std::filesystem::path(options.cache_root) / VulkanDevice::kPipelineCacheFile;
    auto contents = LoadPipelineCacheFile(path.string(), CacheOwner());
    if (contents) {
      // The pipelines built before, then the driver's own cache data.
      known_keys = std::move(contents->keys);
      data = std::move(contents->driverData);
    } else if (contents.error().kind == rex::ErrorKind::kIo) {
      rex::log::Warning(kGpu, "pipeline cache {} cannot be read ({}); ignored", path.string(), contents.error().message);
    } else if (contents.error().kind != rex::ErrorKind::kNotFound) {
      // "is a FIFO, not a regular file", "holds more than ... bytes", "is damaged or ..."
      rex::log::Warning(kGpu, "pipeline cache {} {}; ignored", path.string(), contents.error().message);
    }
  }
  VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  ci.initialDataSize = data.size();
  ci.pInitialData = data.empty() ? nullptr : data.data();
  if (vkCreatePipelineCache(device, &ci, nullptr, &cache) != VK_SUCCESS) {
    ci.initialDataSize = 0;
    ci.pInitialData = nullptr;
    if (!Check(vkCreatePipelineCache(device, &ci, nullptr, &cache), "vkCreatePipelineCache"))
      return rex::MakeError(rex::ErrorKind::kFailed, "no pipeline cache");
  }
  return {};
}

void VulkanDevice::Impl::Destroy() {
  if (device) {
    if (frames[frame].recording) Submit();
    for (Frame& f : frames) WaitFrame(f, "the last frames at shutdown");
    presenter.reset();
    // Every submission was waited for above (bounded); a lost device is not waited on again.
    if (!lost) vkDeviceWaitIdle(device);
    for (Frame& f : frames) {
      for (auto& fn : f.deferred) fn();
      f.deferred.clear();
    }
    for (GpuData* d : std::vector<GpuData*>(live.begin(), live.end())) d->Free();
    live.clear();
    for (auto& [k, p] : pipelines) vkDestroyPipeline(device, p, nullptr);
    for (auto& [k, p] : resolve_pipelines) vkDestroyPipeline(device, p, nullptr);
    for (VkShaderModule sm : copy_modules)
      if (sm) vkDestroyShaderModule(device, sm, nullptr);
    for (auto& [k, s] : samplers) vkDestroySampler(device, s, nullptr);
    if (cache) vkDestroyPipelineCache(device, cache, nullptr);
    FreeImage(dummy);
    FreeBuffer(quad_indices);
    FreeBuffer(zero);
    FreeBuffer(readback);
    if (readback_fence) vkDestroyFence(device, readback_fence, nullptr);
    if (readback_pool) vkDestroyCommandPool(device, readback_pool, nullptr);
    for (Frame& f : frames) {
      FreeBuffer(f.ring);
      vkDestroyDescriptorPool(device, f.descriptors, nullptr);
      vkDestroyFence(device, f.fence, nullptr);
      vkDestroyCommandPool(device, f.pool, nullptr);
    }
    vkDestroyPipelineLayout(device, layout, nullptr);
    for (auto l : set_layouts) vkDestroyDescriptorSetLayout(device, l, nullptr);
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
  }
  if (messenger) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
    messenger = VK_NULL_HANDLE;
  }
  if (instance) vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
}

Image* VulkanDevice::Impl::SurfaceImage(Surface* s) {
  if (!s) return nullptr;
  auto* d = DataOf<SurfaceData>(s);
  uint32_t w = std::max(1u, s->width), h = std::max(1u, s->height);
  // A tiled pass draws once over the whole surface: the image covers every band.
  Rect ext = self->tiling() ? self->tiling_extent() : Rect{};
  w = std::max<uint32_t>(w, static_cast<uint32_t>(std::max(0, ext.x2)));
  h = std::max<uint32_t>(h, static_cast<uint32_t>(std::max(0, ext.y2)));
  if (d && d->impl == this && d->image.width >= w && d->image.height >= h) return &d->image;
  bool is_depth = s == self->depth_stencil() && s != self->render_target(0);
  if (!d || d->impl != this) {
    auto fresh = std::make_unique<SurfaceData>(this);
    d = fresh.get();
    s->device_data = std::move(fresh);
  } else {
    Image old = d->image;
    Defer([this, old]() mutable { FreeImage(old); });
    d->image = {};
  }
  d->written = ++surface_writes;
  VkSampleCountFlagBits samples = s->multisample >= 2 ? VK_SAMPLE_COUNT_4_BIT
                                  : s->multisample == 1 ? VK_SAMPLE_COUNT_2_BIT : VK_SAMPLE_COUNT_1_BIT;
  bool ok = is_depth ? MakeImage(d->image, depth_format, w, h, 1, 1, samples,
                                 VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, false, nullptr)
                     : MakeImage(d->image, VK_FORMAT_R8G8B8A8_UNORM, w, h, 1, 1, samples,
                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, false, nullptr);
  return ok ? &d->image : nullptr;
}

Image* VulkanDevice::Impl::TextureImage(Texture* t, bool upload) {
  if (!t) return nullptr;
  auto* d = DataOf<TextureData>(t);
  bool same = d && d->impl == this && d->format_word == t->format && d->type == t->type &&
              d->width == t->width && d->height == t->height && d->levels == t->levels;
  // The image made for this texture, with nothing new to upload.
  if (same && (!upload || !t->gpu() || d->uploaded == t->generation())) return &d->image;
  uint32_t f = DecodeFormatWord(t->format).format;
  TexFormat tf = TextureFormatOf(f, bc_supported);
  if (tf.format == VK_FORMAT_UNDEFINED) {
    WarnOnce(fmt::format("texture format {} cannot be sampled", f));
    return nullptr;
  }
  if (!same) {
    if (!d || d->impl != this) {
      auto fresh = std::make_unique<TextureData>(this);
      d = fresh.get();
      t->device_data = std::move(fresh);
    } else {
      Image old = d->image;
      VkImageView v = d->rendered_view;
      Defer([this, old, v]() mutable {
        if (v) vkDestroyImageView(device, v, nullptr);
        FreeImage(old);
      });
      d->image = {};
      d->rendered_view = VK_NULL_HANDLE;
    }
    d->resolved.clear();
    d->format_word = t->format;
    d->type = t->type;
    d->width = t->width;
    d->height = t->height;
    d->levels = t->levels;
    d->uploaded = UINT64_MAX;
    d->rendered_order = false;
    VkComponentMapping mapping = FetchMapping(t->format, tf.source);
    bool cube = t->type == kTextureTypeCube;
    uint32_t h = t->type == kTextureTypeLine ? 1 : t->height;
    uint32_t levels = std::min<uint32_t>(t->levels, 1 + static_cast<uint32_t>(std::log2(std::max(t->width, h))));
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (tf.format != VK_FORMAT_R8G8B8A8_UNORM && CanDrawInto(tf.format)) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!MakeImage(d->image, tf.format, t->width, h, levels, cube ? 6 : 1, VK_SAMPLE_COUNT_1_BIT, usage, cube,
                   &mapping))
      return nullptr;
    if (tf.format == VK_FORMAT_R8G8B8A8_UNORM) {
      VkComponentMapping rendered = RenderedMapping(t->format);
      VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
      vi.image = d->image.image;
      vi.viewType = cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
      vi.format = tf.format;
      vi.components = rendered;
      vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, d->image.levels, 0, d->image.layers};
      Check(vkCreateImageView(device, &vi, nullptr, &d->rendered_view), "vkCreateImageView");
    }
  }
  if (!upload || !t->gpu() || d->uploaded == t->generation()) return &d->image;
  if (d->uploaded == UINT64_MAX && t->generation() == 0 && d->rendered_order) return &d->image;
  // New CPU data: copy every level of every face from the GPU view.
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return nullptr;
  std::vector<VkBufferImageCopy> regions;
  Frame& fr = frames[frame];
  for (uint32_t face = 0; face < d->image.layers; ++face)
    for (uint32_t level = 0; level < d->image.levels; ++level) {
      LevelLayout l = t->Level(face, level);
      if (l.offset + l.size > t->gpu_size()) continue;
      const uint8_t* src = t->gpu() + l.offset;
      VkDeviceSize at;
      VkBufferImageCopy c{};
      if (tf.decode == Decode::kNone) {
        if (!RingAlloc(l.size, 256, at)) return &d->image;
        std::memcpy(fr.ring.map + at, src, l.size);
        uint32_t units_per_row = l.pitch / tf.upload_texel_bytes;
        c.bufferRowLength = IsBlockFormat(f) ? units_per_row * 4 : units_per_row;
      } else {
        VkDeviceSize bytes = VkDeviceSize{l.width} * l.height * tf.upload_texel_bytes;
        if (!RingAlloc(bytes, 256, at)) return &d->image;
        uint8_t* out = fr.ring.map + at;
        for (uint32_t y = 0; y < l.height; ++y)
          for (uint32_t x = 0; x < l.width; ++x) {
            auto s = ReadSourceTexel(f, src, l.size, l.pitch, x, y);
            if (tf.decode == Decode::kToFloat4) {
              std::memcpy(out + (size_t{y} * l.width + x) * 16, s.data(), 16);
            } else {
              uint8_t* p = out + (size_t{y} * l.width + x) * 4;
              for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(s[k] * 255.0f + 0.5f);
            }
          }
        c.bufferRowLength = l.width;
      }
      c.bufferOffset = at;
      c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, face, 1};
      // The level's own size, also for block formats: a copy into a compressed image may end
      // inside a block only at the level's edge (levels below 4 x 4 texels, odd sizes).
      c.imageExtent = {l.width, l.height, 1};
      regions.push_back(c);
    }
  EndRendering();
  Barrier(cmd);
  if (!regions.empty())
    vkCmdCopyBufferToImage(cmd, fr.ring.buffer, d->image.image, VK_IMAGE_LAYOUT_GENERAL,
                           static_cast<uint32_t>(regions.size()), regions.data());
  Barrier(cmd);
  d->uploaded = t->generation();
  d->rendered_order = false;
  return &d->image;
}

void VulkanDevice::Impl::EndRendering() {
  if (!rendering) return;
  if (held_draw.active) RecordHeldDraw(frames[frame].cmd);
  vkCmdEndRendering(frames[frame].cmd);
  Barrier(frames[frame].cmd);
  rendering = false;
  pass_targets_generation = UINT64_MAX;
  repeat.valid = false;
}

bool VulkanDevice::Impl::PassTargets(Image*& ci, Image*& di, VkExtent2D& extent) {
  Surface* colour = self->render_target(0);
  Surface* depth = self->depth_stencil();
  if (!colour && !depth) return false;
  ci = SurfaceImage(colour);
  di = depth ? SurfaceImage(depth) : nullptr;
  if (colour && !ci) return false;
  if (di && ci && di->samples != ci->samples) {
    WarnOnce("the depth surface's samples differ from the colour surface's; drawn without depth");
    di = nullptr;
  }
  extent = {ci ? ci->width : di->width, ci ? ci->height : di->height};
  if (di) extent = {std::min(extent.width, di->width), std::min(extent.height, di->height)};
  return true;
}

bool VulkanDevice::Impl::BeginRendering(const PassClear* clear) {
  // The pass in progress, with the same targets of the same sizes: its surfaces were stamped
  // when it was checked, and a resolve, the only reader of the stamps, ends the pass first.
  if (!clear && PassHolds()) return true;
  Surface* colour = self->render_target(0);
  Surface* depth = self->depth_stencil();
  Image *ci = nullptr, *di = nullptr;
  VkExtent2D extent{};
  if (!PassTargets(ci, di, extent)) return false;
  // Whatever the pass draws changes its surfaces' contents.
  for (Surface* s : {colour, di ? depth : nullptr})
    if (auto* sd = s ? DataOf<SurfaceData>(s) : nullptr) sd->written = ++surface_writes;
  if (!clear && rendering && active_colour == colour && active_depth == (di ? depth : nullptr) &&
      active_extent.width == extent.width && active_extent.height == extent.height) {
    NotePassChecked();
    return true;
  }
  EndRendering();
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return false;
  VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  VkRenderingAttachmentInfo sa{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  auto load = [clear](bool cleared) {
    return clear && cleared ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  };
  if (ci) {
    ca.imageView = ci->view;
    ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    ca.loadOp = load(clear && clear->colour);
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear) ca.clearValue = clear->colour_value;
  }
  if (di) {
    da.imageView = di->view;
    da.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    da.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear) da.clearValue = clear->depth_value;
    sa = da;
    da.loadOp = load(clear && clear->depth);
    sa.loadOp = load(clear && clear->stencil);
  }
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = ci ? 1 : 0;
  ri.pColorAttachments = ci ? &ca : nullptr;
  ri.pDepthAttachment = di ? &da : nullptr;
  ri.pStencilAttachment = di ? &sa : nullptr;
  vkCmdBeginRendering(cmd, &ri);
  rendering = true;
  active_colour = colour;
  active_depth = di ? depth : nullptr;
  active_extent = extent;
  active_samples = ci ? ci->samples : VK_SAMPLE_COUNT_1_BIT;
  NotePassChecked();
  return true;
}

VkShaderModule VulkanDevice::Impl::Module(Shader* s) {
  auto* d = DataOf<ShaderData>(s);
  if (d && d->impl == this) return d->module;
  auto fresh = std::make_unique<ShaderData>(this);
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  ci.codeSize = s->info.spirv.size() * 4;
  ci.pCode = s->info.spirv.data();
  if (!Check(vkCreateShaderModule(device, &ci, nullptr, &fresh->module), "vkCreateShaderModule")) return VK_NULL_HANDLE;
  fresh->hash = Fnv1a(s->info.spirv.data(), s->info.spirv.size() * 4);
  fresh->reads_vertex_index = SpirvReadsVertexIndex(s->info.spirv);
  VkShaderModule m = fresh->module;
  s->device_data = std::move(fresh);
  return m;
}

VkSampler VulkanDevice::Impl::Sampler(const FetchConstantFields& f) {
  uint64_t key = uint64_t{f.address_u} | uint64_t{f.address_v} << 3 | uint64_t{f.address_w} << 6 |
                 uint64_t{f.mag_filter} << 9 | uint64_t{f.min_filter} << 11 | uint64_t{f.mip_filter} << 13 |
                 uint64_t{f.aniso_code} << 15 | uint64_t{(f.aniso_mag || f.aniso_min) ? 1u : 0u} << 18 |
                 uint64_t{f.border} << 19 | uint64_t{f.min_mip} << 21 | uint64_t{f.max_mip} << 25 |
                 uint64_t{f.lod_bias_bits} << 29;
  auto it = samplers.find(key);
  if (it != samplers.end()) return it->second;
  VkSamplerCreateInfo ci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  ci.magFilter = f.mag_filter == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  ci.minFilter = f.min_filter == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  ci.mipmapMode = f.mip_filter == 1 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  ci.addressModeU = AddressOf(f.address_u);
  ci.addressModeV = AddressOf(f.address_v);
  ci.addressModeW = AddressOf(f.address_w);
  float bias;
  std::memcpy(&bias, &f.lod_bias_bits, 4);
  ci.mipLodBias = std::isfinite(bias) ? std::clamp(bias, -props.limits.maxSamplerLodBias, props.limits.maxSamplerLodBias) : 0.0f;
  uint32_t aniso = AnisotropyFromCode(f.aniso_code);
  ci.anisotropyEnable = anisotropy && (f.aniso_mag || f.aniso_min) && aniso > 1;
  ci.maxAnisotropy = ci.anisotropyEnable ? std::min<float>(static_cast<float>(aniso), props.limits.maxSamplerAnisotropy) : 1.0f;
  ci.minLod = static_cast<float>(f.min_mip);
  // No mip filter: only the lowest level sampled.
  ci.maxLod = f.mip_filter == 2 ? static_cast<float>(f.min_mip) : static_cast<float>(std::max(f.min_mip, f.max_mip));
  ci.borderColor = f.border ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  VkSampler s = VK_NULL_HANDLE;
  Check(vkCreateSampler(device, &ci, nullptr, &s), "vkCreateSampler");
  samplers[key] = s;
  return s;
}

VkPipeline VulkanDevice::Impl::Pipeline(const PipelineKey& key, VkShaderModule vs, VkShaderModule ps,
                                        const std::vector<VkVertexInputBindingDescription>& bindings,
                                        const std::vector<VkVertexInputAttributeDescription>& attributes,
                                        VkPrimitiveTopology topology, uint32_t blend_word, uint32_t colour_mask,
                                        uint32_t fill, VkSampleCountFlagBits samples, bool has_colour,
                                        bool has_depth, bool alpha_test) {
  auto it = pipelines.find(key);
  if (it != pipelines.end()) return it->second;
  // The pixel program's alpha test is specialised in or out (constant 0 of the register map):
  // without it the program holds no compare and no discard, which a software driver draws on
  // its quicker path (it stores whole spans instead of every pixel through a mask).
  const VkBool32 keeps_alpha_test = alpha_test ? VK_TRUE : VK_FALSE;
  const VkSpecializationMapEntry alpha_entry{0, 0, sizeof(VkBool32)};
  const VkSpecializationInfo alpha_info{1, &alpha_entry, sizeof keeps_alpha_test, &keeps_alpha_test};
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, "main", nullptr};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, ps, "main", &alpha_info};
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = topology;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = !fill_non_solid ? VK_POLYGON_MODE_FILL
                   : fill == 1     ? VK_POLYGON_MODE_POINT
                   : fill == 37    ? VK_POLYGON_MODE_LINE
                                   : VK_POLYGON_MODE_FILL;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = samples;
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  BlendState b = DecodeBlendWord(blend_word);
  VkPipelineColorBlendAttachmentState att{};
  att.blendEnable = !b.IsOpaque();
  att.srcColorBlendFactor = BlendFactorOf(b.src_color);
  att.dstColorBlendFactor = BlendFactorOf(b.dst_color);
  att.colorBlendOp = BlendOpOf(b.color_op);
  att.srcAlphaBlendFactor = BlendFactorOf(b.src_alpha);
  att.dstAlphaBlendFactor = BlendFactorOf(b.dst_alpha);
  att.alphaBlendOp = BlendOpOf(b.alpha_op);
  att.colorWriteMask = colour_mask & 0xF;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = has_colour ? 1 : 0;
  cb.pAttachments = &att;
  const VkDynamicState dynamic[] = {
      VK_DYNAMIC_STATE_VIEWPORT,          VK_DYNAMIC_STATE_SCISSOR,           VK_DYNAMIC_STATE_CULL_MODE,
      VK_DYNAMIC_STATE_FRONT_FACE,        VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,  VK_DYNAMIC_STATE_DEPTH_BIAS,        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
      VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_BLEND_CONSTANTS,  VK_DYNAMIC_STATE_LINE_WIDTH,
      VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
      VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
      VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE, VK_DYNAMIC_STATE_RASTERIZER_DISCARD_ENABLE};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = static_cast<uint32_t>(std::size(dynamic));
  dy.pDynamicStates = dynamic;
  VkFormat colour_format = VK_FORMAT_R8G8B8A8_UNORM;
  VkPipelineRenderingCreateInfo rendering_info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering_info.colorAttachmentCount = has_colour ? 1 : 0;
  rendering_info.pColorAttachmentFormats = &colour_format;
  rendering_info.depthAttachmentFormat = has_depth ? depth_format : VK_FORMAT_UNDEFINED;
  rendering_info.stencilAttachmentFormat = has_depth ? depth_format : VK_FORMAT_UNDEFINED;
  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.pNext = &rendering_info;
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &vi;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  ci.pDepthStencilState = &ds;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &dy;
  ci.layout = layout;
  VkPipeline p = VK_NULL_HANDLE;
  // A pipeline counts as built from scratch unless the driver reports that the pipeline
  // cache supplied it.
  VkPipelineCreationFeedback whole{};
  VkPipelineCreationFeedback per_stage[2]{};
  VkPipelineCreationFeedbackCreateInfo feedback{VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
  feedback.pPipelineCreationFeedback = &whole;
  feedback.pipelineStageCreationFeedbackCount = 2;
  feedback.pPipelineStageCreationFeedbacks = per_stage;
  rendering_info.pNext = &feedback;
  VkResult r = vkCreateGraphicsPipelines(device, cache, 1, &ci, nullptr, &p);
  bool hit = (whole.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
             (whole.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
  if (r == VK_SUCCESS && !hit) ++stats.from_scratch;
  uint64_t kh = key.Stable();
  if (r == VK_SUCCESS) {
    if (!known_keys.count(kh)) ++stats.unlisted;
    built_keys.push_back(kh);
  }
  if (!Check(r, "vkCreateGraphicsPipelines")) return VK_NULL_HANDLE;
  ++stats.created;
  pipelines[key] = p;
  return p;
}

bool VulkanDevice::Impl::CanDrawInto(VkFormat format) const {
  VkFormatProperties fp;
  vkGetPhysicalDeviceFormatProperties(physical, format, &fp);
  return (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0;
}

VkPipeline VulkanDevice::Impl::ResolvePipeline(VkFormat format) {
  auto it = resolve_pipelines.find(format);
  if (it != resolve_pipelines.end()) return it->second;
  const char* names[2] = {"zqr_copy_vs", "zqr_copy_ps"};
  for (int k = 0; k < 2; ++k) {
    if (copy_modules[k]) continue;
    const EmbeddedShader* e = FindBuiltinShader(names[k]);
    auto info = e ? ParseShaderContainer(e->container) : rex::Result<ShaderInfo>(rex::MakeError(rex::ErrorKind::kNotFound, "missing"));
    if (!info) {
      WarnOnce(fmt::format("the built-in shader {} is missing; resolves that convert are not drawn", names[k]));
      return VK_NULL_HANDLE;
    }
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = info->spirv.size() * 4;
    ci.pCode = info->spirv.data();
    if (!Check(vkCreateShaderModule(device, &ci, nullptr, &copy_modules[k]), "vkCreateShaderModule")) return VK_NULL_HANDLE;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, copy_modules[0], "main", nullptr};
  // The copy has no alpha test: its pixel program is made without it.
  const VkBool32 no_alpha_test = VK_FALSE;
  const VkSpecializationMapEntry alpha_entry{0, 0, sizeof(VkBool32)};
  const VkSpecializationInfo alpha_info{1, &alpha_entry, sizeof no_alpha_test, &no_alpha_test};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, copy_modules[1], "main", &alpha_info};
  // Four vertices of (x, y, z, u, v): position at location 0, coordinates at location 4.
  VkVertexInputBindingDescription binding{0, 20, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                                     {4, 0, VK_FORMAT_R32G32_SFLOAT, 12}};
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &binding;
  vi.vertexAttributeDescriptionCount = 2;
  vi.pVertexAttributeDescriptions = attributes;
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  VkPipelineColorBlendAttachmentState att{};
  att.colorWriteMask = 0xF;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &att;
  const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = 2;
  dy.pDynamicStates = dynamic;
  VkPipelineRenderingCreateInfo rendering_info{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering_info.colorAttachmentCount = 1;
  rendering_info.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.pNext = &rendering_info;
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &vi;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  ci.pDepthStencilState = &ds;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &dy;
  ci.layout = layout;
  VkPipeline p = VK_NULL_HANDLE;
  if (!Check(vkCreateGraphicsPipelines(device, cache, 1, &ci, nullptr, &p), "vkCreateGraphicsPipelines"))
    return VK_NULL_HANDLE;
  resolve_pipelines[format] = p;
  return p;
}

bool VulkanDevice::Impl::DrawResolve(Image& src, bool depth_source, Image& dst, uint32_t format_word,
                                     const ResolveArea& a) {
  VkPipeline pipeline = ResolvePipeline(dst.format);
  if (!pipeline) return false;
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return false;
  EndRendering();
  Frame& fr = frames[frame];
  // A multisampled colour source is resolved first into a single-sample image of its own.
  Image* from = &src;
  Image single;
  if (src.samples != VK_SAMPLE_COUNT_1_BIT && depth_source) {
    // Multisampled depth: an empty rendering pass resolves sample 0 into an image of one sample.
    if (!MakeImage(single, depth_format, src.width, src.height, 1, 1, VK_SAMPLE_COUNT_1_BIT,
                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT, false, nullptr))
      return false;
    Defer([this, single]() mutable { FreeImage(single); });
    VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    da.imageView = src.view;
    da.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    da.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    da.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    da.resolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
    da.resolveImageView = single.view;
    da.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{a.x1, a.y1}, {uint32_t(a.x2 - a.x1), uint32_t(a.y2 - a.y1)}};
    ri.layerCount = 1;
    ri.pDepthAttachment = &da;
    vkCmdBeginRendering(cmd, &ri);
    vkCmdEndRendering(cmd);
    Barrier(cmd);
    from = &single;
  } else if (src.samples != VK_SAMPLE_COUNT_1_BIT) {
    if (!MakeImage(single, VK_FORMAT_R8G8B8A8_UNORM, src.width, src.height, 1, 1, VK_SAMPLE_COUNT_1_BIT,
                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false, nullptr))
      return false;
    Defer([this, single]() mutable { FreeImage(single); });
    VkImageResolve r{{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {a.x1, a.y1, 0}, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                     {a.x1, a.y1, 0}, {uint32_t(a.x2 - a.x1), uint32_t(a.y2 - a.y1), 1}};
    vkCmdResolveImage(cmd, src.image, VK_IMAGE_LAYOUT_GENERAL, single.image, VK_IMAGE_LAYOUT_GENERAL, 1, &r);
    Barrier(cmd);
    from = &single;
  }
  // What each image component of the destination receives. The rendered colour of a depth
  // source is (depth, 0, 0, 1): its memory channel X holds the depth; the stencil is not
  // carried over (the title's depth textures fetch X only).
  TexFormat tf = TextureFormatOf(DecodeFormatWord(format_word).format, bc_supported);
  auto order = ResolveStoreOrder(format_word);
  VkComponentSwizzle component[4] = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO,
                                     VK_COMPONENT_SWIZZLE_ZERO};
  for (int m = 0; m < 4; ++m) {
    if (tf.source[m] < VK_COMPONENT_SWIZZLE_R) continue;
    VkComponentSwizzle what;
    if (depth_source) what = m == 0 ? VK_COMPONENT_SWIZZLE_R : VK_COMPONENT_SWIZZLE_ZERO;
    else what = order[m] < 4 ? static_cast<VkComponentSwizzle>(VK_COMPONENT_SWIZZLE_R + order[m]) : VK_COMPONENT_SWIZZLE_ONE;
    component[tf.source[m] - VK_COMPONENT_SWIZZLE_R] = what;
  }
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = from->image;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = from->format;
  vi.components = {component[0], component[1], component[2], component[3]};
  vi.subresourceRange = {VkImageAspectFlags(depth_source ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT), 0, 1, 0, 1};
  VkImageView source_view = VK_NULL_HANDLE, target_view = VK_NULL_HANDLE;
  if (!Check(vkCreateImageView(device, &vi, nullptr, &source_view), "vkCreateImageView")) return false;
  vi.image = dst.image;
  vi.format = dst.format;
  vi.components = {};
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, a.level, 1, a.face, 1};
  if (!Check(vkCreateImageView(device, &vi, nullptr, &target_view), "vkCreateImageView")) {
    vkDestroyImageView(device, source_view, nullptr);
    return false;
  }
  Defer([this, source_view, target_view] {
    vkDestroyImageView(device, source_view, nullptr);
    vkDestroyImageView(device, target_view, nullptr);
  });

  // Unit 0 of the sampler set holds the source, the others the empty texture.
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = fr.descriptors;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &set_layouts[1];
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!Check(vkAllocateDescriptorSets(device, &ai, &set), "vkAllocateDescriptorSets")) return false;
  FetchConstantFields clamp;
  clamp.address_u = clamp.address_v = clamp.address_w = kAddressClamp;
  clamp.mip_filter = 2;
  clamp.max_mip = 0;
  VkDescriptorImageInfo images[kSamplerCount];
  for (auto& i : images) i = {dummy_sampler, dummy.view, VK_IMAGE_LAYOUT_GENERAL};
  images[0] = {Sampler(clamp), source_view, VK_IMAGE_LAYOUT_GENERAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.descriptorCount = kSamplerCount;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = images;
  vkUpdateDescriptorSets(device, 1, &w, 0, nullptr);

  // The quad covers the destination rectangle; its coordinates name the source rectangle.
  VkDeviceSize at;
  if (!RingAlloc(4 * 20, 16, at)) return false;
  float u1 = float(a.x1) / float(from->width), u2 = float(a.x2) / float(from->width);
  float v1 = float(a.y1) / float(from->height), v2 = float(a.y2) / float(from->height);
  const float quad[4][5] = {{-1, -1, 0, u1, v1}, {1, -1, 0, u2, v1}, {-1, 1, 0, u1, v2}, {1, 1, 0, u2, v2}};
  std::memcpy(fr.ring.map + at, quad, sizeof quad);

  uint32_t w_px = uint32_t(a.x2 - a.x1), h_px = uint32_t(a.y2 - a.y1);
  VkRenderingAttachmentInfo ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  ca.imageView = target_view;
  ca.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  ca.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{a.dx, a.dy}, {w_px, h_px}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &ca;
  vkCmdBeginRendering(cmd, &ri);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1, &set, 0, nullptr);
  struct { uint32_t alpha_test, alpha_func; float alpha_ref, point_size; } push{0, 7, 0.0f, 1.0f};
  vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
  VkViewport viewport{float(a.dx), float(a.dy), float(w_px), float(h_px), 0.0f, 1.0f};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  vkCmdSetScissor(cmd, 0, 1, &ri.renderArea);
  VkDeviceSize offset = at;
  vkCmdBindVertexBuffers(cmd, 0, 1, &fr.ring.buffer, &offset);
  vkCmdDraw(cmd, 4, 1, 0, 0);
  vkCmdEndRendering(cmd);
  Barrier(cmd);
  // The next draw sends its pipeline, sets and dynamic state again.
  bound = Bound{};
  return true;
}

// --- the device ----------------------------------------------------------------------------

VulkanDevice::VulkanDevice(const PresentParameters& p)
    : BasicDevice(kDeviceTypeDraw, p), impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  EnableJournal(false);
}

rex::Result<std::unique_ptr<VulkanDevice>> VulkanDevice::Create(const PresentParameters& p,
                                                                const VulkanOptions& options) {
  std::unique_ptr<VulkanDevice> d(new VulkanDevice(p));
  d->impl_->options = options;
  auto r = d->impl_->Init(p);
  if (!r) {
    d->impl_->Destroy();
    return rex::unexpected<rex::Error>(r.error());
  }
  rex::log::Info(kGpu, "Vulkan device: {}", d->impl_->props.deviceName);
  return d;
}

VulkanDevice::~VulkanDevice() {
  DropSpareTextures();  // their images go while the device is up
  if (!impl_->lost) (void)SavePipelineCache();
  impl_->Destroy();
}

rex::Result<void> VulkanDevice::SavePipelineCache() {
  Impl& m = *impl_;
  if (m.options.cache_root.empty() || !m.cache) return {};
  size_t size = 0;
  vkGetPipelineCacheData(m.device, m.cache, &size, nullptr);
  std::vector<uint8_t> data(size);
  if (size) vkGetPipelineCacheData(m.device, m.cache, &size, data.data());
  data.resize(size);
  std::set<uint64_t> keys(m.known_keys.begin(), m.known_keys.end());
  keys.insert(m.built_keys.begin(), m.built_keys.end());
  const std::vector<uint8_t> file = WritePipelineCacheFile(m.CacheOwner(), keys, rex::ByteView(data.data(), data.size()));
  if (file.size() > kPipelineCacheMaxFileSize) {
    // The next start would not read it: the file there stays as it is.
    rex::log::Warning(kGpu, "the pipeline cache of {} bytes is larger than the {} bytes a start reads; not saved",
                      file.size(), kPipelineCacheMaxFileSize);
    return rex::MakeError(rex::ErrorKind::kInvalidArgument, "the pipeline cache is too large to save");
  }
  std::error_code ec;
  std::filesystem::create_directories(m.options.cache_root, ec);
  std::filesystem::path path = std::filesystem::path(m.options.cache_root) / kPipelineCacheFile;
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot write {}", tmp.string()));
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return rex::MakeError(rex::ErrorKind::kIo, fmt::format("cannot rename {}: {}", tmp.string(), ec.message()));
  return {};
}

uint32_t VulkanDevice::validation_errors() const { return impl_->validation_errors.load(); }
std::vector<std::string> VulkanDevice::validation_messages() const {
  std::lock_guard lock(impl_->messages_mutex);
  return impl_->messages;
}
bool VulkanDevice::lost() const { return impl_->lost; }
PipelineStats VulkanDevice::pipeline_stats() const { return impl_->stats; }

void VulkanDevice::OnBeginTiling() {
  impl_->EndRendering();
  // Grow the bound surfaces to the tiled extent now, before the pass clears them.
  impl_->SurfaceImage(render_target(0));
  impl_->SurfaceImage(depth_stencil());
}

bool VulkanDevice::OnPollGpu() {
  Impl& m = *impl_;
  if (m.lost || !m.device) return false;
  uint32_t prev = (m.frame + 1) % 2;
  Impl::Frame& f = m.frames[prev];
  if (!f.submitted) return false;
  VkResult r = vkGetFenceStatus(m.device, f.fence);
  if (r == VK_NOT_READY) return true;
  if (r != VK_SUCCESS) m.MarkLost(r, "vkGetFenceStatus");
  return false;
}

bool VulkanDevice::Impl::ClearImages(Image* ci, Image* di, const PassClear& pc) {
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return false;
  EndRendering();
  if (pc.colour && ci) {
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, ci->image, VK_IMAGE_LAYOUT_GENERAL, &pc.colour_value.color, 1, &range);
    if (auto* sd = DataOf<SurfaceData>(self->render_target(0))) sd->written = ++surface_writes;
  }
  VkImageAspectFlags aspects = (pc.depth ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | (pc.stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
  if (di && aspects) {
    VkImageSubresourceRange range{aspects, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd, di->image, VK_IMAGE_LAYOUT_GENERAL, &pc.depth_value.depthStencil, 1, &range);
    if (auto* sd = DataOf<SurfaceData>(self->depth_stencil())) sd->written = ++surface_writes;
  }
  Barrier(cmd);
  return true;
}

void VulkanDevice::OnClear(const ClearCall& c) {
  Impl& m = *impl_;
  if (m.lost) return;
  // A clear of everything the pass covers starts the pass with it (the drivers' fast clear);
  // smaller ones clear their rectangles inside the pass.
  {
    Image *ci = nullptr, *di = nullptr;
    VkExtent2D extent{};
    if (!m.PassTargets(ci, di, extent)) return;
    bool whole = c.rects.empty();
    for (const Rect& r : c.rects)
      whole |= r.x1 <= 0 && r.y1 <= 0 && r.x2 >= static_cast<int32_t>(extent.width) &&
               r.y2 >= static_cast<int32_t>(extent.height);
    Impl::PassClear pc;
    pc.colour = (c.flags & kClearColorTargets) && ci;
    pc.depth = (c.flags & kClearDepth) && di;
    pc.stencil = (c.flags & kClearStencil) && di;
    if (whole && (pc.colour || pc.depth || pc.stencil)) {
      auto rgba = UnpackClearColour(c.colour);
      std::memcpy(pc.colour_value.color.float32, rgba.data(), 16);
      pc.depth_value.depthStencil = {std::clamp(c.depth, 0.0f, 1.0f), c.stencil & 0xFF};
      // Single-sample images no larger than the pass are cleared whole outside a rendering
      // pass: a software driver fills them straight, where an empty pass that clears costs it
      // a trip through its tile rasteriser on every thread. The next draw starts a pass that
      // loads them. Multisampled ones keep the clearing pass: their fill outside it runs on
      // one thread and takes about twice as long to finish.
      auto fits = [&](const Image* i) {
        return !i || (i->width == extent.width && i->height == extent.height && i->samples == VK_SAMPLE_COUNT_1_BIT);
      };
      if (fits(pc.colour ? ci : nullptr) && fits(pc.depth || pc.stencil ? di : nullptr) && m.ClearImages(ci, di, pc))
        return;
      m.BeginRendering(&pc);
      return;
    }
  }
  if (!m.BeginRendering()) return;
  std::vector<VkClearAttachment> atts;
  if ((c.flags & kClearColorTargets) && m.active_colour) {
    auto rgba = UnpackClearColour(c.colour);
    VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    std::memcpy(a.clearValue.color.float32, rgba.data(), 16);
    atts.push_back(a);
  }
  if ((c.flags & (kClearDepth | kClearStencil)) && m.active_depth) {
    VkClearAttachment a{};
    if (c.flags & kClearDepth) a.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (c.flags & kClearStencil) a.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    a.clearValue.depthStencil = {std::clamp(c.depth, 0.0f, 1.0f), c.stencil & 0xFF};
    atts.push_back(a);
  }
  if (atts.empty()) return;
  std::vector<VkClearRect> rects;
  auto add = [&](Rect r) {
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min<int32_t>(r.x2, static_cast<int32_t>(m.active_extent.width));
    r.y2 = std::min<int32_t>(r.y2, static_cast<int32_t>(m.active_extent.height));
    if (r.x2 > r.x1 && r.y2 > r.y1)
      rects.push_back({{{r.x1, r.y1}, {uint32_t(r.x2 - r.x1), uint32_t(r.y2 - r.y1)}}, 0, 1});
  };
  if (c.rects.empty()) add({0, 0, static_cast<int32_t>(m.active_extent.width), static_cast<int32_t>(m.active_extent.height)});
  for (const Rect& r : c.rects) add(r);
  if (rects.empty()) return;
  // Through the frame's command entry, which records what is held back first.
  VkCommandBuffer cmd = m.Cmd();
  if (!cmd) return;
  vkCmdClearAttachments(cmd, static_cast<uint32_t>(atts.size()), atts.data(),
                        static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanDevice::OnResolve(const ResolveCall& call) {
  Impl& m = *impl_;
  if (m.lost || !call.source || !call.dest) return;
  bool depth_source = (call.flags & kResolveDepth) != 0;
  Image* src = m.SurfaceImage(call.source);
  Image* dst = m.TextureImage(call.dest, true);
  if (!src || !dst) return;
  bool plain = !depth_source && dst->format == VK_FORMAT_R8G8B8A8_UNORM;
  uint32_t dest_format = DecodeFormatWord(call.dest->format).format;
  if (!plain && (IsBlockFormat(dest_format) || !m.CanDrawInto(dst->format))) {
    m.WarnOnce(fmt::format("resolves into texture format {} are not drawn", dest_format));
    return;
  }
  // A plain resolve may extend the one held back; every other one records it first.
  VkCommandBuffer cmd = plain ? m.CmdKeepingResolve() : m.Cmd();
  if (!cmd) return;
  m.EndRendering();
  uint32_t level = std::min(call.level, dst->levels - 1);
  uint32_t face = std::min(call.face, dst->layers - 1);
  uint32_t dw = std::max(1u, dst->width >> level), dh = std::max(1u, dst->height >> level);
  int32_t x1 = std::max(call.rect.x1, 0), y1 = std::max(call.rect.y1, 0);
  int32_t x2 = std::min<int32_t>(call.rect.x2, static_cast<int32_t>(src->width));
  int32_t y2 = std::min<int32_t>(call.rect.y2, static_cast<int32_t>(src->height));
  int32_t dx = call.dest_point.x + (x1 - call.rect.x1), dy = call.dest_point.y + (y1 - call.rect.y1);
  if (dx < 0) { x1 -= dx; dx = 0; }
  if (dy < 0) { y1 -= dy; dy = 0; }
  x2 = std::min<int32_t>(x2, x1 + static_cast<int32_t>(dw) - dx);
  y2 = std::min<int32_t>(y2, y1 + static_cast<int32_t>(dh) - dy);
  // A rectangle whose source and destination are unchanged since the same resolve wrote it
  // (a pass that drew nothing new, resolved again every frame) is not copied again.
  auto* sd = DataOf<SurfaceData>(call.source);
  auto* td = DataOf<TextureData>(call.dest);
  TextureData::ResolvedArea area{sd ? sd->written : 0, call.dest->generation(), x1, y1, x2, y2, dx, dy,
                                 level, face, call.flags & (kResolveDepth | 0x10u)};
  bool unchanged = sd && td && std::find(td->resolved.begin(), td->resolved.end(), area) != td->resolved.end();
  auto record = [&] {
    if (!sd || !td) return;
    // What this resolve overwrote (and what an upload has replaced) no longer holds its resolve.
    std::erase_if(td->resolved, [&](const TextureData::ResolvedArea& r) {
      return r.generation != area.generation ||
             (r.level == level && r.face == face && r.dx < dx + (x2 - x1) && dx < r.dx + (r.x2 - r.x1) &&
              r.dy < dy + (y2 - y1) && dy < r.dy + (r.y2 - r.y1));
    });
    td->resolved.push_back(area);
  };
  if (unchanged) {
  } else if (x2 > x1 && y2 > y1 && !plain) {
    if (m.DrawResolve(*src, depth_source, *dst, call.dest->format, {x1, y1, x2, y2, dx, dy, level, face}))
      if (auto* d = DataOf<TextureData>(call.dest)) {
        // The image holds memory order: the texture's own view fetches what was rendered.
        d->rendered_order = false;
        d->uploaded = call.dest->generation();
        record();
      }
  } else if (x2 > x1 && y2 > y1) {
    // The band right below the held one, as wide, from the same surface into the same level
    // and column, extends it; anything else records the held one and is held in its place.
    Impl::HeldResolve& h = m.held_resolve;
    const bool multisampled = src->samples != VK_SAMPLE_COUNT_1_BIT;
    if (h.active && h.src == src->image && h.dst == dst->image && h.multisampled == multisampled &&
        h.level == level && h.face == face && h.x1 == x1 && h.x2 == x2 && h.dx == dx && h.y2 == y1 &&
        h.dy + (h.y2 - h.y1) == dy) {
      h.y2 = y2;
    } else {
      if (h.active) m.RecordHeldResolve(cmd);
      h = {true, src->image, dst->image, multisampled, x1, y1, x2, y2, dx, dy, level, face};
    }
    if (auto* d = DataOf<TextureData>(call.dest)) {
      d->rendered_order = true;
      d->uploaded = call.dest->generation();
      record();
    }
  }
  // A resolve with a clear flag clears its rectangle of the surface afterwards.
  if (call.flags & kResolveClearColor) {
    ClearCall c;
    c.flags = 1;
    c.rects.push_back(call.rect);
    auto& cc = call.clear_colour;
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    c.colour = byte(cc[3]) << 24 | byte(cc[0]) << 16 | byte(cc[1]) << 8 | byte(cc[2]);
    OnClear(c);
  }
  if (call.flags & kResolveClearDepth) {
    ClearCall c;
    c.flags = kClearDepth | kClearStencil;
    c.rects.push_back(call.rect);
    c.depth = call.clear_depth;
    c.stencil = call.clear_stencil;
    OnClear(c);
  }
}

void VulkanDevice::Impl::BuildVertexInput(VertexShader* vs, PixelShader* ps) {
  VertexInput& vi = vertex_input;
  const auto& st = self->streams();
  VertexDeclaration* decl = self->EffectiveDeclaration();
  auto& bindings = scratch_bindings;
  auto& attributes = scratch_attributes;
  bindings.clear();
  attributes.clear();
  int stream_binding[kStreamCount];
  uint32_t stream_delta[kStreamCount] = {};
  std::fill(std::begin(stream_binding), std::end(stream_binding), -1);
  int zero_binding = -1;
  bool cacheable = true;
  vi.ring_bindings = 0;
  vi.used_count = 0;
  const uint32_t offset_limit = std::min<uint32_t>(2047, props.limits.maxVertexInputAttributeOffset);
  for (const ShaderInput& in : vs->info.inputs) {
    const VertexElement* el = nullptr;
    if (decl)
      for (const VertexElement& e : decl->elements)
        if (e.usage == in.usage && e.usage_index == in.usage_index) { el = &e; break; }
    VkFormat format = el ? VertexFormat(el->type) : VK_FORMAT_UNDEFINED;
    const StreamBinding* sb = el ? &st[el->stream] : nullptr;
    if (format == VK_FORMAT_UNDEFINED || !sb->buffer || !sb->buffer->gpu()) {
      // A buffer whose GPU copy is not made yet gets one with its first transfer: this
      // layout lasts only for this draw.
      if (sb && sb->buffer) cacheable = false;
      if (zero_binding < 0) {
        zero_binding = static_cast<int>(bindings.size());
        bindings.push_back({static_cast<uint32_t>(zero_binding), 0, VK_VERTEX_INPUT_RATE_VERTEX});
        vi.copies[zero_binding] = {-1, 0, false};
      }
      attributes.push_back({in.location, static_cast<uint32_t>(zero_binding), VK_FORMAT_R32G32B32A32_SFLOAT, 0});
      continue;
    }
    int& b = stream_binding[el->stream];
    if (b < 0) {
      // The farthest element of this stream, for the offset limit of a shared binding.
      uint32_t farthest = 0;
      for (const VertexElement& e : decl->elements)
        if (e.stream == el->stream) farthest = std::max<uint32_t>(farthest, e.offset);
      for (uint32_t k = 0; k < bindings.size() && b < 0; ++k) {
        if (vi.copies[k].stream < 0) continue;
        const StreamBinding* base = &st[vi.copies[k].stream];
        if (base->buffer != sb->buffer || base->stride != sb->stride || sb->offset < base->offset) continue;
        uint32_t delta = sb->offset - base->offset;
        if (delta >= sb->stride || farthest + delta > offset_limit) continue;
        b = static_cast<int>(k);
        stream_delta[el->stream] = delta;
      }
    }
    if (b < 0) {
      b = static_cast<int>(bindings.size());
      bindings.push_back({static_cast<uint32_t>(b), sb->stride, VK_VERTEX_INPUT_RATE_VERTEX});
      vi.copies[b] = {static_cast<int>(el->stream), sb->stride, false};
      ++vi.ring_bindings;
    }
    bool listed = false;
    for (uint32_t i = 0; i < vi.used_count && !listed; ++i) listed = vi.used[i] == el->stream;
    if (!listed) vi.used[vi.used_count++] = static_cast<uint8_t>(el->stream);
    uint32_t delta = stream_delta[el->stream];
    const uint32_t at = std::min<uint32_t>(el->offset + delta, 2047);
    attributes.push_back({in.location, static_cast<uint32_t>(b), format, at});
    Impl::VertexInput::Copy& copy = vi.copies[b];
    const uint32_t end = at + GetDeclTypeSize(el->type);
    if (end > copy.stride) copy.tail = std::max(copy.tail, end - copy.stride);
  }
  for (uint32_t i = 0; i < vi.used_count; ++i)
    vi.spacing[i] = int64_t{st[vi.used[i]].offset} - int64_t{st[vi.used[0]].offset};
  vi.reads_index = DataOf<ShaderData>(vs)->reads_vertex_index;
  for (uint32_t k = 0; k < bindings.size(); ++k) {
    Impl::VertexInput::Copy& c = vi.copies[k];
    // A stride of 0 (every vertex the first) is bound as it stands.
    const uint32_t extent = (c.stride + c.tail + 3) / 4 * 4;
    c.spread = c.stream >= 0 && c.stride > 0 && c.tail > 0 && extent <= props.limits.maxVertexInputBindingStride;
    c.ring_stride = c.spread ? extent : c.stride;
    if (c.spread) c.tail = 0;
    c.based = c.stream >= 0 && vi.ring_bindings == 1 && c.ring_stride > 0 && c.ring_stride % 4 == 0 && !vi.reads_index;
  }
  vi.binding_count = static_cast<uint32_t>(bindings.size());
  vi.too_large = attributes.size() > PipelineKey::kMaxAttributes || bindings.size() > PipelineKey::kMaxBindings;
  vi.key = PipelineKey{};
  vi.pipeline = VK_NULL_HANDLE;
  if (!vi.too_large) {
    vi.key.shaders[0] = DataOf<ShaderData>(vs)->hash;
    vi.key.shaders[1] = DataOf<ShaderData>(ps)->hash;
    vi.key.attribute_count = static_cast<uint32_t>(attributes.size());
    std::copy(attributes.begin(), attributes.end(), vi.key.attributes);
    vi.key.binding_count = static_cast<uint32_t>(bindings.size());
    for (uint32_t k = 0; k < vi.key.binding_count; ++k) vi.key.bindings[k] = bindings[k].binding;
  }
  vi.generation = self->vertex_input_generation();
  vi.valid = cacheable;
}

void VulkanDevice::Impl::NoteRepeat(bool valid, uint32_t primitive) {
  repeat.valid = valid;
  repeat.state_generation = self->draw_state_generation();
  repeat.constants_generation = self->constants_generation();
  repeat.primitive = primitive;
  repeat.texture_count = 0;
  const auto& st = self->streams();
  const VertexInput& vi = vertex_input;
  repeat.reference_offset = vi.used_count ? &st[vi.used[0]].offset : nullptr;
  repeat.spaced_count = vi.used_count ? vi.used_count - 1 : 0;
  for (uint32_t i = 1; i < vi.used_count; ++i) repeat.spaced[i - 1] = {&st[vi.used[i]].offset, vi.spacing[i]};
  for (uint32_t i = 0; i < sampler_units.count && valid; ++i) {
    const uint32_t u = sampler_units.units[i].unit;
    const Texture* t = self->sampler_texture(u);
    if (!t) continue;
    const auto* d = DataOf<TextureData>(t);
    if (!d || d->impl != this) {
      repeat.valid = false;
      break;
    }
    repeat.textures[repeat.texture_count++] = {t, d, u};
  }
}

inline bool VulkanDevice::Impl::RepeatHolds(uint32_t primitive) const {
  // Every setter, binding and tiling call moves the state's count (the bound surfaces and
  // textures, the vertex input), and a pass that ends forgets the repeat.
  if (!repeat.valid || repeat.state_generation != self->draw_state_generation() ||
      repeat.constants_generation != self->constants_generation() || repeat.primitive != primitive)
    return false;
  // The title writes surface, texture and fetch-constant fields itself: those are compared.
  const Surface* c = self->render_target(0);
  const Surface* z = self->depth_stencil();
  if ((c && (c->width != pass_sizes[0] || c->height != pass_sizes[1])) ||
      (z && (z->width != pass_sizes[2] || z->height != pass_sizes[3])))
    return false;
  for (uint32_t i = 0; i < repeat.texture_count; ++i) {
    const Repeat::Sampled& x = repeat.textures[i];
    const Texture* t = x.texture;
    const TextureData* d = x.data;
    if (t->device_data.get() != d || d->format_word != t->format || d->type != t->type || d->width != t->width ||
        d->height != t->height || d->levels != t->levels || (t->gpu() && d->uploaded != t->generation()) ||
        unit_samplers[x.unit].words != self->fetch_constants[x.unit])
      return false;
  }
  // The streams' starts: a draw reads few streams, so the common counts are checked straight.
  const Repeat::Spaced* x = repeat.spaced;
  const uint32_t n = repeat.spaced_count;
  if (n == 0) return true;
  const int64_t reference = *repeat.reference_offset;
  auto spaced = [&](uint32_t i) { return int64_t{*x[i].offset} - reference == x[i].spacing; };
  switch (n) {
    case 1:
      return spaced(0);
    case 2:
      return spaced(0) && spaced(1);
    case 3:
      return spaced(0) && spaced(1) && spaced(2);
    default:
      for (uint32_t i = 0; i < n; ++i)
        if (!spaced(i)) return false;
      return true;
  }
}

inline bool VulkanDevice::Impl::DrawFromBoundRing(VkCommandBuffer cmd, uint32_t primitive, uint32_t first,
                                                  uint32_t count) {
  const VertexInput& vi = vertex_input;
  const auto& st = self->streams();
  Frame& fr = frames[frame];
  if (vi.binding_count == 1 && vi.copies[0].based && bound.vertex_buffers[0] == fr.ring.buffer &&
      bound.vertex_offsets[0] == 0 && bound.vertex_strides[0] == vi.copies[0].ring_stride) [[likely]] {
    // The run of draws from one interleaved buffer: the ring is bound already, so the draw
    // places its vertices and names the first one.
    const VertexInput::Copy& c = vi.copies[0];
    const MemoryResource* b = st[c.stream].buffer;
    const uint64_t start = uint64_t{st[c.stream].offset} + uint64_t{first} * c.stride;
    const uint64_t length = uint64_t{count} * c.ring_stride + c.tail;
    VkDeviceSize at;
    if (!RingAlloc(length, c.ring_stride, at)) return true;
    uint8_t* dst = fr.ring.map + at;
    const uint64_t have = b->gpu_size();
    if (c.spread) [[unlikely]] {
      SpreadVertices(dst, *b, start, count, c);
    } else if (start + length <= have) [[likely]] {
      std::memcpy(dst, b->gpu() + start, length);
    } else {
      const uint64_t copied = start < have ? have - start : 0;
      if (copied) std::memcpy(dst, b->gpu() + start, copied);
      std::memset(dst + copied, 0, length - copied);
    }
    const auto first_vertex = static_cast<int32_t>(at / c.ring_stride);
    HeldDraw& h = held_draw;
    // What a draw held from here keeps for the repeats that join it.
    auto hold = [&](bool indexed) {
      h = {true, indexed, first_vertex, count, !c.spread && c.tail == 0, &st[c.stream], c.stride, &fr, at + length};
    };
    if (primitive == kQuadList) {
      const uint32_t quads = std::min(count / 4, kQuadIndexVertices / 4);
      if (quads == 0) return true;
      // Whole quads right after the held ones extend them while the index buffer reaches.
      const bool whole = count % 4 == 0 && count <= kQuadIndexVertices;
      if (h.active && whole && h.indexed && int64_t{h.first_vertex} + h.vertices == first_vertex &&
          h.vertices + count <= kQuadIndexVertices) [[likely]] {
        h.vertices += count;
        h.ring_end = at + length;
        return true;
      }
      if (h.active) RecordHeldDraw(cmd);
      if (bound.index_buffer != quad_indices.buffer) [[unlikely]] {
        vkCmdBindIndexBuffer(cmd, quad_indices.buffer, 0, VK_INDEX_TYPE_UINT32);
        bound.index_buffer = quad_indices.buffer;
      }
      if (whole) {
        hold(true);
        return true;
      }
      vkCmdDrawIndexed(cmd, quads * 6, 1, 0, first_vertex, 0);
    } else {
      const bool whole = primitive == kTriangleList && count > 0 && count % 3 == 0;
      if (h.active && whole && !h.indexed && int64_t{h.first_vertex} + h.vertices == first_vertex) {
        h.vertices += count;
        h.ring_end = at + length;
        return true;
      }
      if (h.active) RecordHeldDraw(cmd);
      if (whole) {
        hold(false);
        return true;
      }
      vkCmdDraw(cmd, count, 1, static_cast<uint32_t>(first_vertex), 0);
    }
    return true;
  }
  return false;
}

void VulkanDevice::Impl::SpreadVertices(uint8_t* dst, const MemoryResource& buffer, uint64_t start, uint32_t count,
                                        const VertexInput::Copy& c) {
  const uint8_t* src = buffer.gpu();
  const uint64_t have = buffer.gpu_size();
  for (uint32_t i = 0; i < count; ++i, start += c.stride, dst += c.ring_stride) {
    const uint64_t copied = start < have ? std::min<uint64_t>(c.ring_stride, have - start) : 0;
    if (copied) std::memcpy(dst, src + start, copied);
    if (copied < c.ring_stride) std::memset(dst + copied, 0, c.ring_stride - copied);
  }
}

void VulkanDevice::Impl::DrawVertices(VkCommandBuffer cmd, uint32_t primitive, uint32_t first, uint32_t count) {
  // One binding of the ring, bound once: its vertices placed at a multiple of its bound
  // stride and reached through the draw's first vertex (unless the shader reads the vertex
  // index).
  const VertexInput& vi = vertex_input;
  const auto& st = self->streams();
  Frame& fr = frames[frame];
  const uint32_t n = vi.binding_count;
  VkBuffer buffers[kMaxBindings];
  VkDeviceSize offsets[kMaxBindings], strides[kMaxBindings];
  int32_t first_vertex = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const VertexInput::Copy& c = vi.copies[k];
    strides[k] = c.ring_stride;
    if (c.stream < 0) {
      buffers[k] = zero.buffer;
      offsets[k] = 0;
      continue;
    }
    const StreamBinding& sb = st[c.stream];
    uint64_t start = uint64_t{sb.offset} + uint64_t{first} * c.stride;
    uint64_t length = uint64_t{count} * c.ring_stride + c.tail;
    VkDeviceSize at;
    if (!RingAlloc(length, c.based ? c.ring_stride : 16, at)) return;
    uint8_t* dst = fr.ring.map + at;
    if (c.spread) [[unlikely]] {
      SpreadVertices(dst, *sb.buffer, start, count, c);
    } else {
      // The buffer's bytes from the start, zeros past its end.
      const uint64_t have = sb.buffer->gpu_size();
      uint64_t copied = start < have ? std::min<uint64_t>(length, have - start) : 0;
      if (copied) std::memcpy(dst, sb.buffer->gpu() + start, copied);
      if (copied < length) std::memset(dst + copied, 0, length - copied);
    }
    buffers[k] = fr.ring.buffer;
    offsets[k] = c.based ? 0 : at;
    if (c.based) first_vertex = static_cast<int32_t>(at / c.ring_stride);
  }
  bool same = n <= bound.vertex_bindings;
  for (uint32_t k = 0; k < n && same; ++k)
    same = buffers[k] == bound.vertex_buffers[k] && offsets[k] == bound.vertex_offsets[k] &&
           strides[k] == bound.vertex_strides[k];
  if (n && !same) {
    vkCmdBindVertexBuffers2(cmd, 0, n, buffers, offsets, nullptr, strides);
    std::copy(buffers, buffers + n, bound.vertex_buffers);
    std::copy(offsets, offsets + n, bound.vertex_offsets);
    std::copy(strides, strides + n, bound.vertex_strides);
    bound.vertex_bindings = std::max(bound.vertex_bindings, n);
  }
  if (primitive == kQuadList) {
    uint32_t quads = std::min(count / 4, kQuadIndexVertices / 4);
    if (quads == 0) return;
    if (bound.index_buffer != quad_indices.buffer) {
      vkCmdBindIndexBuffer(cmd, quad_indices.buffer, 0, VK_INDEX_TYPE_UINT32);
      bound.index_buffer = quad_indices.buffer;
    }
    vkCmdDrawIndexed(cmd, quads * 6, 1, 0, first_vertex, 0);
  } else {
    vkCmdDraw(cmd, count, 1, static_cast<uint32_t>(first_vertex), 0);
  }
}

void VulkanDevice::OnDraw(const DrawCall& call) {
  // The common draw, a repeat that joins the held one, calls nothing.
  Impl& m = *impl_;
  if (!m.lost && m.RepeatHolds(call.primitive) && m.JoinHeldDraw(call.first, call.count)) [[likely]] return;
  DrawOther(call);
}

void VulkanDevice::DrawOther(const DrawCall& call) {
  Impl& m = *impl_;
  if (m.lost) return;
  if (m.RepeatHolds(call.primitive)) {
    VkCommandBuffer cmd = m.frames[m.frame].cmd;
    if (!m.DrawFromBoundRing(cmd, call.primitive, call.first, call.count)) {
      if (m.held_draw.active) m.RecordHeldDraw(cmd);
      m.DrawVertices(cmd, call.primitive, call.first, call.count);
    }
    return;
  }
  DrawAfresh(call);
}

void VulkanDevice::DrawAfresh(const DrawCall& call) {
  Impl& m = *impl_;
  m.repeat.valid = false;
  VertexShader* vs = vertex_shader();
  PixelShader* ps = pixel_shader();
  if (!vs || !ps) {
    m.WarnOnce("a draw without a vertex and a pixel shader is dropped");
    return;
  }
  const RenderState& s = render_state();
  if (s.viewport.width <= 0 || s.viewport.height <= 0) return;
  VkCommandBuffer cmd = m.Cmd();
  if (!cmd) return;
  Impl::Frame& fr = m.frames[m.frame];

  // Textures first: uploads happen outside rendering. Only the units the shaders sample are
  // looked at; the sampler set is written again only when one of their images changed.
  const uint64_t input_generation = vertex_input_generation();
  Impl::SamplerUnits& su = m.sampler_units;
  bool images_changed = false;
  if (!su.valid || su.generation != input_generation) {
    su.count = 0;
    for (uint32_t u = 0; u < kSamplerCount; ++u) {
      int dimension = -1;  // what the shaders declare for the unit
      for (const auto* list : {&ps->info.samplers, &vs->info.samplers})
        for (const ShaderSampler& x : *list)
          if (x.unit == u) dimension = x.dimension;
      if (dimension >= 0) su.units[su.count++] = {static_cast<uint8_t>(u), static_cast<int8_t>(dimension)};
      m.unit_images[u] = {m.dummy_sampler, m.dummy.view, VK_IMAGE_LAYOUT_GENERAL};
    }
    su.generation = input_generation;
    su.valid = true;
    images_changed = true;
  }
  // Whether every sampled unit holds no texture or one drawn as it stands (a draw that could
  // repeat this one checks only those).
  bool units_plain = true;
  for (uint32_t i = 0; i < su.count; ++i) {
    const uint32_t u = su.units[i].unit;
    const int dimension = su.units[i].dimension;
    VkDescriptorImageInfo image{m.dummy_sampler, m.dummy.view, VK_IMAGE_LAYOUT_GENERAL};
    Texture* t = sampler_texture(u);
    if (t && (t->type == kTextureTypeCube) != (dimension == 1)) {
      units_plain = false;
      // A cube texture on a unit the shader reads as 2D (or the reverse) samples nothing.
      m.WarnOnce(fmt::format("sampler {} holds a {} texture but the shader reads a {} texture", u,
                             t->type == kTextureTypeCube ? "cube" : "2D", dimension == 1 ? "cube" : "2D"));
    } else if (Image* img = t ? m.TextureImage(t, true) : nullptr) {
      auto* d = DataOf<TextureData>(t);
      VkImageView view = d->rendered_order && d->rendered_view ? d->rendered_view : img->view;
      Impl::UnitSampler& us = m.unit_samplers[u];
      if (!us.sampler || us.words != fetch_constants[u]) {
        us.sampler = m.Sampler(DecodeFetchConstant(fetch_constants[u]));
        us.words = fetch_constants[u];
      }
      image = {us.sampler, view, VK_IMAGE_LAYOUT_GENERAL};
    } else if (t) {
      units_plain = false;
    }
    VkDescriptorImageInfo& was = m.unit_images[u];
    if (image.sampler != was.sampler || image.imageView != was.imageView) {
      was = image;
      images_changed = true;
    }
  }
  if (!m.BeginRendering()) return;

  // Vertex input: each input of the vertex shader from its declaration element, or zeros.
  // Streams that are views into one interleaved buffer (same buffer and stride, starting
  // less than a stride after the first one) share its binding, their elements placed by the
  // difference of the starts; every binding's vertices are copied into the frame's ring.
  // Worked out again only when what it is made from changed.
  Impl::VertexInput& vi = m.vertex_input;
  bool input_same = vi.valid && vi.generation == input_generation;
  if (input_same) {
    const auto& st = streams();
    const int64_t reference = vi.used_count ? int64_t{st[vi.used[0]].offset} : 0;
    for (uint32_t i = 1; i < vi.used_count && input_same; ++i)
      input_same = int64_t{st[vi.used[i]].offset} - reference == vi.spacing[i];
  }
  // The shaders' modules are made (or found) whenever the layout or the pipeline is looked up
  // again; a pipeline once made does not need them.
  VkShaderModule vm = VK_NULL_HANDLE, pm = VK_NULL_HANDLE;
  if (!input_same) {
    vm = m.Module(vs);
    pm = m.Module(ps);
    if (!vm || !pm) {
      vi.valid = false;
      return;
    }
    m.BuildVertexInput(vs, ps);
  }
  if (vi.too_large) return;
  const auto& bindings = m.scratch_bindings;
  const auto& attributes = m.scratch_attributes;

  // Pipeline: the last one while its key stays (the vertex input's part is kept with it).
  VkPrimitiveTopology topology = TopologyOf(call.primitive);
  uint32_t topology_class = call.primitive == kPointList ? 0 : call.primitive <= kLineStrip ? 1 : 2;
  VkSampleCountFlagBits samples = m.active_colour ? m.active_samples : VK_SAMPLE_COUNT_1_BIT;
  bool has_colour = m.active_colour != nullptr, has_depth = m.active_depth != nullptr;
  // The alpha test is part of the pipeline when it is on and can fail (compare code 7 passes
  // every pixel, as the test switched off does).
  const bool alpha_test = s.alpha_test != 0 && (s.alpha_func & 7) != 7;
  const uint32_t fixed[7] = {topology_class | (alpha_test ? PipelineKey::kAlphaTestBit : 0u), s.blend_word[0],
                             s.color_mask & 0xF, s.fill_mode, uint32_t(samples),
                             uint32_t(has_colour), uint32_t(has_depth)};
  if (!vi.pipeline || std::memcmp(fixed, vi.key.fixed, sizeof fixed) != 0) {
    if (!vm) vm = m.Module(vs);
    if (!pm) pm = m.Module(ps);
    if (!vm || !pm) return;
    std::memcpy(vi.key.fixed, fixed, sizeof fixed);
    vi.pipeline = m.Pipeline(vi.key, vm, pm, bindings, attributes, topology, s.blend_word[0], s.color_mask,
                             s.fill_mode, samples, has_colour, has_depth, alpha_test);
  }
  VkPipeline pipeline = vi.pipeline;
  if (!pipeline) return;
  if (m.bound.pipeline != pipeline) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    m.bound.pipeline = pipeline;
  }

  // Constants: both banks, copied when they changed.
  if (m.constants_generation != constants_generation()) {
    VkDeviceSize at;
    if (!m.RingAlloc(2 * sizeof(ConstantBank), 256, at)) return;
    std::memcpy(fr.ring.map + at, constants(0).data(), sizeof(ConstantBank));
    std::memcpy(fr.ring.map + at + sizeof(ConstantBank), constants(1).data(), sizeof(ConstantBank));
    m.constants_offset = at;
    m.constants_generation = constants_generation();
  }
  if (!fr.bank_set) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = fr.descriptors;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &m.set_layouts[0];
    if (!m.Check(vkAllocateDescriptorSets(m.device, &ai, &fr.bank_set), "vkAllocateDescriptorSets")) return;
    VkDescriptorBufferInfo bi[2] = {{fr.ring.buffer, 0, sizeof(ConstantBank)}, {fr.ring.buffer, 0, sizeof(ConstantBank)}};
    VkWriteDescriptorSet w[2]{};
    for (uint32_t i = 0; i < 2; ++i) {
      w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w[i].dstSet = fr.bank_set;
      w[i].dstBinding = i;
      w[i].descriptorCount = 1;
      w[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
      w[i].pBufferInfo = &bi[i];
    }
    vkUpdateDescriptorSets(m.device, 2, w, 0, nullptr);
  }
  VkDescriptorSet bank_set = fr.bank_set;
  if (images_changed || !m.samplers_set) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = fr.descriptors;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &m.set_layouts[1];
    if (!m.Check(vkAllocateDescriptorSets(m.device, &ai, &m.samplers_set), "vkAllocateDescriptorSets")) return;
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = m.samplers_set;
    w.dstBinding = 0;
    w.descriptorCount = kSamplerCount;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = m.unit_images;
    vkUpdateDescriptorSets(m.device, 1, &w, 0, nullptr);
  }
  uint32_t dyn[2] = {static_cast<uint32_t>(m.constants_offset),
                     static_cast<uint32_t>(m.constants_offset + sizeof(ConstantBank))};
  VkDescriptorSet sets[2] = {bank_set, m.samplers_set};
  if (sets[0] != m.bound.sets[0] || sets[1] != m.bound.sets[1] || dyn[0] != m.bound.offsets[0] ||
      dyn[1] != m.bound.offsets[1]) {
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m.layout, 0, 2, sets, 2, dyn);
    std::copy(sets, sets + 2, m.bound.sets);
    std::copy(dyn, dyn + 2, m.bound.offsets);
  }

  // Dynamic state: worked out again only when the render state, the pass's extent, its depth
  // or the topology differ from the last draw's.
  Impl::DynamicInputs& di = m.dynamic_inputs;
  if (!m.bound.dynamic_valid || std::memcmp(&di.state, &s, sizeof s) != 0 || di.extent.width != m.active_extent.width ||
      di.extent.height != m.active_extent.height || di.has_depth != has_depth || di.topology != topology) {
    // Dynamic state: console conventions (y up is the top: negative height; depth 0..1).
    VkViewport vp{static_cast<float>(s.viewport.x), static_cast<float>(s.viewport.y + s.viewport.height),
                  static_cast<float>(s.viewport.width), -static_cast<float>(s.viewport.height),
                  std::clamp(s.viewport.min_z, 0.0f, 1.0f), std::clamp(s.viewport.max_z, 0.0f, 1.0f)};
    int32_t sx1 = 0, sy1 = 0, sx2 = static_cast<int32_t>(m.active_extent.width), sy2 = static_cast<int32_t>(m.active_extent.height);
    if (s.scissor_test) {
      sx1 = std::max(sx1, s.scissor.left);
      sy1 = std::max(sy1, s.scissor.top);
      sx2 = std::min(sx2, s.scissor.right);
      sy2 = std::min(sy2, s.scissor.bottom);
    }
    if (sx2 <= sx1 || sy2 <= sy1) return;
    VkRect2D sc{{sx1, sy1}, {uint32_t(sx2 - sx1), uint32_t(sy2 - sy1)}};
    CullState cull = DecodeCullCode(s.cull_code);
    VkCullModeFlags cm = (cull.cull_front ? VK_CULL_MODE_FRONT_BIT : 0) | (cull.cull_back ? VK_CULL_MODE_BACK_BIT : 0);
    auto bc = UnpackClearColour(s.blend_constant);
    struct { uint32_t alpha_test, alpha_func; float alpha_ref, point_size; } push{
        s.alpha_test ? 1u : 0u, s.alpha_func & 7, static_cast<float>(s.alpha_ref & 0xFF) / 255.0f,
        std::clamp(s.point_size, std::max(1.0f, s.point_size_min), std::max(1.0f, std::min(s.point_size_max, m.props.limits.pointSizeRange[1])))};
    // The dynamic state of this draw: each part sent only when it differs from the last draw's.
    DrawDynamic dynamic{};
    dynamic.vp = vp;
    dynamic.sc = sc;
    dynamic.cull = cm;
    dynamic.front = cull.front_counter_clockwise;
    dynamic.depth_test = has_depth && s.depth_test;
    dynamic.depth_write = has_depth && s.depth_write;
    dynamic.depth_func = s.depth_func & 7;
    dynamic.bias_on = s.depth_bias != 0.0f || s.slope_scaled_depth_bias != 0.0f;
    dynamic.bias = s.depth_bias;
    dynamic.slope = s.slope_scaled_depth_bias;
    dynamic.topology = topology;
    std::memcpy(dynamic.blend, bc.data(), 16);
    std::memcpy(dynamic.push, &push, 16);
    const DrawDynamic& was = m.bound.dynamic;
    const bool all = !m.bound.dynamic_valid;
    auto changed = [all](const auto& now, const auto& before) { return all || std::memcmp(&now, &before, sizeof now) != 0; };
    if (changed(dynamic.vp, was.vp)) vkCmdSetViewport(cmd, 0, 1, &vp);
    if (changed(dynamic.sc, was.sc)) vkCmdSetScissor(cmd, 0, 1, &sc);
    if (changed(dynamic.cull, was.cull)) vkCmdSetCullMode(cmd, cm);
    if (changed(dynamic.front, was.front))
      vkCmdSetFrontFace(cmd, cull.front_counter_clockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE);
    if (changed(dynamic.depth_test, was.depth_test)) vkCmdSetDepthTestEnable(cmd, dynamic.depth_test);
    if (changed(dynamic.depth_write, was.depth_write)) vkCmdSetDepthWriteEnable(cmd, dynamic.depth_write);
    if (changed(dynamic.depth_func, was.depth_func)) vkCmdSetDepthCompareOp(cmd, static_cast<VkCompareOp>(dynamic.depth_func));
    if (changed(dynamic.bias_on, was.bias_on)) vkCmdSetDepthBiasEnable(cmd, dynamic.bias_on);
    if (changed(dynamic.bias, was.bias) || changed(dynamic.slope, was.slope))
      vkCmdSetDepthBias(cmd, s.depth_bias, 0.0f, s.slope_scaled_depth_bias);
    if (changed(dynamic.topology, was.topology)) vkCmdSetPrimitiveTopology(cmd, topology);
    if (all) {
      // State that no draw changes.
      vkCmdSetStencilTestEnable(cmd, VK_FALSE);
      vkCmdSetDepthBoundsTestEnable(cmd, VK_FALSE);
      vkCmdSetStencilOp(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS);
      vkCmdSetPrimitiveRestartEnable(cmd, VK_FALSE);
      vkCmdSetRasterizerDiscardEnable(cmd, VK_FALSE);
      vkCmdSetLineWidth(cmd, 1.0f);
    }
    if (changed(dynamic.blend, was.blend)) vkCmdSetBlendConstants(cmd, bc.data());
    if (changed(dynamic.push, was.push))
      vkCmdPushConstants(cmd, m.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    m.bound.dynamic = dynamic;
    m.bound.dynamic_valid = true;
    di.state = s;
    di.extent = m.active_extent;
    di.has_depth = has_depth;
    di.topology = topology;
  }
  // The next draw may repeat this one's state when it was all worked out (a layout that lasts
  // only for this draw, or a unit that samples nothing, is worked out again).
  m.NoteRepeat(vi.valid && units_plain, call.primitive);
  m.DrawVertices(cmd, call.primitive, call.first, call.count);
}

void VulkanDevice::OnSwap(Texture* front) {
  Impl& m = *impl_;
  if (m.lost) return;
  VkCommandBuffer cmd = m.Cmd();
  if (!cmd) return;
  m.EndRendering();
  Impl::Frame& fr = m.frames[m.frame];
  fr.has_picture = false;
  Image* shown = nullptr;
  if (front) {
    // The shown image is kept, and copied only when the frame is read back (a pad script's
    // capture, in a window as offscreen); in a window it is presented as well.
    Image* img = m.TextureImage(front, true);
    if (m.presenter) shown = img;
    if (img && img->format == VK_FORMAT_R8G8B8A8_UNORM) {
      fr.shown_image = img->image;
      fr.shown_width = img->width;
      fr.shown_height = img->height;
      // What a fetch of the front buffer returns, channel by channel, from the texel bytes.
      auto* d = static_cast<TextureData*>(front->device_data.get());
      FormatWord f = DecodeFormatWord(front->format);
      for (int ch = 0; ch < 4; ++ch) {
        uint8_t sel = f.select[ch];
        fr.readback_map[ch] = sel < 4 ? (d->rendered_order ? ch : sel) : sel == kSelectOne ? -2 : -1;
      }
      fr.has_picture = true;
    }
  }
  m.last_shown = m.frame;
  m.Submit();
  if (shown && m.presenter && !m.lost) m.presenter->Present(shown->image, shown->width, shown->height);
  // A present need not wait for the display (another present mode, or a display server whose
  // FIFO returns at once), so with vsync the frame also waits for its slot of the display's
  // refresh here; behind a present that did wait, the frame is due already and goes on.
  // After the run's quit request the last pictures go at once.
  if ((m.presenter ? m.options.vsync : m.options.pace_offscreen) && !rex::app::RunQuitRequested()) {
    if (m.presenter) m.pacer.SetPeriod(rex::ui::FramePeriodForRefresh(m.options.window->refresh_rate()));
    rex::app::SleepUntilOrQuit(m.pacer.Due(rex::ui::FramePacer::Clock::now()));
  }
}

bool VulkanDevice::presenting() const { return impl_->presenter != nullptr; }

DeviceFactory MakeDeviceFactory(const rex::SettingsRegistry& settings, rex::ui::Window* window) {
  VulkanOptions o;
  o.validation = settings.GetBool("gpu.vulkan.log_debug_messages", false);
  o.cache_root = settings.CacheRoot();
  o.window = window;
  o.vsync = settings.Vsync();
  o.letterbox = settings.GetBool("gpu.xenos.present_letterbox", false);
  o.pace_offscreen = o.vsync;
  return [o](uint32_t type, const PresentParameters& p) -> std::unique_ptr<Device> {
    if (type != kDeviceTypeDraw) {
      auto second = std::make_unique<RecordingDevice>(p, type);
      second->SetRecording(false);
      return second;
    }
    auto d = VulkanDevice::Create(p, o);
    if (!d) {
      rex::log::Error(kGpu, "no Vulkan device: {}", d.error().message);
      return nullptr;
    }
    return std::move(*d);
  };
}

rex::Result<Picture> VulkanDevice::ReadBackFrontBuffer() {
  Impl& m = *impl_;
  if (m.lost) return rex::MakeError(rex::ErrorKind::kFailed, "the Vulkan device was lost");
  if (m.last_shown == UINT32_MAX) return rex::MakeError(rex::ErrorKind::kNotFound, "no frame shown yet");
  Impl::Frame& f = m.frames[m.last_shown];
  if (!f.has_picture) return rex::MakeError(rex::ErrorKind::kNotFound, "the last frame showed no picture");
  if (!m.WaitFrame(f, "the shown frame")) return rex::MakeError(rex::ErrorKind::kFailed, "the frame did not finish");
  if (!m.ReadShownFrame(f)) return rex::MakeError(rex::ErrorKind::kFailed, "the shown frame could not be copied");
  Picture p;
  p.width = f.shown_width;
  p.height = f.shown_height;
  p.rgba.resize(size_t{p.width} * p.height * 4);
  const uint8_t* src = m.readback.map;
  for (size_t i = 0; i < size_t{p.width} * p.height; ++i)
    for (int ch = 0; ch < 4; ++ch) {
      int k = f.readback_map[ch];
      p.rgba[i * 4 + ch] = k >= 0 ? src[i * 4 + k] : k == -2 ? 255 : 0;
    }
  return p;
}

}  // namespace platform::d3d::vulkan
