// The objects of the graphics device: reference-counted resources whose memory the title
// writes (buffers, textures) and the objects it only hands back (surfaces, declarations,
// shaders, constant tables, queries).
//
// Memory rule: the title writes a resource's CPU memory; the device reads only the GPU view,
// which takes the CPU bytes of a range at unlock, at FlushRangeForGpu and at
// CopyTextureDataTiled. Writes without one of these do not reach the GPU.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/formats.h"
#include "platform/d3d/shader_container.h"

namespace platform::d3d {

enum class ResourceKind : uint8_t {
  kVertexBuffer,
  kIndexBuffer,
  kTexture,
  kSurface,
  kVertexDeclaration,
  kVertexShader,
  kPixelShader,
  kConstantTable,
  kQuery,
  kHelper,
  kCodeBuffer,
};

// State a device keeps for a resource (GPU images, buffers); destroyed with the resource.
class DeviceData {
 public:
  virtual ~DeviceData() = default;
};

class Resource {
 public:
  explicit Resource(ResourceKind kind, bool caller_owned = false);
  virtual ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  ResourceKind kind() const { return kind_; }
  uint32_t AddRef() { return refs_.fetch_add(1) + 1; }
  // Drops one reference; a device-made resource is destroyed at zero. Headers the caller
  // made itself (caller-owned) are never destroyed here: their owner deletes them.
  uint32_t Release();
  uint32_t ref_count() const { return refs_.load(); }
  bool caller_owned() const { return caller_owned_; }
  // A short name for journals ("vb3", "tex7"); 0 for headers the caller made.
  uint32_t label = 0;

  std::unique_ptr<DeviceData> device_data;

 private:
  ResourceKind kind_;
  bool caller_owned_;
  std::atomic<uint32_t> refs_{1};
};

// A resource with CPU memory and the GPU's view of it.
class MemoryResource : public Resource {
 public:
  using Resource::Resource;
  ~MemoryResource() override;

  uint8_t* cpu() const { return cpu_; }
  size_t size() const { return size_; }
  const uint8_t* gpu() const { return gpu_.data(); }
  size_t gpu_size() const { return gpu_.size(); }
  // Counts the transfers to the GPU view; devices compare it to notice new data.
  uint64_t generation() const { return generation_; }

  // The byte range changed since the device last took it ([begin, end), empty when none).
  size_t dirty_begin() const { return dirty_begin_; }
  size_t dirty_end() const { return dirty_end_; }
  void ClearDirty() { dirty_begin_ = dirty_end_ = 0; }

  // Copies [offset, offset + size) of the CPU memory into the GPU view (clamped).
  void Transfer(size_t offset, size_t size);
  // The copy of a flush through a hint: `size` bytes from `from`, `offset` into the memory,
  // into the GPU view, for a range the hint found inside the memory while the view is made.
  void TransferHinted(const void* from, size_t offset, size_t size) {
    MarkTransferred(offset, offset + size);
    std::memcpy(gpu_.data() + offset, from, size);  // last: a tail call
  }
  // Copies `rows` rows of row_bytes, pitch apart, from offset (clamped to the memory), counted
  // as one transfer of the span they cover; the bytes between the rows stay as they were.
  void TransferRows(size_t offset, size_t row_bytes, size_t pitch, size_t rows);
  // Gives the resource device-owned memory of `size` bytes (zeroed, 4096-aligned).
  void AllocateOwn(size_t size);
  // Places the resource over memory the caller owns.
  void PlaceAt(uint8_t* memory, size_t size);
  // Whether the CPU memory is the resource's own (AllocateOwn), not the caller's.
  bool owns_memory() const { return cpu_ != nullptr && cpu_ == own_.data(); }
  // Zeroes [offset, offset + size) of the own memory and of the GPU view (clamped), counted as
  // a transfer: the range reads as fresh own memory does.
  void ClearOwn(size_t offset, size_t size);
  // The same for `rows` rows of row_bytes, pitch apart, from offset.
  void ClearOwnRows(size_t offset, size_t row_bytes, size_t pitch, size_t rows);

 private:
  void Register();
  void Unregister();
  // Counts a transfer of [begin, end) and widens the dirty range over it.
  void MarkTransferred(size_t begin, size_t end) {
    ++generation_;
    if (dirty_begin_ == dirty_end_) {
      dirty_begin_ = begin;
      dirty_end_ = end;
    } else {
      dirty_begin_ = std::min(dirty_begin_, begin);
      dirty_end_ = std::max(dirty_end_, end);
    }
  }

