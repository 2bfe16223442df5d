// The render globals, the allocator hooks, device creation and the set-up of every render
// resource, the frame-interval callbacks and the scratch memory of client-memory draws.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/d3d/d3d_constants.h"
#include "platform/d3d/guest_functions.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "rex/ui/video_mode.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/render/device/render_device.h"
#include "title/render/textures/textures.h"
#include "title/render/render_log.h"
#include "title/render/render_values.h"

namespace title::render {

namespace detail {
// Shared state of the render layer. ConstructRenderGlobals, InitRenderResources and
// ReleaseRenderDevice each zero the whole block, so a value that has to outlive one of those calls
// must be kept outside it, as the device pointers and the allocator hooks are.
constinit RenderGlobals g_render_globals{};
// Kept apart from the render globals because InitRenderResources clears that block after the
// devices exist and then reads `ownedDevice` from here.
constinit RenderDevicePointers g_device_pointers{};
}  // namespace detail

namespace {

namespace d3d = platform::d3d;

// A member that owns memory, such as a std::vector, fails this check. Without it the memset calls
// below would overwrite such a member without running its destructor.
static_assert(std::is_trivially_copyable_v<RenderGlobals>, "the block is cleared byte-wise");

constinit RenderGlobals& g_render = detail::g_render_globals;
constinit RenderDevicePointers& g_pointers = detail::g_device_pointers;
constinit StartupBookkeeping g_bookkeeping{};
// Both hooks stay null until SetRenderAllocator installs them. CallRenderAlloc and CallRenderFree
// test for that and log an error instead of calling through null.
constinit RenderAllocateFn g_alloc_hook = nullptr;
constinit RenderFreeFn g_free_hook = nullptr;
constinit uint32_t g_shared_object_records = 0;  // the title's count of kind 0

// Looked up on each use and not cached. The result can be null, which the two device-creation
// functions test before they store anything.
rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }

// Calls the create-device function at its title address (the host's override stands there in
// the game program), or the platform's adapter when the table has no entry. Returns the
// device, or null (logged) on a negative result.
d3d::Device* CreateDeviceThroughTable(uint32_t type, uint32_t behaviour, uint32_t parameters) {
  rex::memory::GuestArena* arena = Arena();
  if (arena == nullptr) {
    rex::log::Error(kRenderLog, "device of type {} not made: no guest memory", type);
    return nullptr;
  }
  // Both devices use the same result word. Zeroing it first keeps the second call from taking the
  // first call's handle for its own when the function stores nothing.
  arena->StoreBe32(kCreateDeviceResultAddress, 0);
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, 0);  // adapter
  ctx.SetArg32(1, type);
  ctx.SetArg32(2, 0);  // focus window
  ctx.SetArg32(3, behaviour);
  ctx.SetArg32(4, parameters);
  ctx.SetArg32(5, kCreateDeviceResultAddress);
  const uint32_t address = d3d::kCreateDeviceFromParametersAddress;
  // The table wins over the platform's list. If neither has the address, nothing is called and the
  // result word keeps the 0 stored above.
  if (rex::ppc::ResolveFunction(address) != nullptr) {
    rex::ppc::CallGuest(ctx, arena->base(), address);
  } else {
    for (const rex::ppc::FuncMapping& f : d3d::D3dGuestFunctions())
      if (f.guest_address == address) f.host_function(ctx, arena->base());
  }
  // Read as signed so that a code with the top bit set, such as 0x80000001, counts as negative.
  // The handle is tested as well, because a call can return success and still leave no device.
  const int32_t result = static_cast<int32_t>(ctx.Result32());
  d3d::Device* device = d3d::DeviceFromHandle(arena->LoadBe32(kCreateDeviceResultAddress));
  if (result < 0 || device == nullptr) {
    rex::log::Error(kRenderLog, "device of type {} could not be made (result {:#010x})", type,
                    static_cast<uint32_t>(result));
    return nullptr;
  }
  return device;
}

