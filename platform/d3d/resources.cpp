/*
 * Gives each memory resource two byte views, cpu_ for the writer and gpu_ for the reader, and
 * copies ranges from the first to the second when they are handed over. AllocateOwn and PlaceAt
 * set up the memory and enter it in a process-wide registry keyed by CPU address. A flush of a raw
 * address range looks up the resources there and sends each one through TransferInto, which copies
 * linear textures row by row and other memory as a plain range. registry_count moves with every
 * registration and removal, which is how a cached FlushHint is found to be stale.
 */
#include "platform/d3d/resources.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "rex/base/prefetch.h"

namespace platform::d3d {
namespace {

// Every memory resource by the address of its CPU memory, so that a flush of an address
// range finds the resources it touches. The resources are kept in classes by size, each with
// the largest size it ever held: a search of a class starts that far below the range, so a
// few large buffers do not make every search of the many small textures start megabytes low.
struct MemoryRegistry {
  static constexpr size_t kClasses = 3;
  struct SizeClass {
    std::multimap<uintptr_t, MemoryResource*> by_address;
    // Never lowered when a resource leaves: too large a value only makes a search start earlier,
    // while too small a one would miss resources.
    size_t largest = 0;
  };
  std::mutex mutex;
  std::array<SizeClass, kClasses> classes;
  // Both limits are inclusive: 65536 bytes fall in class 0, 65537 in class 1, and anything above 1
  // MiB in class 2.
  static size_t ClassOf(size_t size) { return size <= (size_t{64} << 10) ? 0 : size <= (size_t{1} << 20) ? 1 : 2; }
  // Calls fn(resource, its first address) for every resource whose memory meets [begin, end);
  // the mutex is held.
  template <typename Fn>
  void ForEachMeeting(uintptr_t begin, uintptr_t end, Fn&& fn) {
    for (auto& c : classes) {
      if (c.by_address.empty()) continue;
      // A resource that starts at or below begin - largest ends at or before begin, so nothing
      // earlier can meet the range. With largest 0x10000 and begin 0x50000 the walk starts at
      // 0x40000. The clamp to 0 keeps the subtraction from wrapping.
      uintptr_t low = begin > c.largest ? begin - c.largest : 0;
      for (auto it = c.by_address.lower_bound(low); it != c.by_address.end() && it->first < end; ++it)
        if (it->first + it->second->size() > begin) fn(it->second, it->first);
    }
  }
};
MemoryRegistry& Registry() {
  // Built on first use, so a resource created during static initialization finds it ready.
  static MemoryRegistry r;
  return r;
}
}  // namespace

namespace detail {
std::atomic<uint64_t> registry_count{1};
}  // namespace detail
using detail::registry_count;

MemoryResource::Pages::Pages(size_t size) {
  if (size == 0) return;
  // 5000 bytes map 8192: size_ keeps the 5000 asked for, and mapped_ the length munmap needs.
  const size_t rounded = (size + 4095) & ~size_t{4095};
  // Anonymous pages read as zero, so a new view needs no clearing. On failure no member is set,
  // and callers test data() for null.
  void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  mapped_ = rounded;
}

MemoryResource::Pages& MemoryResource::Pages::operator=(Pages&& o) noexcept {
  if (this != &o) {
    if (data_) munmap(data_, mapped_);
    data_ = o.data_;
    size_ = o.size_;
    mapped_ = o.mapped_;
    // The source must forget the mapping, or its destructor would unmap pages this object now
    // owns.
    o.data_ = nullptr;
    o.size_ = o.mapped_ = 0;
  }
  return *this;
}

MemoryResource::Pages::~Pages() {
  if (data_) munmap(data_, mapped_);
}

Resource::Resource(ResourceKind kind, bool caller_owned) : kind_(kind), caller_owned_(caller_owned) {}
// The derived parts are already gone here, so the pointer serves as an identity, not as a usable
// resource.
Resource::~Resource() { detail::NotifyResourceDestroyed(this); }

VertexShader::~VertexShader() {
  if (bound_declaration) bound_declaration->Release();
}

uint32_t Resource::Release() {
  uint32_t now = refs_.load();
  // A failed exchange reloads now, so the zero check is repeated and the count cannot drop below
  // zero when threads release together.
  while (now > 0 && !refs_.compare_exchange_weak(now, now - 1)) {
  }
  if (now == 0) return 0;  // already at zero: a caller-owned header released once too often
  // Only the call that took the count from 1 to 0 gets here, so the object is deleted once. A
  // caller-owned header stays alive at zero until its owner deletes it.
  if (now == 1 && !caller_owned_) {
    delete this;
    return 0;
  }
  return now - 1;
}

// The entry leaves the registry before the members, and with them the pages, are destroyed.
MemoryResource::~MemoryResource() { Unregister(); }

void MemoryResource::Register() {
  if (!cpu_ || size_ == 0) return;
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  // Kept so that Unregister looks in the class the entry was put in, whatever size_ is by then.
  registered_size_ = size_;
  registry_count.fetch_add(1, std::memory_order_release);
  auto& c = r.classes[MemoryRegistry::ClassOf(size_)];
  c.by_address.emplace(reinterpret_cast<uintptr_t>(cpu_), this);
  c.largest = std::max(c.largest, size_);
}

void MemoryResource::Unregister() {
  if (!cpu_) return;
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  registry_count.fetch_add(1, std::memory_order_release);
  auto& c = r.classes[MemoryRegistry::ClassOf(registered_size_)];
  auto range = c.by_address.equal_range(reinterpret_cast<uintptr_t>(cpu_));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == this) {
      // Several resources may start at the same address, so this one entry is erased rather than
      // the whole key.
      c.by_address.erase(it);
      break;
    }
}

