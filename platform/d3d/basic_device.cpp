/*
 * Holds the device state that does not depend on a graphics backend: bound resources, render
 * state, shader constants, sampler words and the tiling bands. Calls record their effect here, and
 * draws, clears, resolves and swaps go on to the On... hooks. Changes of state raise generation
 * counters or go through TargetsChanged, VertexInputChanged and MarkSamplerDirty. One thread owns
 * the device at a time; LockDevice and UnlockDevice pass it on. Frequent calls have a short path
 * for when QuietOwnerCall() holds, and a ...Fully path that checks the owner and writes the
 * journal.
 */
#include "platform/d3d/basic_device.h"

#include <algorithm>
#include <cstring>

#include "rex/base/log.h"

namespace platform::d3d {
namespace {

using rex::log::kGpu;

// The devices alive, so that a destroyed resource leaves none of them holding it.
std::mutex& LiveMutex() {
  // Built on first use, so a device or resource made during static initialisation finds it ready.
  static std::mutex m;
  return m;
}
// To be touched with LiveMutex held.
std::vector<BasicDevice*>& LiveDevices() {
  static std::vector<BasicDevice*> v;
  return v;
}

constexpr uint32_t kMaxDimension = kMaxSurfaceDimension;
// 256 MiB, the largest vertex or index buffer that is created.
constexpr uint32_t kMaxBufferBytes = 256u << 20;

}  // namespace

namespace detail {
// The lock is held for the whole loop, so a device being destroyed on another thread cannot leave
// the list halfway through. The pointer serves for comparison alone and is not followed.
void NotifyResourceDestroyed(const Resource* resource) {
  std::lock_guard lock(LiveMutex());
  for (BasicDevice* d : LiveDevices()) d->ForgetResource(resource);
}
}  // namespace detail

// The word holds alpha, red, green and blue from the top byte down; the result is in the order
// red, green, blue, alpha. 0x80FF0000 gives {1, 0, 0, 0.502}.
std::array<float, 4> UnpackClearColour(uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          ((c >> 24) & 0xFF) / 255.0f};
}

// The creating thread owns the device from the start, without LockDevice. The viewport begins as
// the whole back buffer.
BasicDevice::BasicDevice(uint32_t type, const PresentParameters& parameters)
    : type_(type), parameters_(parameters), owner_(ThisThreadToken()) {
  state_.viewport = Viewport{0, 0, static_cast<int32_t>(parameters.back_buffer_width),
                             static_cast<int32_t>(parameters.back_buffer_height), 0.0f, 1.0f};
  for (auto& f : fetch_constants) f = DefaultFetchConstant();
  std::lock_guard lock(LiveMutex());
  // Registered last, once the state above is filled in.
  LiveDevices().push_back(this);
}

BasicDevice::~BasicDevice() {
  DropSpareTextures();
  {
    // The lock covers the removal and no more. The releases below may destroy resources, and
    // NotifyResourceDestroyed takes this same mutex, which a thread cannot lock twice.
    std::lock_guard lock(LiveMutex());
    auto& v = LiveDevices();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  // Empties the slot before giving up its reference, so nothing that runs during the release finds
  // the old pointer there.
  auto drop = [](auto*& slot) {
    Resource* r = slot;
    slot = nullptr;
    if (r) r->Release();
  };
  for (auto*& t : targets_) drop(t);
  drop(depth_);
  drop(declaration_);
  drop(vertex_shader_);
  drop(pixel_shader_);
  for (auto& s : streams_) drop(s.buffer);
  for (auto*& t : samplers_) drop(t);
}

// Clears each slot that names a resource which is going away, without Release, as there is no
// object left to count. One resource may sit in several slots, so the search goes on after a
// match. Each kind of slot reports its change in the way a normal bind would.
void BasicDevice::ForgetResource(const Resource* r) {
  for (auto*& t : targets_)
    if (t == r) {
      t = nullptr;
      TargetsChanged();
    }
  if (depth_ == r) {
    depth_ = nullptr;
    TargetsChanged();
  }
  auto forget = [this, r](auto*& slot) {
    if (slot != r) return;
    slot = nullptr;
    VertexInputChanged();
  };
  forget(declaration_);
  forget(vertex_shader_);
  forget(pixel_shader_);
  for (auto& s : streams_) forget(s.buffer);
  for (auto*& t : samplers_)
    if (t == r) {
      t = nullptr;
      ++draw_state_generation_;
    }
}

// Puts a counted reference into a slot. The new value is counted before the old one is released,
// since that release may be what kept the new one alive. The slot is changed before the release,
// so that a destroyed old resource is no longer found in it by ForgetResource.
void BasicDevice::Retain(Resource*& slot, Resource* value) {
  if (slot == value) return;
  if (value) value->AddRef();
  Resource* old = slot;
  slot = value;
  if (old) old->Release();
}

// The table follows the numeric order of ResourceKind, so a kind added in the middle needs its
// prefix at the same place. Values past the table read "res".
const char* ResourcePrefix(ResourceKind kind) {
  static constexpr const char* kPrefix[] = {"vb", "ib", "tex", "surf", "decl", "vs", "ps",
                                            "ctab", "query", "helper", "code"};
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kPrefix) ? kPrefix[i] : "res";
}

void BasicDevice::ReportForeignCall(const char* operation) {
  std::lock_guard lock(violations_mutex_);
  // Logs the first violation since the list was last cleared, so that a repeated mistake does not
  // flood the log; each one is still recorded. The mutex is needed because the caller is by
  // definition not the owning thread.
  if (violations_.empty())
    rex::log::Warning(kGpu, "{} called from a thread that does not own the device", operation);
  violations_.push_back(fmt::format("{} called from a thread that does not own the device", operation));
}

void BasicDevice::WriteNote(std::string line) {
  // With a sink set, lines go there and journal_ does not grow.
  if (journal_sink_) {
    journal_sink_(line);
  } else {
    journal_.push_back(std::move(line));
  }
}