// The present parameters as the layer asks for them, in the platform's field order.
void WritePresentParameters(uint32_t width, uint32_t height) {
  rex::memory::GuestArena* arena = Arena();
  // Word i goes to the base address plus 4 * i, and InitRenderResources reads some of these back
  // by byte offset: 16 is word 4, the multisample type, and 64 is word 16, the front-buffer
  // format. Inserting or moving a word here means changing those offsets too.
  const uint32_t words[d3d::kPresentParameterWords] = {
      width,
      height,
      kBackBufferFormat,
      0,  // back-buffer count
      0,  // multisample type
      0,  // multisample quality
      kSwapEffectDiscard,
      0,  // device window
      0,  // windowed
      0,  // automatic depth-stencil
      kDepthStencilFormat,
      0,  // flags
      kRefreshRate,
      0,  // presentation interval
      1,  // no automatic back buffer
      1,  // no automatic front buffer
      kFrontBufferFormat,
      0,  // front-buffer colour space
  };
  for (uint32_t i = 0; i < d3d::kPresentParameterWords; ++i)
    arena->StoreBe32(kPresentParametersAddress + 4 * i, words[i]);
}

// Works for the vertex and the index pool alike. The released pointers stay in the pool, so the
// caller has to clear it afterwards, as ReleaseRenderDevice does with its final memset.
template <class Buffer>
void ReleaseScratch(ScratchPool<Buffer>& pool) {
  for (auto& b : pool.buffers)
    if (b.buffer) b.buffer->Release();
}

// Null is accepted because a start-up that failed part way leaves some slots empty.
void Release(d3d::Resource* r) {
  if (r) r->Release();
}

// One frame callback: the time now and the interval since the last call (0 for the first
// call and for a clock that did not move forward).
void MeasureInterval(uint32_t& time, uint32_t& previous, uint32_t& interval) {
  // The old time must be saved before it is overwritten. With calls at 1000 and 1500 microseconds
  // the second one yields an interval of 500.
  previous = time;
  // Only the low 32 bits are kept, and these wrap after about 71.6 minutes. The call that follows
  // a wrap sees a smaller time than before and reports 0 instead of a huge interval.
  time = static_cast<uint32_t>(static_cast<uint64_t>(title::live::ReadMicrosecondClock()));
  interval = (previous != 0 && time > previous) ? time - previous : 0;
}

}  // namespace

const StartupBookkeeping& StartupBookkeepingRecord() { return g_bookkeeping; }

// --- allocator hooks -----------------------------------------------------------------------------

void SetRenderAllocator(RenderAllocateFn allocate, RenderFreeFn free) {
  // A null argument leaves that hook as it is, so the two can be installed in separate calls.
  // Removing them takes ResetRenderAllocator.
  if (allocate) g_alloc_hook = allocate;
  if (free) g_free_hook = free;
}
RenderAllocateFn CurrentRenderAllocate() { return g_alloc_hook; }
RenderFreeFn CurrentRenderFree() { return g_free_hook; }
void ResetRenderAllocator() {
  g_alloc_hook = nullptr;
  g_free_hook = nullptr;
}

uint32_t CallRenderAlloc(uint32_t size) {
  // Address 0 stands for "no block", and callers have to test for it as InitSharedObjectA does.
  if (g_alloc_hook == nullptr) {
    rex::log::Error(kRenderLog, "render allocation of {} bytes before the allocator was installed", size);
    return 0;
  }
  return g_alloc_hook(size);
}

void CallRenderFree(uint32_t block) {
  // Checked before the hook, so handing back the 0 of a failed allocation is silent even when no
  // allocator is installed.
  if (block == 0) return;
  if (g_free_hook == nullptr) {
    rex::log::Error(kRenderLog, "render free of {:#010x} before the allocator was installed", block);
    return;
  }
  g_free_hook(block);
}

// --- globals ----------------------------------------------------------------------------------------

void ConstructRenderGlobals() {
  // The clear has to come before the state records are constructed: ConstructStateRecord keeps
  // each light's enabled flag and leaves the groups other than lighting untouched, so those get
  // their zeros from here.
  std::memset(static_cast<void*>(&g_render), 0, sizeof(g_render));
  RenderStateBlock& block = g_render.stateBlock;
  ConstructStateRecord(block.current);
  for (RenderStateRecord& r : block.stack) ConstructStateRecord(r);
  WriteVideoModeData();
  WriteFramebufferGuestImage(g_render.framebuffers);
}

