// The content store's enumeration over package folders that anybody could have left in the
// user folder: up to four packages whose folder names, metadata files and save files come from
// the input, listed ten at a time as the save step lists them (damaged metadata beside a save
// file is made again as the listing goes). Every record handed out must name a valid package
// with a terminated display name, every package listed must have sound metadata or refuse to
// open, and the enumeration must end.
//
// Input: records of [name byte, name, metadata length (2 bytes, little-endian), metadata].
// The name byte's low six bits give the name's length (modulo 48); bit 6 puts a save file
// beside the metadata, bit 7 makes the metadata a folder. The user folder is in memory where
// the machine has it (/dev/shm), and goes when the run ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"

namespace {

using namespace platform::xam;
namespace fs = std::filesystem;

constexpr uint64_t kXuid = 0x0009000000000A01ull;

struct Store {
  Store() { services.SignIn(0, kXuid, "Alpha"); }
  test::xam::FakeServices services;
  test::xam::TempContentStore temp{"content_enumeration_fuzz", test::xam::MemoryScratchBase()};
};

// Made at the first input, gone (with its folder) when the run ends.
Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  Store& store = TheStore();
  const fs::path folder = store.temp.PackageFolder(kXuid, "x").parent_path();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  size_t at = 0;
  for (int n = 0; n < 4 && at < size; ++n) {
    const uint8_t name_byte = data[at];
    const size_t name_length = std::min<size_t>((name_byte & 0x3F) % 48, size - at - 1);
    std::string name(reinterpret_cast<const char*>(data + at + 1), name_length);
    at += 1 + name_length;
    size_t meta_length = 0;
    if (at + 2 <= size) {
      meta_length = std::min<size_t>(rex::LoadLe16(data + at), size - at - 2);
      at += 2;
    }
    // Names the file system cannot hold are made plain; the store must judge the rest.
    for (char& c : name) {
      if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "p" + std::to_string(n);
    const fs::path package = folder / name;
    if (!fs::create_directory(package, ec) || ec) continue;
    if ((name_byte & 0x80) != 0) {
      fs::create_directories(package / kPackageMetadataFile / "inside", ec);
    } else {
      std::ofstream(package / kPackageMetadataFile, std::ios::binary)
          .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(meta_length));
    }
    if ((name_byte & 0x40) != 0) std::ofstream(package / "data.bin", std::ios::binary) << "save";
    at += meta_length;
  }

  uint32_t handle = 0, buffer_size = 0;
  if (OpenContentEnumeration(0, kLocalStorageDevice, kContentTypeSavedGame, 0, 10, &buffer_size, &handle) != 0) {
    __builtin_trap();
  }
  XContentData buffer[10];
  bool ended = false;
  for (int call = 0; call < 8 && !ended; ++call) {
    XOverlapped ov;
    if (EnumerateItems(handle, buffer, sizeof buffer, nullptr, &ov) != kErrorIoPending) break;
    store.services.Pump();
    uint32_t count = 0;
    const uint32_t r = GetAsyncResult(&ov, &count, 0);
    if (r != 0) {
      ended = true;
      break;
    }
    if (count > 10) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
      const auto name = ContentFileName(buffer[i].file_name);
      if (!name || !IsValidContentName(*name)) __builtin_trap();
      // A package listed opens with sound metadata, or says that it is damaged.
      const uint32_t opened = MountContentPackage(0, "fuzz", &buffer[i], kContentOpenExisting, nullptr, nullptr, nullptr);
      if (opened == 0) {
        if (UnmountContentPackage("fuzz", nullptr) != 0) __builtin_trap();
      } else if (opened != kErrorFileCorrupt) {
        __builtin_trap();
      }
    }
  }
  if (!ended) __builtin_trap();  // four packages take one call and the end
  CloseObjectHandle(handle);
  if (store.temp.store().MountedCount() != 0) __builtin_trap();
  return 0;
}