void MemoryResource::AllocateOwn(size_t size) {
  // Must come before cpu_ changes, since the old address is the key of the old entry.
  Unregister();
  // At least one byte is mapped, so a resource of size 0 still has a non-null address; Register
  // then skips it.
  own_ = Pages(std::max<size_t>(size, 1));
  cpu_ = own_.data();
  size_ = cpu_ ? size : 0;
  gpu_ = Pages(size_);
  dirty_begin_ = dirty_end_ = 0;
  Register();
}

void MemoryResource::ClearOwn(size_t offset, size_t size) { ClearOwnRows(offset, size, size, 1); }

void MemoryResource::ClearOwnRows(size_t offset, size_t row_bytes, size_t pitch, size_t rows) {
  if (!owns_memory() || offset >= size_ || rows == 0 || row_bytes == 0) return;
  // A zero pitch must not reach the division below. That division drops rows that do not fit: in
  // 1000 bytes, 32-byte rows 256 apart from offset 0 give (1000 - 32) / 256 + 1 = 4 rows.
  if (pitch == 0) rows = 1;
  // Only whole rows inside the memory.
  if (rows > 1) rows = std::min(rows, (size_ - offset - std::min(row_bytes, size_ - offset)) / pitch + 1);
  const size_t end = std::min(size_, offset + pitch * (rows - 1) + row_bytes);
  const bool both = gpu_.data() != nullptr && gpu_.size() == size_;
  for (size_t r = 0, at = offset; r < rows; ++r, at += pitch) {
    const size_t n = std::min(row_bytes, end - at);
    std::memset(cpu_ + at, 0, n);
    if (both) std::memset(gpu_.data() + at, 0, n);
  }
  if (!both) {
    // Transfer creates the missing GPU view and copies the whole span, the gaps between rows
    // included.
    Transfer(offset, end - offset);
    return;
  }
  // Both views zero at once: the state a copy of the zeroes leaves, without the copy.
  MarkTransferred(offset, end);
}

void Texture::ClearLevels() {
  // A tiled level spreads its texels over all of its rows and pitch; a linear one uses the
  // front of each row.
  const FormatWord word = DecodeFormatWord(format);
  const size_t texel_bytes = size_t{TexelBytes(word.format)};
  for (uint32_t face = 0; face < faces(); ++face)
    for (uint32_t level = 0; level < levels; ++level) {
      const LevelLayout l = Level(face, level);
      const size_t used = texel_bytes * l.row_units;
      // A format without a texel size, or rows with no padding, also clear the level as one block.
      // An 8-texel row of 4-byte texels at pitch 256 clears just 32 bytes per row.
      if (word.tiled || used == 0 || used >= l.pitch) {
        ClearOwn(l.offset, l.size);
      } else {
        ClearOwnRows(l.offset, used, l.pitch, l.rows);
      }
    }
}

void Texture::PrefetchRows() const {
  const uint8_t* views[2] = {cpu(), gpu_size() == size() ? gpu() : nullptr};
  uint32_t asked = 0;
  for (uint32_t face = 0; face < faces(); ++face)
    for (uint32_t level = 0; level < levels; ++level) {
      const LevelLayout l = Level(face, level);
      for (uint32_t row = 0; row < l.rows; ++row, ++asked) {
        // The limit counts rows over all faces and levels together, not per level.
        if (asked == kPrefetchedRows || l.offset + size_t{row} * l.pitch >= size()) return;
        for (const uint8_t* view : views)
          if (view != nullptr) rex::PrefetchForWrite(view + l.offset + size_t{row} * l.pitch);
      }
    }
}