// --- start-up ---------------------------------------------------------------------------------------

uint32_t CreateRenderDevice() {
  rex::memory::GuestArena* arena = Arena();
  // The guest range is committed before anything is stored in guest memory, and a failure ends
  // start-up before a device is asked for.
  if (arena == nullptr || !arena->Commit(kRenderGuestDataBegin, kRenderGuestDataEnd - kRenderGuestDataBegin)) {
    rex::log::Error(kRenderLog, "render device not made: its guest records cannot be placed");
    return 0;
  }
  // 1. The back buffer follows the display: short interlaced modes get the smaller buffer.
  const rex::ui::VideoMode mode = rex::ui::XGetVideoMode();
  uint32_t width = kFullBackBufferWidth, height = kFullBackBufferHeight;
  // A 480-line interlaced mode gets the reduced size. A 1080-line interlaced mode and a
  // progressive 480-line mode both keep the full one.
  if (mode.interlaced && (mode.display_height & ~1u) < 720) {
    width = kReducedBackBufferWidth;
    height = kReducedBackBufferHeight;
  }
  // 2-4. The present parameters, the device (through the host's override, which may set the
  // guest size) and the second object.
  WritePresentParameters(width, height);
  // The parameters must be in guest memory before this call, since only their address is passed.
  // The second device below is created with address 0, that is, without any.
  g_pointers.ownedDevice = CreateDeviceThroughTable(d3d::kDeviceTypeDraw, 1, kPresentParametersAddress);
  if (g_pointers.ownedDevice == nullptr) return 0;
  g_pointers.secondDevice = CreateDeviceThroughTable(d3d::kDeviceTypeSecond, 0, 0);
  if (g_pointers.secondDevice == nullptr) return 0;
  d3d::Device& device = *g_pointers.ownedDevice;
  // 5. The settings made once.
  device.SetDeviceParameterA(1);
  device.SetDeviceParameterB(0);
  device.SetDeviceModeFlagA(1);
  d3d::SetCompilerGlobalFlag(1);
  // 6.
  InitSharedObject();
  // The result is held back rather than returned at once, so the callbacks are installed and the
  // first frame is shown even when a resource is missing. The caller still gets 0 in that case.
  const bool ok = InitRenderResources() != 0;
  // 7-8. The frame callbacks and the per-frame state.
  device.SetSwapCallback(FrameIntervalCallbackA);
  device.SetFrameCallbackB(FrameIntervalCallbackB);
  // Zeroed after the callbacks are installed, so the next call of each one finds a previous time
  // of 0 and reports an interval of 0.
  g_render.frameTiming = FrameTiming{};
  device.ResetDeviceFrameState();
  // 9-11. A black first frame.
  device.ClearRenderTarget(0, nullptr, 1, 0, 1.0f, 0);
  ResolveAndSwap(device);
  return ok ? 1 : 0;
}

