// Client arrays and array drawing: the 16 array slots, their setters and switches, the 18
// fixed vertex declarations, the primitive conversion, the staging of client-memory arrays
// into the frame's scratch vertex memory, the draw, and the default attribute buffer.
#include <algorithm>
#include <cstring>

#include "title/render/device/render_device.h"
#include "title/render/render_log.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

ClientArrayState& State() { return Globals().clientArrays; }

// Three neighbouring slots share one change bit: slots 0 to 2 give bit 0, and slot 10 gives bit 3.
// The 16 slots therefore use bits 0 to 5.
uint64_t StreamChangeMask(uint32_t slot) { return uint64_t{1} << (slot / 3); }

// Sets a null buffer for the slot's stream. Without a device it does nothing, so the setters can
// still change the state.
void UnbindStream(uint32_t slot) {
  if (d3d::Device* device = OwnedDevice()) device->SetVertexFetchConstant(slot, nullptr, 0, 0, StreamChangeMask(slot));
}

bool SlotInRange(uint32_t slot, const char* what) {
  if (slot < kArraySlotCount) return true;
  rex::log::Warning(kRenderLog, "{}: array slot {} is past the 16 slots; ignored", what, slot);
  return false;
}

// Returns kArraySlotCount, which is no valid slot, when the active unit is out of range. Callers
// must test for it before they index the array table.
uint32_t TexCoordSlot(const ClientArrayState& state, const char* what) {
  if (state.activeClientUnit < kClientUnitCount) return 8 + state.activeClientUnit;
  rex::log::Warning(kRenderLog, "{}: client texture unit {} is past the 8 units; ignored", what,
                    state.activeClientUnit);
  return kArraySlotCount;
}

// Declaration elements, all at offset 0 with method 0.
d3d::VertexElement Element(uint16_t stream, uint32_t type, uint8_t usage, uint8_t index = 0) {
  return d3d::VertexElement{stream, 0, type, 0, usage, index};
}

constexpr uint32_t kFloat3 = 0x002A23B9;
constexpr uint32_t kFloat4 = 0x001A23A6;
constexpr uint32_t kFloat2 = 0x002C23A5;

}  // namespace

// --- slots --------------------------------------------------------------------------------------------

uint32_t ComponentBytes(uint32_t type) {
  // The result 0 marks a type that is not accepted, and SetArrayPointer relies on it to refuse the
  // call.
  switch (type) {
    case 347:
    case 348: return 1;
    case 349:
    case 350:
    case 1180: return 2;
    case 353:
    case 2917: return 4;
    default: return 0;
  }
}

void SetArrayPointer(ClientArrayState& state, int32_t size, uint32_t type, int32_t stride, uintptr_t pointer,
                     uint32_t slot) {
  // Both checks come before any write, so a refused call leaves the slot as it was. An unknown
  // type is dropped silently, a bad slot with a warning.
  const uint32_t bytes = ComponentBytes(type);
  if (bytes == 0 || !SlotInRange(slot, "array pointer")) return;
  const int64_t element = int64_t{size} * bytes;
  // Stride 0 means tightly packed, and the real distance is stored in its place: size 3 with a
  // 4-byte type gives 12. Staging needs this, since it refuses a stride that is not above 0.
  if (stride == 0) stride = static_cast<int32_t>(element);
  VertexArraySlot& s = state.arrays[slot];
  s.stride = stride;
  s.size = size;
  s.type = type;
  s.pointer = pointer;
  // The source is fixed here by the buffer bound at the time of this call. Binding another buffer
  // later does not change an array that is already set.
  const BufferObject* buffer = GetBoundBufferObject(Globals().bufferObjects, kTargetArrayBuffer);
  if (buffer == nullptr) {
    // Client memory gets no stream yet; its bytes are copied and bound at draw time by
    // StageClientArrays.
    s.fromBuffer = 0;
    return;
  }
  s.fromBuffer = 1;
  // Interleaved data (a stride past the element) binds only the first two slots here.
  if (stride > element && slot > 1) return;
  if (d3d::Device* device = OwnedDevice())
    device->SetVertexFetchConstant(slot, buffer->vertexBuffer, 0, static_cast<uint32_t>(stride), StreamChangeMask(slot));
}

