// The console's content store as the title's save data calls it: the storage devices with the
// device selector, the enumeration of a profile's content packages, mounting a package under a
// root name (its files are then "root:\name" for the file API), closing it, its creator and
// thumbnail, and the size a package needs. Each call is named as the title's code names it;
// its comment says which export of the console it stands for. Platform records are native
// structs.
//
// The local stand-in keeps one storage device, the user folder: one folder per package,
//
//   <user root>/content/<XUID, 16 hex digits>/<content type, 8 hex digits>/<file name>/
//
// holding the package's files and its metadata file `.package` (display name and creator,
// written atomically; see EncodePackageMetadata), and beside the content types the record of
// the profile's player, `<XUID>/.player` (its XUID and gamertag, an identity record of
// profile_file.h), kept once a package of it is made.
//
// A package is listed and opened only with sound metadata. A new one (or one without
// metadata) gets it when the mount that makes it is closed, so a save cut short before its
// close leaves no package; one whose close finds nothing of the title's in it, or cannot write
// the metadata, is not made and what its mount wrote is removed. The title's files found in a
// folder without metadata are kept aside as "<name>.bad" before the package is made again.
// Metadata that is there but damaged (or a folder in its place) is kept aside as ".package.bad"
// when the package is listed, and a package holding a whole file of the title's gets it again
// (the profile that holds it as its creator, no display name): the title's own check of its
// file then tells whether the save is whole. One that cannot get it is listed all the same and
// answers a mount with 1392 (damaged), so that no save replaces it unasked. A folder in the
// place of the store's own files is set aside by the next mount. Sizes come from the file
// system.
//
// A mount maps the root name to the package's folder in the POSIX file API (`MapDevice`) and
// holds the folder (PackageLock) until it is closed; a mount that finds no other program
// holding the package removes the temporary files a crash may have left there (rex/files: a
// replacing write commits only at a sound close). An unmount removes the mapping.
//
// The user folder is made at the first use of the device; when it cannot be made (or the user
// root is empty) the device is absent, though the selector still offers it.
//
// Requests complete at the platform pump of the installed system services (xam.h), as the
// other requests do; a device selector counts as the system UI (notification 9 with 1 when it
// opens and with 0 when it has closed). Names read from the device or from a content-data
// record are outside data: they are read as bounded fields and refused when empty, "." or
// "..", or holding "/", "\", ":" or control bytes.
//
// Used on the title's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xam/overlapped.h"
#include "platform/xam/users.h"
#include "rex/base/expected.h"

namespace rex::files {
class PosixFileApi;
}

namespace platform::xam {

inline constexpr uint32_t kContentTypeSavedGame = 1;
inline constexpr uint32_t kContentFileNameSize = 42;
inline constexpr uint32_t kContentDisplayNameUnits = 128;

// Content flags of MountContentPackage: the low nibble is the disposition.
inline constexpr uint32_t kContentCreateNew = 1;
inline constexpr uint32_t kContentCreateAlways = 2;
inline constexpr uint32_t kContentOpenExisting = 3;
inline constexpr uint32_t kContentOpenAlways = 4;
inline constexpr uint32_t kContentNoProfileTransfer = 0x10;
// Dispositions a mount reports.
inline constexpr uint32_t kContentCreated = 1;
inline constexpr uint32_t kContentOpened = 2;

// Codes of the content calls.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAlreadyAssigned = 85;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
inline constexpr uint32_t kErrorNoMoreItems = 0x80070012u;

// The content-data record (XCONTENT_DATA, 308 bytes).
struct XContentData {
  uint32_t device_id = 0;
  uint32_t content_type = 0;
  char16_t display_name[kContentDisplayNameUnits] = {};
  char file_name[kContentFileNameSize] = {};  // not terminated when all 42 bytes are used
  uint8_t reserved[2] = {};
};
static_assert(sizeof(XContentData) == 308);

// The device-data record (XDEVICE_DATA).
struct XDeviceData {
  uint32_t device_id = 0;
  uint32_t device_type = 0;
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  char16_t name[28] = {};
};

// --- names and the metadata file (outside data) --------------------------------------------

// A name of a package or of a file in one: refused when empty, "." or "..", or holding "/",
// "\", ":" or a control byte (below 0x20, or 0x7F), and when it is a temporary file's name.
bool IsValidContentName(std::string_view name);
// The file name of a content-data record: its bytes up to the first zero or all 42 of them,
// when that is a valid name.
std::optional<std::string> ContentFileName(std::span<const char, kContentFileNameSize> field);
// A zero-terminated root name read within `limit` bytes, when it is a valid name.
std::optional<std::string> BoundedRootName(const char* root, size_t limit);

// The metadata of a package: the profile record of platform/xam/profile_file.h with kind
// kPackageMetadataKind and the payload
//
//   offset  size  field
//        0     8  creator XUID (little-endian)
//        8     2  display-name length n in UTF-16 units (0-128)
//       10    2n  display name, UTF-16 little-endian
struct PackageMetadata {
  uint64_t creator = 0;
  std::u16string display_name;
};
inline constexpr uint16_t kPackageMetadataKind = 0x100;
rex::Result<PackageMetadata> ParsePackageMetadata(std::span<const uint8_t> file);
std::vector<uint8_t> EncodePackageMetadata(const PackageMetadata& metadata);

// --- the store --------------------------------------------------------------------------------

// The hold of a package folder (`flock` on the folder itself): every mount keeps it shared
// while it lives, so that another program sees the package in use. A mount takes it
// exclusively for a moment first; only when it gets it (no other live program holds the
// package) does it clear or set aside what it finds there, so that what another program is
// writing into the package stays.
class PackageLock {
 public:
  PackageLock() = default;
  PackageLock(PackageLock&& other) noexcept;
  PackageLock& operator=(PackageLock&& other) noexcept;
  ~PackageLock();