  uint8_t* cpu_ = nullptr;
  size_t size_ = 0;
  size_t registered_size_ = 0;  // the size class the registry holds the resource under
  // Zeroed pages fresh from the host (4096-aligned): they take memory only once touched,
  // so a large resource costs nothing until it is written.
  class Pages {
   public:
    Pages() = default;
    explicit Pages(size_t size);
    Pages(Pages&& o) noexcept : data_(o.data_), size_(o.size_), mapped_(o.mapped_) { o.data_ = nullptr; o.size_ = o.mapped_ = 0; }
    Pages& operator=(Pages&& o) noexcept;
    ~Pages();
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

   private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0, mapped_ = 0;
  };
  Pages own_;
  Pages gpu_;
  uint64_t generation_ = 0;
  size_t dirty_begin_ = 0, dirty_end_ = 0;
};

class VertexBuffer final : public MemoryResource {
 public:
  VertexBuffer() : MemoryResource(ResourceKind::kVertexBuffer) {}
  uint32_t usage = 0;
  bool locked = false;
  uint32_t lock_offset = 0, lock_size = 0;
};

class IndexBuffer final : public MemoryResource {
 public:
  IndexBuffer() : MemoryResource(ResourceKind::kIndexBuffer) {}
  uint32_t usage = 0;
  uint32_t index_format = 1;  // 1: 16-bit indices, 2: 32-bit indices
  bool locked = false;
  uint32_t lock_offset = 0, lock_size = 0;
};

// Resource types of texture creation.
inline constexpr uint32_t kTextureType2D = 3;
inline constexpr uint32_t kTextureTypeCube = 18;
inline constexpr uint32_t kTextureTypeLine = 20;

// A texture header: made by the device (CreateTextureObject) or by the caller over memory it
// places itself (InitTextureHeaderA..D, PlaceTextureMemory, SetTextureBaseAddress).
class Texture final : public MemoryResource {
 public:
  // A caller-owned header (the title allocates it and deletes it).
  Texture() : MemoryResource(ResourceKind::kTexture, true) {}
  explicit Texture(bool caller_owned) : MemoryResource(ResourceKind::kTexture, caller_owned) {}

  uint32_t type = kTextureType2D;
  uint32_t width = 0, height = 0, depth = 1, levels = 1;
  uint32_t usage = 0;
  uint32_t format = 0;  // format word
  uint32_t faces() const { return type == kTextureTypeCube ? 6 : 1; }
  // Layout of one level of one face (face 0 for 2D and line textures).
  LevelLayout Level(uint32_t face, uint32_t level) const;
  // Bytes of memory all faces and levels take, in whole pages (each face starts on one).
  size_t MemorySize() const;
  // Zeroes every level of every face (the texels of their rows; the padding is never read).
  void ClearLevels();
  // Asks for the first bytes of the rows of every level, in both views, ahead of writes that
  // fill them (a small texture's rows lie on lines and pages far apart: their misses then
  // overlap rather than follow one another). Up to kPrefetchedRows rows.
  void PrefetchRows() const;
  static constexpr uint32_t kPrefetchedRows = 64;
  // What a flush of [offset, offset + size) hands to the GPU: of a linear level the texels of
  // its rows inside the range (the padding after them and the space between levels are never
  // read), of a tiled one every byte of the range.
  void TransferTexels(size_t offset, size_t size);
  uint8_t* LevelAddress(uint32_t face, uint32_t level) const {
    return cpu() ? cpu() + Level(face, level).offset : nullptr;
  }
  uint32_t base_offset = 0;  // of a caller header: added to the memory it is placed at
  uint32_t lock_offset = 0, lock_size = 0;
  bool locked = false;
};

// A render surface in EDRAM (device-made, or a header the caller embeds and has filled by
// GetTextureDescription).
class Surface final : public Resource {
 public:
  Surface() : Resource(ResourceKind::kSurface, true) {}
  explicit Surface(bool caller_owned) : Resource(ResourceKind::kSurface, caller_owned) {}
  uint32_t width = 0, height = 0;
  uint32_t format = 0;       // render format word
  uint32_t multisample = 0;  // 0 one sample, 1 two, 2 four
  uint32_t edram_tile = 0;   // first EDRAM tile
  uint32_t edram_size = 0;   // bytes of EDRAM
};

struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  uint32_t type = 0;
  uint8_t method = 0;
  uint8_t usage = 0;
  uint8_t usage_index = 0;
};
inline constexpr uint16_t kEndElementStream = 0xFF;
inline constexpr uint32_t kEndElementType = 0xFFFFFFFF;
inline constexpr size_t kMaxVertexElements = 64;

