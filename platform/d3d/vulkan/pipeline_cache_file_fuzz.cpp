// The pipeline cache file on arbitrary bytes, as they are and once more sealed (owner, body size
// and checksum set as a file of this device would have them), so that mutations of a valid file
// reach the key list. A file that is read writes back to the same bytes when its keys are
// listed in ascending order without repeats.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/vulkan/pipeline_cache_file.h"
#include "rex/base/byte_order.h"

namespace {

using namespace platform::d3d;

const PipelineCacheOwner kOwner{0x10005, 0x1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

void Read(const uint8_t* data, size_t size) {
  const auto contents = ReadPipelineCacheFile(rex::ByteView(data, size), kOwner);
  if (!contents) return;
  const uint8_t* keys = data + kPipelineCacheHeaderSize + 4;
  const uint32_t listed = rex::LoadLe32(keys - 4);
  if (kPipelineCacheHeaderSize + 4 + 8 * size_t{listed} + contents->driverData.size() != size) __builtin_trap();
  bool ordered = true;
  for (uint32_t i = 1; i < listed && ordered; ++i) ordered = rex::LoadLe64(keys + 8 * (i - 1)) < rex::LoadLe64(keys + 8 * i);
  if (!ordered) return;
  const std::vector<uint8_t> again =
      WritePipelineCacheFile(kOwner, contents->keys, rex::ByteView(contents->driverData.data(), contents->driverData.size()));
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Read(data, size);
  if (size < kPipelineCacheHeaderSize) return 0;
  std::vector<uint8_t> sealed(data, data + size);
  const size_t body = size - kPipelineCacheHeaderSize;
  rex::StoreLe32(sealed.data(), kPipelineCacheMagic);
  rex::StoreLe32(sealed.data() + 4, kPipelineCacheVersion);
  rex::StoreLe32(sealed.data() + 8, kOwner.vendor);
  rex::StoreLe32(sealed.data() + 12, kOwner.device);
  std::memcpy(sealed.data() + 16, kOwner.uuid, kPipelineCacheUuidSize);
  rex::StoreLe64(sealed.data() + 16 + kPipelineCacheUuidSize, body);
  rex::StoreLe64(sealed.data() + 24 + kPipelineCacheUuidSize, Fnv1a(sealed.data() + kPipelineCacheHeaderSize, body));
  Read(sealed.data(), sealed.size());
  return 0;
}
