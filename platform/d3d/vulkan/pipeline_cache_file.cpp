/*
 * Turns a set of pipeline keys and the driver's cache bytes into one checksummed file image and
 * back. The writer and the reader must agree on every offset, so a layout change has to touch both
 * and the version. The loader adds a bounded file read in front of the parser and turns its empty
 * result into an error.
 */
#include "platform/d3d/vulkan/pipeline_cache_file.h"

#include <cstring>
#include <utility>

#include "rex/base/file_read.h"

namespace platform::d3d {

std::optional<PipelineCacheContents> ReadPipelineCacheFile(rex::ByteView file, const PipelineCacheOwner& owner) {
  if (file.size() < kPipelineCacheHeaderSize) return std::nullopt;
  const size_t body_size = file.size() - kPipelineCacheHeaderSize;
  // The checksum covers the body alone; the header fields are compared directly, and the hash runs
  // last, once the cheap checks have passed.
  if (file.Le32(0) != kPipelineCacheMagic || file.Le32(4) != kPipelineCacheVersion || file.Le32(8) != owner.vendor ||
      file.Le32(12) != owner.device || std::memcmp(file.data() + 16, owner.uuid, kPipelineCacheUuidSize) != 0 ||
      file.Le64(16 + kPipelineCacheUuidSize) != body_size ||
      file.Le64(24 + kPipelineCacheUuidSize) != Fnv1a(file.data() + kPipelineCacheHeaderSize, body_size)) {
    return std::nullopt;
  }
  const rex::ByteView body(file.data() + kPipelineCacheHeaderSize, body_size);
  if (body.size() < 4) return std::nullopt;
  const uint32_t n = body.Le32(0);
  // Dividing the space left cannot overflow, whatever count the file claims: a 20-byte body has
  // room for (20 - 4) / 8 = 2 keys, so a count of 3 is refused.
  if (n > (body.size() - 4) / 8) return std::nullopt;
  PipelineCacheContents contents;
  for (uint32_t i = 0; i < n; ++i) contents.keys.insert(body.Le64(4 + 8 * size_t{i}));
  // The offset uses the listed count n, not keys.size(), which is smaller when the file repeats a
  // key.
  contents.driverData.assign(body.data() + 4 + 8 * size_t{n}, body.data() + body.size());
  return contents;
}

std::vector<uint8_t> WritePipelineCacheFile(const PipelineCacheOwner& owner, const std::set<uint64_t>& keys,
                                            rex::ByteView driver_data) {
  const size_t body = 4 + 8 * keys.size() + driver_data.size();
  std::vector<uint8_t> file(kPipelineCacheHeaderSize + body);
  uint8_t* b = file.data() + kPipelineCacheHeaderSize;
  rex::StoreLe32(b, static_cast<uint32_t>(keys.size()));
  size_t at = 4;
  for (uint64_t k : keys) {
    rex::StoreLe64(b + at, k);
    at += 8;
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!driver_data.empty()) std::memcpy(b + at, driver_data.data(), driver_data.size());
  rex::StoreLe32(file.data(), kPipelineCacheMagic);
  rex::StoreLe32(file.data() + 4, kPipelineCacheVersion);
  rex::StoreLe32(file.data() + 8, owner.vendor);
  rex::StoreLe32(file.data() + 12, owner.device);
  std::memcpy(file.data() + 16, owner.uuid, kPipelineCacheUuidSize);
  rex::StoreLe64(file.data() + 16 + kPipelineCacheUuidSize, body);
  // Hashes the body in place, so it must follow the writes of the keys and driver data.
  rex::StoreLe64(file.data() + 24 + kPipelineCacheUuidSize, Fnv1a(b, body));
  return file;
}

rex::Result<PipelineCacheContents> LoadPipelineCacheFile(const std::string& path, const PipelineCacheOwner& owner) {
  auto file = rex::ReadRegularFile(path, kPipelineCacheMaxFileSize);
  if (!file) return rex::unexpected<rex::Error>(file.error());
  auto contents = ReadPipelineCacheFile(rex::ByteView(file->data(), file->size()), owner);
  if (!contents) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "is damaged or from another driver");
  return std::move(*contents);
}

}  // namespace platform::d3d
