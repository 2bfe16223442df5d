// The graphics device the title's render layer draws through: every operation of the
// console's Direct3D, D3DX and XGraphics that the render and texture layers call, under the
// names they use and with the arguments they pass. Codes and values keep the title's numbers
// (primitive types, format words, blend words, cull codes, clear and resolve flags).
//
// Two devices implement it: RecordingDevice (tests: a journal and draw snapshots) and the
// Vulkan device (pictures). BasicDevice holds the state both share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/d3d/formats.h"
#include "platform/d3d/resources.h"

namespace platform::d3d {

// Device types of creation: 1 the drawing device, 2 the second object the title keeps.
inline constexpr uint32_t kDeviceTypeDraw = 1;
inline constexpr uint32_t kDeviceTypeSecond = 2;

// The present parameters in the field order of the title's record (18 u32 words in guest
// memory, big-endian; the first two are the back-buffer width and height).
struct PresentParameters {
  uint32_t back_buffer_width = 0;
  uint32_t back_buffer_height = 0;
  uint32_t back_buffer_format = 0;
  uint32_t back_buffer_count = 0;
  uint32_t multisample_type = 0;
  uint32_t multisample_quality = 0;
  uint32_t swap_effect = 0;
  uint32_t device_window = 0;
  uint32_t windowed = 0;
  uint32_t enable_auto_depth_stencil = 0;
  uint32_t auto_depth_stencil_format = 0;
  uint32_t flags = 0;
  uint32_t refresh_rate = 0;
  uint32_t presentation_interval = 0;
  uint32_t disable_auto_back_buffer = 0;
  uint32_t disable_auto_front_buffer = 0;
  uint32_t front_buffer_format = 0;
  uint32_t front_buffer_colour_space = 0;
};
inline constexpr uint32_t kPresentParameterWords = 18;

struct Rect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x2 and y2 exclusive
  bool operator==(const Rect&) const = default;
};
struct Point {
  int32_t x = 0, y = 0;
};
struct Viewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  float min_z = 0.0f, max_z = 1.0f;
  bool operator==(const Viewport&) const = default;
};
struct ScissorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScissorRect&) const = default;
};

// Clear flags: 0x1..0x8 colour targets 0..3, 0x10 depth, 0x20 stencil (the title's render
// layer clears depth with 0x10 and stencil with 0x20).
inline constexpr uint32_t kClearColorTargets = 0xF;
inline constexpr uint32_t kClearDepth = 0x10;
inline constexpr uint32_t kClearStencil = 0x20;
// Resolve flags: 4 the depth-stencil surface, 16 added for multisampled depth, 0x100 clear
// the colour surface after the resolve, 0x200 clear the depth-stencil surface after it.
inline constexpr uint32_t kResolveDepth = 4;
inline constexpr uint32_t kResolveClearColor = 0x100;
inline constexpr uint32_t kResolveClearDepth = 0x200;
// Lock flag: no overwrite.
inline constexpr uint32_t kLockNoOverwrite = 0x1000;

// The lock record: the level's row pitch in bytes, then its address.
struct LockedRect {
  uint32_t pitch = 0;
  uint8_t* bits = nullptr;
};

// A pair of the code's input semantics.
struct ShaderSemantic {
  uint32_t usage = 0;
  uint32_t usage_index = 0;
};

// The profile texts the compiler takes for our devices.
inline constexpr std::string_view kVertexShaderProfile = "zqr_vs";
inline constexpr std::string_view kPixelShaderProfile = "zqr_ps";

inline constexpr uint32_t kSamplerCount = 16;
inline constexpr uint32_t kStreamCount = 16;

// Operation results in the console's manner.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t kInvalidCall = static_cast<int32_t>(0x8876086C);

class Device {
 public:
  virtual ~Device() = default;

  // --- plain fields the title reads and writes directly -------------------------------------
  // The two pending-state masks the device record begins with.
  uint64_t pending_state[2] = {0, 0};
  // Per sampler unit: the six-word fetch constant, the anisotropy byte and the filter byte;
  // and the dirty mask (bit 31 - unit marks unit's sampler for upload).
  std::array<FetchConstant, kSamplerCount> fetch_constants{};
  uint64_t sampler_dirty_mask = 0;
  std::array<uint8_t, kSamplerCount> sampler_anisotropy{};
  std::array<uint8_t, kSamplerCount> sampler_filter{};