// Returns a copy made under the lock, so the caller can read it while other threads add to the
// list.
std::vector<std::string> BasicDevice::violations() const {
  std::lock_guard lock(violations_mutex_);
  return violations_;
}

void BasicDevice::ClearViolations() {
  std::lock_guard lock(violations_mutex_);
  violations_.clear();
}

// --- ownership -----------------------------------------------------------------------------

void BasicDevice::LockDevice() {
  // Takes the device if nobody owns it. When the exchange fails, `expected` holds the present
  // owner: if that is this thread, locking again changes nothing.
  const void* me = ThisThreadToken();
  const void* expected = nullptr;
  if (!owner_.compare_exchange_strong(expected, me) && expected != me) {
    std::lock_guard lock(violations_mutex_);
    violations_.push_back("LockDevice while another thread owns the device");
    rex::log::Warning(kGpu, "LockDevice while another thread owns the device");
    // The conflict is recorded, and the caller becomes the owner all the same.
    owner_.store(me);
  }
  // Comes after owner_ has its new value, here as in UnlockDevice.
  NoteQuietOwner();
  Note("LockDevice()");
}

// The check and the note come while the caller still owns the device; the store then leaves it
// without an owner until the next LockDevice.
void BasicDevice::UnlockDevice() {
  CheckOwner("UnlockDevice");
  Note("UnlockDevice()");
  owner_.store(nullptr);
  NoteQuietOwner();
}

void BasicDevice::SplitShaderRegisters(uint32_t flags, uint32_t vertex_share, uint32_t pixel_share) {
  CheckOwner("SplitShaderRegisters");
  // Two zero shares are the default split of 64 and 64.
  if (vertex_share == 0 && pixel_share == 0) vertex_share = pixel_share = 64;
  // A single zero share is kept as given: 0 and 96 stay 0 and 96. The journal shows the shares
  // after the default is applied.
  split_vertex_ = vertex_share;
  split_pixel_ = pixel_share;
  Note("SplitShaderRegisters({}, {}, {})", flags, vertex_share, pixel_share);
}

// --- creation settings and frame -----------------------------------------------------------

void BasicDevice::SetDeviceParameterA(uint32_t v) { CheckOwner("SetDeviceParameterA"); parameter_a_ = v; Note("SetDeviceParameterA({})", v); }
void BasicDevice::SetDeviceParameterB(uint32_t v) { CheckOwner("SetDeviceParameterB"); parameter_b_ = v; Note("SetDeviceParameterB({})", v); }
void BasicDevice::SetDeviceModeFlagA(uint32_t v) { CheckOwner("SetDeviceModeFlagA"); mode_flag_a_ = v; Note("SetDeviceModeFlagA({})", v); }

void BasicDevice::SetSwapCallback(std::function<void()> cb) {
  CheckOwner("SetSwapCallback");
  // An empty function turns the callback off, as SwapBuffers tests it before the call.
  swap_callback_ = std::move(cb);
  Note("SetSwapCallback()");
}

void BasicDevice::SetFrameCallbackB(std::function<void()> cb) {
  CheckOwner("SetFrameCallbackB");
  frame_callback_b_ = std::move(cb);
  Note("SetFrameCallbackB()");
}

void BasicDevice::ResetDeviceFrameState() {
  CheckOwner("ResetDeviceFrameState");
  predication_ = 0;
  Note("ResetDeviceFrameState()");
}

// The hook presents first and the frame is counted next, so both callbacks already see the new
// frame number. The swap callback runs before the frame callback.
void BasicDevice::SwapBuffers(Texture* front) {
  CheckOwner("SwapBuffers");
  Note("SwapBuffers({})", Name(front));
  OnSwap(front);
  ++frames_;
  if (swap_callback_) swap_callback_();
  if (frame_callback_b_) frame_callback_b_();
}

// True while the GPU still has work, which is what WaitForGpu loops on.
bool BasicDevice::PollGpuProgress() { return OnPollGpu(); }