// The subtraction is unsigned, so an id below the base wraps to a huge unit. Nothing is refused
// here: TexCoordSlot rejects such a unit, and units past 7, when it is next used. With the base at
// 541, id 543 is unit 2 and so slot 10.
void SetActiveArrayUnit(ClientArrayState& state, uint32_t unit_id) { state.activeClientUnit = unit_id - kTextureUnitBase; }

void SetAttributeArrayEnabled(ClientArrayState& state, uint32_t slot, uint32_t flag) {
  if (!SlotInRange(slot, "array switch")) return;
  // Just the low byte of the flag counts. Switching on binds no stream: that is done by
  // SetArrayPointer for buffer data and by BindBufferArrays for staged data.
  state.arrays[slot].enabled = static_cast<uint8_t>(flag & 0xFF);
  if ((flag & 0xFF) == 0) UnbindStream(slot);
}

void SetClientArrayEnabled(ClientArrayState& state, uint32_t kind, uint32_t flag) {
  uint32_t slot;
  // Maps a kind to its fixed slot. Kind 303 depends on the active client unit, and kind 2573 is no
  // array at all but the primitive reset, so both return before the shared code below.
  switch (kind) {
    case 299: slot = 0; break;
    case 300: slot = 2; break;
    case 301: slot = 3; break;
    case 303:
      slot = TexCoordSlot(state, "array switch");
      if (slot < kArraySlotCount) SetAttributeArrayEnabled(state, slot, flag);
      return;
    case 2573:
      // Bit 7 of arrayFlags mirrors the reset switch, so the state records it even when there is
      // no device to tell.
      state.arrayFlags = (state.arrayFlags & ~0x80u) | ((flag & 1) << 7);
      if (d3d::Device* device = OwnedDevice()) device->SetPrimitiveResetEnable(flag & 0xFF);
      return;
    default: return;
  }
  state.arrays[slot].enabled = static_cast<uint8_t>(flag & 0xFF);
  if ((flag & 0xFF) == 0) UnbindStream(slot);
}

// --- declarations and primitives ------------------------------------------------------------------------

void CreateVertexDeclarations() {
  RenderGlobals& g = Globals();
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  // The table index is t + 9 * c, where c is the colour format (0 for floats, 1 for bytes) and t
  // the number of texture-coordinate sets, 0 to 8. Byte colours with three sets land at 3 + 9 =
  // 12. SelectVertexDeclaration uses the same formula, so the two must change together.
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t t = 0; t <= 8; ++t) {
      // Room for the largest case: four fixed elements, eight coordinate sets and the end marker.
      d3d::VertexElement elements[13];
      size_t n = 0;
      // The stream numbers are the array slots themselves (0, 2, 3, 6 and 8 + k). That is why a
      // slot's stream can be bound under the slot's own index, with the array's start given as the
      // stream offset.
      elements[n++] = Element(0, kFloat3, 0);
      elements[n++] = Element(2, kFloat3, 3);
      elements[n++] = Element(3, c == 0 ? kFloat4 : d3d::kDeclColorBytes, 10);
      elements[n++] = Element(6, kFloat3, 6);
      for (uint32_t k = 0; k < t; ++k) elements[n++] = Element(static_cast<uint16_t>(8 + k), kFloat2, 5, static_cast<uint8_t>(k));
      elements[n++] = d3d::VertexElement{d3d::kEndElementStream, 0, d3d::kEndElementType, 0, 0, 0};
      g.vertexDeclarations[t + 9 * c] = device->CreateVertexLayout(elements);
    }
  }
}

d3d::VertexDeclaration* SelectVertexDeclaration(const ClientArrayState& state) {
  uint32_t t = 0;
  // The highest enabled coordinate slot decides, not how many are enabled: slots 8 and 10 alone
  // give t = 3, a declaration that also names slot 9.
  for (uint32_t k = 0; k < 8; ++k)
    if (state.arrays[8 + k].enabled) t = k + 1;
  const VertexArraySlot& colour = state.arrays[3];
  // Type 348 alone picks the byte declaration. Any other colour type, or a disabled colour array,
  // uses the float one.
  const uint32_t c = colour.enabled && colour.type == 348 ? 1 : 0;
  return Globals().vertexDeclarations[t + 9 * c];
}