uint32_t InitRenderResources() {
  // This drops the resource pointers without releasing them, so it must not run while resources of
  // an earlier start-up are still held. It also wipes the current state record, which
  // ApplyDefaultRenderState fills in further down.
  std::memset(static_cast<void*>(&g_render), 0, sizeof(g_render));
  WriteFramebufferGuestImage(g_render.framebuffers);
  d3d::Device* device = g_pointers.ownedDevice;
  if (device == nullptr) return 0;
  bool ok = true;
  // Logs a missing resource and lets start-up go on, so that one run reports each failure it
  // meets. The returned flag lets the buffer loops skip locking a buffer that was not made.
  auto need = [&ok](const void* made, const char* what) {
    if (made != nullptr) return true;
    rex::log::Error(kRenderLog, "start-up could not make {}", what);
    ok = false;
    return false;
  };
  // Every later step reads the size back from the present parameters (the host may have
  // changed them).
  rex::memory::GuestArena* arena = Arena();
  const uint32_t width = arena->LoadBe32(kPresentParametersAddress);
  const uint32_t height = arena->LoadBe32(kPresentParametersAddress + 4);
  const uint32_t format = arena->LoadBe32(kPresentParametersAddress + 8);
  const uint32_t multisample = arena->LoadBe32(kPresentParametersAddress + 16);
  const uint32_t front_format = arena->LoadBe32(kPresentParametersAddress + 64);
  g_render.defaultWidth = width;
  g_render.defaultHeight = height;
  // 2-4. The colour surface, the front-buffer texture, their binding, the scissor.
  const uint32_t surface_parameters[4] = {0, 0, 0, 0};
  g_render.backBufferSurface = device->CreateSurfaceObject(width, height, format, multisample, surface_parameters);
  need(g_render.backBufferSurface, "the back-buffer surface");
  // Bits 6 and 7 of the front-buffer format are cleared for the texture and the rest pass through:
  // a low byte of 0xD6 becomes 0x16.
  g_render.frontBufferTexture =
      device->CreateTextureObject(width, height, 1, 1, 0, front_format & ~0xC0u, 0, d3d::kTextureType2D);
  need(g_render.frontBufferTexture, "the front-buffer texture");
  device->BindRenderTargetSurface(0, g_render.backBufferSurface);
  device->BindDepthStencilSurface(nullptr);
  // Goes through the public setter, so the rectangle lands in the current state record as well as
  // on the device. It takes the render lock for the length of the call.
  SetScissor(0, 0, 4095, 4095);
  // 6. Vertex scratch: two buffers, locked once for their addresses.
  g_render.vertexScratch.cursor = 0;
  g_render.vertexScratch.capacity = kVertexScratchBytes;
  for (auto& b : g_render.vertexScratch.buffers) {
    b.buffer = device->CreateVertexBufferResource(kVertexScratchBytes, 0, 0);
    if (!need(b.buffer, "a vertex scratch buffer")) continue;
    // The address is kept after the unlock, and AllocGpuScratch hands out pieces of it without
    // locking again. A buffer that was not made keeps a null address, which AllocGpuScratch
    // answers with null.
    b.baseAddress = device->LockVertexBuffer(b.buffer, 0, 0, d3d::kLockNoOverwrite);
    device->UnlockVertexBuffer(b.buffer);
    b.nextAddress = b.baseAddress;
    b.used = 0;
  }
  // 7. The 18 declarations of client-array draws.
  CreateVertexDeclarations();
  for (d3d::VertexDeclaration* d : g_render.vertexDeclarations) need(d, "a vertex declaration");
  // 8. Index scratch, prepared the same way.
  g_render.indexScratch.cursor = 0;
  g_render.indexScratch.capacity = kIndexScratchBytes;
  for (auto& b : g_render.indexScratch.buffers) {
    b.buffer = device->CreateIndexBufferResource(kIndexScratchBytes, 0, 1, 0);
    if (!need(b.buffer, "an index scratch buffer")) continue;
    b.baseAddress = device->LockIndexBuffer(b.buffer, 0, 0, d3d::kLockNoOverwrite);
    device->UnlockIndexBuffer(b.buffer);
    b.nextAddress = b.baseAddress;
    b.used = 0;
  }
  // 9.
  InitMatrixStacks();
  ApplyDefaultRenderState(g_render.stateBlock);
  InitClientArrayState(g_render.clientArrays);
  CreateDefaultAttributeBuffer(g_render.clientArrays);
  need(g_render.clientArrays.defaultAttributeBuffer, "the default attribute buffer");
  CreateBuiltinShaders(g_render.builtinShaders);
  CreateCommandScratch(g_render.deferredReleases);
  CreateDeviceHelperObjects();
  ClearDevicePendingBits();
  // The result covers what was passed to `need`. A new resource that start-up cannot do without
  // has to be passed to it too.
  return ok ? 1 : 0;
}

void CreateDeviceHelperObjects() {
  d3d::Device* device = g_pointers.ownedDevice;
  if (device == nullptr) return;
  // Entries 0 and 1 of a group are both created with the argument 1; from there on the argument
  // equals the index, so entry 2 gets 2.
  for (uint32_t g = 0; g < kHelperObjectGroups; ++g)
    for (uint32_t i = 0; i < kHelperObjectsPerGroup; ++i)
      g_render.deviceHelperObjects[g][i] = device->CreateCommandBufferObject(kHelperObjectQueryType, i == 0 ? 1 : i);
}