// Polls before it looks at the clock, so even a limit of 0 ms returns true when the GPU is already
// idle. False means the time ran out with work still pending; the caller must not assume the GPU
// is done.
bool BasicDevice::WaitForGpu(const char* what, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (OnPollGpu()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      rex::log::Warning(kGpu, "gave up waiting for {} after {} ms", what, limit.count());
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

Resource* BasicDevice::CreateCommandBufferObject(uint32_t type, uint32_t count) {
  CheckOwner("CreateCommandBufferObject");
  // Counts of 1 to 15 are accepted; others give null and no log line.
  if (count == 0 || count > 15) return nullptr;
  auto* r = new InertObject(ResourceKind::kQuery, type, count);
  r->label = NextLabel();
  return r;
}

Resource* BasicDevice::CreateDeviceHelperObject(uint32_t size, uint32_t flags) {
  CheckOwner("CreateDeviceHelperObject");
  auto* r = new InertObject(ResourceKind::kHelper, size, flags);
  r->label = NextLabel();
  return r;
}

// --- surfaces, clear, resolve, tiling ------------------------------------------------------

Surface* BasicDevice::CreateSurfaceObject(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multisample, const uint32_t*) {
  CheckOwner("CreateSurfaceObject");
  // Refused with null and a warning: a zero side, a side above the limit, or a multisample value
  // above 2. Callers have to be ready for null.
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || multisample > 2) {
    rex::log::Warning(kGpu, "CreateSurfaceObject({}x{}, ms {}) refused", width, height, multisample);
    return nullptr;
  }
  auto* s = new Surface(false);
  // Fills in the surface's fields from the arguments; the label and the journal line come after
  // it.
  GetTextureDescription(width, height, format, multisample, 0, s);
  s->label = NextLabel();
  Note("CreateSurfaceObject({}, {}, 0x{:08X}, {}) -> {}", width, height, format, multisample, Name(s));
  return s;
}

// Indices from 4 on are ignored and leave no journal line. Binding the surface already there is
// journaled but does not count as a change of targets.
void BasicDevice::BindRenderTargetSurface(uint32_t index, Surface* s) {
  CheckOwner("BindRenderTargetSurface");
  if (index >= 4) return;
  if (targets_[index] != s) TargetsChanged();
  Hold(targets_[index], s);
  Note("BindRenderTargetSurface({}, {})", index, Name(s));
}

void BasicDevice::BindDepthStencilSurface(Surface* s) {
  CheckOwner("BindDepthStencilSurface");
  if (depth_ != s) TargetsChanged();
  Hold(depth_, s);
  Note("BindDepthStencilSurface({})", Name(s));
}

// The caller receives a reference of its own and has to release it. An empty slot or an index
// above 3 gives null.
Surface* BasicDevice::GetRenderTargetSurface(uint32_t index) {
  CheckOwner("GetRenderTargetSurface");
  Surface* s = index < 4 ? targets_[index] : nullptr;
  if (s) s->AddRef();
  return s;
}

Surface* BasicDevice::GetDepthStencilSurface() {
  CheckOwner("GetDepthStencilSurface");
  // Counted for the caller, as in GetRenderTargetSurface.
  if (depth_) depth_->AddRef();
  return depth_;
}

Rect BasicDevice::tiling_extent() const {
  if (!tiling_ || tiling_rects_.empty()) return {};
  // Starts from the first band, because an empty rectangle would pull the corner to 0, 0. Bands of
  // rows 0 to 256, 256 to 512 and 512 to 720, each 1280 wide, give (0, 0, 1280, 720).
  Rect r = tiling_rects_[0];
  for (const Rect& b : tiling_rects_) {
    r.x1 = std::min(r.x1, b.x1);
    r.y1 = std::min(r.y1, b.y1);
    r.x2 = std::max(r.x2, b.x2);
    r.y2 = std::max(r.y2, b.y2);
  }
  return r;
}

void BasicDevice::ClearRenderTarget(uint32_t rect_count, const Rect* rects, uint32_t flags,
                                    uint32_t colour, float depth, uint32_t stencil) {
  CheckOwner("ClearRenderTarget");
  Note("ClearRenderTarget({}, 0x{:X}, 0x{:08X}, {}, {})", rect_count, flags, colour, depth, stencil);
  // Tested after the note, so the journal also shows clears that have no effect.
  if (CommandsDropped()) return;
  ClearCall c;
  c.flags = flags;
  // Takes at most 64 rectangles. A null pointer leaves the list empty whatever the count says.
  if (rects) c.rects.assign(rects, rects + std::min<uint32_t>(rect_count, 64));
  c.colour = colour;
  c.depth = depth;
  c.stencil = stencil;
  OnClear(c);
}

void BasicDevice::ResolveRenderTarget(uint32_t flags, const Rect* source, Texture* dest,
                                      const Point* dest_point, uint32_t level, uint32_t face,
                                      const float* clear_colour, float clear_depth,
                                      uint32_t clear_stencil) {
  CheckOwner("ResolveRenderTarget");
  ResolveCall r;
  r.flags = flags;
  // The depth flag picks the depth surface; otherwise the source is target 0, whatever else is
  // bound. It may be null, and is passed on as such.
  r.source = (flags & kResolveDepth) ? depth_ : targets_[0];
  // The rectangle is the caller's if given, else the extent of the bands while tiling, else the
  // whole source surface. With none of these it keeps its default.
  if (source) {
    r.rect = *source;
  } else if (tiling_) {
    r.rect = tiling_extent();
  } else if (r.source) {
    r.rect = Rect{0, 0, static_cast<int32_t>(r.source->width), static_cast<int32_t>(r.source->height)};
  }
  r.dest = dest;
  // Without a point the pixels keep their place: a rectangle starting at (0, 256) lands at (0,
  // 256) in the destination.
  r.dest_point = dest_point ? *dest_point : Point{r.rect.x1, r.rect.y1};
  r.level = level;
  r.face = face;
  // The pointer has to lead to four floats.
  if (clear_colour) std::copy(clear_colour, clear_colour + 4, r.clear_colour.begin());
  r.clear_depth = clear_depth;
  r.clear_stencil = clear_stencil;
  Note("ResolveRenderTarget(0x{:X}, ({}, {}, {}, {}), {}, ({}, {}), {}, {})", flags, r.rect.x1,
       r.rect.y1, r.rect.x2, r.rect.y2, Name(dest), r.dest_point.x, r.dest_point.y, level, face);
  // A resolve names its own rectangle, so it takes effect under every band's mask.
  OnResolve(r);
}

// Starts a pass of at most 15 bands. With no rectangles the device stays out of tiling and the
// hook is not called, so EndTiledRendering skips its hook as well.
void BasicDevice::BeginTiledRendering(uint32_t flags, uint32_t rect_count, const Rect* rects,
                                      const float*, float, uint32_t) {
  CheckOwner("BeginTiledRendering");
  tiling_rects_.clear();
  if (rects) tiling_rects_.assign(rects, rects + std::min<uint32_t>(rect_count, 15));
  tiling_ = !tiling_rects_.empty();
  TargetsChanged();
  Note("BeginTiledRendering({}, {})", flags, tiling_rects_.size());
  if (tiling_) OnBeginTiling();
}

void BasicDevice::EndTiledRendering(uint32_t flags, const Rect*, Texture*, const Point*,
                                    const float*, float, uint32_t) {
  CheckOwner("EndTiledRendering");
  Note("EndTiledRendering({})", flags);
  // The hook runs while tiling_ and the bands are still set, so tiling_extent() still answers
  // inside it. They are cleared afterwards, together with the predication mask.
  if (tiling_) OnEndTiling();
  tiling_ = false;
  tiling_rects_.clear();
  TargetsChanged();
  predication_ = 0;
}

void BasicDevice::SetPredicationMask(uint32_t mask) {
  CheckOwner("SetPredicationMask");
  // Stays until it is set again, or until EndTiledRendering or ResetDeviceFrameState puts it back
  // to 0.
  predication_ = mask;
  Note("SetPredicationMask({})", mask);
}

// --- buffers -------------------------------------------------------------------------------

VertexBuffer* BasicDevice::CreateVertexBufferResource(uint32_t length, uint32_t usage, uint32_t) {
  CheckOwner("CreateVertexBufferResource");
  // Checked before anything is allocated, so a wild length costs a warning and a null result.
  if (length == 0 || length > kMaxBufferBytes) {
    rex::log::Warning(kGpu, "CreateVertexBufferResource({}) refused", length);
    return nullptr;
  }
  auto* b = new VertexBuffer();
  b->AllocateOwn(length);
  // Without memory behind it the buffer is of no use, so the caller gets null rather than an
  // object whose locks fail.
  if (!b->cpu()) { delete b; return nullptr; }
  b->usage = usage;
  b->label = NextLabel();
  Note("CreateVertexBufferResource({}, {}) -> {}", length, usage, Name(b));
  return b;
}

// As for vertex buffers, with the index format kept on the buffer as given.
IndexBuffer* BasicDevice::CreateIndexBufferResource(uint32_t length, uint32_t usage, uint32_t format, uint32_t) {
  CheckOwner("CreateIndexBufferResource");
  if (length == 0 || length > kMaxBufferBytes) {
    rex::log::Warning(kGpu, "CreateIndexBufferResource({}) refused", length);
    return nullptr;
  }
  auto* b = new IndexBuffer();
  b->AllocateOwn(length);
  if (!b->cpu()) { delete b; return nullptr; }
  b->usage = usage;
  b->index_format = format;
  b->label = NextLabel();
  Note("CreateIndexBufferResource({}, {}, {}) -> {}", length, usage, format, Name(b));
  return b;
}

namespace {
// Hands out a pointer into the buffer's memory and remembers the range for the unlock. A size of 0
// means up to the end, and a longer one is cut: offset 80 and size 50 in a buffer of 100 bytes
// lock 20. An offset at or past the end gives null. The buffer has room for one range, that of the
// latest lock.
template <typename B>
uint8_t* LockBuffer(B* b, uint32_t offset, uint32_t size) {
  if (!b || !b->cpu() || offset >= b->size()) return nullptr;
  uint32_t avail = static_cast<uint32_t>(b->size() - offset);
  b->locked = true;
  b->lock_offset = offset;
  b->lock_size = size == 0 || size > avail ? avail : size;
  return b->cpu() + offset;
}
// Passes on the range recorded by the lock, so writes outside it are not covered. An unlock
// without a lock does nothing.
template <typename B>
void UnlockBuffer(B* b) {
  if (!b || !b->locked) return;
  b->locked = false;
  b->Transfer(b->lock_offset, b->lock_size);
}
}  // namespace

// The flags reach the journal and have no other effect here.
uint8_t* BasicDevice::LockVertexBuffer(VertexBuffer* b, uint32_t offset, uint32_t size, uint32_t flags) {
  CheckOwner("LockVertexBuffer");
  Note("LockVertexBuffer({}, {}, {}, 0x{:X})", Name(b), offset, size, flags);
  return LockBuffer(b, offset, size);
}
void BasicDevice::UnlockVertexBuffer(VertexBuffer* b) {
  CheckOwner("UnlockVertexBuffer");
  Note("UnlockVertexBuffer({})", Name(b));
  UnlockBuffer(b);
}
uint8_t* BasicDevice::LockIndexBuffer(IndexBuffer* b, uint32_t offset, uint32_t size, uint32_t flags) {
  CheckOwner("LockIndexBuffer");
  Note("LockIndexBuffer({}, {}, {}, 0x{:X})", Name(b), offset, size, flags);
  return LockBuffer(b, offset, size);
}
void BasicDevice::UnlockIndexBuffer(IndexBuffer* b) {
  CheckOwner("UnlockIndexBuffer");
  Note("UnlockIndexBuffer({})", Name(b));
  UnlockBuffer(b);
}

void BasicDevice::FlushRangeForGpu(const void* address, uint32_t size, uint32_t flags) {
  // On the short path the flush leaves no journal line.
  if (QuietOwnerCall()) [[likely]] {
    TransferRangeToGpu(address, size, flush_hint_);
    return;
  }
  FlushRangeForGpuFully(address, size, flags);
}

void BasicDevice::FlushRangeForGpuFully(const void* address, uint32_t size, uint32_t flags) {
  Note("FlushRangeForGpu({}, {})", size, flags);
  // The owner's flushes go through the device's hint (a run of flushes into one buffer finds
  // it without the registry's lock); a foreign thread's take the lock.
  if (owner_.load(std::memory_order_relaxed) == ThisThreadToken()) [[likely]] {
    TransferRangeToGpu(address, size, flush_hint_);
    return;
  }
  ReportForeignCall("FlushRangeForGpu");
  // Goes without flush_hint_, which has no lock of its own and belongs to the owning thread.
  TransferRangeToGpu(address, size);
}

// --- declarations, streams, draw -----------------------------------------------------------

VertexDeclaration* BasicDevice::CreateVertexLayout(const VertexElement* elements) {
  CheckOwner("CreateVertexLayout");
  if (!elements) return nullptr;
  auto* d = new VertexDeclaration();
  size_t i = 0;
  for (; i <= kMaxVertexElements; ++i) {
    if (elements[i].stream == kEndElementStream) break;
    if (i == kMaxVertexElements || elements[i].stream >= kStreamCount) {
      rex::log::Warning(kGpu, "CreateVertexLayout: element {} is past the 64 allowed or names stream {}",
                        i, elements[i].stream);
      delete d;
      return nullptr;
    }
    d->elements.push_back(elements[i]);
  }
  d->label = NextLabel();
  Note("CreateVertexLayout({}) -> {}", d->elements.size(), Name(d));
  return d;
}

void BasicDevice::BindVertexLayout(VertexDeclaration* d) {
  // The declaration bound already: nothing changes.
  if (declaration_ == d && QuietOwnerCall()) [[likely]] return;
  BindVertexLayoutFully(d);
}

void BasicDevice::BindVertexLayoutFully(VertexDeclaration* d) {
  CheckOwner("BindVertexLayout");
  // Tested before Hold, which overwrites the slot being compared.
  if (declaration_ != d) VertexInputChanged();
  Hold(declaration_, d);
  Note("BindVertexLayout({})", Name(d));
}

void BasicDevice::SetVertexFetchConstant(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                         uint32_t stride, uint64_t change_mask) {
  // A bound stream moved to another start of the same buffer, at the same stride: only its
  // offset changes (the vertex input stays).
  if (stream < kStreamCount && buffer && streams_[stream].buffer == buffer && streams_[stream].stride == stride &&
      QuietOwnerCall()) [[likely]] {
    streams_[stream].offset = offset;
    return;
  }
  SetVertexFetchConstantFully(stream, buffer, offset, stride, change_mask);
}

void BasicDevice::SetVertexFetchConstantFully(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                              uint32_t stride, uint64_t change_mask) {
  CheckOwner("SetVertexFetchConstant");
  Note("SetVertexFetchConstant({}, {}, {}, {}, 0x{:X})", stream, Name(buffer), offset, stride, change_mask);
  if (stream >= kStreamCount) return;
  StreamBinding& b = streams_[stream];
  // Without a buffer, stride and offset count as 0 whatever was passed. Unbinding an empty stream
  // with a stride of 32 therefore is no change of the vertex input.
  const uint32_t new_stride = buffer ? stride : 0;
  // The offset is left out: moving within a buffer does not alter the layout.
  if (b.buffer != buffer || b.stride != new_stride) VertexInputChanged();
  Hold(b.buffer, buffer);
  b.offset = buffer ? offset : 0;
  b.stride = new_stride;
}

void BasicDevice::SetPrimitiveResetEnable(uint32_t flag) {
  CheckOwner("SetPrimitiveResetEnable");
  state_.primitive_reset = flag;
  // Raised even when the value is the same; no setter here compares first.
  ++draw_state_generation_;
  Note("SetPrimitiveResetEnable({})", flag);
}

// A declaration bound on the device wins over the one tied to the vertex shader by
// PrebindVertexShader. The result is borrowed, with no reference added, and is null if neither
// exists.
VertexDeclaration* BasicDevice::EffectiveDeclaration() const {
  if (declaration_) return declaration_;
  return vertex_shader_ ? vertex_shader_->bound_declaration : nullptr;
}

void BasicDevice::DrawPrimitiveBatch(uint32_t primitive, uint32_t first, uint32_t count) {
  // Each of these conditions has its own handling in the full path, so a call that fails one goes
  // there to be checked, journaled or warned about.
  if (count != 0 && IsValidPrimitive(primitive) && !CommandsDropped() && QuietOwnerCall()) [[likely]] {
    OnDraw(DrawCall{primitive, first, count});
    return;
  }
  DrawPrimitiveBatchFully(primitive, first, count);
}

void BasicDevice::DrawPrimitiveBatchFully(uint32_t primitive, uint32_t first, uint32_t count) {
  CheckOwner("DrawPrimitiveBatch");
  Note("DrawPrimitiveBatch({}, {}, {})", primitive, first, count);
  // Comes before the type check, so a dropped or empty draw does not warn about its primitive
  // type.
  if (CommandsDropped() || count == 0) return;
  if (!IsValidPrimitive(primitive)) {
    rex::log::Warning(kGpu, "DrawPrimitiveBatch: primitive type {} is not one we draw", primitive);
    return;
  }
  OnDraw(DrawCall{primitive, first, count});
}

// --- shaders and constants -----------------------------------------------------------------

namespace {
// Callers pass no length, so the size comes from the container itself, and the code must be
// readable for that many bytes. A size of 0 marks bytes that are not a container.
rex::Result<ShaderInfo> ParseCode(const uint8_t* code) {
  uint32_t size = ShaderContainerSize(code);
  if (size == 0) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "not our compiled shader code");
  return ParseShaderContainer(std::span<const uint8_t>(code, size));
}
}  // namespace

