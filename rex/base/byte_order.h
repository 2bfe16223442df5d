// Byte-order access for every byte area that something outside our code reads or writes:
// guest memory, files of the title folder, save data, network messages and board memory.
// Never cast a host struct over such bytes; read and write them through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace rex {

// --- unchecked primitives over raw pointers ----------------------------------------------

inline uint16_t ByteSwap16(uint16_t v) { return __builtin_bswap16(v); }
// Reverses the four bytes, so 0x12345678 becomes 0x78563412. Swapping twice gives the value back,
// which is why the same function serves the big-endian loads and the big-endian stores.
inline uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwap64(uint64_t v) { return __builtin_bswap64(v); }

inline uint8_t Load8(const void* p) { return *static_cast<const uint8_t*>(p); }
// The bytes go into the value as they lie in memory, so the Le names hold on a little-endian host,
// which this header takes for granted. memcpy instead of a pointer cast lets p have any alignment
// and point into storage of any type. Nothing checks the range here: the caller must know that the
// full width is readable at p.
inline uint16_t LoadLe16(const void* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t LoadLe32(const void* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint64_t LoadLe64(const void* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
// Loads in little-endian order and then swaps: the bytes 12 34 load as 0x3412 and come out as
// 0x1234.
inline uint16_t LoadBe16(const void* p) { return ByteSwap16(LoadLe16(p)); }
inline uint32_t LoadBe32(const void* p) { return ByteSwap32(LoadLe32(p)); }
inline uint64_t LoadBe64(const void* p) { return ByteSwap64(LoadLe64(p)); }

inline void Store8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }
// Writes exactly the width in the name, at any alignment, and leaves the bytes beside it alone. As
// with the loads, the caller vouches for the range.
inline void StoreLe16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreLe32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreLe64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }
// The swap comes before the store: 0x1234 turns into 0x3412, whose low byte 0x12 then lands first,
// at p.
inline void StoreBe16(void* p, uint16_t v) { StoreLe16(p, ByteSwap16(v)); }
inline void StoreBe32(void* p, uint32_t v) { StoreLe32(p, ByteSwap32(v)); }
inline void StoreBe64(void* p, uint64_t v) { StoreLe64(p, ByteSwap64(v)); }

// The bits are put in order as an integer and copied into the float only afterwards, so a swapped
// pattern is never held as a float. memcpy keeps the bits where a cast would convert the number:
// the bytes 3F 80 00 00 give 1.0f, not 1065353216.0f.
inline float LoadBeF32(const void* p) { uint32_t b = LoadBe32(p); float f; std::memcpy(&f, &b, 4); return f; }
inline float LoadLeF32(const void* p) { uint32_t b = LoadLe32(p); float f; std::memcpy(&f, &b, 4); return f; }
inline double LoadBeF64(const void* p) { uint64_t b = LoadBe64(p); double d; std::memcpy(&d, &b, 8); return d; }
inline double LoadLeF64(const void* p) { uint64_t b = LoadLe64(p); double d; std::memcpy(&d, &b, 8); return d; }
// The reverse path of LoadBeF32: the float's bits move into an integer of the same width, and the
// integer store sets the byte order.
inline void StoreBeF32(void* p, float f) { uint32_t b; std::memcpy(&b, &f, 4); StoreBe32(p, b); }
inline void StoreLeF32(void* p, float f) { uint32_t b; std::memcpy(&b, &f, 4); StoreLe32(p, b); }
inline void StoreBeF64(void* p, double d) { uint64_t b; std::memcpy(&b, &d, 8); StoreBe64(p, b); }
inline void StoreLeF64(void* p, double d) { uint64_t b; std::memcpy(&b, &d, 8); StoreLe64(p, b); }

// --- bounds-checked views ----------------------------------------------------------------
// A read outside the view returns 0 and a write outside it is dropped; parsers ask `Has`
// first and report their own error, so the fallback only keeps a missed check harmless.

class ByteView {
 public:
  constexpr ByteView() = default;
  // The view borrows the bytes and frees nothing, so the storage must outlive the view and every
  // sub-view or span taken from it.
  constexpr ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  constexpr ByteView(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  // True when [offset, offset + count) lies inside the view (no wrap-around).
  constexpr bool Has(size_t offset, size_t count) const {
    // The first test must stay first, because it keeps size_ - offset from wrapping below zero;
    // adding offset and count instead could overflow. With 6 bytes, (2, 4) passes since 4 <= 4,
    // and (3, 4) fails since 4 > 3. An empty range at offset 6 is inside, one at offset 7 is not.
    return offset <= size_ && count <= size_ - offset;
  }
  // The sub-view [offset, offset + count), clamped to what exists.
  ByteView Sub(size_t offset, size_t count = SIZE_MAX) const {
    // An offset past the end gives a default view with a null pointer. An offset equal to the size
    // goes on below and gives an empty view that points at the end.
    if (offset > size_) return {};
    // Comparing count with what remains, and never forming offset + count, lets the default
    // SIZE_MAX mean "to the end": Sub(4) of 6 bytes compares SIZE_MAX with 2 and takes 2.
    size_t n = count < size_ - offset ? count : size_ - offset;
    return {data_ + offset, n};
  }
  std::span<const uint8_t> span() const { return {data_, size_}; }

  // The typed reads take the whole value or nothing: Be32 at offset 3 of 6 bytes returns 0 even
  // though three of its bytes exist. LoadBeClamped in clamped_bytes.h is the one that keeps those.
  // A returned 0 may just as well be stored data, so only Has tells the two apart.
  uint8_t U8(size_t o) const { return Has(o, 1) ? data_[o] : 0; }
  uint16_t Be16(size_t o) const { return Has(o, 2) ? LoadBe16(data_ + o) : 0; }
  uint32_t Be32(size_t o) const { return Has(o, 4) ? LoadBe32(data_ + o) : 0; }
  uint64_t Be64(size_t o) const { return Has(o, 8) ? LoadBe64(data_ + o) : 0; }
  uint16_t Le16(size_t o) const { return Has(o, 2) ? LoadLe16(data_ + o) : 0; }
  uint32_t Le32(size_t o) const { return Has(o, 4) ? LoadLe32(data_ + o) : 0; }
  uint64_t Le64(size_t o) const { return Has(o, 8) ? LoadLe64(data_ + o) : 0; }
  float BeF32(size_t o) const { return Has(o, 4) ? LoadBeF32(data_ + o) : 0.0f; }
  float LeF32(size_t o) const { return Has(o, 4) ? LoadLeF32(data_ + o) : 0.0f; }
  // Copies count bytes at offset into out; false (and nothing copied) when out of range.
  bool Copy(size_t o, void* out, size_t count) const {
    if (!Has(o, count)) return false;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    // The copy also requires that out does not overlap the source.
    if (count) std::memcpy(out, data_ + o, count);
    return true;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The writable counterpart of ByteView. Its setters are const because they change the bytes
// pointed at, not the pointer or the size, so a view passed by value or by const reference can
// still write.
class MutableByteView {
 public:
  constexpr MutableByteView() = default;
  constexpr MutableByteView(uint8_t* data, size_t size) : data_(data), size_(size) {}
  constexpr MutableByteView(std::span<uint8_t> s) : data_(s.data()), size_(s.size()) {}

  constexpr uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool Has(size_t offset, size_t count) const {
    // The same test as ByteView::Has, in the same order for the same reason; each setter below
    // relies on it before it touches data_.
    return offset <= size_ && count <= size_ - offset;
  }
  // Implicit, so a writable view can be handed to code that takes a ByteView, such as
  // LoadLeClamped. No conversion leads back from ByteView.
  operator ByteView() const { return {data_, size_}; }
  ByteView view() const { return {data_, size_}; }
  MutableByteView Sub(size_t offset, size_t count = SIZE_MAX) const {
    if (offset > size_) return {};
    size_t n = count < size_ - offset ? count : size_ - offset;
    return {data_ + offset, n};
  }

  // Reads pass through a ByteView, so the bounds check and the fallback of 0 are defined in one
  // place.
  uint8_t U8(size_t o) const { return view().U8(o); }
  uint16_t Be16(size_t o) const { return view().Be16(o); }
  uint32_t Be32(size_t o) const { return view().Be32(o); }
  uint64_t Be64(size_t o) const { return view().Be64(o); }
  uint16_t Le16(size_t o) const { return view().Le16(o); }
  uint32_t Le32(size_t o) const { return view().Le32(o); }
  uint64_t Le64(size_t o) const { return view().Le64(o); }
  float BeF32(size_t o) const { return view().BeF32(o); }
  float LeF32(size_t o) const { return view().LeF32(o); }

  // Each setter writes the whole value or nothing, and its result is the sole sign of a dropped
  // write: SetBe32 at offset 3 of 6 bytes returns false and leaves bytes 3 to 5 as they were.
  bool SetU8(size_t o, uint8_t v) const { if (!Has(o, 1)) return false; data_[o] = v; return true; }
  bool SetBe16(size_t o, uint16_t v) const { if (!Has(o, 2)) return false; StoreBe16(data_ + o, v); return true; }
  bool SetBe32(size_t o, uint32_t v) const { if (!Has(o, 4)) return false; StoreBe32(data_ + o, v); return true; }
  bool SetBe64(size_t o, uint64_t v) const { if (!Has(o, 8)) return false; StoreBe64(data_ + o, v); return true; }
  bool SetLe16(size_t o, uint16_t v) const { if (!Has(o, 2)) return false; StoreLe16(data_ + o, v); return true; }
  bool SetLe32(size_t o, uint32_t v) const { if (!Has(o, 4)) return false; StoreLe32(data_ + o, v); return true; }
  bool SetLe64(size_t o, uint64_t v) const { if (!Has(o, 8)) return false; StoreLe64(data_ + o, v); return true; }
  bool SetBeF32(size_t o, float v) const { if (!Has(o, 4)) return false; StoreBeF32(data_ + o, v); return true; }
  bool SetLeF32(size_t o, float v) const { if (!Has(o, 4)) return false; StoreLeF32(data_ + o, v); return true; }
  // All or nothing, never clamped to the bytes that fit. The source must not overlap the
  // destination, as memcpy does the copy; a zero count inside the view succeeds without using src.
  bool Write(size_t o, const void* src, size_t count) const {
    if (!Has(o, count)) return false;
    if (count) std::memcpy(data_ + o, src, count);
    return true;
  }
  bool Fill(size_t o, uint8_t value, size_t count) const {
    if (!Has(o, count)) return false;
    if (count) std::memset(data_ + o, value, count);
    return true;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace rex