class VertexDeclaration final : public Resource {
 public:
  VertexDeclaration() : Resource(ResourceKind::kVertexDeclaration) {}
  std::vector<VertexElement> elements;  // without the end element
};

class Shader : public Resource {
 public:
  Shader(ResourceKind kind, ShaderInfo info, std::vector<uint8_t> code)
      : Resource(kind), info(std::move(info)), code(std::move(code)) {}
  ShaderInfo info;
  std::vector<uint8_t> code;  // the container as given
};

class VertexShader final : public Shader {
 public:
  VertexShader(ShaderInfo info, std::vector<uint8_t> code)
      : Shader(ResourceKind::kVertexShader, std::move(info), std::move(code)) {}
  ~VertexShader() override;
  // Set by PrebindVertexShader: the declaration and stream strides the shader draws with
  // when the device has no declaration of its own.
  VertexDeclaration* bound_declaration = nullptr;
  std::array<uint32_t, 16> bound_strides{};
};

class PixelShader final : public Shader {
 public:
  PixelShader(ShaderInfo info, std::vector<uint8_t> code)
      : Shader(ResourceKind::kPixelShader, std::move(info), std::move(code)) {}
};

class ConstantTable final : public Resource {
 public:
  ConstantTable() : Resource(ResourceKind::kConstantTable) {}
  std::vector<ShaderConstantRange> constants;
};

// Query and helper objects: made and kept, never read.
class InertObject final : public Resource {
 public:
  InertObject(ResourceKind kind, uint32_t a, uint32_t b) : Resource(kind), type(a), count(b) {}
  uint32_t type, count;
};

// The code buffer of the shader compiler: GetBufferSize, GetBufferPointer, Release.
class CodeBuffer final : public Resource {
 public:
  explicit CodeBuffer(std::vector<uint8_t> bytes)
      : Resource(ResourceKind::kCodeBuffer), bytes_(std::move(bytes)) {}
  uint32_t GetBufferSize() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* GetBufferPointer() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

namespace detail {
// Tells every live device that a resource is gone, so that none keeps it bound.
void NotifyResourceDestroyed(const Resource* resource);
}  // namespace detail

// CPU writes of [address, address + size) reach the GPU view of every resource they touch.
void TransferRangeToGpu(const void* address, size_t size);

// What a caller's last flush found: one resource whose memory no other resource's overlaps,
// as the registry of resources stood then (any resource made, placed or destroyed since
// changes its count). A flush that lies inside that memory while the count holds goes to it
// without the registry's lock and search. One hint serves one thread.
struct FlushHint {
  MemoryResource* resource = nullptr;
  uint64_t registry_count = 0;
  // What a flush copies in line: the memory of the named resource when it is a buffer whose
  // GPU view is made (its view then stays until the registry's count moves), else nothing.
  uintptr_t begin = 0;
  size_t size = 0;
};
namespace detail {
// Counts the changes of the registry (made under its mutex), so that a flush hint can tell
// that the resource it names still holds the same memory alone.
extern std::atomic<uint64_t> registry_count;
// The hinted transfer's whole path: the hint tried, else the registry searched and the hint
// set from what it found.
void TransferRangeToGpuSearched(const void* address, size_t size, FlushHint& hint);
}  // namespace detail

// The same transfer, through and into `hint`. A flush into the hinted buffer (the common
// case: a run of flushes into one vertex buffer) is copied here, without a call to the search.
inline void TransferRangeToGpu(const void* address, size_t size, FlushHint& hint) {
  // Inside the hinted memory: a size from 1 to the memory's, and room for it past the offset
  // (an address below the memory wraps to an offset past it).
  const size_t offset = reinterpret_cast<uintptr_t>(address) - hint.begin;
  if (size - 1 < hint.size && offset <= hint.size - size &&
      hint.registry_count == detail::registry_count.load(std::memory_order_acquire)) [[likely]] {
    hint.resource->TransferHinted(address, offset, size);
    return;
  }
  detail::TransferRangeToGpuSearched(address, size, hint);
}
// Whether [address, address + size) lies inside the memory of one resource.
bool IsResourceMemory(const void* address, size_t size);

}  // namespace platform::d3d