void Texture::TransferTexels(size_t offset, size_t size) {
  const FormatWord word = DecodeFormatWord(format);
  const size_t texel_bytes = size_t{TexelBytes(word.format)};
  if (word.tiled || texel_bytes == 0 || offset >= this->size()) {
    Transfer(offset, size);
    return;
  }
  const size_t begin = offset, end = offset + std::min(size, this->size() - offset);
  for (uint32_t face = 0; face < faces(); ++face)
    for (uint32_t level = 0; level < levels; ++level) {
      const LevelLayout l = Level(face, level);
      const size_t level_end = l.offset + l.size;
      if (level_end <= begin || l.offset >= end) continue;
      const size_t used = texel_bytes * l.row_units;
      if (used == 0 || used >= l.pitch) {
        const size_t b = std::max(begin, l.offset);
        Transfer(b, std::min(end, level_end) - b);
        continue;
      }
      // Rows [first, last) meet the range; the first and the last may meet it only in part.
      size_t first = begin > l.offset ? (begin - l.offset) / l.pitch : 0;
      // Rounded up, so a row the range only touches counts. Flushing [10, 532) with 32-byte rows
      // at pitch 256 gives rows 0 to 2: row 0 hands over 22 bytes, row 1 all 32 and row 2 the
      // first 20.
      const size_t last = std::min<size_t>(l.rows, (end - l.offset + l.pitch - 1) / l.pitch);
      const auto part = [&](size_t row) {
        const size_t rb = l.offset + row * l.pitch;
        const size_t b = std::max(begin, rb), e = std::min(end, rb + used);
        if (b < e) Transfer(b, e - b);
      };
      if (first >= last) continue;
      if (l.offset + first * l.pitch < begin) part(first++);
      // The range may begin and end in the same row; part has then copied it all, and going on
      // would take the tail a second time.
      if (first >= last) continue;
      size_t full = last - first;
      if (l.offset + (last - 1) * l.pitch + used > end) {
        part(last - 1);
        --full;
      }
      if (full != 0) TransferRows(l.offset + first * l.pitch, used, l.pitch, full);
    }
}

void MemoryResource::TransferRows(size_t offset, size_t row_bytes, size_t pitch, size_t rows) {
  if (!cpu_ || offset >= size_ || rows == 0 || row_bytes == 0) return;
  if (pitch == 0) rows = 1;
  if (rows > 1) rows = std::min(rows, (size_ - offset - std::min(row_bytes, size_ - offset)) / pitch + 1);
  const size_t end = std::min(size_, offset + pitch * (rows - 1) + row_bytes);
  // A replaced view starts as zeroes, so bytes outside the rows copied below read zero until they
  // are transferred too.
  if (gpu_.size() != size_ || gpu_.data() == nullptr) gpu_ = Pages(size_);
  if (gpu_.data() == nullptr) return;
  for (size_t r = 0, at = offset; r < rows; ++r, at += pitch) std::memcpy(gpu_.data() + at, cpu_ + at, std::min(row_bytes, end - at));
  MarkTransferred(offset, end);
}

// Points the resource at memory the caller keeps owning, and drops any pages of its own.
// Registering comes last, so a flush cannot find the resource before its GPU view is filled.
void MemoryResource::PlaceAt(uint8_t* memory, size_t size) {
  Unregister();
  own_ = Pages();
  cpu_ = memory;
  size_ = memory ? size : 0;
  gpu_ = Pages(size_);
  // The caller's memory already holds what it wrote; the GPU sees it once it is handed over.
  Transfer(0, size_);
  Register();
}

void MemoryResource::Transfer(size_t offset, size_t size) {
  if (!cpu_ || offset >= size_) return;
  // Clamped against the remainder, so a huge size cannot overflow offset + size.
  size = std::min(size, size_ - offset);
  if (size == 0) return;
  if (gpu_.size() != size_ || gpu_.data() == nullptr) gpu_ = Pages(size_);
  if (gpu_.data() == nullptr) return;
  std::memcpy(gpu_.data() + offset, cpu_ + offset, size);
  MarkTransferred(offset, offset + size);
}

