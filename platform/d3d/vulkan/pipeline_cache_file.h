// The pipeline cache file the Vulkan device keeps in the cache folder: our header, the keys of
// the pipelines built before (so that a start can tell which pipelines the driver's data should
// already hold), and the driver's own cache data. The file is outside data: a damaged file, or
// one written for another driver or device, is refused as a whole.
//
// Layout (little-endian):
//
//   offset  size  field
//        0     4  magic "ZQPC"
//        4     4  format version (1)
//        8     4  vendor id of the device
//       12     4  device id
//       16    16  the driver's pipeline cache UUID
//       32     8  body size n (the file is exactly 48 + n bytes)
//       40     8  FNV-1a checksum of the body
//       48     n  body: key count k (u32), k keys (u64), then the driver's cache data
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace platform::d3d {

inline constexpr uint32_t kPipelineCacheMagic = 0x4350515A;  // "ZQPC"
inline constexpr uint32_t kPipelineCacheVersion = 1;
inline constexpr size_t kPipelineCacheUuidSize = 16;
inline constexpr size_t kPipelineCacheHeaderSize = 4 * 4 + kPipelineCacheUuidSize + 8 + 8;

inline uint64_t Fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
  auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The device and driver a cache file belongs to.
struct PipelineCacheOwner {
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint8_t uuid[kPipelineCacheUuidSize] = {};
};

struct PipelineCacheContents {
  std::set<uint64_t> keys;
  std::vector<uint8_t> driverData;
};

// The file's keys and driver data; nothing when the file is damaged or not the owner's.
std::optional<PipelineCacheContents> ReadPipelineCacheFile(rex::ByteView file, const PipelineCacheOwner& owner);
std::vector<uint8_t> WritePipelineCacheFile(const PipelineCacheOwner& owner, const std::set<uint64_t>& keys,
                                            rex::ByteView driver_data);

// The largest cache file a start reads, and so the largest one a device saves: the driver's data
// of many thousands of pipelines fits in it. A larger file in the cache folder is not read (it
// is replaced at the next save).
inline constexpr size_t kPipelineCacheMaxFileSize = size_t{64} << 20;

// The cache file at `path`, read only when it is a regular file of at most
// kPipelineCacheMaxFileSize bytes (a FIFO or a device there cannot block or flood the start),
// then parsed for `owner`. The error says why nothing is taken: kNotFound when there is no
// file; otherwise its message is the reason alone (the caller names the file): not a regular
// file, larger than the bound, unreadable, or damaged or another driver's (kInvalidArgument).
rex::Result<PipelineCacheContents> LoadPipelineCacheFile(const std::string& path, const PipelineCacheOwner& owner);

}  // namespace platform::d3d