  // Holds `folder` (made first when `make` is set): exclusively when nobody else holds it
  // (sole()), else shared. Without a folder nothing is held; a file system without locks
  // counts as nobody else's.
  static PackageLock Take(const std::string& folder, bool make);
  bool held() const { return fd_ >= 0; }
  bool sole() const { return sole_; }
  // From the exclusive hold to the shared one, once the mount's own clean-up is done.
  void Share();
  // Whether no other live program holds the package now; this one then holds it exclusively.
  // When another does, this one's hold may be gone: it is asked only as the mount ends.
  bool Alone();

 private:
  bool HoldShared();
  void Release();

  int fd_ = -1;
  bool sole_ = false;
};

class ContentStore {
 public:
  // The store over `user_root` (no device at all when it is empty), mapping mounted packages
  // in `files` (mounts fail with 1627 without one).
  ContentStore(std::string user_root, rex::files::PosixFileApi* files);
  virtual ~ContentStore();
  ContentStore(const ContentStore&) = delete;
  ContentStore& operator=(const ContentStore&) = delete;

  // XamShowDeviceSelectorUI: 997 with the selector open; it closes at the next pump, having
  // written the chosen device (the local one, or 0 when the player cancelled) and completed the
  // request. 170 while a system UI shows, 87 without a result or a request record.
  uint32_t ShowDeviceSelectorDialog(uint32_t user, uint32_t content_type, uint32_t flags, uint64_t bytes_requested,
                                    uint32_t* device, XOverlapped* overlapped);
  // XamContentGetDeviceData: 0 and the record while the device is present, else 1167.
  uint32_t QueryStorageDeviceData(uint32_t device, XDeviceData* data);
  // XamContentGetDeviceState: 0 while the device is present, else 1167 (with a record: the
  // request completes at once with that status).
  uint32_t QueryStorageDeviceState(uint32_t device, XOverlapped* overlapped);
  // XamContentCreateEnumerator: 0 and a handle (closed with CloseObjectHandle) that lists the
  // user's packages of the type on the device in name order; *buffer_size = the bytes one
  // call fills. 1317 for a user who is not signed in, 1167 for a device that is not there.
  uint32_t OpenContentEnumeration(uint32_t user, uint32_t device, uint32_t content_type, uint32_t flags,
                                  uint32_t items_per_call, uint32_t* buffer_size, uint32_t* handle);
  // XamEnumerate: up to the enumeration's items per call (and what the buffer holds) into the
  // buffer; with a record 997, completing at the next pump with the count in its result word,
  // or with 0x80070012 once every package was handed out. Without a record the same at once.
  uint32_t EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                          XOverlapped* overlapped);
  // XamContentCreateEx: mounts the package of `data` under `root` for the user (see the flags
  // above; create and open-always write the metadata with the record's display name and the
  // user as creator). With a record 997, completing at the next pump; without one at once.
  // Results: 0; 2 for a package to open that is not there; 183 for one to create that is; 85
  // for a root already mounted; 1392 for a package whose metadata is damaged; 1167, 1317, 87.
  uint32_t MountContentPackage(uint32_t user, const char* root, const XContentData* data, uint32_t flags,
                               uint32_t* disposition, uint32_t* license, XOverlapped* overlapped);
  // XamContentClose: unmaps the root; a package the mount made gets its metadata (1627 when
  // that cannot be written, and the package's files go). Done at once, with a record too (its status final before the call
  // returns). 2 for a root that is not mounted.
  uint32_t UnmountContentPackage(const char* root, XOverlapped* overlapped);
  // XamContentGetCreator: *is_creator 1 when the user made the package; *creator its XUID.
  uint32_t QueryContentCreator(uint32_t user, const XContentData* data, uint32_t* is_creator, uint64_t* creator,
                               XOverlapped* overlapped);
  // XamContentSetThumbnail: no image (none or 0 bytes) is accepted and changes nothing; an image
  // of at most kMaxContentThumbnailSize bytes is kept in the package's folder. Without a record,
  // a refusal is also stored as the thread's last error (rex::files::FileApi).
  uint32_t StoreContentThumbnail(uint32_t user, const XContentData* data, const uint8_t* image, uint32_t size,
                                 XOverlapped* overlapped);
  // The bytes a package of `size` data bytes and `directories` folders takes on the device.
  static uint64_t ComputeContentSize(uint64_t size, uint32_t directories);

