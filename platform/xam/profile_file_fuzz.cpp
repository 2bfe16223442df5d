// Arbitrary bytes as the player's identity, settings and award files and as profile records of
// every kind, then as the identity file of a user folder as a start loads it.
//
// Input: [control byte][file bytes]. The file is parsed as it is and once more sealed: with the
// length and CRC words recomputed over its payload, so that mutations of a valid file reach the
// records behind the CRC check. The file (sealed when the control's bit 0 is set) is then the
// identity file of a user folder and the player record of a profile folder of saves beside it,
// and the identity is loaded: kept when sound, else made again with the XUID of the one folder
// of saves that can be the player's. The control's bits 1-4 plant further profile folders: the
// player's own (bit 1), a named player's with its record (bit 2), the default name's (bit 3) and
// one outside the XUIDs the program makes (bit 4). The identity taken is always a sound one and
// the one on disk afterwards, a sound file's identity is kept, and a recovered XUID is never one
// that follows from a name or lies outside the program's XUIDs. The user folder is in memory
// where the machine has it (/dev/shm), and goes when the run ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/xam/profile_file.h"
#include "platform/xam/users.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "testing/xam/sealed_record.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::xam;

constexpr uint64_t kPlayerXuid = 0x0009ABCDEF012345ull;
constexpr uint64_t kRecordXuid = 0x0009000012345678ull;  // the folder whose record is the input
constexpr uint64_t kOutsideXuid = 0x0001000000000042ull;

void ParseAll(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  // What is read back encodes to the same number of bytes.
  if (auto id = ParseIdentityFile(bytes)) {
    if (EncodeIdentityFile(*id).size() != size) __builtin_trap();
  }
  if (auto settings = ParseSettingsFile(bytes)) {
    if (EncodeSettingsFile(*settings).size() != size) __builtin_trap();
  }
  if (auto awards = ParseAwardsFile(bytes)) {
    if (EncodeAwardsFile(*awards).size() != size) __builtin_trap();
  }
  for (uint16_t kind = 0; kind < 5; ++kind) (void)ParseProfileRecord(bytes, kind);
}

// The scratch user folder: made at the first input, removed when the run ends.
const std::string& Root() {
  static const std::string* root = [] {
    const fs::path base = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                         : fs::temp_directory_path();
    std::string pattern = (base / "zqr_profile_file_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return made;
  }();
  return *root;
}

void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path ProfileFolder(uint64_t xuid) { return fs::path(Root()) / kContentFolder / fmt::format("{:016X}", xuid); }

void PlantFolder(const Identity& player, bool record) {
  std::error_code ec;
  fs::create_directories(ProfileFolder(player.xuid) / "00000001" / "ZQRSAVEDATA", ec);
  if (record) WriteFile(ProfileFolder(player.xuid) / kContentPlayerFile, EncodeIdentityFile(player));
}

void LoadIdentity(uint8_t control, std::span<const uint8_t> identity) {
  std::error_code ec;
  fs::remove_all(fs::path(Root()) / "profile", ec);
  fs::remove_all(fs::path(Root()) / kContentFolder, ec);
  WriteFile(fs::path(Root()) / "profile" / "identity", identity);
  fs::create_directories(ProfileFolder(kRecordXuid) / "00000001", ec);
  WriteFile(ProfileFolder(kRecordXuid) / kContentPlayerFile, identity);
  const Identity ann{Users::XuidFromName("Ann"), "Ann"};
  if ((control & 0x02) != 0) PlantFolder(Identity{kPlayerXuid, kDefaultUserName}, true);
  if ((control & 0x04) != 0) PlantFolder(ann, true);
  if ((control & 0x08) != 0) PlantFolder(Identity{Users::XuidFromName(kDefaultUserName), kDefaultUserName}, false);
  if ((control & 0x10) != 0) PlantFolder(Identity{kOutsideXuid, kDefaultUserName}, true);

  const std::optional<uint64_t> recovered = RecoverIdentityXuid(Root());
  if (recovered && (*recovered == ann.xuid || *recovered == kOutsideXuid ||
                    *recovered == Users::XuidFromName(kDefaultUserName) ||
                    (*recovered & kXuidBaseMask) != kDerivedXuidBase)) {
    __builtin_trap();
  }
  const Identity taken = LoadOrCreateIdentity(Root());
  if (taken.xuid == 0 || !IsValidGamertag(taken.name)) __builtin_trap();
  std::ifstream in(fs::path(Root()) / "profile" / "identity", std::ios::binary);
  const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), {});
  auto back = ParseIdentityFile(stored);
  if (!back || back->xuid != taken.xuid || back->name != taken.name) __builtin_trap();
  // A sound identity file is kept as it is; a damaged one is made again from the saves.
  if (auto given = ParseIdentityFile(identity); given && (given->xuid != taken.xuid || given->name != taken.name)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::span<const uint8_t> file(data + 1, size - 1);
  ParseAll(file);
  const std::vector<uint8_t> sealed = test::xam::SealedProfileRecord(file.data(), file.size());
  if (!sealed.empty()) ParseAll(sealed);
  LoadIdentity(control, (control & 1) != 0 && !sealed.empty() ? std::span<const uint8_t>(sealed) : file);
  return 0;
}
