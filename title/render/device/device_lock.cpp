// The device lock and shared-device mode, the pending-state bits around every hand-over, the
// present of a frame and the public clear.
//
// In shared mode the platform device belongs to no thread between render calls; the first
// lock level makes the calling thread its owner and the last unlock gives it back. The
// platform's ownership call does not wait for an earlier owner, so a recursive mutex held from
// the first level to the last keeps two threads' locked calls apart.
#include <mutex>
#include <thread>

#include "title/render/device/render_device.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

struct LockGate {
  std::recursive_mutex mutex;
  // The thread holding the lock (levels of `mutex` == lockDepth), or none.
  std::thread::id holder;
};

LockGate& Gate() {
  static LockGate gate;
  return gate;
}

// A switch of mode forgets a lock that is held: the levels this thread holds are given back
// with it.
void ForgetHeldLock() {
  LockGate& gate = Gate();
  RenderGlobals& g = Globals();
  if (gate.holder == std::this_thread::get_id()) {
    for (int32_t i = 0; i < g.lockDepth; ++i) gate.mutex.unlock();
    gate.holder = std::thread::id();
  }
  g.lockDepth = 0;
}

// The title's hand-over order: take, title split, clear pending; and mark pending, default
// split, release.
void TakeDevice(d3d::Device* device) {
  if (device == nullptr) return;
  device->LockDevice();
  device->SplitShaderRegisters(0, kTitleVertexRegisters, kTitlePixelRegisters);
  ClearDevicePendingBits();
}

void GiveUpDevice(d3d::Device* device) {
  if (device == nullptr) return;
  SetDevicePendingBits();
  device->SplitShaderRegisters(0, 0, 0);
  device->UnlockDevice();
}

}  // namespace

void SetDevicePendingBits() {
  if (d3d::Device* device = OwnedDevice()) {
    device->pending_state[0] |= kPendingBitsFirst;
    device->pending_state[1] |= kPendingBitsSecond;
  }
}

void ClearDevicePendingBits() {
  if (d3d::Device* device = OwnedDevice()) {
    device->pending_state[0] &= ~kPendingBitsFirst;
    device->pending_state[1] &= ~kPendingBitsSecond;
  }
}

void LockRenderDevice() {
  RenderGlobals& g = Globals();
  if (g.sharedMode == 0) return;
  LockGate& gate = Gate();
  gate.mutex.lock();
  gate.holder = std::this_thread::get_id();
  const int32_t old = g.lockDepth++;
  if (old == 0) {
    RenderDevicePointers& p = DevicePointers();
    p.ownedDevice = p.sharedDevice;
    TakeDevice(p.ownedDevice);
  }
}

void UnlockRenderDevice() {
  RenderGlobals& g = Globals();
  if (g.sharedMode == 0) return;
  LockGate& gate = Gate();
  if (gate.holder != std::this_thread::get_id() || g.lockDepth <= 0) {
    rex::log::Warning(kRenderLog, "render device unlock without its lock ignored");
    return;
  }
  if (--g.lockDepth == 0) {
    RenderDevicePointers& p = DevicePointers();
    GiveUpDevice(p.ownedDevice);
    p.ownedDevice = nullptr;
    gate.holder = std::thread::id();
  }
  gate.mutex.unlock();
}

void EnterSharedDeviceMode() {
  RenderGlobals& g = Globals();
  if (g.sharedMode == 1) return;
  g.sharedMode = 1;
  ForgetHeldLock();
  RenderDevicePointers& p = DevicePointers();
  GiveUpDevice(p.ownedDevice);
  p.sharedDevice = p.ownedDevice;
  p.ownedDevice = nullptr;
}

void LeaveSharedDeviceMode() {
  RenderGlobals& g = Globals();
  if (g.sharedMode == 0) return;
  g.sharedMode = 0;
  ForgetHeldLock();
  RenderDevicePointers& p = DevicePointers();
  p.ownedDevice = p.sharedDevice;
  p.sharedDevice = nullptr;
  TakeDevice(p.ownedDevice);
}

void PresentRenderFrame() {
  ScopedRenderLock lock;
  SwapRenderBuffersLocked();
}

void ResolveAndSwap(d3d::Device& device) {
  // Without a front buffer (start-up could not make it) there is nothing to show.
  d3d::Texture* front = Globals().frontBufferTexture;
  if (front == nullptr) return;
  device.ResolveRenderTarget(0, nullptr, front, nullptr, 0, 0, nullptr, 0.0f, 0);
  SetDevicePendingBits();
  device.SplitShaderRegisters(0, 0, 0);
  device.SwapBuffers(front);
  device.SplitShaderRegisters(0, kTitleVertexRegisters, kTitlePixelRegisters);
  ClearDevicePendingBits();
}

void SwapRenderBuffersLocked() {
  RenderGlobals& g = Globals();
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  device->ResetDeviceFrameState();
  ResolveAndSwap(*device);
  g.scratchFrame = (g.scratchFrame + 1) % 2;
  auto& vertex = g.vertexScratch.buffers[g.scratchFrame];
  vertex.used = 0;
  vertex.nextAddress = vertex.baseAddress;
  auto& index = g.indexScratch.buffers[g.scratchFrame];
  index.used = 0;
  index.nextAddress = index.baseAddress;
  g.droppedDrawLogged = 0;
  // The next draw gives the device both shaders again.
  g.shaderPrograms.lastVertexProgram = kNoProgram;
  g.shaderPrograms.lastPixelProgram = kNoProgram;
  ProcessDeferredReleases();
}

void ClearRenderBuffers(uint32_t mask) {
  ScopedRenderLock lock;
  uint32_t flags = 0;
  if (mask & kColorGroupBit) flags |= d3d::kClearColorTargets;
  if (mask & kDepthGroupBit) flags |= d3d::kClearDepth;
  if (mask & kStencilGroupBit) flags |= d3d::kClearStencil;
  if (flags == 0) return;
  RenderGlobals& g = Globals();
  const RenderStateRecord& r = g.stateBlock.current;
  ClearRenderTargetsLocked(g.framebuffers, flags, r.color.clearColorPacked, r.depth.clearDepth, r.clearStencil);
}

}  // namespace title::render