  // The package folder of a user's record (empty when the name is refused or the user has no
  // XUID).
  std::string PackageFolder(uint32_t user, const XContentData& data) const;
  size_t MountedCount() const { return mounts_.size(); }
  size_t OpenEnumerations() const { return enumerations_.size(); }

 protected:
  // What the device answers at each point. The local device: always connected (the user folder
  // decides whether it is there), its file system's free bytes, every mount and thumbnail taken,
  // requests completing after their frames and a selector that picks it. A store over another
  // device (testing/xam/faulty_content_store.h) answers otherwise; one whose device goes away
  // or comes back posts notification 11 (the storage devices changed) as it does.
  virtual bool DeviceConnected() const { return true; }
  virtual uint64_t ReportedFreeBytes(uint64_t measured) { return measured; }
  virtual std::optional<uint32_t> MountRefusal() { return std::nullopt; }
  virtual std::optional<uint32_t> ThumbnailRefusal() { return std::nullopt; }
  virtual uint32_t CompletionDelay(uint32_t frames) { return frames; }
  virtual bool SelectorCancels() { return false; }

 private:
  struct Enumeration {
    std::vector<XContentData> items;
    size_t next = 0;
    uint32_t per_call = 0;
  };
  struct Mount {
    std::string folder;
    // The metadata of a package this mount makes, written when it is closed.
    std::optional<PackageMetadata> unfinished;
    // The player whose profile folder gets the record of it once the package is made.
    std::optional<Identity> player;
    PackageLock lock;
  };
  uint32_t Complete(XOverlapped* overlapped, uint32_t status, uint32_t delay_frames);
  uint32_t DoMount(uint32_t user, const std::string& root, const XContentData& data, uint32_t flags,
                   uint32_t* disposition);
  std::string ProfileFolder(uint32_t user, uint32_t content_type) const;
  bool DevicePresent(uint32_t device) const;
  // Whether the user root is a folder (made at the first ask; one that cannot be made is told
  // once, and is then no device).
  bool RootUsable() const;
  std::optional<Identity> PlayerOf(uint32_t user) const;
  void RecordPlayer(const Identity& player);
  std::optional<PackageMetadata> RepairMetadata(uint32_t user, const std::string& folder, const std::string& why);

  std::string user_root_;
  mutable bool root_usable_ = false;
  mutable bool root_refusal_told_ = false;
  rex::files::PosixFileApi* files_;
  std::map<uint32_t, Enumeration> enumerations_;
  std::map<std::string, Mount> mounts_;
  std::vector<XOverlapped*> pending_;  // requests whose work reaches this store
  bool selector_open_ = false;
};

// The store the calls below use: the local stand-in. Alone in current_content_store.cpp, so
// that a test program can link its own (testing/xam/installed_content_store.h).
ContentStore& CurrentContentStore();
// The local stand-in over the running title's `app.user_root` and the current POSIX file API,
// made at the first call.
ContentStore& LocalContentStore();
// Closes the local stand-in, if one was made (its mounts unmapped, its pending requests
// cancelled): called while the file API and the system services it uses are still there, by
// the title's stop of the console's services and by the services' own end. A later call makes
// a new one.
void CloseLocalContentStore();

// --- the calls, on the current store ---------------------------------------------------------
uint32_t ShowDeviceSelectorDialog(uint32_t user, uint32_t content_type, uint32_t flags, uint64_t bytes_requested,
                                  uint32_t* device, XOverlapped* overlapped);
uint32_t QueryStorageDeviceData(uint32_t device, XDeviceData* data);
uint32_t QueryStorageDeviceState(uint32_t device, XOverlapped* overlapped);
uint32_t OpenContentEnumeration(uint32_t user, uint32_t device, uint32_t content_type, uint32_t flags,
                                uint32_t items_per_call, uint32_t* buffer_size, uint32_t* handle);
uint32_t EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                        XOverlapped* overlapped);
uint32_t MountContentPackage(uint32_t user, const char* root, const XContentData* data, uint32_t flags,
                             uint32_t* disposition, uint32_t* license, XOverlapped* overlapped);
uint32_t UnmountContentPackage(const char* root, XOverlapped* overlapped);
uint32_t QueryContentCreator(uint32_t user, const XContentData* data, uint32_t* is_creator, uint64_t* creator,
                             XOverlapped* overlapped);
uint32_t StoreContentThumbnail(uint32_t user, const XContentData* data, const uint8_t* image, uint32_t size,
                               XOverlapped* overlapped);
uint64_t ComputeContentSize(uint64_t size, uint32_t directories);

}  // namespace platform::xam
