// The program's own reading of the player's profile settings and awards: arbitrary bytes as
// `profile/settings` or `profile/awards` of a user folder, read by the local stand-in of the
// system services as the title's requests make it read them (the game program's services, not
// the tests' fake).
//
// Input: [control byte][file bytes]. Control bit 0: the file is the awards file (else the
// settings file); bit 1: the file is sealed first (its length and CRC words recomputed over its
// payload), so that mutations of a sound file reach the records behind the CRC check; bits 2-7
// pick the setting id or award id the request asks for besides those of the file.
//
// Settings: up to four ids of the file and the picked one are read for user 0. Each id the file
// holds reads as the file has it, the others as the default; afterwards the file in the folder
// is sound and holds every id asked and everything the input's file held (as far as the file's
// bound of settings goes). Awards: the picked
// award is written for user 0; afterwards the file is sound, holds every award the input's file
// held and the new one (unless the file was full). The user folder is in memory where the
// machine has it (/dev/shm), made at the first input and removed when the run ends.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/xam/local_services.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/settings.h"
#include "testing/xam/sealed_record.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::xam;

constexpr uint32_t kPickedIdBase = 0x10040000u;

struct UserFolder {
  UserFolder() {
    const fs::path base =
        fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "zqr_local_services_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    if (!settings.SetText(rex::SettingLayer::kCommandLine, "app.user_root", root)) std::abort();
  }
  ~UserFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string SettingsFile() const { return root + "/profile/settings"; }
  std::string AwardsFile() const { return root + "/profile/awards"; }
  std::string root;
  rex::SettingsRegistry settings;
};

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void ReadSettings(SystemServices& services, const UserFolder& folder, std::span<const uint8_t> file, uint32_t picked) {
  const auto given = ParseSettingsFile(file);
  std::vector<uint32_t> ids;
  if (given) {
    for (const auto& [id, property] : *given) {
      if (ids.size() == 4) break;
      ids.push_back(id);
    }
  }
  ids.push_back(picked);
  uint32_t size = 0;
  const auto count = static_cast<uint32_t>(ids.size());
  if (services.ReadProfileSettingsRequest(0, 0, count, ids.data(), &size, nullptr, nullptr) != kErrorInsufficientBuffer) {
    __builtin_trap();
  }
  std::vector<uint8_t> block(size, 0);
  if (services.ReadProfileSettingsRequest(0, 0, count, ids.data(), &size, block.data(), nullptr) != 0) __builtin_trap();
  if (rex::LoadBe32(block.data()) != count) __builtin_trap();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = block.data() + kProfileSettingsHeaderSize + size_t{i} * kProfileSettingSize;
    if (rex::LoadBe32(r + 16) != ids[i]) __builtin_trap();
    const auto held = given ? given->find(ids[i]) : std::map<uint32_t, UserProperty>::const_iterator{};
    if (given && held != given->end()) {
      if (rex::LoadBe32(r) != kProfileSettingSourceProfile || r[24] != held->second.type) __builtin_trap();
      if (held->second.type == kPropertyInt32 &&
          static_cast<int32_t>(rex::LoadBe32(r + 32)) != static_cast<int32_t>(held->second.value)) {
        __builtin_trap();
      }
    } else if (given) {
      // Not in a sound file: the default, now kept.
      if (r[24] != kDefaultProfileSettingType || rex::LoadBe32(r + 32) != 0) __builtin_trap();
    }
  }
  // The file left behind is sound and holds what was asked and what the input held, as far as
  // the file's bound of settings lets it (the lowest ids are kept).
  const auto stored = ParseSettingsFile(ReadFile(folder.SettingsFile()));
  if (!stored) __builtin_trap();
  const bool full = stored->size() == kMaxStoredProfileSettings;
  for (uint32_t id : ids) {
    if (!full && stored->count(id) == 0) __builtin_trap();
  }
  if (given) {
    for (const auto& [id, property] : *given) {
      const auto it = stored->find(id);
      if (it == stored->end() ? !full : it->second.value != property.value) __builtin_trap();
    }
  }
}

void WriteAward(SystemServices& services, const UserFolder& folder, std::span<const uint8_t> file, uint32_t picked) {
  const auto given = ParseAwardsFile(file);
  uint8_t record[kAwardRecordSize];
  rex::StoreBe32(record, 0);
  rex::StoreBe32(record + 4, picked);
  XOverlapped ov;
  if (services.SendUserServiceRequestA(1, record, &ov) != kErrorIoPending) __builtin_trap();
  for (int i = 0; i < 8 && ov.status == kErrorIoPending; ++i) services.Pump();
  if (ov.status != 0) __builtin_trap();
  uint64_t xuid = 0;
  if (services.QueryUserXuid(0, &xuid) != 0 || xuid == 0) __builtin_trap();
  const auto stored = ParseAwardsFile(ReadFile(folder.AwardsFile()));
  if (!stored) __builtin_trap();
  const HeldAward award{xuid, picked};
  const bool full = given && given->size() >= kMaxStoredAwards;
  if (!full && std::find(stored->begin(), stored->end(), award) == stored->end()) __builtin_trap();
  if (given) {
    for (const HeldAward& a : *given) {
      if (std::find(stored->begin(), stored->end(), a) == stored->end()) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kProfileFileMaxSize + 1) return 0;
  static UserFolder folder;
  const uint8_t control = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  if ((control & 2) != 0) {
    std::vector<uint8_t> sealed = test::xam::SealedProfileRecord(file.data(), file.size());
    if (!sealed.empty()) file = std::move(sealed);
  }
  const bool awards = (control & 1) != 0;
  std::error_code ec;
  fs::remove(folder.SettingsFile(), ec);
  fs::remove(folder.AwardsFile(), ec);
  WriteFile(awards ? folder.AwardsFile() : folder.SettingsFile(), file);
  std::unique_ptr<SystemServices> services = MakeLocalServices(&folder.settings);
  const uint32_t picked = kPickedIdBase + (control >> 2);
  if (awards) {
    WriteAward(*services, folder, file, picked);
  } else {
    ReadSettings(*services, folder, file, picked);
  }
  return 0;
}