  // --- ownership -----------------------------------------------------------------------------
  virtual void LockDevice() = 0;
  virtual void UnlockDevice() = 0;
  virtual void SplitShaderRegisters(uint32_t flags, uint32_t vertex_share, uint32_t pixel_share) = 0;

  // --- creation settings and frame -----------------------------------------------------------
  virtual uint32_t device_type() const = 0;
  virtual const PresentParameters& present_parameters() const = 0;
  virtual void SetDeviceParameterA(uint32_t value) = 0;
  virtual void SetDeviceParameterB(uint32_t value) = 0;
  virtual void SetDeviceModeFlagA(uint32_t value) = 0;
  virtual void SetSwapCallback(std::function<void()> callback) = 0;
  virtual void SetFrameCallbackB(std::function<void()> callback) = 0;
  virtual void ResetDeviceFrameState() = 0;
  // Shows the front-buffer texture; runs the frame callbacks.
  virtual void SwapBuffers(Texture* front_buffer) = 0;
  // One poll of the frame fence: true while the GPU is still behind (poll again).
  virtual bool PollGpuProgress() = 0;
  // Query objects (type, count 1..15) and helper objects: made and kept, never read.
  virtual Resource* CreateCommandBufferObject(uint32_t type, uint32_t count) = 0;
  virtual Resource* CreateDeviceHelperObject(uint32_t size, uint32_t flags) = 0;

  // --- surfaces, clear, resolve, tiling ------------------------------------------------------
  virtual Surface* CreateSurfaceObject(uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multisample, const uint32_t* parameters) = 0;
  virtual void BindRenderTargetSurface(uint32_t index, Surface* surface) = 0;
  virtual void BindDepthStencilSurface(Surface* surface) = 0;
  // With one more reference, or null.
  virtual Surface* GetRenderTargetSurface(uint32_t index) = 0;
  virtual Surface* GetDepthStencilSurface() = 0;
  virtual void ClearRenderTarget(uint32_t rect_count, const Rect* rects, uint32_t flags,
                                 uint32_t colour, float depth, uint32_t stencil) = 0;
  // Copies `source` (null: the whole surface) of colour target 0, or of the depth-stencil
  // surface with flag 4, into `dest` at `dest_point` (null: the source's corner), level and
  // face; flags 0x100 / 0x200 then clear that rectangle with the clear values.
  virtual void ResolveRenderTarget(uint32_t flags, const Rect* source, Texture* dest,
                                   const Point* dest_point, uint32_t level, uint32_t face,
                                   const float* clear_colour, float clear_depth,
                                   uint32_t clear_stencil) = 0;
  virtual void BeginTiledRendering(uint32_t flags, uint32_t rect_count, const Rect* rects,
                                   const float* clear_colour, float clear_depth,
                                   uint32_t clear_stencil) = 0;
  virtual void EndTiledRendering(uint32_t flags, const Rect* resolve_rect, Texture* dest,
                                 const Point* dest_point, const float* clear_colour,
                                 float clear_depth, uint32_t clear_stencil) = 0;
  virtual void SetPredicationMask(uint32_t mask) = 0;

  // --- buffers -------------------------------------------------------------------------------
  virtual VertexBuffer* CreateVertexBufferResource(uint32_t length, uint32_t usage, uint32_t pool) = 0;
  virtual IndexBuffer* CreateIndexBufferResource(uint32_t length, uint32_t usage, uint32_t format,
                                                 uint32_t pool) = 0;
  // The buffer's data (stable for its life) plus offset; size 0 locks the whole buffer.
  virtual uint8_t* LockVertexBuffer(VertexBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags) = 0;
  virtual void UnlockVertexBuffer(VertexBuffer* buffer) = 0;
  virtual uint8_t* LockIndexBuffer(IndexBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags) = 0;
  virtual void UnlockIndexBuffer(IndexBuffer* buffer) = 0;
  // Makes CPU writes of the range visible to the GPU.
  virtual void FlushRangeForGpu(const void* address, uint32_t size, uint32_t flags) = 0;

