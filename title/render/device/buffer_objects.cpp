// Buffer objects: ids, bindings to the four targets, storage (platform vertex and index
// buffers, heap blocks), upload, map and unmap; the deferred-release table and its pass per
// present; the command scratch object.
//
// A record holds one storage, of the kind of the target whose data call made it; releasing or
// replacing it clears every storage field, so no released buffer is locked again. Map, upload
// and unmap through a target whose storage kind the record lacks do nothing.
#include <cstring>

#include "title/memory/memory.h"
#include "title/render/device/render_device.h"
#include "title/render/textures/textures.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

constexpr uint32_t kHeapKind = 2;
constexpr uint32_t kBufferUsage = 8;

int BindingIndex(uint32_t target) {
  switch (target) {
    case kTargetArrayBuffer: return 0;
    case kTargetIndexBuffer: return 1;
    case kTargetPixelBufferA: return 2;
    case kTargetPixelBufferB: return 3;
    default: return -1;
  }
}

bool IsHeapTarget(uint32_t target) { return target == kTargetPixelBufferA || target == kTargetPixelBufferB; }

BufferObjectTable& Table() { return Globals().bufferObjects; }

// The host address of the `size` bytes at `offset` of a record's storage for a target, or
// null when it has none of that kind. A vertex or index buffer is locked over just that range,
// so its unlock hands over to the GPU no more than the caller can have written.
uint8_t* LockStorage(BufferObject& r, uint32_t target, uint32_t offset, uint32_t size) {
  d3d::Device* device = OwnedDevice();
  if (target == kTargetArrayBuffer)
    return r.vertexBuffer && device ? device->LockVertexBuffer(r.vertexBuffer, offset, size, d3d::kLockNoOverwrite)
                                    : nullptr;
  if (target == kTargetIndexBuffer)
    return r.indexBuffer && device ? device->LockIndexBuffer(r.indexBuffer, offset, size, d3d::kLockNoOverwrite)
                                   : nullptr;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  uint8_t* base = r.memory && arena ? arena->Translate(r.memory, r.storageSize) : nullptr;
  return base ? base + offset : nullptr;
}

void UnlockStorage(BufferObject& r, uint32_t target) {
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  if (target == kTargetArrayBuffer && r.vertexBuffer) device->UnlockVertexBuffer(r.vertexBuffer);
  if (target == kTargetIndexBuffer && r.indexBuffer) device->UnlockIndexBuffer(r.indexBuffer);
}

}  // namespace

// --- ids and bindings -------------------------------------------------------------------------------

void AllocateBufferIds(BufferObjectTable& table, uint32_t count, uint32_t* ids) {
  if (count == 0 || ids == nullptr) return;
  uint32_t i = table.allocCursor;
  table.allocCursor = 0;
  uint32_t found = 0;
  for (; i < kBufferObjectCount; ++i) {
    BufferObject& r = table.records[i];
    if ((r.flags & kBufferInUse) != 0) continue;
    if (found == count) {
      table.allocCursor = i;
      return;
    }
    r = BufferObject{};
    r.flags = kBufferInUse;
    ids[found++] = i + 1;
  }
  if (found == count) return;
  // Too few free records: the ones taken here are free again, and the caller gets no ids.
  for (uint32_t k = 0; k < found; ++k) table.records[ids[k] - 1] = BufferObject{};
  for (uint32_t k = 0; k < count; ++k) ids[k] = 0;
}

void BindBufferObjectLocked(BufferObjectTable& table, uint32_t target, uint32_t id) {
  const int slot = BindingIndex(target);
  if (slot < 0 || id > kBufferObjectCount) return;
  table.bindings[slot] = id == 0 ? nullptr : &table.records[id - 1];
  table.lastBound = table.bindings[slot];
}

BufferObject* GetBoundBufferObject(const BufferObjectTable& table, uint32_t target) {
  const int slot = BindingIndex(target);
  return slot < 0 ? nullptr : table.bindings[slot];
}

uint32_t GetBoundBufferId(const BufferObjectTable& table, uint32_t target) {
  const BufferObject* r = GetBoundBufferObject(table, target);
  return r ? static_cast<uint32_t>(r - table.records) + 1 : 0;
}

// --- storage -------------------------------------------------------------------------------------------

void ReleaseBufferStorage(BufferObject& r) {
  // A texture placed on the block must not read it once it is freed.
  if (r.memory) DropTexturesOnPixelBuffer(Globals().textures, r.memory, r.storageSize);
  if (r.vertexBuffer) r.vertexBuffer->Release();
  if (r.indexBuffer) r.indexBuffer->Release();
  if (r.memory) memory::HeapFree(kHeapKind, r.memory);
  r.vertexBuffer = nullptr;
  r.indexBuffer = nullptr;
  r.memory = 0;
  r.storageSize = 0;
  r.dataSize = 0;
  r.flags &= ~(kBufferHasStorage | kBufferMapped);
}

