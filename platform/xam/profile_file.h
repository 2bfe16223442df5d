// The files the local stand-in keeps for the player under `<user root>/profile/`: one record
// per file in our own format, written atomically (a temporary file in the same folder,
// `fsync`, rename), read back as outside data.
//
// Record layout (little-endian):
//
//   offset  size  field
//        0     4  magic "ZQPF"
//        4     2  format version (1)
//        6     2  kind (kProfileKind*)
//        8     4  payload length n
//       12     4  CRC-32 (zlib) of the payload
//       16     n  payload
//
// The file is exactly 16 + n bytes long and at most kProfileFileMaxSize.
//
// Identity payload (`profile/identity`):
//
//        0     8  XUID (non-zero)
//        8     1  gamertag length g (1-15)
//        9     g  gamertag, printable ASCII
//
// Settings payload (`profile/settings`): a u32 count n (at most kMaxStoredProfileSettings), then
// n records of 12 bytes: setting id u32, data type u32 (kProperty*), value s32. One record per id.
//
// Awards payload (`profile/awards`): a u32 count n (at most kMaxStoredAwards), then n records of
// 12 bytes: XUID u64 of the profile, award id u32. One record per award of a profile.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xam/users.h"
#include "rex/base/expected.h"

namespace platform::xam {

inline constexpr uint32_t kProfileFileMagic = 0x4650515A;  // "ZQPF" as little-endian bytes
inline constexpr uint16_t kProfileFileVersion = 1;
inline constexpr uint32_t kProfileHeaderSize = 16;
inline constexpr uint32_t kProfileFileMaxSize = 64 * 1024;

inline constexpr uint16_t kProfileKindIdentity = 1;
inline constexpr uint16_t kProfileKindSettings = 2;
inline constexpr uint16_t kProfileKindAwards = 3;

inline constexpr uint32_t kProfileSettingRecordSize = 12;
inline constexpr uint32_t kAwardRecordFileSize = 12;
inline constexpr uint32_t kMaxStoredProfileSettings = 256;
inline constexpr uint32_t kMaxStoredAwards = 4096;

// An award held by a profile.
struct HeldAward {
  uint64_t xuid = 0;
  uint32_t award_id = 0;
  friend bool operator==(const HeldAward&, const HeldAward&) = default;
};

// The payload of a record of `kind`; an error saying what is wrong otherwise.
rex::Result<std::vector<uint8_t>> ParseProfileRecord(std::span<const uint8_t> file, uint16_t kind);
std::vector<uint8_t> EncodeProfileRecord(uint16_t kind, std::span<const uint8_t> payload);

rex::Result<Identity> ParseIdentityFile(std::span<const uint8_t> file);
std::vector<uint8_t> EncodeIdentityFile(const Identity& identity);

// The settings file's records by id (a repeated id is an error). Values of type kPropertyInt32.
rex::Result<std::map<uint32_t, UserProperty>> ParseSettingsFile(std::span<const uint8_t> file);
// Settings other than 32-bit integers are not kept by the file and are left out.
std::vector<uint8_t> EncodeSettingsFile(const std::map<uint32_t, UserProperty>& settings);
// The award file's records in file order (a repeated record or XUID 0 is an error).
rex::Result<std::vector<HeldAward>> ParseAwardsFile(std::span<const uint8_t> file);
std::vector<uint8_t> EncodeAwardsFile(const std::vector<HeldAward>& awards);

// Makes every missing folder of the absolute path with mode 0700; false when the path is not
// a folder afterwards.
bool MakePrivateFolders(const std::string& path);
// Writes the file through a temporary file of its own in its folder (a name no other writer
// takes, mode 0600), fsync and rename.
rex::Result<void> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// The same for a file that must not be replaced: true when this call made it, false when one
// was there already (its bytes untouched).
rex::Result<bool> CreateFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// The whole regular file, read without blocking; kNotFound when it does not exist;
// kInvalidArgument when larger than `limit`; kUnsupported when something else stands at the
// path (a folder, a FIFO, a device, a socket, a symbolic link), the message saying what.
rex::Result<std::vector<uint8_t>> ReadFileBounded(const std::string& path, uint32_t limit);
// Whether a read of ReadFileBounded failed on an entry that is not a regular file: one to set
// aside, since no write of the file can put it in its place.
bool IsOddEntry(const rex::Error& error);
// Moves what stands at `path` (a file or a folder) aside as "<path>.bad", replacing an older
// one, with a warning naming `what` and `why`; false when it cannot be moved.
bool SetAside(const std::string& path, std::string_view what, std::string_view why);

// The identity of the local player, kept in `<user root>/profile/identity`: read when it is
// there and sound, else made (a random XUID and the gamertag "Player") and
// written. Read and made under the profile folder's lock, and made only where no file is
// there yet, so programs started together on one user folder take one identity. A damaged
// file (or a `profile` that is not a folder, an `identity` that is not a file) is kept aside
// as "<name>.bad" with one warning; the identity made then keeps the XUID of the player's
// saves (RecoverIdentityXuid), so they stay the player's, and never takes another player's.
// A folder that cannot be made or a file that cannot be written is one error line, and the
// identity then lives in memory only.
// An empty user root keeps the identity in memory without a line.
Identity LoadOrCreateIdentity(const std::string& user_root);
// The XUID the player's packages are kept under (`<user root>/content/<XUID>/`): the one folder
// that can be the identity's. Left out are XUIDs the program does not make for an identity and
// those that follow from a name (the default name's, and that of the name a folder's player
// record `.player` keeps: the saves of a player started with a name of its own). None when no
// folder is left, and none, with a warning naming them, when several are: every folder stays.
std::optional<uint64_t> RecoverIdentityXuid(const std::string& user_root);
// A new identity from the platform's random source.
Identity MakeRandomIdentity();

}  // namespace platform::xam
