// Values of our own for the system-services stand-in (the console's services would supply them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::xam {

// Ours: the local user's name when `xam.user_name` is not set.
inline constexpr const char* kDefaultUserName = "Player";
// Ours: the top 16 bits of an XUID derived from the user's name (the low 48 bits are a hash).
inline constexpr uint64_t kDerivedXuidBase = 0x0009000000000000ull;

// Ours: the console's game region and language when `xam.game_region` and `xam.language` are
// not set (a region of the 0x00FF group, English).
inline constexpr uint32_t kDefaultGameRegion = 0x00FF;
inline constexpr uint32_t kDefaultLanguage = 1;
inline constexpr uint32_t kMaxLanguage = 0xFF;

// Ours: the longest title, text and button label of a message box read from the caller's
// UTF-16 strings (in units; a string without its zero within the bound is cut there).
inline constexpr size_t kMaxMessageBoxTitleUnits = 256;
inline constexpr size_t kMaxMessageBoxTextUnits = 2048;
inline constexpr size_t kMaxMessageBoxLabelUnits = 64;
// The button of a system interface's box (the achievements, a player's card, ...): A closes it.
inline constexpr const char* kInterfaceBoxButton = "OK";
// The awards the title grants, by id (its award task writes ids 1 to 12); the achievements box
// lists them.
inline constexpr uint32_t kFirstTitleAward = 1;
inline constexpr uint32_t kTitleAwardCount = 12;

// Ours: what a profile setting that the profile does not hold reads as (a 32-bit integer 0).
inline constexpr uint8_t kDefaultProfileSettingType = 1;
inline constexpr int32_t kDefaultProfileSettingValue = 0;
// Ours: the source word of a setting read back (1: the profile holds it, 0: the default).
inline constexpr uint32_t kProfileSettingSourceDefault = 0;
inline constexpr uint32_t kProfileSettingSourceProfile = 1;

// Ours: the online-session registry. Hosts rewrite their file this often; readers skip files
// not rewritten for the stale age, and files dated further ahead of their own clock than the
// ahead limit (the clocks of the machines sharing a folder may differ by less); files larger
// than the limit are not read.
inline constexpr uint32_t kRegistryRefreshMs = 5'000;
inline constexpr uint64_t kRegistryStaleMs = 30'000;
inline constexpr uint64_t kRegistryAheadMs = 30'000;
inline constexpr uint32_t kRegistryMaxFileSize = 16 * 1024;
inline constexpr uint32_t kRegistryMaxFilesPerScan = 256;   // read, the files written last first
inline constexpr uint32_t kRegistryMaxNamesPerScan = 4096;  // looked at

// Ours: the size the arbitration registration asks for.
inline constexpr uint32_t kArbitrationResultsSize = 3592;

// Ours: the content store's one local storage device (the user folder): its id, type and name,
// the folder under the user root, the package's metadata and thumbnail files, the largest
// thumbnail and metadata file kept, the most packages one enumeration lists, the enumerations
// kept open at once (one abandoned before its end is dropped when more are opened), the longest
// root name, and the block size packages are counted in.
inline constexpr uint32_t kLocalStorageDevice = 1;
inline constexpr uint32_t kLocalStorageDeviceType = 1;
inline constexpr const char16_t* kLocalStorageDeviceName = u"Local storage";
inline constexpr const char* kContentFolder = "content";
inline constexpr const char* kPackageMetadataFile = ".package";
inline constexpr const char* kPackageThumbnailFile = ".thumbnail";
// Ours: the record of the player whose packages a profile's folder holds
// (`content/<XUID>/.player`, an identity record), and the top 16 bits of every XUID the
// program makes for an identity (random, or derived from a name).
inline constexpr const char* kContentPlayerFile = ".player";
inline constexpr uint64_t kXuidBaseMask = 0xFFFF000000000000ull;
inline constexpr uint32_t kMaxContentThumbnailSize = 64 * 1024;
inline constexpr uint32_t kMaxPackageMetadataSize = 1024;
inline constexpr size_t kMaxPackagesListed = 4096;
inline constexpr size_t kMaxContentEnumerations = 16;
inline constexpr size_t kMaxContentRootName = 15;
inline constexpr uint64_t kContentBlockSize = 4096;
// Ours: the blocks a package takes beside its data (its folder, `.package` and `.thumbnail`,
// each within a block).
inline constexpr uint64_t kPackageOwnBlocks = 3;

// Ours: the names a temporary file of the profile's tries before giving up, and how long the
// identity's read waits for the profile folder's lock (polled) before it goes on without it.
inline constexpr int kTemporaryNameTries = 16;
inline constexpr uint32_t kProfileLockPollMs = 10;
inline constexpr uint32_t kProfileLockWaitMs = 3000;
// Ours: how long a mount waits (polled) for the shared hold of a package that another program
// has in hand for a moment (the clean-up of its own mount) before it goes on without it.
inline constexpr uint32_t kPackageLockPollMs = 1;
inline constexpr uint32_t kPackageLockWaitMs = 2000;

// Ours: the longest title-storage item name and the largest item the local stand-in keeps.
inline constexpr size_t kMaxStorageItemName = 64;
inline constexpr uint32_t kMaxStorageItemSize = 64 * 1024;

// Ours: the disc error's message box, and how often its thread looks for the answer (ms).
inline constexpr const char* kDiscErrorTitle = "Disc read error";
inline constexpr const char* kDiscErrorText =
    "The title's data cannot be read. Check the title folder; the program ends now.";
inline constexpr const char* kDiscErrorButton = "OK";
inline constexpr uint32_t kDiscErrorPollMs = 20;

}  // namespace platform::xam