// Answers 1 when every enabled array starts within one stride of the position array, so a single
// copy can cover them. With stride 24, a colour array 12 bytes in qualifies and one 24 bytes in
// does not. The test looks at pointers alone, so an enabled buffer array, whose pointer is a small
// offset, normally makes it fail when the positions are in client memory.
uint8_t ArraysAreInterleaved(const ClientArrayState& state) {
  const VertexArraySlot& position = state.arrays[0];
  if (!position.enabled) return 0;
  for (uint32_t i = 1; i < kArraySlotCount; ++i) {
    const VertexArraySlot& s = state.arrays[i];
    if (!s.enabled) continue;
    // A slot that starts before the position array wraps to a large difference.
    const uint64_t difference = static_cast<uint64_t>(s.pointer) - static_cast<uint64_t>(position.pointer);
    if (difference >= static_cast<uint32_t>(position.stride)) return 0;
  }
  return 1;
}

uint32_t ConvertPrimitiveMode(uint32_t mode, int32_t count) {
  switch (mode) {
    case 2: return d3d::kPointList;
    case 3: return d3d::kLineList;
    case 5: return d3d::kLineStrip;
    case 7: return d3d::kTriangleStrip;
    case 8: return d3d::kTriangleFan;
    case 9: return d3d::kQuadList;
    // Mode 11 with exactly four vertices is drawn as one quad; with five it becomes a triangle
    // list, as do the modes not named here.
    case 11: return count == 4 ? d3d::kQuadList : d3d::kTriangleList;
    default: return d3d::kTriangleList;
  }
}

// --- staging and drawing ----------------------------------------------------------------------------------

void BindBufferArrays(const ClientArrayState& state, const uint32_t* staging_offsets) {
  d3d::Device* device = OwnedDevice();
  // The low bit of the frame counter picks one of two scratch buffers. The staging offsets are
  // positions inside that buffer, so binding has to happen in the same frame as the copy.
  const auto& scratch = Globals().vertexScratch.buffers[Globals().scratchFrame & 1];
  if (device == nullptr || scratch.buffer == nullptr) return;
  for (uint32_t i = 0; i < kArraySlotCount; ++i) {
    const VertexArraySlot& s = state.arrays[i];
    // Arrays that live in a buffer object keep the stream SetArrayPointer gave them.
    if (!s.enabled || s.fromBuffer != 0) continue;
    device->SetVertexFetchConstant(i, scratch.buffer, staging_offsets[i], static_cast<uint32_t>(s.stride),
                                   StreamChangeMask(i));
  }
}

