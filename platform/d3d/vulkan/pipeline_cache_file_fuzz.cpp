// The pipeline cache file on arbitrary bytes, as they are and once more sealed (owner, body size
// and checksum set as a file of this device would have them), so that mutations of a valid file
// reach the key list. A file that is read writes back to the same bytes when its keys are
// listed in ascending order without repeats. Both are also read as a start reads them, from a
// file in a cache folder (in memory where the machine has it, /dev/shm, and removed when the
// run ends): the same keys and driver data as the bytes give, or refused as they are.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/d3d/vulkan/pipeline_cache_file.h"
#include "rex/base/byte_order.h"

namespace {

using namespace platform::d3d;

const PipelineCacheOwner kOwner{0x10005, 0x1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

namespace fs = std::filesystem;

// The cache folder: made at the first input, removed with its file when the run ends.
struct CacheFolder {
  CacheFolder() {
    const fs::path base =
        fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zqr_pipeline_cache_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    file = (fs::path(root) / "zqr_vulkan_pipelines.bin").string();
  }
  ~CacheFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
  std::string file;
};

// The bytes as the cache file of a start: taken exactly when the bytes read in memory.
void Load(const uint8_t* data, size_t size, const std::optional<PipelineCacheContents>& expected) {
  static CacheFolder folder;
  std::ofstream(folder.file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto loaded = LoadPipelineCacheFile(folder.file, kOwner);
  if (loaded.has_value() != expected.has_value()) __builtin_trap();
  if (loaded && (loaded->keys != expected->keys || loaded->driverData != expected->driverData)) __builtin_trap();
  if (!loaded && loaded.error().kind != rex::ErrorKind::kInvalidArgument) __builtin_trap();
}

void Read(const uint8_t* data, size_t size) {
  const auto contents = ReadPipelineCacheFile(rex::ByteView(data, size), kOwner);
  Load(data, size, contents);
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