  // --- declarations, streams, draw -----------------------------------------------------------
  // From an element list ended by the end element (stream 0xFF); at most 64 elements.
  virtual VertexDeclaration* CreateVertexLayout(const VertexElement* elements) = 0;
  virtual void BindVertexLayout(VertexDeclaration* declaration) = 0;
  virtual void SetVertexFetchConstant(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                      uint32_t stride, uint64_t change_mask) = 0;
  virtual void SetPrimitiveResetEnable(uint32_t flag) = 0;
  // Types 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 fan, 6 strip, 13 quads.
  virtual void DrawPrimitiveBatch(uint32_t primitive, uint32_t first, uint32_t count) = 0;

  // --- shaders and constants -----------------------------------------------------------------
  // From our compiled code (the container carries its length); null for code we cannot use.
  virtual VertexShader* CreateVertexShader(const uint8_t* code) = 0;
  virtual PixelShader* CreatePixelShader(const uint8_t* code) = 0;
  // Without a buffer: *size gets the code's size. With one: copies min(*size, code) bytes.
  virtual int32_t GetShaderCode(Shader* shader, void* buffer, uint32_t* size) = 0;
  virtual void PrebindVertexShader(VertexShader* shader, VertexDeclaration* declaration,
                                   const uint32_t* stream_strides, PixelShader* pixel_shader) = 0;
  virtual void SetDeviceVertexShader(VertexShader* shader) = 0;
  virtual void SetDevicePixelShader(PixelShader* shader) = 0;
  // The place of `count` x 4 floats for registers first.. of bank 0 (vertex) or 1 (pixel).
  virtual float* WriteShaderConstants(uint32_t bank, uint32_t first, uint32_t count) = 0;

  // --- render state --------------------------------------------------------------------------
  virtual void SetAlphaTestEnable(uint32_t flag) = 0;
  virtual void SetAlphaCompareFunction(uint32_t code) = 0;
  virtual void SetAlphaReference(uint32_t reference) = 0;  // 0..255 of the alpha byte
  virtual void SetDepthTestEnable(uint32_t flag) = 0;
  virtual void SetDepthWriteEnable(uint32_t flag) = 0;
  virtual void SetDepthCompareFunction(uint32_t code) = 0;
  virtual void SetSlopeScaledDepthBias(float bias) = 0;
  virtual void SetDepthBias(float bias) = 0;
  virtual void SetScissorTestEnable(uint32_t flag) = 0;
  virtual void SetScissorRegion(const ScissorRect& rect) = 0;
  virtual void SetDeviceViewport(const Viewport& viewport) = 0;
  virtual void SetStoredRenderState(uint32_t flag) = 0;  // the point-sprite setting, kept only
  virtual void SetCullMode(uint32_t code) = 0;
  virtual void SetBlendControl(uint32_t render_target, uint32_t word) = 0;
  virtual void SetBlendConstantColor(uint32_t colour) = 0;
  virtual void SetColorWriteMask(uint32_t mask) = 0;
  virtual void SetFillMode(uint32_t code) = 0;  // 0 solid, 1 point, 37 wireframe
  virtual void SetPointSize(float size) = 0;
  virtual void SetPointSizeMinimum(float size) = 0;
  virtual void SetPointSizeMaximum(float size) = 0;

  // --- samplers ------------------------------------------------------------------------------
  virtual void BindSamplerTexture(uint32_t unit, Texture* texture) = 0;
  virtual Texture* GetSamplerTexture(uint32_t unit) = 0;  // with one more reference
  virtual void SetSamplerLodBias(uint32_t unit, uint32_t bias_bits) = 0;
  virtual void SetSamplerMinMipLevel(uint32_t unit, uint32_t level) = 0;
  virtual void SetSamplerMaxMipLevel(uint32_t unit, uint32_t level) = 0;
  virtual void SetSamplerMinFilter(uint32_t unit, uint32_t code) = 0;  // 0 point, 1 linear, 4 anisotropic
  virtual void SetSamplerMagFilter(uint32_t unit, uint32_t code) = 0;

