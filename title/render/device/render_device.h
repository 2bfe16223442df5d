// What only the render layer uses of its device module: the one static block of render state
// (`RenderGlobals`), the device pointers beside it, the device lock, present and the scratch
// memory of client-memory draws, and the workers behind the public operations of render.h.
//
// The device is the platform's (platform/d3d/device.h). Every worker passes the owned device
// and does nothing with the device while there is none (no device was made, or shared mode
// between locked calls).
#pragma once

#include <cstdint>

#include "platform/d3d/device.h"
#include "rex/ppc/context.h"
#include "title/base/matrix.h"
#include "title/render/device/render_state.h"
#include "title/render/textures/texture_objects.h"
#include "title/render/render.h"
#include "title/render/render_constants.h"

namespace title::render {

// One of the two buffers of a scratch pool: the platform buffer, the host address of its data
// (taken once at start-up; the buffer's memory is stable for its life) and the bump pointer.
template <class Buffer>
struct ScratchBuffer {
  Buffer* buffer;
  uint8_t* baseAddress;
  uint8_t* nextAddress;
  uint32_t unused;
  uint32_t used;
};

template <class Buffer>
struct ScratchPool {
  uint32_t cursor;
  uint32_t handle;
  uint32_t capacity;
  ScratchBuffer<Buffer> buffers[2];
};

// The two frame-interval measurements, in the units of ReadMicrosecondClock.
struct FrameTiming {
  uint32_t timeB, previousTimeB, intervalB;
  uint32_t timeA, previousTimeA, intervalA;
};

inline constexpr uint32_t kVertexDeclarationCount = 18;

// --- matrix stacks ---
// Matrices are 16 floats, row-major, in the row-vector convention (translation in elements
// 12-14); matrices handed to the interface are column-major and are transposed when loaded.
using Matrix = base::Matrix4;

inline constexpr uint32_t kMatrixStackCount = 27;
inline constexpr uint32_t kMatrixPoolSize = 2 * 32 + 4 + 16 * 10 + 8 * 4;

// The stack's matrices live in the globals' matrix pool. Only the first is ever the top: the
// layer has no push or pop.
struct MatrixStack {
  Matrix* top;
  Matrix* base;
  uint32_t depth;
  uint32_t capacity;
  uint8_t changed;   // set by every write of the top; the constant upload clears it (stacks 0, 1)
  uint8_t changed2;  // set with `changed`; never read
};

// --- buffer objects ---
inline constexpr uint32_t kBufferObjectCount = 5000;
inline constexpr uint32_t kBufferInUse = 0x80000000;
inline constexpr uint32_t kBufferHasStorage = 0x40000000;
inline constexpr uint32_t kBufferMapped = 0x10000000;

// One record holds one storage: that of the target whose data call made it.
struct BufferObject {
  uint32_t flags;
  uint32_t memory;  // heap block (targets 795, 796): a title address
  uint32_t storageSize;
  platform::d3d::VertexBuffer* vertexBuffer;  // target 681
  platform::d3d::IndexBuffer* indexBuffer;    // target 682
  // The bytes the last data call defined (at most storageSize): what a map of a vertex or
  // index buffer locks, so its unmap hands over only those to the GPU.
  uint32_t dataSize;
};

struct BufferObjectTable {
  BufferObject records[kBufferObjectCount];
  uint32_t allocCursor;
  BufferObject* bindings[4];  // targets 681, 682, 795, 796
  BufferObject* lastBound;
};

// Deferred releases, drained once per present. Entries are {slot word, resource}: bits 29 and
// 30 of the slot word ask for the release, bits 13-28 hold the frame stamp of the queueing.
inline constexpr uint32_t kDeferredSlotCount = 4096;
struct DeferredReleaseSlot {
  uint32_t slotWord;
  platform::d3d::Resource* resource;
};
struct DeferredReleaseTable {
  uint32_t pendingCount;
  uint32_t currentSlot;  // 1-based; read by the draw preparation
  uint16_t frameStamp;
  uint16_t pending[kDeferredSlotCount];
  DeferredReleaseSlot slots[kDeferredSlotCount];
  platform::d3d::Resource* commandScratch;
};

// --- client arrays ---
// Slot n feeds vertex stream n: 0 position (kind 299), 2 normal (300), 3 colour (301), 8-15
// texture coordinates of client units 0-7 (303), the others generic attributes.
inline constexpr uint32_t kArraySlotCount = 16;
inline constexpr uint32_t kClientUnitCount = 8;

struct VertexArraySlot {
  uint8_t enabled;
  uint32_t fromBuffer;  // 1: `pointer` is a byte offset in the buffer bound to 681 when it was set
  int32_t stride;
  int32_t size;
  uint32_t type;
  uintptr_t pointer;  // host address of element 0 in client memory, or the offset in the buffer
};

struct ClientArrayState {
  uint32_t activeClientUnit;
  VertexArraySlot arrays[kArraySlotCount];
  uint32_t arrayFlags;  // bit 7: primitive reset
  platform::d3d::VertexBuffer* defaultAttributeBuffer;
};

// --- shader programs ---
inline constexpr uint32_t kNoProgram = 0xFFFF;
inline constexpr uint32_t kInitialProgramRoom = 140;
inline constexpr uint32_t kMaxProgramCount = 0xFFFE;
inline constexpr uint32_t kVertexConstantRegisters = 36;
inline constexpr uint32_t kPixelConstantRegisters = 12;

struct ShaderProgramRecord {
  uint32_t programId;
  uint32_t programKind;  // 1095 or 1163 once code was given
  // Vertex programs: [0] pre-bound to the program's own declaration, [1] unbound; pixel: [0].
  platform::d3d::Shader* shaderObjects[2];
  uint32_t shaderCode;  // title address of the code read back from shaderObjects[0]
  uint32_t shaderCodeSize;
  platform::d3d::ConstantTable* constantTable;
  platform::d3d::VertexDeclaration* vertexDeclaration;  // vertex programs
  const platform::d3d::ShaderConstantRange* constantHandles[2];
};

struct ShaderProgramState {
  float vertexConstants[kVertexConstantRegisters][4];
  float pixelConstants[kPixelConstantRegisters][4];
  uint32_t fixedVertexPrograms[3];
  uint32_t fixedPixelPrograms[3];
  uint32_t vertexVariant;
  uint32_t boundVertexProgram;
  uint32_t boundPixelProgram;
  uint32_t lastVertexProgram;
  uint32_t lastPixelProgram;
  uint8_t vertexConstantDirty[9];
  uint8_t pixelConstantDirty[3];
  // The records, in a block of the render allocator (title address and host view).
  uint32_t programBlock;
  ShaderProgramRecord* programRecords;
  uint32_t programCount;
  uint32_t programRoom;      // records the block holds (ours)
  uint8_t registerWarning;  // a constant register out of range was logged (ours)
};

// The further built-in pair (a screen copy) and its declaration.
struct BuiltinShaderPair {
  platform::d3d::VertexShader* vertexShader;
  platform::d3d::PixelShader* pixelShader;
  platform::d3d::VertexDeclaration* declaration;
};

// --- framebuffer objects ---
inline constexpr uint32_t kFramebufferCount = 64;
inline constexpr uint32_t kFramebufferBandLimit = 15;
inline constexpr uint32_t kFramebufferInUse = 0x80000000;
inline constexpr uint32_t kFramebufferTiled = 0x40000000;
inline constexpr uint32_t kFramebufferTiling = 0x20000000;  // tiling in progress
inline constexpr uint32_t kFramebufferBandsAcross = 0x10000000;
inline constexpr uint32_t kFramebufferSkipColorResolve = 0x08000000;
inline constexpr uint32_t kFramebufferSkipDepthResolve = 0x04000000;
inline constexpr uint32_t kFramebufferFormatVariant = 0x02000000;

struct FramebufferAttachment {
  uint8_t attached;
  uint8_t surfaceReady;
  uint8_t inUse;  // its surface is the device's current target
  uint8_t reserved;
  uint32_t width, height;            // the EDRAM surface's drawing area
  uint32_t levelWidth, levelHeight;  // the attached texture level
  uint32_t level;
  uint32_t format;  // render format word
  uint32_t face;    // 0..5
  // The attachment's surface header (kept beside the table, so that the table stays plain
  // data; see FramebufferSurfaceHeader), set when the surface is described.
  platform::d3d::Surface* surface;
  TextureObjectRecord* texture;
};

struct FramebufferObject {
  uint32_t flags;
  uint32_t multisample;  // 0 one sample, 1 two, 2 four
  FramebufferAttachment colorAttachment;
  FramebufferAttachment depthAttachment;
  uint32_t bandCount;
  platform::d3d::Rect bands[kFramebufferBandLimit];
};

struct FramebufferObjectTable {
  FramebufferObject records[kFramebufferCount];  // id n names records[n - 1]
  FramebufferObject* boundFramebuffer;            // null: the screen
  uint32_t reserved[3];
  uint32_t resolveClearFlags;  // clear flags the colour resolve of a tiled frame still owes
  float clearDepth;
  uint32_t clearStencil;
  uint32_t reserved2;
  float clearColor[4];
  // The screen's surfaces while a framebuffer is bound (each with one reference).
  platform::d3d::Surface* savedRenderTarget;
  platform::d3d::Surface* savedDepthStencil;
};

struct RenderGlobals {
  platform::d3d::Surface* backBufferSurface;
  platform::d3d::Texture* frontBufferTexture;
  uint32_t scratchFrame;
  // The back buffer's size: the default viewport and scissor.
  uint32_t defaultWidth, defaultHeight;
  ScratchPool<platform::d3d::VertexBuffer> vertexScratch;
  platform::d3d::VertexDeclaration* vertexDeclarations[kVertexDeclarationCount];
  ScratchPool<platform::d3d::IndexBuffer> indexScratch;
  FrameTiming frameTiming;
  int32_t lockDepth;
  uint8_t sharedMode;
  MatrixStack matrixStacks[kMatrixStackCount];
  uint32_t matrixMode;
  MatrixStack* currentMatrixStack;
  Matrix matrixPool[kMatrixPoolSize];
  BufferObjectTable bufferObjects;
  ClientArrayState clientArrays;
  ShaderProgramState shaderPrograms;
  RenderStateBlock stateBlock;
  // The texture objects; their `activeUnit` is the active texture unit (0..15).
  TextureObjectState textures;
  platform::d3d::Resource* deviceHelperObjects[kHelperObjectGroups][kHelperObjectsPerGroup];
  BuiltinShaderPair builtinShaders;
  FramebufferObjectTable framebuffers;
  DeferredReleaseTable deferredReleases;
  // Draws dropped (for lack of scratch memory or for arrays that cannot be staged), and the
  // causes this frame logged already, one bit per `DroppedDrawCause` (ours).
  uint32_t droppedDraws;
  uint8_t droppedDrawLogged;
};

// The device pointers beside the block: the device the workers use (always set in exclusive
// mode; in shared mode only while the lock is held), the device while shared, and the second
// object the creation makes and keeps.
struct RenderDevicePointers {
  platform::d3d::Device* ownedDevice;
  platform::d3d::Device* sharedDevice;
  platform::d3d::Device* secondDevice;
};

// The start-up bookkeeping record: six words and a one-entry table (a 40-byte block from the
// render allocator and three words). Nothing reads it after start-up.
struct StartupBookkeeping {
  uint32_t words[6];
  uint32_t blockAddress;
  uint32_t tableWords[3];
};

namespace detail {
extern RenderGlobals g_render_globals;
extern RenderDevicePointers g_device_pointers;
}  // namespace detail
// The render layer's block and its device pointers (inline: every worker reads them).
inline RenderGlobals& Globals() { return detail::g_render_globals; }
inline RenderDevicePointers& DevicePointers() { return detail::g_device_pointers; }
const StartupBookkeeping& StartupBookkeepingRecord();
// The device the workers call, or null.
inline platform::d3d::Device* OwnedDevice() { return DevicePointers().ownedDevice; }

// --- allocator hooks ---------------------------------------------------------------------------

// Title address of size bytes from the render allocator; 0 when it fails or none is installed.
uint32_t CallRenderAlloc(uint32_t size);
void CallRenderFree(uint32_t block);

// --- start-up -----------------------------------------------------------------------------------

// Clears the block and sets up every render resource in the fixed order. 1 when every
// resource was made, 0 when one was not (each missing one is logged by name).
uint32_t InitRenderResources();
void InitSharedObject();
void InitSharedObjectA(StartupBookkeeping& record);
void InitSharedObjectB(StartupBookkeeping& record, uint32_t kind, uint32_t first, uint32_t last);
void CreateDeviceHelperObjects();
void FrameIntervalCallbackA();
void FrameIntervalCallbackB();

// --- scratch memory -----------------------------------------------------------------------------

// Host address of size bytes (raised to a multiple of 16) in the current frame's vertex
// scratch buffer; the byte offset inside the buffer goes to out_offset when given. Null when
// the buffer has no room (nothing changes) or was never made.
uint8_t* AllocGpuScratch(uint32_t size, uint32_t* out_offset);
// AllocGpuScratch, a copy of size bytes from source and a flush of the range for the GPU.
// 1, or 0 when no space was had (nothing copied).
uint32_t CopyToGpuScratch(const void* source, uint32_t size, uint32_t* out_offset);
// Why a draw of client arrays was dropped.
enum class DroppedDrawCause : uint8_t {
  kScratchUsedUp,       // the frame's vertex scratch memory has no room for its arrays
  kNegativeFirst,       // its first vertex is below 0 (value: the first vertex)
  kStrideNotPositive,   // an array's stride is not above 0 (value: the stride)
  kExtentPastScratch,   // its arrays span more than the whole scratch buffer (value: the bytes)
};
struct DroppedDraw {
  DroppedDrawCause cause = DroppedDrawCause::kScratchUsedUp;
  int64_t value = 0;
};
// A dropped draw: counted, and logged with its cause once per frame for each cause.
void NoteDroppedDraw(const DroppedDraw& drop);

// --- device lock and present ----------------------------------------------------------------------

void LockRenderDevice();
void UnlockRenderDevice();
void SetDevicePendingBits();
void ClearDevicePendingBits();
void SwapRenderBuffersLocked();
// Resolves the render target into the front buffer and shows it, with the pending bits and the
// register split of a hand-over around the swap.
void ResolveAndSwap(platform::d3d::Device& device);
// Takes the lock when the device is shared; releases it at the end of the scope.
class ScopedRenderLock {
 public:
  ScopedRenderLock() : locked_(DevicePointers().sharedDevice != nullptr) {
    if (locked_) LockRenderDevice();
  }
  ~ScopedRenderLock() {
    if (DevicePointers().sharedDevice != nullptr) UnlockRenderDevice();
  }
  ScopedRenderLock(const ScopedRenderLock&) = delete;
  ScopedRenderLock& operator=(const ScopedRenderLock&) = delete;

