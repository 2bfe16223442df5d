/*
 * Gives a test a content store rooted in a scratch folder of its own, with helpers that write and
 * read that folder directly. The constructor empties the folder, builds the store over it and
 * installs the store; the destructor uninstalls it before deleting the tree. Planted packages go
 * straight to disk, so the store meets them as data it did not write. The save-image and
 * content-data helpers keep no state and work without the fixture.
 */
#include "testing/xam/content_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <zlib.h>

#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"

namespace test::xam {

namespace fs = std::filesystem;
using namespace platform::xam;

fs::path MemoryScratchBase() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// Members initialise in declaration order, so files_ exists before the other two take its address.
// The comma expression empties and recreates the root before the store is constructed, which also
// clears leftovers of the same tag and process id.
TempContentStore::TempContentStore(const std::string& tag, const fs::path& base)
    : root_((base.empty() ? fs::temp_directory_path() : base) / fmt::format("zqr_content_{}_{}", tag, ::getpid())),
      installed_files_(&files_),
      store_((fs::remove_all(root_), fs::create_directories(root_), root_.string()), &files_) {
  InstallContentStore(&store_);
}

TempContentStore::~TempContentStore() {
  InstallContentStore(nullptr);
  // With an error_code a failed removal is ignored; an exception leaving a destructor would end
  // the program.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TempContentStore::PackageFolder(uint64_t xuid, const std::string& name, uint32_t type) const {
  return root_ / kContentFolder / fmt::format("{:016X}", xuid) / fmt::format("{:08X}", type) / name;
}

void TempContentStore::PlantPackage(uint64_t xuid, const std::string& name, uint64_t creator,
                                    const std::u16string& display_name,
                                    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  const fs::path folder = PackageFolder(xuid, name);
  fs::create_directories(folder);
  const std::vector<uint8_t> meta = EncodePackageMetadata(PackageMetadata{creator, display_name});
  std::ofstream(folder / kPackageMetadataFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(meta.data()), static_cast<std::streamsize>(meta.size()));
  for (const auto& [file, bytes] : files) {
    std::ofstream(folder / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

std::vector<std::string> TempContentStore::Names(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> TempContentStore::ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> MakeSaveImage(uint8_t seed) {
  constexpr uint32_t kPayload = 4204;
  std::vector<uint8_t> file(16 + kPayload);
  // Seed 5 gives 5, 12, 19 and so on, modulo 256. The payload must be filled before the CRC below
  // is taken.
  for (uint32_t i = 0; i < kPayload; ++i) file[16 + i] = static_cast<uint8_t>(i * 7u + seed);
  rex::StoreBe32(file.data(), 100);
  rex::StoreBe32(file.data() + 4, 0x20110812);
  rex::StoreBe32(file.data() + 8, static_cast<uint32_t>(crc32(0L, file.data() + 16, kPayload)));
  rex::StoreBe32(file.data() + 12, kPayload);
  return file;
}

bool IsSoundSaveImage(const std::vector<uint8_t>& file) {
  if (file.size() < 16) return false;
  const uint32_t length = rex::LoadBe32(file.data() + 12);
  // The declared length must match the real one before the CRC runs, or crc32 could read past the
  // vector: a 4220-byte file must declare 4204.
  if (rex::LoadBe32(file.data()) != 100 || rex::LoadBe32(file.data() + 4) != 0x20110812 ||
      file.size() - 16 != length) {
    return false;
  }
  return rex::LoadBe32(file.data() + 8) == static_cast<uint32_t>(crc32(0L, file.data() + 16, length));
}

XContentData MakeContentData(const std::string& file_name, const std::u16string& display_name, uint32_t type) {
  XContentData d;
  d.device_id = kLocalStorageDevice;
  d.content_type = type;
  // Longer names are cut to the field, and no terminator is added here.
  std::copy_n(display_name.begin(), std::min<size_t>(display_name.size(), kContentDisplayNameUnits), d.display_name);
  std::memcpy(d.file_name, file_name.data(), std::min<size_t>(file_name.size(), kContentFileNameSize));
  return d;
}

}  // namespace test::xam
