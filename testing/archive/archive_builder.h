// Builds "FArc" and "FArC" archive images for tests: stored and gzip members, long names,
// members placed at odd or chosen offsets, and raw entry words for broken images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test::archive {

// One gzip stream (RFC 1952) of the bytes.
std::vector<uint8_t> GzipCompress(std::span<const uint8_t> data, int level = 6);
// A zlib-wrapped stream (RFC 1950) and a raw deflate stream, which the archive rejects.
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data);
std::vector<uint8_t> RawDeflate(std::span<const uint8_t> data);
// Bytes 0..n-1 of a fixed pattern that is not too compressible.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1);

class ArchiveBuilder {
 public:
  struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;  // as stored in the archive
    uint32_t unpacked_size = 0;
    uint32_t offset = 0;  // filled by Build
    int64_t fixed_offset = -1;
    uint32_t gap = 0;
  };

  // `compressed_format` chooses "FArC" (one more word per entry) over "FArc".
  explicit ArchiveBuilder(bool compressed_format = true) : farc_c_(compressed_format) {}

  ArchiveBuilder& HeaderWord(uint32_t word) { header_word_ = word; return *this; }
  ArchiveBuilder& AddStored(std::string name, std::vector<uint8_t> bytes);
  // A gzip member ("FArC" only): stored compressed, unpacked size = bytes.size().
  ArchiveBuilder& AddGzip(std::string name, std::span<const uint8_t> bytes);
  // An entry with the given stored bytes and unpacked-size word, whatever they hold.
  ArchiveBuilder& AddRaw(std::string name, std::vector<uint8_t> stored, uint32_t unpacked_size);
  // The bytes of the last added entry start `gap` bytes after the previous entry's end.
  ArchiveBuilder& Gap(uint32_t gap);
  // The bytes of the last added entry are placed at `offset` (past the directory; the
  // image grows as needed; later entries follow it).
  ArchiveBuilder& At(uint32_t offset);

  std::vector<uint8_t> Build();
  // The entries with their offsets, after Build.
  const std::vector<Entry>& entries() const { return entries_; }
  // 8 + directorySize: the bytes that hold the header and the directory.
  uint32_t DirectoryEnd() const;

 private:
  bool farc_c_;
  uint32_t header_word_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace test::archive