void InitSharedObject() { InitSharedObjectA(g_bookkeeping); }

void InitSharedObjectA(StartupBookkeeping& record) {
  for (uint32_t& w : record.words) w = 0;
  // The address must be in the record before InitSharedObjectB runs, because that function reads
  // it from there. If the allocation fails it is 0, and InitSharedObjectB returns without writing.
  record.blockAddress = CallRenderAlloc(kSharedObjectRecordBytes);
  if (record.blockAddress != 0)
    if (uint8_t* p = Arena()->Translate(record.blockAddress, kSharedObjectRecordBytes)) std::memset(p, 0, kSharedObjectRecordBytes);
  record.words[4] = 0;  // the record's block pointer and the word after it
  record.words[5] = 0;
  for (uint32_t& w : record.tableWords) w = 0;
  InitSharedObjectB(record, 0, 0, 0);
}

// The count is read when InitSharedObjectB runs, so it must be set before CreateRenderDevice to
// have an effect on start-up.
void SetSharedObjectRecordCount(uint32_t count) { g_shared_object_records = count; }

void InitSharedObjectB(StartupBookkeeping& record, uint32_t kind, uint32_t first, uint32_t last) {
  rex::memory::GuestArena* arena = Arena();
  const uint32_t block = record.blockAddress;
  if (block == 0 || arena == nullptr) return;
  // The block holds one record: never more than one is written into it.
  const uint32_t count = std::min(g_shared_object_records, kSharedObjectBlockRecords);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t e = block + n * kSharedObjectRecordBytes;
    // Each record takes 40 bytes here: seven zero words at 0 to 27, two half-words of 0xFFFF at 28
    // and 30, the kind at 32 and the state word at 36.
    for (uint32_t w = 0; w < 7; ++w) arena->StoreBe32(e + 4 * w, 0);
    arena->StoreBe16(e + 28, 0xFFFF);
    arena->StoreBe16(e + 30, 0xFFFF);
    arena->StoreBe32(e + 32, kind);
    arena->StoreBe32(e + 36, 0);
  }
  // With no records the range below is not written either, and the block keeps the zeros
  // InitSharedObjectA gave it.
  if (count == 0) return;
  // The first entry: three range words, three zero words, the block count, the state word.
  for (uint32_t w = 0; w < 3; ++w) arena->StoreBe32(block + 4 * w, first);
  for (uint32_t w = 3; w < 6; ++w) arena->StoreBe32(block + 4 * w, 0);
  // The range includes both ends and is counted in units of 16, rounded up: 0 to 15 gives 1 and 0
  // to 16 gives 2. The 64-bit sum keeps 0 to 0xFFFFFFFF from wrapping to 0. `last` must not be
  // below `first`.
  const uint64_t span = uint64_t{last} - first + 1;
  arena->StoreBe32(block + 24, static_cast<uint32_t>((span + 15) / 16));
  arena->StoreBe32(block + 36, 3);
}

// Each callback has its own three fields, so the two can run in any order without disturbing each
// other's interval.
void FrameIntervalCallbackA() {
  FrameTiming& t = g_render.frameTiming;
  MeasureInterval(t.timeA, t.previousTimeA, t.intervalA);
}

void FrameIntervalCallbackB() {
  FrameTiming& t = g_render.frameTiming;
  MeasureInterval(t.timeB, t.previousTimeB, t.intervalB);
}

// Copes with a start-up that stopped part way, because the slots released directly here may be
// null. The pointers are needed until the last release, so the block is cleared at the end.
void ReleaseRenderDevice() {
  Release(g_render.backBufferSurface);
  Release(g_render.frontBufferTexture);
  ReleaseScratch(g_render.vertexScratch);
  ReleaseScratch(g_render.indexScratch);
  for (d3d::VertexDeclaration* d : g_render.vertexDeclarations) Release(d);
  for (auto& group : g_render.deviceHelperObjects)
    for (d3d::Resource* r : group) Release(r);
  ReleaseTextureObjects(g_render.textures);
  for (BufferObject& b : g_render.bufferObjects.records) ReleaseBufferStorage(b);
  ReleaseShaderPrograms(g_render.shaderPrograms);
  Release(g_render.builtinShaders.vertexShader);
  Release(g_render.builtinShaders.pixelShader);
  Release(g_render.builtinShaders.declaration);
  Release(g_render.clientArrays.defaultAttributeBuffer);
  DeferredReleaseTable& deferred = g_render.deferredReleases;
  for (DeferredReleaseSlot& slot : deferred.slots) Release(slot.resource);
  Release(deferred.commandScratch);
  ReleaseFramebufferObjects(g_render.framebuffers);
  std::memset(static_cast<void*>(&g_render), 0, sizeof(g_render));
  g_pointers = RenderDevicePointers{};
}