// Returns 1 when the draw may go ahead and 0 when it must be dropped, with the cause and the
// offending value in drop if that is not null. On 0 no stream has been rebound, because binding
// waits until all copies have succeeded.
uint8_t StageClientArrays(ClientArrayState& state, int32_t first, int32_t count, DroppedDraw* drop) {
  auto refuse = [drop](DroppedDrawCause cause, int64_t value) {
    if (drop != nullptr) *drop = DroppedDraw{cause, value};
  };
  if (first < 0) {
    refuse(DroppedDrawCause::kNegativeFirst, first);
    return 0;
  }
  if (count <= 0) return 1;  // no vertices: nothing to stage
  uint32_t offsets[kArraySlotCount] = {};
  // Every array is copied from its element 0 up to the last vertex the draw reads, and of that
  // vertex only the array's own element: an array that starts inside the vertex (a colour at
  // offset 12) ends there, and a whole stride from it would run past the caller's vertices.
  const int64_t elements = int64_t{first} + count;
  // The bytes an array's copy takes, or -1 (its cause noted) when it cannot be staged.
  auto extent_of = [elements, &refuse](const VertexArraySlot& s) -> int64_t {
    if (s.stride <= 0) {
      refuse(DroppedDrawCause::kStrideNotPositive, s.stride);
      return -1;
    }
    // A negative component count would shrink the extent, so the element size is held at 0 or
    // above.
    const int64_t element = std::max<int64_t>(int64_t{s.size} * ComponentBytes(s.type), 0);
    // Full strides up to the last vertex, then one element. For first 2 and count 4 at stride 24,
    // there are 6 elements, so a 12-byte position takes 24 * 5 + 12 = 132 bytes.
    const int64_t size = int64_t{s.stride} * (elements - 1) + element;
    // This limit also makes the later narrowing to 32 bits lossless. A count of 0x200000 at stride
    // 12 would need 25165824 bytes and is refused before anything is copied.
    if (size > kVertexScratchBytes) {
      refuse(DroppedDrawCause::kExtentPastScratch, size);
      return -1;
    }
    return size;
  };
  auto copy = [&refuse](const VertexArraySlot& s, int64_t size, uint32_t* offset) {
    if (CopyToGpuScratch(reinterpret_cast<const void*>(s.pointer), static_cast<uint32_t>(size), offset)) return true;
    refuse(DroppedDrawCause::kScratchUsedUp, size);
    return false;
  };
  bool copied = false;
  const VertexArraySlot& position = state.arrays[0];
  if (ArraysAreInterleaved(state)) {
    if (position.fromBuffer == 0) {
      // One copy from the position array that reaches the end of every array inside it.
      int64_t size = extent_of(position);
      if (size < 0) return 0;
      for (uint32_t i = 1; i < kArraySlotCount; ++i) {
        const VertexArraySlot& s = state.arrays[i];
        if (!s.enabled || s.fromBuffer != 0) continue;
        const int64_t extent = extent_of(s);
        if (extent < 0) return 0;
        // The distance lies between 0 and the position stride, as ArraysAreInterleaved has
        // checked. For the same six vertices, colours at 12 end at 12 + 124 = 136 and coordinates
        // at 16 end at 16 + 128 = 144, so the one copy takes 144 bytes.
        const int64_t end = static_cast<int64_t>(s.pointer - position.pointer) + extent;
        // Checked again because an extent that fits by itself can pass the limit once its distance
        // from the positions is added.
        if (end > kVertexScratchBytes) {
          refuse(DroppedDrawCause::kExtentPastScratch, end);
          return 0;
        }
        size = std::max(size, end);
      }
      if (!copy(position, size, &offsets[0])) return 0;
      copied = true;
      for (uint32_t i = 1; i < kArraySlotCount; ++i) {
        const VertexArraySlot& s = state.arrays[i];
        // Each array reads from the shared copy at its original distance from the positions, with
        // its own stride.
        if (s.enabled && s.fromBuffer == 0) offsets[i] = offsets[0] + static_cast<uint32_t>(s.pointer - position.pointer);
      }
    }
  } else {
    for (uint32_t i = 0; i < kArraySlotCount; ++i) {
      const VertexArraySlot& s = state.arrays[i];
      if (!s.enabled || s.fromBuffer != 0) continue;
      const int64_t size = extent_of(s);
      // The first refusal ends the staging, so the cause reported is that of the lowest slot that
      // failed.
      if (size < 0 || !copy(s, size, &offsets[i])) return 0;
      copied = true;
    }
  }
  if (copied) BindBufferArrays(state, offsets);
  return 1;
}

// The caller must hold the render lock; DrawArrayPrimitives takes it.
void DrawArrayPrimitivesLocked(ClientArrayState& state, uint32_t mode, int32_t first, int32_t count) {
  // An empty draw is no dropped draw: it leaves without a warning or a count.
  if (count <= 0) return;
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  const uint32_t primitive = ConvertPrimitiveMode(mode, count);
  const auto first_vertex = static_cast<uint32_t>(first);
  // The binding at draw time decides, not the slots' fromBuffer marks. With a buffer bound,
  // nothing is staged and no layout is chosen here.
  if (GetBoundBufferObject(Globals().bufferObjects, kTargetArrayBuffer) != nullptr) {
    device->DrawPrimitiveBatch(primitive, first_vertex, static_cast<uint32_t>(count));
    return;
  }
  DroppedDraw drop;
  if (StageClientArrays(state, first, count, &drop) == 0) {
    NoteDroppedDraw(drop);
    return;
  }
  device->BindVertexLayout(SelectVertexDeclaration(state));
  // The first vertex is passed on unchanged because staging copies from element 0. If staging
  // began at first instead, this would skip those vertices twice.
  device->DrawPrimitiveBatch(primitive, first_vertex, static_cast<uint32_t>(count));
  // Unbound again so that the layout chosen for this draw does not carry over to a later buffer
  // draw, which binds none.
  device->BindVertexLayout(nullptr);
}