VertexShader* BasicDevice::CreateVertexShader(const uint8_t* code) {
  CheckOwner("CreateVertexShader");
  auto info = ParseCode(code);
  if (!info || info->kind != ShaderKind::kVertex) {
    // Parsing can fail in two ways here: with an error, whose message is logged, or by success
    // with the wrong kind, where there is no error to read.
    rex::log::Warning(kGpu, "CreateVertexShader: {}", info ? "the code is a pixel shader" : info.error().message);
    return nullptr;
  }
  // The shader keeps its own copy of the code for GetShaderCode, so the caller may free the
  // original after this call.
  std::vector<uint8_t> bytes(code, code + ShaderContainerSize(code));
  auto* s = new VertexShader(std::move(*info), std::move(bytes));
  s->label = NextLabel();
  Note("CreateVertexShader({}) -> {}", s->info.name, Name(s));
  return s;
}

PixelShader* BasicDevice::CreatePixelShader(const uint8_t* code) {
  CheckOwner("CreatePixelShader");
  auto info = ParseCode(code);
  // The mirror of the check in CreateVertexShader.
  if (!info || info->kind != ShaderKind::kPixel) {
    rex::log::Warning(kGpu, "CreatePixelShader: {}", info ? "the code is a vertex shader" : info.error().message);
    return nullptr;
  }
  std::vector<uint8_t> bytes(code, code + ShaderContainerSize(code));
  auto* s = new PixelShader(std::move(*info), std::move(bytes));
  s->label = NextLabel();
  Note("CreatePixelShader({}) -> {}", s->info.name, Name(s));
  return s;
}