namespace {
void TransferInto(MemoryResource* m, size_t offset, size_t size) {
  if (m->kind() == ResourceKind::kTexture) {
    static_cast<Texture*>(m)->TransferTexels(offset, size);
  } else {
    m->Transfer(offset, size);
  }
}

// Transfers the range into every resource it meets; returns the resource when it met only
// one and that one's memory meets no other resource's (null otherwise). The mutex is held.
MemoryResource* TransferLocked(MemoryRegistry& r, uintptr_t begin, uintptr_t end) {
  MemoryResource* only = nullptr;
  size_t met = 0;
  r.ForEachMeeting(begin, end, [&](MemoryResource* m, uintptr_t rb) {
    uintptr_t b = std::max(begin, rb), e = std::min(end, rb + m->size());
    TransferInto(m, b - rb, e - b);
    only = m;
    ++met;
  });
  if (met != 1) return nullptr;
  const auto rb = reinterpret_cast<uintptr_t>(only->cpu());
  size_t sharing = 0;
  // A hint skips the search, so it may name only a resource that shares no memory. The search
  // counts the resource itself, hence 1 means alone; a small header placed inside a large buffer
  // makes it 2, even if the flush missed the small one.
  r.ForEachMeeting(rb, rb + only->size(), [&](MemoryResource*, uintptr_t) { ++sharing; });
  return sharing == 1 ? only : nullptr;
}
}  // namespace

void TransferRangeToGpu(const void* address, size_t size) {
  if (!address || size == 0) return;
  auto begin = reinterpret_cast<uintptr_t>(address);
  // A range that would wrap past the top of the address space is cut off there.
  uintptr_t end = begin + size < begin ? UINTPTR_MAX : begin + size;
  auto& r = Registry();
  // Held during the copies too: Unregister needs it, so no resource met here can lose its memory
  // halfway.
  std::lock_guard lock(r.mutex);
  r.ForEachMeeting(begin, end, [&](MemoryResource* m, uintptr_t rb) {
    uintptr_t b = std::max(begin, rb), e = std::min(end, rb + m->size());
    TransferInto(m, b - rb, e - b);
  });
}

void detail::TransferRangeToGpuSearched(const void* address, size_t size, FlushHint& hint) {
  if (!address || size == 0) return;
  const auto begin = reinterpret_cast<uintptr_t>(address);
  // The count is compared before m is dereferenced, because a resource destroyed since the hint
  // was made has changed it.
  if (MemoryResource* m = hint.resource; m && hint.registry_count == registry_count.load(std::memory_order_acquire)) {
    const auto rb = reinterpret_cast<uintptr_t>(m->cpu());
    // The whole range must lie inside, as any part beyond could belong to another resource.
    // Comparing differences avoids overflow: at offset 0xF0 of 0x100 bytes, a size of 0x20 fails
    // because 0xF0 > 0xE0.
    if (begin >= rb && size <= m->size() && begin - rb <= m->size() - size) {
      TransferInto(m, begin - rb, size);
      return;
    }
  }
  uintptr_t end = begin + size < begin ? UINTPTR_MAX : begin + size;
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  MemoryResource* only = TransferLocked(r, begin, end);
  // Relaxed is enough, since the count changes only under the mutex held here.
  hint = {only, only ? registry_count.load(std::memory_order_relaxed) : 0};
  // Only where one plain copy of the range does the same as TransferInto; textures may need their
  // rows picked out.
  if (only && only->kind() != ResourceKind::kTexture && only->gpu() != nullptr && only->gpu_size() == only->size()) {
    hint.begin = reinterpret_cast<uintptr_t>(only->cpu());
    hint.size = only->size();
  }
}

// True when a single resource holds the entire range; two adjacent ones that cover it together do
// not count.
bool IsResourceMemory(const void* address, size_t size) {
  if (!address) return false;
  auto begin = reinterpret_cast<uintptr_t>(address);
  if (begin + size < begin) return false;
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  for (auto& c : r.classes) {
    uintptr_t low = begin > c.largest ? begin - c.largest : 0;
    for (auto it = c.by_address.lower_bound(low); it != c.by_address.end() && it->first <= begin; ++it)
      if (begin + size <= it->first + it->second->size()) return true;
  }
  return false;
}

LevelLayout Texture::Level(uint32_t face, uint32_t level) const {
  uint32_t f = DecodeFormatWord(format).format;
  uint32_t h = type == kTextureTypeLine ? 1 : height;
  LevelLayout l = ComputeLevel(f, width, h, level);
  if (face > 0) {
    // Every face starts on a page.
    LevelLayout last = ComputeLevel(f, width, h, levels ? levels - 1 : 0);
    // The end of the last level, rounded up, is the stride between faces, so face 2 starts two
    // strides in. A level count of 0 is treated as 1.
    size_t face_size = RoundUpToLevelPage(last.offset + last.size);
    l.offset += face_size * face;
  }
  return l;
}

size_t Texture::MemorySize() const {
  LevelLayout last = Level(faces() - 1, levels ? levels - 1 : 0);
  return RoundUpToLevelPage(last.offset + last.size);
}

}  // namespace platform::d3d