 private:
  bool locked_;
};

// --- render state ------------------------------------------------------------------------------------

// Conversions of the title's enumerants to device codes (ids outside a table take its fallback:
// factor one, compare always, operation add, solid fill).
uint32_t ConvertBlendFactor(uint32_t id);
// Bit 0 culls front faces, bit 1 back faces, bit 2 marks front faces as those wound opposite
// to winding 73.
uint32_t ConvertCullMode(uint32_t winding, uint32_t face, uint8_t enabled);
uint32_t ConvertCompareFunction(uint32_t id);
uint32_t ConvertBlendEquation(uint32_t id);
uint32_t ConvertFillMode(uint32_t id);
// A float truncated toward zero to 32 bits, defined for every input: NaN and values below the
// range give INT32_MIN, values above it INT32_MAX.
int32_t TruncateToInt32(float value);

void ConstructStateRecord(RenderStateRecord& record);
void ConstructStateRecordPart(MaterialFaceState& front, MaterialFaceState& back);

// The workers: each stores into the given record, ORs its group bits into `changedGroups` and
// gives the owned device what it has a setting for. They never lock.
void SetCapability(RenderStateBlock& block, uint32_t id, uint32_t flag);
void ApplyBlendState(RenderStateRecord& r, uint32_t src_color, uint32_t dst_color, uint32_t src_alpha,
                     uint32_t dst_alpha);
void ApplyBlendConstantColor(RenderStateRecord& r, float red, float green, float blue, float alpha);
void SetColorGroupValue(RenderStateRecord& r, uint32_t logic_op);
void ApplyColorMask(RenderStateRecord& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
void ApplyAlphaCompare(RenderStateRecord& r, uint32_t function, float reference);
void ApplyBlendEquation(RenderStateRecord& r, uint32_t color_equation, uint32_t alpha_equation);
void StoreClampedColor(RenderStateRecord& r, float red, float green, float blue, float alpha);
void ApplyDepthCompare(RenderStateRecord& r, uint32_t id);
void ApplyDepthWrite(RenderStateRecord& r, uint32_t flag);
void StoreDepthGroupFloat(RenderStateRecord& r, float depth);
void SetStencilGroupValue(RenderStateRecord& r, uint32_t value);
void SetLineGroupFloat(RenderStateRecord& r, float width);
void ApplyCullFace(RenderStateRecord& r, uint32_t face);
void ApplyFrontFace(RenderStateRecord& r, uint32_t winding);
void ApplyPolygonOffset(RenderStateRecord& r, float factor, float units);
void ApplyFillMode(RenderStateRecord& r, uint32_t face, uint32_t fill);
void SetPointSizeState(RenderStateRecord& r, float size);
// Units of 16 and above are ignored (not even the group bit).
void SetPointCoordReplace(RenderStateRecord& r, uint32_t unit, uint32_t flag);
// Point parameters 640, 652, 653, 654 (floats) and 785, 2507 (32-bit ids) at `values`.
void SetPointGroupParameter(RenderStateRecord& r, uint32_t id, const void* values);
// Fog parameters 134 (a 32-bit integer), 135-137 (floats), 138 (an id), 139 (four floats).
void SetFogGroupParameter(RenderStateRecord& r, uint32_t id, const void* values);
void ApplyViewportLocked(RenderStateRecord& r, int32_t x, int32_t y, int32_t width, int32_t height);
void ApplyDepthRange(RenderStateRecord& r, float near_value, float far_value, uint32_t apply);
void SetScissorRect(RenderStateRecord& record, int32_t x, int32_t y, int32_t width, int32_t height);

uint8_t QueryCapabilityState(const RenderStateBlock& block, uint32_t id);
void QueryRenderStateValue(const RenderStateBlock& block, uint32_t id, uint32_t* out);
void QueryRenderStateFloats(const RenderStateRecord& record, uint32_t id, float* out);

// --- matrix stacks ------------------------------------------------------------------------------------

void InitMatrixStacks();
MatrixStack& StackOfMode(uint32_t mode);  // the stack a mode selects (mode 380: the active unit's)
// target = O x target for the off-centre orthographic projection onto depth 0..1.
void MultiplyOrthoMatrix(Matrix& target, float left, float right, float bottom, float top, float near_value,
                         float far_value);
// The matrix read-backs of the state query: 161-163 (stored order), 602-604 (transposed),
// 1101 (the current stack). Nothing for other ids.
void QueryMatrixFloats(uint32_t id, float* out);

// --- buffer objects -------------------------------------------------------------------------------------

void AllocateBufferIds(BufferObjectTable& table, uint32_t count, uint32_t* ids);
void BindBufferObjectLocked(BufferObjectTable& table, uint32_t target, uint32_t id);
BufferObject* GetBoundBufferObject(const BufferObjectTable& table, uint32_t target);
uint32_t GetBoundBufferId(const BufferObjectTable& table, uint32_t target);
void SetBufferObjectDataLocked(BufferObjectTable& table, uint32_t target, uint32_t size, const void* data);
// Copies size bytes to offset of the bound buffer's storage; refused beyond the storage (logged).
void UploadBufferContents(BufferObjectTable& table, uint32_t target, uint32_t offset, uint32_t size,
                          const void* data);
void* MapBufferObjectLocked(BufferObjectTable& table, uint32_t target, uint32_t access);
uint8_t UnmapBufferObjectLocked(BufferObjectTable& table, uint32_t target);
// Drops every storage of a record (all fields cleared, so nothing released is used again).
void ReleaseBufferStorage(BufferObject& record);
void CreateCommandScratch(DeferredReleaseTable& table);
void ReleaseDeferredResources(DeferredReleaseTable& table);
void ProcessDeferredReleases();

// --- client arrays --------------------------------------------------------------------------------------

// Element bytes of a component type (347-350, 353, 1180, 2917), 0 for a type not accepted.
uint32_t ComponentBytes(uint32_t type);
void SetArrayPointer(ClientArrayState& state, int32_t size, uint32_t type, int32_t stride, uintptr_t pointer,
                     uint32_t slot);
void SetActiveArrayUnit(ClientArrayState& state, uint32_t unit_id);
void SetClientArrayEnabled(ClientArrayState& state, uint32_t kind, uint32_t flag);
void SetAttributeArrayEnabled(ClientArrayState& state, uint32_t slot, uint32_t flag);
platform::d3d::VertexDeclaration* SelectVertexDeclaration(const ClientArrayState& state);
uint8_t ArraysAreInterleaved(const ClientArrayState& state);
uint32_t ConvertPrimitiveMode(uint32_t mode, int32_t count);
// Copies the enabled client-memory arrays (first + count elements each) into scratch memory
// and binds their streams there; 1 also when there is nothing to stage. 0 when they cannot be
// staged (nothing drawn then): the cause goes to `drop` when given.
uint8_t StageClientArrays(ClientArrayState& state, int32_t first, int32_t count, DroppedDraw* drop = nullptr);
void BindBufferArrays(const ClientArrayState& state, const uint32_t* staging_offsets);
void DrawArrayPrimitivesLocked(ClientArrayState& state, uint32_t mode, int32_t first, int32_t count);
void InitClientArrayState(ClientArrayState& state);
void CreateDefaultAttributeBuffer(ClientArrayState& state);
// The 18 declarations: entry t + 9c for t texture-coordinate sets and colour form c.
void CreateVertexDeclarations();

// --- shader programs -----------------------------------------------------------------------------------

// A block of the render allocator resized to size bytes (old_size bytes of it kept); 0 and the
// old block untouched when the allocation fails. Size 0 frees the block.
uint32_t ReallocateRenderBlock(uint32_t block, uint32_t old_size, uint32_t size);
void GenerateShaderProgramsLocked(ShaderProgramState& state, uint32_t count, uint32_t* ids);
ShaderProgramRecord* ProgramRecord(ShaderProgramState& state, uint32_t id);  // null when not a live id
void CompileAndCreateShader(ShaderProgramState& state, uint32_t kind, uint32_t size, const uint8_t* code);
// Builds the packed declaration of the inputs (stream 0, consecutive offsets); returns the stride.
uint32_t CreateShaderDeclaration(ShaderProgramState& state, platform::d3d::VertexDeclaration** out,
                                 const platform::d3d::ShaderSemantic* semantics, uint32_t count, uint32_t flag);
uint32_t ConvertDeclType(uint32_t usage, uint32_t usage_index, uint32_t flag);
// The first float-vector constant whose first register lies in [first, first + count), or null.
const platform::d3d::ShaderConstantRange* ResolveShaderConstantLayout(const platform::d3d::ConstantTable* table,
                                                                      uint32_t first, uint32_t count);
void EnableShaderProgramsLocked(ShaderProgramState& state, uint32_t flag);
void SetShaderConstantVectorLocked(ShaderProgramState& state, uint32_t kind, uint32_t reg, const float* values);
void SelectFixedFunctionShaders(ShaderProgramState& state);
uint8_t QueryProgramFlag();
void UploadTransformConstants(ShaderProgramState& state);
void FlushShaderConstants(ShaderProgramState& state);
void UploadFurtherConstants(ShaderProgramState& state);
void InitShaderProgramState(ShaderProgramState& state);
void CreateBuiltinShaders(BuiltinShaderPair& pair);
void ReleaseShaderPrograms(ShaderProgramState& state);
// The process exit of a failed built-in compile. Alone in program_exit.cpp, so that a test
// program can link its own (testing/render/program_exit.h), after which the caller returns.
void ExitProgram(int code);

// --- lighting ------------------------------------------------------------------------------------------

void SetLightParameter(RenderStateRecord& record, uint32_t light, uint32_t parameter, const float* values);
void SetMaterialParameter(RenderStateRecord& record, uint32_t face, uint32_t parameter, const float* values);
void SetLightingGroupColor(RenderStateRecord& record, uint32_t parameter, const float* values);
void SetLightingGroupValue(RenderStateRecord& record, uint32_t value);
void ApplyDefaultLightingState(RenderStateRecord& record);
void RestoreLightingState(RenderStateBlock& block, const LightingGroup& source);

// --- attribute stack and default state ---------------------------------------------------------------

void PushRenderAttributes(RenderStateBlock& block, uint32_t mask);
void PopRenderAttributesLocked(RenderStateBlock& block);
void RestoreEnableState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestorePointState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreFaceAndFillState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreFogState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreDepthState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreViewportState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreColorState(RenderStateBlock& block, const RenderStateRecord& saved);
void RestoreScissorState(RenderStateBlock& block, const RenderStateRecord& saved);
void ApplyDefaultRenderState(RenderStateBlock& block);

// --- framebuffer objects ----------------------------------------------------------------------------

// The header of a record's colour (depth = false) or depth surface: one per attachment, for the
// life of the program, filled by the platform when the surface is described.
platform::d3d::Surface& FramebufferSurfaceHeader(uint32_t index, bool depth);
FramebufferObject* FramebufferRecord(FramebufferObjectTable& table, uint32_t id);  // null outside 1-64
void ClearFramebufferRecord(FramebufferObject& record);
void AllocateFramebufferIds(FramebufferObjectTable& table, int32_t count, uint32_t* ids);
// Ids outside 1-64 are ignored; a bound record is first unbound as binding id 0 does.
void FreeFramebufferIds(FramebufferObjectTable& table, int32_t count, const uint32_t* ids);
uint32_t ConvertCubeFaceId(uint32_t texture_target);
uint32_t ConvertSurfaceFormat(uint32_t format_word, uint32_t variant);
void AttachFramebufferImageLocked(FramebufferObjectTable& table, uint32_t target, uint32_t attachment,
                                  uint32_t texture_target, uint32_t texture_id, uint32_t level);
void FillSurfaceParameters(FramebufferObject& record);
void CreateRenderTargetSurfaces(FramebufferObject* record, uint32_t width, uint32_t height);
void SetupFramebufferRenderTarget(FramebufferObjectTable& table, uint32_t id, int32_t width, int32_t height,
                                  uint32_t flags);
void BindFramebufferLocked(FramebufferObjectTable& table, uint32_t target, uint32_t id);
void ResolveFramebufferLocked(FramebufferObjectTable& table, FramebufferObject* record);
void ResolveFramebufferTargets(FramebufferObjectTable& table, uint32_t flags, const FramebufferObject* record,
                               const FramebufferAttachment* attachment);
// colour: alpha << 24 | red << 16 | green << 8 | blue.
void ClearRenderTargetsLocked(FramebufferObjectTable& table, uint32_t flags, uint32_t colour, float depth,
                              uint32_t stencil);
// The record's 420 bytes in the table's guest image (big-endian, at kFramebufferTableAddress).
void WriteFramebufferGuestRecord(const FramebufferObjectTable& table, const FramebufferObject& record);
// Places the guest image and writes every record (start-up).
void WriteFramebufferGuestImage(const FramebufferObjectTable& table);
// The worker at the title address of the set-up (r3 the table's guest address, r4 the id, r5
// width, r6 height, r7 the set-up flags).
void SetupFramebufferRenderTargetGuest(rex::ppc::PPCContext& ctx, uint8_t* base);
// Drops the saved screen surfaces' references (shut-down).
void ReleaseFramebufferObjects(FramebufferObjectTable& table);

// --- video modes -----------------------------------------------------------------------------------

// Fills the display record, then the second record, from two mode indices (the work behind
// the public SetVideoModes, which reaches it through its title address).
void SetVideoModesDirect(uint32_t display_index, uint32_t second_index);
// Copies the video-mode table and the built-in display mode into guest memory (start-up).
void WriteVideoModeData();
VideoModeRecord ReadVideoModeRecord(uint32_t address);
void WriteVideoModeRecord(uint32_t address, const VideoModeRecord& record);

}  // namespace title::render