// --- scratch memory ---------------------------------------------------------------------------------

uint8_t* AllocGpuScratch(uint32_t size, uint32_t* out_offset) {
  // Rounds up to the alignment, which has to be a power of two for the mask to work: with 32, a
  // size of 33 becomes 64 and 32 stays 32. In 64 bits a size near the 32-bit limit cannot wrap to
  // a small one.
  const uint64_t rounded = (uint64_t{size} + (kScratchAlignment - 1)) & ~uint64_t{kScratchAlignment - 1};
  // An even frame number selects buffer 0 and an odd one buffer 1, so memory handed out under one
  // number is not handed out again under the next.
  auto& b = g_render.vertexScratch.buffers[g_render.scratchFrame & 1];
  if (b.buffer == nullptr || b.baseAddress == nullptr) return nullptr;
  // An exact fit is allowed. On failure neither the buffer's position nor `out_offset` is touched,
  // so a smaller request can still succeed.
  if (uint64_t{b.used} + rounded > g_render.vertexScratch.capacity) return nullptr;
  uint8_t* result = b.nextAddress;
  // Taken before the position moves on, so it is the byte offset of this very block from the start
  // of the buffer.
  if (out_offset) *out_offset = b.used;
  b.nextAddress += rounded;
  b.used += static_cast<uint32_t>(rounded);
  return result;
}

uint32_t CopyToGpuScratch(const void* source, uint32_t size, uint32_t* out_offset) {
  uint8_t* address = AllocGpuScratch(size, out_offset);
  if (address == nullptr) return 0;
  d3d::CopyMemoryBlocks(address, source, size);
  // The flush has to follow the copy, so that the bytes just written are what the GPU reads. It
  // covers the requested size, not the rounded one.
  if (d3d::Device* device = OwnedDevice()) device->FlushRangeForGpu(address, size, 0);
  return 1;
}

void NoteDroppedDraw(const DroppedDraw& drop) {
  ++g_render.droppedDraws;
  // Each cause has one bit, so the value 2 uses bit 0x04. The byte has room for the values 0 to 7;
  // a larger one would be cut to 0, never be marked as logged, and warn on each draw.
  const auto bit = static_cast<uint8_t>(1u << static_cast<uint32_t>(drop.cause));
  if ((g_render.droppedDrawLogged & bit) != 0) return;
  g_render.droppedDrawLogged |= bit;
  // The total counts drops of every cause, so the first warning for one cause can already report a
  // number above 1.
  const uint32_t dropped = g_render.droppedDraws;
  switch (drop.cause) {
    case DroppedDrawCause::kScratchUsedUp:
      rex::log::Warning(kRenderLog, "a draw was dropped: the frame's {} bytes of vertex scratch memory are used up ({} dropped so far)",
                        g_render.vertexScratch.capacity, dropped);
      break;
    case DroppedDrawCause::kNegativeFirst:
      rex::log::Warning(kRenderLog, "a draw was dropped: its first vertex {} is below 0 ({} dropped so far)", drop.value,
                        dropped);
      break;
    case DroppedDrawCause::kStrideNotPositive:
      rex::log::Warning(kRenderLog, "a draw was dropped: an array's stride {} is not above 0 ({} dropped so far)",
                        drop.value, dropped);
      break;
    case DroppedDrawCause::kExtentPastScratch:
      rex::log::Warning(kRenderLog,
                        "a draw was dropped: its arrays span {} bytes, more than the {} bytes of vertex scratch memory ({} dropped so far)",
                        drop.value, kVertexScratchBytes, dropped);
      break;
  }
}

}  // namespace title::render
