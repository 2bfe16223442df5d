// The state both of our devices keep: bindings, render state, constants, samplers,
// predicated tiling, thread ownership and the journal. The recording device and the Vulkan
// device derive from it and draw, clear, resolve and present through its hooks.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/d3d/device.h"

namespace platform::d3d {

struct RenderState {
  uint32_t alpha_test = 0;
  uint32_t alpha_func = 7;
  uint32_t alpha_ref = 0;
  uint32_t depth_test = 0;
  uint32_t depth_write = 1;
  uint32_t depth_func = 3;
  float slope_scaled_depth_bias = 0.0f;
  float depth_bias = 0.0f;
  uint32_t scissor_test = 0;
  ScissorRect scissor{0, 0, 8192, 8192};
  Viewport viewport{};
  uint32_t point_sprite = 0;
  uint32_t cull_code = 0;
  std::array<uint32_t, 4> blend_word{kBlendWordOff, kBlendWordOff, kBlendWordOff, kBlendWordOff};
  uint32_t blend_constant = 0;
  uint32_t color_mask = 0xF;
  uint32_t fill_mode = 0;
  float point_size = 1.0f;
  float point_size_min = 0.0f;
  float point_size_max = 256.0f;
  uint32_t primitive_reset = 0;
};

struct StreamBinding {
  VertexBuffer* buffer = nullptr;
  uint32_t offset = 0;
  uint32_t stride = 0;
};

using ConstantBank = std::array<std::array<float, 4>, kRegistersPerBank>;

struct ClearCall {
  uint32_t flags = 0;
  std::vector<Rect> rects;  // empty: the whole target (the tiled extent while tiling)
  uint32_t colour = 0;      // alpha << 24 | red << 16 | green << 8 | blue
  float depth = 1.0f;
  uint32_t stencil = 0;
};

struct ResolveCall {
  uint32_t flags = 0;
  Surface* source = nullptr;  // colour target 0, or the depth-stencil surface with flag 4
  Rect rect;                  // source rectangle
  Texture* dest = nullptr;
  Point dest_point;
  uint32_t level = 0, face = 0;
  std::array<float, 4> clear_colour{0, 0, 0, 0};
  float clear_depth = 0.0f;
  uint32_t clear_stencil = 0;
};

// The largest width or height of a surface or texture either device makes.
inline constexpr uint32_t kMaxSurfaceDimension = 8192;

// Unpacks the clear colour word into red, green, blue, alpha floats.
std::array<float, 4> UnpackClearColour(uint32_t colour);

// A resource's name in journal lines, formatted only when a line is written.
struct ResourceName {
  const Resource* resource;
};
// The journal's prefix of a resource kind ("vb", "tex", ...).
const char* ResourcePrefix(ResourceKind kind);

// Names the calling thread: the address of a byte of its own, read without a call (threads
// alive at once have different ones).
inline const void* ThisThreadToken() {
  static thread_local char tag __attribute__((tls_model("initial-exec")));
  return &tag;
}

class BasicDevice : public Device {
 public:
  BasicDevice(uint32_t type, const PresentParameters& parameters);
  ~BasicDevice() override;