int32_t BasicDevice::GetShaderCode(Shader* shader, void* buffer, uint32_t* size) {
  CheckOwner("GetShaderCode");
  if (!shader || !size) return kInvalidCall;
  uint32_t have = static_cast<uint32_t>(shader->code.size());
  // A null buffer asks for the size alone, so a caller can call twice: once to learn the size,
  // once to copy.
  if (!buffer) {
    *size = have;
    return kOk;
  }
  // A short buffer is not an error. With room for 100 of 400 bytes, 100 are copied, *size becomes
  // 100 and the result is kOk.
  uint32_t n = std::min(*size, have);
  std::memcpy(buffer, shader->code.data(), n);
  *size = n;
  return kOk;
}

void BasicDevice::PrebindVertexShader(VertexShader* shader, VertexDeclaration* declaration,
                                      const uint32_t* strides, PixelShader*) {
  CheckOwner("PrebindVertexShader");
  Note("PrebindVertexShader({}, {})", Name(shader), Name(declaration));
  if (!shader) return;
  // EffectiveDeclaration may take its answer from this shader, so the vertex input counts as
  // changed, even if the shader is not bound now.
  VertexInputChanged();
  // The shader keeps the declaration for its life: hold a reference.
  if (declaration) declaration->AddRef();
  // Released after the new one is counted, because both may be the same declaration and this its
  // last reference.
  if (shader->bound_declaration) shader->bound_declaration->Release();
  shader->bound_declaration = declaration;
  shader->bound_strides.fill(0);
  // Strides given must have 16 entries; without them they stay 0.
  if (strides) std::copy(strides, strides + 16, shader->bound_strides.begin());
}

