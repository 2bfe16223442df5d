// The real content store of platform/xam over a temporary user root, with the POSIX file API
// that its mounts map into, both installed while the fixture lives; and packages planted on
// the device as a crash or another profile would have left them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/xam/content_store.h"
#include "rex/files/file_api.h"
#include "rex/files/posix_file_api.h"
#include "testing/xam/faulty_content_store.h"
#include "testing/xam/installed_content_store.h"

namespace test::xam {

// The folder for a test's scratch files that are many and short-lived (a fuzz target's): in
// memory (/dev/shm) where the machine has it, else the system's temporary folder.
std::filesystem::path MemoryScratchBase();

class TempContentStore {
 public:
  // A fresh folder named after `tag` and the process under `base` (the system's temporary
  // folder when empty); removed with the fixture.
  explicit TempContentStore(const std::string& tag, const std::filesystem::path& base = {});
  ~TempContentStore();
  TempContentStore(const TempContentStore&) = delete;
  TempContentStore& operator=(const TempContentStore&) = delete;

  const std::filesystem::path& root() const { return root_; }
  rex::files::PosixFileApi& files() { return files_; }
  FaultyContentStore& store() { return store_; }

  // The folder of a package of `xuid`'s saved games.
  std::filesystem::path PackageFolder(uint64_t xuid, const std::string& name,
                                      uint32_t type = platform::xam::kContentTypeSavedGame) const;
  // Makes a package folder with metadata naming `creator`, and its files.
  void PlantPackage(uint64_t xuid, const std::string& name, uint64_t creator, const std::u16string& display_name,
                    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {});
  // The names in a folder, sorted (empty when it does not exist).
  static std::vector<std::string> Names(const std::filesystem::path& folder);
  static std::vector<uint8_t> ReadAll(const std::filesystem::path& file);

 private:
  std::filesystem::path root_;
  rex::files::PosixFileApi files_;
  rex::files::ScopedFileApi installed_files_;
  FaultyContentStore store_;
};

// A complete backup save file as the title writes it: the 16-byte header (version 100, tag
// 0x20110812, the CRC-32 of the payload, its length 4204), all big-endian, and a 4204-byte
// payload whose bytes follow from `seed`.
std::vector<uint8_t> MakeSaveImage(uint8_t seed);
// The header and CRC-32 check of such a file (its whole length is 16 + the payload length).
bool IsSoundSaveImage(const std::vector<uint8_t>& file);

// A content-data record of the local device.
platform::xam::XContentData MakeContentData(const std::string& file_name, const std::u16string& display_name = u"",
                                            uint32_t type = platform::xam::kContentTypeSavedGame);

}  // namespace test::xam