  // --- Device --------------------------------------------------------------------------------
  void LockDevice() override;
  void UnlockDevice() override;
  void SplitShaderRegisters(uint32_t flags, uint32_t vertex_share, uint32_t pixel_share) override;
  uint32_t device_type() const override { return type_; }
  const PresentParameters& present_parameters() const override { return parameters_; }
  void SetDeviceParameterA(uint32_t value) override;
  void SetDeviceParameterB(uint32_t value) override;
  void SetDeviceModeFlagA(uint32_t value) override;
  void SetSwapCallback(std::function<void()> callback) override;
  void SetFrameCallbackB(std::function<void()> callback) override;
  void ResetDeviceFrameState() override;
  void SwapBuffers(Texture* front_buffer) override;
  bool PollGpuProgress() override;
  Resource* CreateCommandBufferObject(uint32_t type, uint32_t count) override;
  Resource* CreateDeviceHelperObject(uint32_t size, uint32_t flags) override;
  Surface* CreateSurfaceObject(uint32_t width, uint32_t height, uint32_t format,
                               uint32_t multisample, const uint32_t* parameters) override;
  void BindRenderTargetSurface(uint32_t index, Surface* surface) override;
  void BindDepthStencilSurface(Surface* surface) override;
  Surface* GetRenderTargetSurface(uint32_t index) override;
  Surface* GetDepthStencilSurface() override;
  void ClearRenderTarget(uint32_t rect_count, const Rect* rects, uint32_t flags, uint32_t colour,
                         float depth, uint32_t stencil) override;
  void ResolveRenderTarget(uint32_t flags, const Rect* source, Texture* dest,
                           const Point* dest_point, uint32_t level, uint32_t face,
                           const float* clear_colour, float clear_depth,
                           uint32_t clear_stencil) override;
  void BeginTiledRendering(uint32_t flags, uint32_t rect_count, const Rect* rects,
                           const float* clear_colour, float clear_depth,
                           uint32_t clear_stencil) override;
  void EndTiledRendering(uint32_t flags, const Rect* resolve_rect, Texture* dest,
                         const Point* dest_point, const float* clear_colour, float clear_depth,
                         uint32_t clear_stencil) override;
  void SetPredicationMask(uint32_t mask) override;
  VertexBuffer* CreateVertexBufferResource(uint32_t length, uint32_t usage, uint32_t pool) override;
  IndexBuffer* CreateIndexBufferResource(uint32_t length, uint32_t usage, uint32_t format,
                                         uint32_t pool) override;
  uint8_t* LockVertexBuffer(VertexBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags) override;
  void UnlockVertexBuffer(VertexBuffer* buffer) override;
  uint8_t* LockIndexBuffer(IndexBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags) override;
  void UnlockIndexBuffer(IndexBuffer* buffer) override;
  void FlushRangeForGpu(const void* address, uint32_t size, uint32_t flags) override;
  VertexDeclaration* CreateVertexLayout(const VertexElement* elements) override;
  void BindVertexLayout(VertexDeclaration* declaration) override;
  void SetVertexFetchConstant(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                              uint32_t stride, uint64_t change_mask) override;
  void SetPrimitiveResetEnable(uint32_t flag) override;
  void DrawPrimitiveBatch(uint32_t primitive, uint32_t first, uint32_t count) override;
  VertexShader* CreateVertexShader(const uint8_t* code) override;
  PixelShader* CreatePixelShader(const uint8_t* code) override;
  int32_t GetShaderCode(Shader* shader, void* buffer, uint32_t* size) override;
  void PrebindVertexShader(VertexShader* shader, VertexDeclaration* declaration,
                           const uint32_t* stream_strides, PixelShader* pixel_shader) override;
  void SetDeviceVertexShader(VertexShader* shader) override;
  void SetDevicePixelShader(PixelShader* shader) override;
  float* WriteShaderConstants(uint32_t bank, uint32_t first, uint32_t count) override;
  void SetAlphaTestEnable(uint32_t flag) override;
  void SetAlphaCompareFunction(uint32_t code) override;
  void SetAlphaReference(uint32_t reference) override;
  void SetDepthTestEnable(uint32_t flag) override;
  void SetDepthWriteEnable(uint32_t flag) override;
  void SetDepthCompareFunction(uint32_t code) override;
  void SetSlopeScaledDepthBias(float bias) override;
  void SetDepthBias(float bias) override;
  void SetScissorTestEnable(uint32_t flag) override;
  void SetScissorRegion(const ScissorRect& rect) override;
  void SetDeviceViewport(const Viewport& viewport) override;
  void SetStoredRenderState(uint32_t flag) override;
  void SetCullMode(uint32_t code) override;
  void SetBlendControl(uint32_t render_target, uint32_t word) override;
  void SetBlendConstantColor(uint32_t colour) override;
  void SetColorWriteMask(uint32_t mask) override;
  void SetFillMode(uint32_t code) override;
  void SetPointSize(float size) override;
  void SetPointSizeMinimum(float size) override;
  void SetPointSizeMaximum(float size) override;
  void BindSamplerTexture(uint32_t unit, Texture* texture) override;
  Texture* GetSamplerTexture(uint32_t unit) override;
  void SetSamplerLodBias(uint32_t unit, uint32_t bias_bits) override;
  void SetSamplerMinMipLevel(uint32_t unit, uint32_t level) override;
  void SetSamplerMaxMipLevel(uint32_t unit, uint32_t level) override;
  void SetSamplerMinFilter(uint32_t unit, uint32_t code) override;
  void SetSamplerMagFilter(uint32_t unit, uint32_t code) override;
  Texture* CreateTextureObject(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, uint32_t format, uint32_t pool, uint32_t type) override;
  Texture* CreateTextureObjectToFill(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t usage, uint32_t format, uint32_t pool, uint32_t type) override;
  int32_t LockTextureRect(Texture* texture, uint32_t level, LockedRect* lock, const Rect* rect,
                          uint32_t flags) override;
  int32_t LockCubeTextureRect(Texture* texture, uint32_t face, uint32_t level, LockedRect* lock,
                              const Rect* rect, uint32_t flags) override;
  void UnlockTexture(Texture* texture) override;
  uint32_t ReleaseResource(Resource* resource) override;