// --- start-up ---------------------------------------------------------------------------------------------

void InitClientArrayState(ClientArrayState& state) {
  state.activeClientUnit = 0;
  for (VertexArraySlot& s : state.arrays) {
    s = VertexArraySlot{};
    s.size = 4;
    s.type = 353;
  }
  SetActiveArrayUnit(state, kTextureUnitBase);
  // Running the defaults through the setters derives the stride (4 components of 4 bytes give 16)
  // and, as the slots start disabled, unbinds each stream on the device.
  for (uint32_t i = 0; i < kArraySlotCount; ++i) {
    const VertexArraySlot& s = state.arrays[i];
    SetArrayPointer(state, s.size, s.type, s.stride, s.pointer, i);
    SetAttributeArrayEnabled(state, i, s.enabled);
  }
}

void CreateDefaultAttributeBuffer(ClientArrayState& state) {
  d3d::Device* device = OwnedDevice();
  // Without a device the result is null, the same as a failed creation, so the check below covers
  // both and the device is not used after it.
  state.defaultAttributeBuffer = device ? device->CreateVertexBufferResource(kDefaultAttributeBytes, 0, 0) : nullptr;
  if (state.defaultAttributeBuffer == nullptr) {
    rex::log::Error(kRenderLog, "start-up could not make the default attribute buffer");
    return;
  }
  uint8_t* data = device->LockVertexBuffer(state.defaultAttributeBuffer, 0, 0, d3d::kLockNoOverwrite);
  if (data != nullptr) {
    // One vector of four equal floats per 16 bytes, each holding its own index: vector 5 starts at
    // byte 80 and is 5, 5, 5, 5.
    for (uint32_t i = 0; i < kDefaultAttributeBytes / 16; ++i) {
      const float v[4] = {static_cast<float>(i), static_cast<float>(i), static_cast<float>(i), static_cast<float>(i)};
      std::memcpy(data + 16 * i, v, sizeof v);
    }
  }
  device->UnlockVertexBuffer(state.defaultAttributeBuffer);
}

// --- public operations --------------------------------------------------------------------------------------

void SetPositionArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  ScopedRenderLock lock;
  SetArrayPointer(State(), size, type, stride, reinterpret_cast<uintptr_t>(pointer), 0);
}

void SetColorArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  ScopedRenderLock lock;
  SetArrayPointer(State(), size, type, stride, reinterpret_cast<uintptr_t>(pointer), 3);
}

void SetTexCoordArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  ScopedRenderLock lock;
  // The unit is resolved under the same lock as the write. A refused unit has already been logged,
  // so the call just ends.
  const uint32_t slot = TexCoordSlot(State(), "texture-coordinate array");
  if (slot < kArraySlotCount) SetArrayPointer(State(), size, type, stride, reinterpret_cast<uintptr_t>(pointer), slot);
}

// The unnamed byte parameter is accepted and ignored. The slot comes straight from the caller, and
// SetArrayPointer checks its range.
void SetAttributeArray(uint32_t slot, int32_t size, uint32_t type, uint8_t, int32_t stride, const void* pointer) {
  ScopedRenderLock lock;
  SetArrayPointer(State(), size, type, stride, reinterpret_cast<uintptr_t>(pointer), slot);
}

void SelectClientTextureUnit(uint32_t unit_id) { SetActiveArrayUnit(State(), unit_id); }

void EnableClientArray(uint32_t kind) {
  ScopedRenderLock lock;
  SetClientArrayEnabled(State(), kind, 1);
}

void DisableClientArray(uint32_t kind) {
  ScopedRenderLock lock;
  SetClientArrayEnabled(State(), kind, 0);
}

void EnableAttributeArray(uint32_t slot) {
  ScopedRenderLock lock;
  SetAttributeArrayEnabled(State(), slot, 1);
}

void DisableAttributeArray(uint32_t slot) {
  ScopedRenderLock lock;
  SetAttributeArrayEnabled(State(), slot, 0);
}

void DrawArrayPrimitives(uint32_t mode, int32_t first, int32_t count) {
  ScopedRenderLock lock;
  DrawArrayPrimitivesLocked(State(), mode, first, count);
}

}  // namespace title::render