  // --- textures ------------------------------------------------------------------------------
  // Resource type 3 (2D), 18 (cube: width x width, six faces), 20 (line: height 1).
  virtual Texture* CreateTextureObject(uint32_t width, uint32_t height, uint32_t depth,
                                       uint32_t levels, uint32_t usage, uint32_t format,
                                       uint32_t pool, uint32_t type) = 0;
  // The same for a texture whose every level the caller writes in full before anything reads
  // it: one reused from a released texture keeps what its memory held rather than being zeroed
  // first (what the caller does not write, the rows' padding and the space between levels, is
  // never read).
  virtual Texture* CreateTextureObjectToFill(uint32_t width, uint32_t height, uint32_t depth,
                                             uint32_t levels, uint32_t usage, uint32_t format,
                                             uint32_t pool, uint32_t type) = 0;
  // Fills pitch (bytes) and address of a level; face 0 for 2D and line textures.
  virtual int32_t LockTextureRect(Texture* texture, uint32_t level, LockedRect* lock,
                                  const Rect* rect, uint32_t flags) = 0;
  virtual int32_t LockCubeTextureRect(Texture* texture, uint32_t face, uint32_t level,
                                      LockedRect* lock, const Rect* rect, uint32_t flags) = 0;
  virtual void UnlockTexture(Texture* texture) = 0;

  // --- references ----------------------------------------------------------------------------
  // Drops one reference; the device destroys what it made at zero. Returns the count left.
  virtual uint32_t ReleaseResource(Resource* resource) = 0;
};

// --- XGraphics and D3DX: functions that need no device -------------------------------------

// Texture headers over caller memory. Offsets are added to the memory given to
// PlaceTextureMemory; a mip offset of 0xFFFFFFFF (or 0) puts the levels after level 0.
void InitTextureHeaderA(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        uint32_t format, uint32_t unused0, uint32_t base_offset,
                        uint32_t mip_offset, uint32_t pitch, Texture* header, uint32_t unused1,
                        uint32_t unused2);
uint32_t InitTextureHeaderB(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t unused0, uint32_t flags,
                            uint32_t base_offset, uint32_t mip_offset, uint32_t pitch,
                            Texture* header, uint32_t unused1, uint32_t unused2);
void InitTextureHeaderC(uint32_t width, uint32_t levels, uint32_t usage, uint32_t format,
                        uint32_t unused0, uint32_t unused1, uint32_t mip_offset, Texture* header,
                        uint32_t unused2, uint32_t unused3);
void InitTextureHeaderD(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                        uint32_t unused0, uint32_t unused1, uint32_t mip_offset, Texture* header,
                        uint32_t unused2, uint32_t unused3);
// The header's memory is `memory` (MemorySize() bytes of it).
void PlaceTextureMemory(Texture* header, uint8_t* memory);
// The header describes memory at `base`; `mip` is ignored (levels follow level 0).
void SetTextureBaseAddress(Texture* header, uint8_t* base, uint8_t* mip);
// Writes the rows of one level from a linear source into the texture memory at `dest`
// (the level's own address), and hands them to the GPU. Returns false when a length or the
// format does not fit; nothing is written then.
bool CopyTextureDataTiled(uint32_t width0, uint32_t height0, uint32_t level, uint32_t gpu_format,
                          uint32_t flags, uint8_t* dest, const Point* point, const uint8_t* source,
                          uint32_t source_pitch, const Rect* rect);
// The EDRAM surface header for width x height pixels of `format` with `multisample`,
// starting at EDRAM tile `edram_tile`.
void GetTextureDescription(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                           uint32_t edram_tile, Surface* header);
// The fetch format word that reads a resolved copy of the surface.
uint32_t GetTextureFetchFormat(const Surface& header);
// The platform memory copy.
void CopyMemoryBlocks(void* dest, const void* source, size_t size);

// D3DX: our built-ins carry names, not HLSL: `source` names an embedded shader whose kind
// must match the profile. Returns 0 and a code buffer, or a negative result and (when asked)
// an error buffer holding the text.
int32_t CompileShaderSource(const char* source, uint32_t source_length, const void* macros,
                            const void* include, const char* entry_point, const char* profile,
                            uint32_t flags, CodeBuffer** code, CodeBuffer** errors,
                            ConstantTable** constant_table);
ConstantTable* CreateConstantTableObject(const uint8_t* code);
// Without `out`: *count gets the number of inputs. With it: fills min(*count, inputs) pairs.
int32_t GetShaderInputSemantics(const uint8_t* code, ShaderSemantic* out, uint32_t* count);
void SetCompilerGlobalFlag(uint32_t value);
uint32_t CompilerGlobalFlag();

}  // namespace platform::d3d