  // --- state readable by tests and by the drawing code ---------------------------------------
  const RenderState& render_state() const { return state_; }
  Surface* render_target(uint32_t index) const { return index < 4 ? targets_[index] : nullptr; }
  Surface* depth_stencil() const { return depth_; }
  VertexDeclaration* declaration() const { return declaration_; }
  VertexShader* vertex_shader() const { return vertex_shader_; }
  PixelShader* pixel_shader() const { return pixel_shader_; }
  const std::array<StreamBinding, kStreamCount>& streams() const { return streams_; }
  const ConstantBank& constants(uint32_t bank) const { return bank ? pixel_constants_ : vertex_constants_; }
  Texture* sampler_texture(uint32_t unit) const { return unit < kSamplerCount ? samplers_[unit] : nullptr; }
  uint32_t predication_mask() const { return predication_; }
  bool tiling() const { return tiling_; }
  const std::vector<Rect>& tiling_rects() const { return tiling_rects_; }
  // The rectangle a tiled pass covers (the union of its bands); empty outside tiling.
  Rect tiling_extent() const;
  // The declaration a draw reads: the bound one, else the one the vertex shader was pre-bound to.
  VertexDeclaration* EffectiveDeclaration() const;
  uint32_t frame_count() const { return frames_; }
  uint32_t shader_split_vertex() const { return split_vertex_; }
  uint32_t shader_split_pixel() const { return split_pixel_; }
  // Commands under the predication mask of a band other than band 0 are dropped.
  bool CommandsDropped() const { return predication_ != 0 && predication_ != 3; }

  // Calls made from a thread that does not own the device.
  std::vector<std::string> violations() const;
  void ClearViolations();

  void EnableJournal(bool on) {
    journal_on_ = on;
    NoteQuietOwner();
  }
  // Where journal lines go instead of the journal kept in memory (a long run's lines are
  // written out, not collected); an empty function keeps them in memory again.
  void SetJournalSink(std::function<void(const std::string&)> sink) { journal_sink_ = std::move(sink); }
  bool journal_enabled() const { return journal_on_; }
  const std::vector<std::string>& journal() const { return journal_; }
  void ClearJournal() { journal_.clear(); }

  // A resource the caller destroyed: every binding of it is dropped (called for
  // caller-owned headers from their destructor path).
  void ForgetResource(const Resource* resource);

 protected:
  struct DrawCall {
    uint32_t primitive = 0, first = 0, count = 0;
  };
  virtual void OnDraw(const DrawCall&) {}
  virtual void OnClear(const ClearCall&) {}
  virtual void OnResolve(const ResolveCall&) {}
  virtual void OnSwap(Texture*) {}
  virtual void OnBeginTiling() {}
  virtual void OnEndTiling() {}
  // One poll of the frame fence; true while the GPU is behind.
  virtual bool OnPollGpu() { return false; }

  // Polls OnPollGpu until it reports done or `limit` passes; logs once at the limit.
  bool WaitForGpu(const char* what, std::chrono::milliseconds limit);

  template <typename... Args>
  void Note(fmt::format_string<Args...> format, Args&&... args) {
    if (__builtin_expect(!journal_on_, 1)) return;
    FormatNote(format, std::forward<Args>(args)...);
  }
  // The formatting, out of line and out of the way: a call with the journal off keeps no
  // frame for it.
  template <typename... Args>
  [[gnu::noinline, gnu::cold]] void FormatNote(fmt::format_string<Args...> format, Args&&... args) {
    WriteNote(fmt::vformat(format, fmt::make_format_args(args...)));
  }
  // Keeps a journal line (out of line: a call with the journal off pays only the test above).
  void WriteNote(std::string line);
  // A resource as journal lines name it ("vb3", "tex*" before it has a label, "null"): a
  // handle formatted only when a line is written, so a call with the journal off pays nothing.
  static ResourceName Name(const Resource* r) { return ResourceName{r}; }
  // Records a call made from a thread that does not own the device (the owner's own calls
  // return at once).
  void CheckOwner(const char* operation) {
    if (owner_.load(std::memory_order_relaxed) != ThisThreadToken()) [[unlikely]] ReportForeignCall(operation);
  }
  void ReportForeignCall(const char* operation);
  // Whether a call may take its short path: made by the owner, with the journal off (a
  // foreign call or a journal line goes the whole way).
  bool QuietOwnerCall() const { return quiet_owner_.load(std::memory_order_relaxed) == ThisThreadToken(); }
  uint32_t NextLabel() { return ++labels_; }
  uint64_t constants_generation() const { return constants_generation_; }
  // Changes whenever what a draw's vertex input is built from changes: the bound declaration,
  // the shaders (or the declaration the vertex shader was pre-bound to), a stream's buffer or
  // stride. A stream's offset alone does not change it.
  uint64_t vertex_input_generation() const { return vertex_input_generation_; }
  // Changes whenever anything a draw is made from changes through the device's calls, other
  // than the streams' offsets and the shader constants (counted apart): the render state,
  // the bound surfaces, textures and sampler settings, tiling and the vertex input. The fetch
  // constants the title writes itself and the resources' own fields are not counted.
  uint64_t draw_state_generation() const { return draw_state_generation_; }
  // Changes whenever the bound colour or depth surface or the tiling changes.
  uint64_t targets_generation() const { return targets_generation_; }
  // Destroys the textures kept for reuse; a device whose textures hold state of its own calls
  // it before tearing that state down.
  void DropSpareTextures();