void BasicDevice::SetDeviceVertexShader(VertexShader* s) {
  CheckOwner("SetDeviceVertexShader");
  if (vertex_shader_ != s) VertexInputChanged();
  Hold(vertex_shader_, s);
  Note("SetDeviceVertexShader({})", Name(s));
}

void BasicDevice::SetDevicePixelShader(PixelShader* s) {
  CheckOwner("SetDevicePixelShader");
  // A new pixel shader is reported through VertexInputChanged too, like the other parts of the
  // pipeline's shaders and layout.
  if (pixel_shader_ != s) VertexInputChanged();
  Hold(pixel_shader_, s);
  Note("SetDevicePixelShader({})", Name(s));
}

// Returns the place where the caller writes `count` registers of four floats: the vertex bank for
// 0, the pixel bank for 1. The generation is raised before the values are there, so the caller has
// to finish writing before the next draw.
float* BasicDevice::WriteShaderConstants(uint32_t bank, uint32_t first, uint32_t count) {
  CheckOwner("WriteShaderConstants");
  Note("WriteShaderConstants({}, {}, {})", bank, first, count);
  // The start is tested first, so the subtraction cannot wrap. In 256 registers, 10 from register
  // 250 do not fit, as 6 are left.
  bool fits = bank <= 1 && first < kRegistersPerBank && count <= kRegistersPerBank - first;
  if (!fits || CommandsDropped()) {
    // Warned about once per device. Writes that fit but are dropped by CommandsDropped() give no
    // warning.
    if (!fits && !warned_constants_) {
      warned_constants_ = true;
      rex::log::Warning(kGpu, "WriteShaderConstants({}, {}, {}) leaves the 256 registers; dropped",
                        bank, first, count);
    }
    // The result is never null: dropped writes go to a scratch area whose contents are not read
    // here. The four extra floats keep the pointer valid for a count of 0. The next dropped call
    // reuses the area, so the pointer should not be kept.
    constant_scratch_.assign(size_t{std::min<uint32_t>(count, 4096)} * 4 + 4, 0.0f);
    return constant_scratch_.data();
  }
  ++constants_generation_;
  ConstantBank& b = bank ? pixel_constants_ : vertex_constants_;
  return b[first].data();
}

// --- render state --------------------------------------------------------------------------