void SetBufferObjectDataLocked(BufferObjectTable& table, uint32_t target, uint32_t size, const void* data) {
  BufferObject* r = GetBoundBufferObject(table, target);
  if (r == nullptr) return;
  if ((r->flags & kBufferHasStorage) != 0 && r->storageSize < size) ReleaseBufferStorage(*r);
  if ((r->flags & kBufferHasStorage) == 0) {
    d3d::Device* device = OwnedDevice();
    if (IsHeapTarget(target)) {
      r->memory = memory::HeapAllocate(kHeapKind, size, memory::kRenderAllocationTag, 0);
    } else if (target == kTargetIndexBuffer) {
      r->indexBuffer = device ? device->CreateIndexBufferResource(size, kBufferUsage, 1, 0) : nullptr;
    } else {
      r->vertexBuffer = device ? device->CreateVertexBufferResource(size, kBufferUsage, 0) : nullptr;
    }
    if (r->memory == 0 && r->indexBuffer == nullptr && r->vertexBuffer == nullptr) {
      rex::log::Warning(kRenderLog, "buffer object {}: no storage of {} bytes for target {}",
                        GetBoundBufferId(table, target), size, target);
      return;  // the record stays without storage
    }
    r->storageSize = size;
    r->flags |= kBufferHasStorage;
  }
  r->dataSize = size;
  if (data != nullptr) UploadBufferContents(table, target, 0, size, data);
}

void UploadBufferContents(BufferObjectTable& table, uint32_t target, uint32_t offset, uint32_t size,
                          const void* data) {
  BufferObject* r = GetBoundBufferObject(table, target);
  if (r == nullptr) return;
  if (uint64_t{offset} + size > r->storageSize) {
    rex::log::Warning(kRenderLog, "buffer object {}: {} bytes at {} do not fit its {} bytes; not copied",
                      GetBoundBufferId(table, target), size, offset, r->storageSize);
    return;
  }
  uint8_t* address = LockStorage(*r, target, offset, size);
  if (address == nullptr) return;
  if (data != nullptr) d3d::CopyMemoryBlocks(address, data, size);
  UnlockStorage(*r, target);
}

void* MapBufferObjectLocked(BufferObjectTable& table, uint32_t target, uint32_t) {
  BufferObject* r = GetBoundBufferObject(table, target);
  if (r == nullptr || (r->flags & kBufferMapped) != 0) return nullptr;
  uint8_t* address = LockStorage(*r, target, 0, r->dataSize);
  if (address == nullptr) return nullptr;
  r->flags |= kBufferMapped;
  return address;
}

uint8_t UnmapBufferObjectLocked(BufferObjectTable& table, uint32_t target) {
  BufferObject* r = GetBoundBufferObject(table, target);
  if (r == nullptr || (r->flags & kBufferMapped) == 0) return 0;
  r->flags &= ~kBufferMapped;
  UnlockStorage(*r, target);
  return 1;
}

// --- public operations --------------------------------------------------------------------------------

void GenerateBufferObjects(int32_t count, uint32_t* ids) {
  if (count <= 0) return;
  AllocateBufferIds(Table(), static_cast<uint32_t>(count), ids);
}

void BindBufferObject(uint32_t target, uint32_t id) { BindBufferObjectLocked(Table(), target, id); }

void SetBufferObjectData(uint32_t target, uint32_t size, const void* data, uint32_t) {
  ScopedRenderLock lock;
  SetBufferObjectDataLocked(Table(), target, size, data);
}

void* MapBufferObject(uint32_t target, uint32_t access) { return MapBufferObjectLocked(Table(), target, access); }

uint8_t UnmapBufferObject(uint32_t target) { return UnmapBufferObjectLocked(Table(), target); }

bool HasVertexBufferStorage(uint32_t id, uint32_t bytes) {
  if (id == 0 || id > kBufferObjectCount) return false;
  const BufferObject& r = Table().records[id - 1];
  return (r.flags & kBufferInUse) != 0 && (r.flags & kBufferHasStorage) != 0 && r.vertexBuffer != nullptr &&
         r.storageSize >= bytes;
}

// --- deferred releases and the command scratch ----------------------------------------------------------

void CreateCommandScratch(DeferredReleaseTable& table) {
  d3d::Device* device = OwnedDevice();
  table.commandScratch = device ? device->CreateDeviceHelperObject(kCommandScratchBytes, 0) : nullptr;
  if (table.commandScratch == nullptr) rex::log::Error(kRenderLog, "start-up could not make the command scratch object");
}

void ReleaseDeferredResources(DeferredReleaseTable& table) {
  if (table.pendingCount > kDeferredSlotCount) table.pendingCount = kDeferredSlotCount;
  uint32_t p = 0;
  while (p < table.pendingCount) {
    const uint32_t index = table.pending[p] % kDeferredSlotCount;
    DeferredReleaseSlot& slot = table.slots[index];
    const auto stamp = static_cast<uint16_t>(slot.slotWord >> 13);
    if (static_cast<uint16_t>(table.frameStamp - stamp) < 1) {
      ++p;  // queued in this frame
      continue;
    }
    if ((slot.slotWord & 0x60000000u) != 0 && slot.resource != nullptr) {
      if (d3d::Device* device = OwnedDevice()) device->ReleaseResource(slot.resource);
      else slot.resource->Release();
    }
    slot = DeferredReleaseSlot{};
    std::memmove(&table.pending[p], &table.pending[p + 1], (table.pendingCount - p - 1) * sizeof table.pending[0]);
    --table.pendingCount;
  }
  ++table.frameStamp;
}

void ProcessDeferredReleases() { ReleaseDeferredResources(Globals().deferredReleases); }

}  // namespace title::render
