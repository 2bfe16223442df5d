/*
 * Compresses byte strings with zlib and lays out archive images from a list of entries. The Add
 * calls append entries, Gap and At adjust the last one, and Build first gives each entry its
 * offset, then writes header, directory and bytes into one zero-filled image. The directory's size
 * depends on the names and the format alone, so it is known before any offset is chosen.
 */
#include "testing/archive/archive_builder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "rex/base/byte_order.h"

namespace test::archive {
namespace {

// The sign and size of window_bits choose the wrapper zlib writes: 15 gives a zlib stream, 15 + 16
// = 31 a gzip stream, and -15 bare deflate data.
std::vector<uint8_t> Deflate(std::span<const uint8_t> data, int window_bits, int level) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Room for the worst case, so that a single deflate call with Z_FINISH can reach Z_STREAM_END;
  // any other result throws below.
  std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::vector<uint8_t> GzipCompress(std::span<const uint8_t> data, int level) {
  return Deflate(data, 31, level);
}
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data) { return Deflate(data, 15, 6); }
std::vector<uint8_t> RawDeflate(std::span<const uint8_t> data) { return Deflate(data, -15, 6); }

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every run.
  uint32_t x = seed * 2654435761u + 1u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs of text-like bytes with some noise: compresses about 3:1.
    out[i] = static_cast<uint8_t>((i % 64 < 40) ? 'a' + (i / 7 + (x >> 28)) % 16 : (x >> 16));
  }
  return out;
}

ArchiveBuilder& ArchiveBuilder::AddStored(std::string name, std::vector<uint8_t> bytes) {
  entries_.push_back(Entry{std::move(name), std::move(bytes), 0});
  return *this;
}

ArchiveBuilder& ArchiveBuilder::AddGzip(std::string name, std::span<const uint8_t> bytes) {
  entries_.push_back(Entry{std::move(name), GzipCompress(bytes), static_cast<uint32_t>(bytes.size())});
  return *this;
}

ArchiveBuilder& ArchiveBuilder::AddRaw(std::string name, std::vector<uint8_t> stored,
                                       uint32_t unpacked_size) {
  entries_.push_back(Entry{std::move(name), std::move(stored), unpacked_size});
  return *this;
}

ArchiveBuilder& ArchiveBuilder::Gap(uint32_t gap) {
  // Without an entry there is nothing to adjust, and the call is ignored.
  if (!entries_.empty()) entries_.back().gap = gap;
  return *this;
}

ArchiveBuilder& ArchiveBuilder::At(uint32_t offset) {
  if (!entries_.empty()) entries_.back().fixed_offset = offset;
  return *this;
}

uint32_t ArchiveBuilder::DirectoryEnd() const {
  uint32_t size = 12;
  // Each entry takes its name, a terminating zero and two words (9 bytes), or three words (13).
  // One entry named "a" in "FArC" ends the directory at 12 + 1 + 13 = 26.
  for (const Entry& e : entries_) size += static_cast<uint32_t>(e.name.size()) + (farc_c_ ? 13 : 9);
  return size;
}

std::vector<uint8_t> ArchiveBuilder::Build() {
  uint32_t dir_end = DirectoryEnd();
  uint64_t cursor = dir_end;
  for (Entry& e : entries_) {
    // A fixed offset moves the cursor, forwards or back, and the gap is added on top: At(100) with
    // Gap(4) places the bytes at 104, and the next entry follows their end.
    if (e.fixed_offset >= 0) cursor = static_cast<uint64_t>(e.fixed_offset);
    cursor += e.gap;
    e.offset = static_cast<uint32_t>(cursor);
    cursor += e.bytes.size();
  }
  uint64_t total = dir_end;
  // Fixed offsets can put a later entry lower in the image, so the length comes from the furthest
  // end, not from the last entry.
  for (const Entry& e : entries_) total = std::max<uint64_t>(total, uint64_t{e.offset} + e.bytes.size());
  std::vector<uint8_t> image(static_cast<size_t>(total), 0);
  rex::MutableByteView v(image.data(), image.size());
  std::memcpy(image.data(), farc_c_ ? "FArC" : "FArc", 4);
  // The size word leaves out the magic and itself, hence 8 less than the directory's end.
  v.SetBe32(4, dir_end - 8);
  v.SetBe32(8, header_word_);
  size_t p = 12;
  for (const Entry& e : entries_) {
    v.Write(p, e.name.data(), e.name.size());
    // The extra byte is the name's terminator, already zero in the image.
    p += e.name.size() + 1;
    v.SetBe32(p, e.offset);
    v.SetBe32(p + 4, static_cast<uint32_t>(e.bytes.size()));
    p += 8;
    if (farc_c_) {
      v.SetBe32(p, e.unpacked_size);
      p += 4;
    }
  }
  for (const Entry& e : entries_) v.Write(e.offset, e.bytes.data(), e.bytes.size());
  return image;
}

}  // namespace test::archive