#define ZQR_STATE_SETTER(Name_, field, Type)  \
  void BasicDevice::Name_(Type v) {           \
    CheckOwner(#Name_);                       \
    state_.field = v;                         \
    ++draw_state_generation_;                 \
    Note(#Name_ "({})", v);                   \
  }
// Each line makes one setter that stores its value unchecked in the named field of state_, raises
// the draw state generation and journals the call under its own name. A new plain state needs just
// a line here.
ZQR_STATE_SETTER(SetAlphaTestEnable, alpha_test, uint32_t)
ZQR_STATE_SETTER(SetAlphaCompareFunction, alpha_func, uint32_t)
ZQR_STATE_SETTER(SetAlphaReference, alpha_ref, uint32_t)
ZQR_STATE_SETTER(SetDepthTestEnable, depth_test, uint32_t)
ZQR_STATE_SETTER(SetDepthWriteEnable, depth_write, uint32_t)
ZQR_STATE_SETTER(SetDepthCompareFunction, depth_func, uint32_t)
ZQR_STATE_SETTER(SetSlopeScaledDepthBias, slope_scaled_depth_bias, float)
ZQR_STATE_SETTER(SetDepthBias, depth_bias, float)
ZQR_STATE_SETTER(SetScissorTestEnable, scissor_test, uint32_t)
ZQR_STATE_SETTER(SetStoredRenderState, point_sprite, uint32_t)
ZQR_STATE_SETTER(SetCullMode, cull_code, uint32_t)
ZQR_STATE_SETTER(SetBlendConstantColor, blend_constant, uint32_t)
ZQR_STATE_SETTER(SetColorWriteMask, color_mask, uint32_t)
ZQR_STATE_SETTER(SetFillMode, fill_mode, uint32_t)
ZQR_STATE_SETTER(SetPointSize, point_size, float)
ZQR_STATE_SETTER(SetPointSizeMinimum, point_size_min, float)
ZQR_STATE_SETTER(SetPointSizeMaximum, point_size_max, float)
#undef ZQR_STATE_SETTER

void BasicDevice::SetScissorRegion(const ScissorRect& r) {
  CheckOwner("SetScissorRegion");
  state_.scissor = r;
  ++draw_state_generation_;
  Note("SetScissorRegion({}, {}, {}, {})", r.left, r.top, r.right, r.bottom);
}

void BasicDevice::SetDeviceViewport(const Viewport& v) {
  CheckOwner("SetDeviceViewport");
  state_.viewport = v;
  ++draw_state_generation_;
  Note("SetDeviceViewport({}, {}, {}, {}, {}, {})", v.x, v.y, v.width, v.height, v.min_z, v.max_z);
}

void BasicDevice::SetBlendControl(uint32_t rt, uint32_t word) {
  CheckOwner("SetBlendControl");
  Note("SetBlendControl({}, 0x{:08X})", rt, word);
  // There are four blend words, one for each render target; other indices store nothing.
  if (rt < 4) state_.blend_word[rt] = word;
  ++draw_state_generation_;
}

// --- samplers ------------------------------------------------------------------------------

void BasicDevice::BindSamplerTexture(uint32_t unit, Texture* t) {
  CheckOwner("BindSamplerTexture");
  Note("BindSamplerTexture({}, {})", unit, Name(t));
  if (unit >= kSamplerCount) return;
  Hold(samplers_[unit], t);
  // Marked even when the same texture is bound again.
  MarkSamplerDirty(unit);
}

Texture* BasicDevice::GetSamplerTexture(uint32_t unit) {
  CheckOwner("GetSamplerTexture");
  Texture* t = unit < kSamplerCount ? samplers_[unit] : nullptr;
  // Counted for the caller, who has to release it.
  if (t) t->AddRef();
  return t;
}

void BasicDevice::SetSamplerLodBias(uint32_t unit, uint32_t bits) {
  CheckOwner("SetSamplerLodBias");
  Note("SetSamplerLodBias({}, 0x{:08X})", unit, bits);
  if (unit >= kSamplerCount) return;
  // Replaces the whole word with the bits as passed, unlike the setters below, which change parts
  // of a word.
  fetch_constants[unit][2] = bits;
  MarkSamplerDirty(unit);
}

void BasicDevice::SetSamplerMinMipLevel(uint32_t unit, uint32_t level) {
  CheckOwner("SetSamplerMinMipLevel");
  Note("SetSamplerMinMipLevel({}, {})", unit, level);
  if (unit >= kSamplerCount) return;
  auto& w = fetch_constants[unit][1];
  // The least level sits in bits 0 to 3 of word 1 and the greatest in bits 4 to 7, each cut to 15.
  // Levels 2 and 5 make the low byte 0x52.
  w = (w & ~0xFu) | std::min<uint32_t>(level, 15);
  MarkSamplerDirty(unit);
}

void BasicDevice::SetSamplerMaxMipLevel(uint32_t unit, uint32_t level) {
  CheckOwner("SetSamplerMaxMipLevel");
  Note("SetSamplerMaxMipLevel({}, {})", unit, level);
  if (unit >= kSamplerCount) return;
  auto& w = fetch_constants[unit][1];
  w = (w & ~0xF0u) | (std::min<uint32_t>(level, 15) << 4);
  MarkSamplerDirty(unit);
}

void BasicDevice::SetSamplerMinFilter(uint32_t unit, uint32_t code) {
  CheckOwner("SetSamplerMinFilter");
  Note("SetSamplerMinFilter({}, {})", unit, code);
  if (unit >= kSamplerCount) return;
  // Code 4 is special: its low two bits are 0, so it is stored as 1 with an extra flag in word 4.
  // Other codes keep their low two bits.
  uint32_t eff = code == 4 ? 1 : code & 3;
  auto& c = fetch_constants[unit];
  c[3] = (c[3] & ~(3u << 21)) | (eff << 21);
  // The old bits 1 and 11 are cleared first, so leaving code 4 also removes its flag. Code 4 sets
  // both, code 1 just bit 1, and code 2 neither.
  c[4] = (c[4] & ~(1u << 1) & ~(1u << 11)) | ((eff & 1) << 1) | (code == 4 ? 1u << 11 : 0);
  MarkSamplerDirty(unit);
}

void BasicDevice::SetSamplerMagFilter(uint32_t unit, uint32_t code) {
  CheckOwner("SetSamplerMagFilter");
  Note("SetSamplerMagFilter({}, {})", unit, code);
  if (unit >= kSamplerCount) return;
  uint32_t eff = code == 4 ? 1 : code & 3;
  auto& c = fetch_constants[unit];
  // The same scheme as for the min filter, in the neighbouring bits: 19 and 20 of word 3, then 0
  // and 10 of word 4.
  c[3] = (c[3] & ~(3u << 19)) | (eff << 19);
  c[4] = (c[4] & ~1u & ~(1u << 10)) | (eff & 1) | (code == 4 ? 1u << 10 : 0);
  MarkSamplerDirty(unit);
}

// --- textures ------------------------------------------------------------------------------

Texture* BasicDevice::CreateTextureObject(uint32_t width, uint32_t height, uint32_t depth,
                                          uint32_t levels, uint32_t usage, uint32_t format,
                                          uint32_t, uint32_t type) {
  // The last argument asks for a reused texture to be cleared, so contents of its former life do
  // not show.
  return MakeTextureObject("CreateTextureObject", width, height, depth, levels, usage, format, type, true);
}

Texture* BasicDevice::CreateTextureObjectToFill(uint32_t width, uint32_t height, uint32_t depth,
                                                uint32_t levels, uint32_t usage, uint32_t format,
                                                uint32_t, uint32_t type) {
  // Skips that clearing. A reused texture may still hold its old contents, so the caller has to
  // write every level before it is used.
  return MakeTextureObject("CreateTextureObjectToFill", width, height, depth, levels, usage, format, type, false);
}

Texture* BasicDevice::MakeTextureObject(const char* operation, uint32_t width, uint32_t height, uint32_t depth,
                                        uint32_t levels, uint32_t usage, uint32_t format, uint32_t type,
                                        bool zero_reused) {
  CheckOwner(operation);
  uint32_t f = DecodeFormatWord(format).format;
  // Done before the checks and the search for a spare: a cube takes its height from the width and
  // a line has height 1, whatever was passed.
  if (type == kTextureTypeCube) height = width;
  if (type == kTextureTypeLine) height = 1;
  bool ok = width && height && width <= kMaxDimension && height <= kMaxDimension && levels >= 1 &&
            levels <= 14 && IsSupportedTextureFormat(f) &&
            (type == kTextureType2D || type == kTextureTypeCube || type == kTextureTypeLine);
  if (!ok) {
    rex::log::Warning(kGpu, "{}({}x{}, {} levels, format 0x{:08X}, type {}) refused", operation,
                      width, height, levels, format, type);
    return nullptr;
  }
  // A spare saves the allocation. It carries the same fields as a new texture, so just the label
  // below is given afresh.
  Texture* t = TakeSpareTexture(width, height, depth, levels, usage, format, type, zero_reused);
  if (t == nullptr) {
    t = new Texture(false);
    t->type = type;
    t->width = width;
    t->height = height;
    t->depth = depth;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    // MemorySize() works from the fields set above, so they have to come first.
    t->AllocateOwn(t->MemorySize());
    if (!t->cpu()) { delete t; return nullptr; }
  }
  t->label = NextLabel();
  Note("{}({}, {}, {}, {}, 0x{:08X}, {}) -> {}", operation, width, height, depth, levels, format, type, Name(t));
  return t;
}

int32_t BasicDevice::LockCubeTextureRect(Texture* t, uint32_t face, uint32_t level, LockedRect* lock,
                                         const Rect*, uint32_t flags) {
  CheckOwner("LockTextureRect");
  Note("LockTextureRect({}, {}, {}, 0x{:X})", Name(t), face, level, flags);
  // Refused before anything is written to *lock, so after kInvalidCall its contents are whatever
  // the caller had there.
  if (!t || !lock || !t->cpu() || level >= t->levels || face >= t->faces()) return kInvalidCall;
  LevelLayout l = t->Level(face, level);
  lock->pitch = l.pitch;
  lock->bits = t->cpu() + l.offset;
  // The rectangle is not used: the whole level of that face is locked, and its full range is what
  // UnlockTexture passes on.
  t->locked = true;
  t->lock_offset = static_cast<uint32_t>(l.offset);
  t->lock_size = static_cast<uint32_t>(l.size);
  return kOk;
}

int32_t BasicDevice::LockTextureRect(Texture* t, uint32_t level, LockedRect* lock, const Rect* rect,
                                     uint32_t flags) {
  // A plain texture is locked as face 0.
  return LockCubeTextureRect(t, 0, level, lock, rect, flags);
}

void BasicDevice::UnlockTexture(Texture* t) {
  CheckOwner("UnlockTexture");
  Note("UnlockTexture({})", Name(t));
  // As with buffers, an unlock without a lock has no effect.
  if (!t || !t->locked) return;
  t->locked = false;
  t->Transfer(t->lock_offset, t->lock_size);
}

// The name is noted first, while the resource surely exists. A count of 1 means the caller's is
// the last reference and no slot of the device holds the texture; that reference then passes to
// the spare list. The 0 returned tells the caller the same as a real release: the pointer is no
// longer theirs.
uint32_t BasicDevice::ReleaseResource(Resource* r) {
  CheckOwner("ReleaseResource");
  Note("ReleaseResource({})", Name(r));
  if (r && r->kind() == ResourceKind::kTexture && !r->caller_owned() && r->ref_count() == 1 &&
      KeepSpareTexture(static_cast<Texture*>(r)))
    return 0;
  return r ? r->Release() : 0;
}

// Takes over the caller's reference and returns true, or changes nothing and returns false. Kept
// are unlocked textures with usage 0 that own their memory, within a limit on their number and one
// on their bytes.
bool BasicDevice::KeepSpareTexture(Texture* t) {
  if (t->usage != 0 || t->locked || !t->owns_memory()) return false;
  if (spare_textures_.size() >= kSpareTextureCount || spare_bytes_ + t->size() > kSpareTextureBytes) return false;
  spare_textures_.push_back(t);
  spare_bytes_ += t->size();
  return true;
}

Texture* BasicDevice::TakeSpareTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, uint32_t format, uint32_t type, bool zero_reused) {
  // The latest released first: a run of equal textures finds one at once.
  for (size_t i = spare_textures_.size(); i-- > 0;) {
    Texture* t = spare_textures_[i];
    // These are the seven values that MakeTextureObject writes into a new texture, so a match can
    // stand in for one. A field added there has to be compared here too.
    if (t->width != width || t->height != height || t->depth != depth || t->levels != levels || t->usage != usage ||
        t->format != format || t->type != type)
      continue;
    // The reference held by the list passes to the caller with the texture, so nothing is counted.
    spare_textures_.erase(spare_textures_.begin() + static_cast<std::ptrdiff_t>(i));
    spare_bytes_ -= t->size();
    if (zero_reused) {
      t->ClearLevels();
    } else {
      t->PrefetchRows();
    }
    // Forgets the range of the last lock in the former life.
    t->lock_offset = t->lock_size = 0;
    return t;
  }
  return nullptr;
}

void BasicDevice::DropSpareTextures() {
  std::vector<Texture*> spare;
  // The list is emptied before the releases, so whatever runs during them sees no texture that is
  // being destroyed.
  spare.swap(spare_textures_);
  spare_bytes_ = 0;
  for (Texture* t : spare) t->Release();
}

}  // namespace platform::d3d
