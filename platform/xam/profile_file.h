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
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/xam/users.h"
#include "rex/base/expected.h"

namespace platform::xam {

inline constexpr uint32_t kProfileFileMagic = 0x4650515A;  // "ZQPF" as little-endian bytes
inline constexpr uint16_t kProfileFileVersion = 1;
inline constexpr uint32_t kProfileHeaderSize = 16;
inline constexpr uint32_t kProfileFileMaxSize = 64 * 1024;

inline constexpr uint16_t kProfileKindIdentity = 1;

// The payload of a record of `kind`; an error saying what is wrong otherwise.
rex::Result<std::vector<uint8_t>> ParseProfileRecord(std::span<const uint8_t> file, uint16_t kind);
std::vector<uint8_t> EncodeProfileRecord(uint16_t kind, std::span<const uint8_t> payload);

rex::Result<Identity> ParseIdentityFile(std::span<const uint8_t> file);
std::vector<uint8_t> EncodeIdentityFile(const Identity& identity);

// Makes every missing folder of the absolute path with mode 0700; false when the path is not
// a folder afterwards.
bool MakePrivateFolders(const std::string& path);
// Writes the file through a temporary file in its folder, fsync and rename (mode 0600).
rex::Result<void> WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
// The whole file; kNotFound when it does not exist; kInvalidArgument when larger than `limit`.
rex::Result<std::vector<uint8_t>> ReadFileBounded(const std::string& path, uint32_t limit);

// The identity of the local player, kept in `<user root>/profile/identity`: read when it is
// there and sound, else made (a random XUID and a gamertag "Player" and four digits) and
// written. A damaged file is replaced with a new identity and one warning; a folder that
// cannot be made or a file that cannot be written is one error line, and the identity then
// lives in memory only. An empty user root keeps the identity in memory without a line.
Identity LoadOrCreateIdentity(const std::string& user_root);
// A new identity from the platform's random source.
Identity MakeRandomIdentity();

}  // namespace platform::xam