 private:
  // A released texture nobody else holds is kept for the next creation of its size, format
  // and type, rather than destroyed (up to kSpareTextureCount textures and kSpareTextureBytes).
  static constexpr size_t kSpareTextureCount = 4096;
  static constexpr size_t kSpareTextureBytes = size_t{64} << 20;
  bool KeepSpareTexture(Texture* texture);
  // A reused texture is zeroed again unless `zero_reused` is false (the caller fills it).
  Texture* TakeSpareTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t type, bool zero_reused);
  Texture* MakeTextureObject(const char* operation, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                             uint32_t usage, uint32_t format, uint32_t type, bool zero_reused);
  std::vector<Texture*> spare_textures_;
  size_t spare_bytes_ = 0;

  // The whole of the calls whose common case returns early (see QuietOwnerCall).
  [[gnu::noinline]] void FlushRangeForGpuFully(const void* address, uint32_t size, uint32_t flags);
  [[gnu::noinline]] void BindVertexLayoutFully(VertexDeclaration* declaration);
  [[gnu::noinline]] void SetVertexFetchConstantFully(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                                     uint32_t stride, uint64_t change_mask);
  [[gnu::noinline]] void DrawPrimitiveBatchFully(uint32_t primitive, uint32_t first, uint32_t count);

  void Retain(Resource*& slot, Resource* value);
  template <typename T>
  void Hold(T*& slot, T* value) {
    if (slot == value) return;
    Resource* r = slot;
    Retain(r, value);
    slot = static_cast<T*>(r);
  }
  void MarkSamplerDirty(uint32_t unit) {
    sampler_dirty_mask |= uint64_t{1} << (31 - unit);
    ++draw_state_generation_;
  }
  void VertexInputChanged() {
    ++vertex_input_generation_;
    ++draw_state_generation_;
  }
  void TargetsChanged() {
    ++targets_generation_;
    ++draw_state_generation_;
  }

  uint32_t type_;
  PresentParameters parameters_;
  RenderState state_;
  std::array<Surface*, 4> targets_{};
  Surface* depth_ = nullptr;
  VertexDeclaration* declaration_ = nullptr;
  VertexShader* vertex_shader_ = nullptr;
  PixelShader* pixel_shader_ = nullptr;
  std::array<StreamBinding, kStreamCount> streams_{};
  std::array<Texture*, kSamplerCount> samplers_{};
  ConstantBank vertex_constants_{};
  ConstantBank pixel_constants_{};
  std::vector<float> constant_scratch_;
  uint64_t constants_generation_ = 0;
  uint64_t vertex_input_generation_ = 0;
  uint64_t draw_state_generation_ = 0;
  uint64_t targets_generation_ = 0;
  uint32_t predication_ = 0;
  bool tiling_ = false;
  std::vector<Rect> tiling_rects_;
  std::function<void()> swap_callback_, frame_callback_b_;
  uint32_t parameter_a_ = 0, parameter_b_ = 0, mode_flag_a_ = 0;
  uint32_t split_vertex_ = 0, split_pixel_ = 0;
  uint32_t frames_ = 0;
  bool journal_on_ = true;
  std::vector<std::string> journal_;
  std::function<void(const std::string&)> journal_sink_;
  uint32_t labels_ = 0;
  FlushHint flush_hint_;  // the owner's last flush

  // The owning thread's token (null: none).
  std::atomic<const void*> owner_;
  // The owner's token while the journal is off, else null: what QuietOwnerCall compares, kept
  // with every change of the owner or the journal.
  std::atomic<const void*> quiet_owner_{nullptr};
  void NoteQuietOwner() {
    quiet_owner_.store(journal_on_ ? nullptr : owner_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  mutable std::mutex violations_mutex_;
  std::vector<std::string> violations_;
  bool warned_constants_ = false;
};

}  // namespace platform::d3d

template <>
struct fmt::formatter<platform::d3d::ResourceName> : fmt::formatter<fmt::string_view> {
  template <typename Context>
  auto format(platform::d3d::ResourceName name, Context& ctx) const {
    const platform::d3d::Resource* r = name.resource;
    if (r == nullptr) return fmt::format_to(ctx.out(), "null");
    const char* prefix = platform::d3d::ResourcePrefix(r->kind());
    return r->label == 0 ? fmt::format_to(ctx.out(), "{}*", prefix) : fmt::format_to(ctx.out(), "{}{}", prefix, r->label);
  }
};
