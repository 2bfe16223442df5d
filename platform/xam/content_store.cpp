#include "platform/xam/content_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/xam/online_reads.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/app/app.h"
#include "rex/base/byte_order.h"
#include "rex/base/settings.h"
#include "rex/files/file_api.h"
#include "rex/files/posix_file_api.h"

namespace platform::xam {
namespace {

rex::unexpected<rex::Error> Bad(std::string why) {
  return rex::MakeError(rex::ErrorKind::kInvalidArgument, std::move(why));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of a folder in name order (at most `limit`), without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder, size_t limit) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (names.size() >= limit) {
      rex::log::Warning(kXam, "{} holds more than {} entries; the rest are not listed", folder, limit);
      break;
    }
    names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string MetadataPath(const std::string& folder) { return folder + "/" + kPackageMetadataFile; }

rex::Result<PackageMetadata> ReadMetadata(const std::string& folder) {
  auto bytes = ReadFileBounded(MetadataPath(folder), kMaxPackageMetadataSize);
  if (!bytes) return rex::unexpected(bytes.error());
  return ParsePackageMetadata(*bytes);
}

std::u16string DisplayNameOf(const XContentData& data) {
  size_t n = 0;
  while (n < kContentDisplayNameUnits && data.display_name[n] != 0) ++n;
  return std::u16string(data.display_name, n);
}

uint64_t XuidOf(uint32_t user) {
  uint64_t xuid = 0;
  if (user >= kMaxUsers || QueryUserSigninState(user) == kSigninNone || QueryUserXuid(user, &xuid) != 0) return 0;
  return xuid;
}

// Renames the title's files in the package folder (not the store's own files, temporary files
// or files kept aside before) to "<name>.bad", each with a line naming it.
void KeepFilesAside(const std::string& folder, const std::string& why) {
  for (const std::string& name : ListFolder(folder, kMaxPackagesListed)) {
    if (name == kPackageMetadataFile || name == kPackageThumbnailFile || !IsValidContentName(name) ||
        name.ends_with(".bad") || name.ends_with(".tmp")) {
      continue;
    }
    const std::string from = folder + "/" + name;
    if (::rename(from.c_str(), (from + ".bad").c_str()) == 0) {
      rex::log::Warning(kXam, "the package {} has no sound metadata ({}): its file {} is kept as {}.bad", folder, why,
                        name, name);
    } else {
      rex::log::Warning(kXam, "the file {} of the package {} cannot be kept aside: {}", name, folder,
                        std::strerror(errno));
    }
  }
}

// Whether the package folder holds a file of the title's (not the store's own, a temporary or
// one kept aside); with `whole`, a regular file that a write committed (a replacing write
// puts its file in place only once it is complete).
bool HoldsTitleFiles(const std::string& folder, bool whole = false) {
  for (const std::string& name : ListFolder(folder, kMaxPackagesListed)) {
    if (name == kPackageMetadataFile || name == kPackageThumbnailFile || !IsValidContentName(name) ||
        name.ends_with(".bad") || name.ends_with(".tmp")) {
      continue;
    }
    struct stat st {};
    if (whole && (::lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
    return true;
  }
  return false;
}

// Whether something stands where the package's metadata file goes.
bool HasMetadataEntry(const std::string& folder) {
  struct stat st {};
  return ::lstat(MetadataPath(folder).c_str(), &st) == 0;
}

// The package's thumbnail when it is not a regular file (a folder in a file's place) is set
// aside: its write could never put a file there. (Metadata that is not a regular file is
// damaged metadata, made again from the package's files.)
void SetAsideOddThumbnail(const std::string& folder) {
  const std::string path = folder + "/" + kPackageThumbnailFile;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) SetAside(path, "package file", "is not a file");
}

// What stands in the place of a folder of the package's path below the user folder (a file
// where content/, the player's folder, the type's or the package's goes) is set aside: no
// package could ever be made below it. A link to a folder is a folder.
void SetAsideNonFolders(const std::string& user_root, const std::string& folder) {
  for (size_t at = user_root.size() + 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return;  // made with the package
    if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && IsDirectory(part))) continue;
    SetAside(part, "file", "is in the place of a folder of the saves");
    return;
  }
}

// Removes what the mount of a package that is not made wrote into its folder (every file but
// those kept aside before), then the folder when nothing else is left in it.
void RemoveUnfinishedPackage(const std::string& folder, const std::string& why) {
  size_t removed = 0;
  for (const std::string& name : ListFolder(folder, kMaxPackagesListed)) {
    if (name.ends_with(".bad")) continue;
    if (::unlink((folder + "/" + name).c_str()) == 0) ++removed;
  }
  ::rmdir(folder.c_str());
  rex::log::Warning(kXam, "the package {} is not made ({}): {} file(s) of it removed", folder, why, removed);
}

}  // namespace

// --- names and metadata ----------------------------------------------------------------------------

bool IsValidContentName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
  }
  return !rex::files::IsTemporaryFileName(name);
}

std::optional<std::string> ContentFileName(std::span<const char, kContentFileNameSize> field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  std::string name(field.data(), n);
  if (!IsValidContentName(name)) return std::nullopt;
  return name;
}

std::optional<std::string> BoundedRootName(const char* root, size_t limit) {
  if (root == nullptr) return std::nullopt;
  size_t n = 0;
  while (n < limit && root[n] != 0) ++n;
  if (n == limit) return std::nullopt;  // no terminator within the bound
  std::string name(root, n);
  if (!IsValidContentName(name)) return std::nullopt;
  return name;
}

rex::Result<PackageMetadata> ParsePackageMetadata(std::span<const uint8_t> file) {
  auto payload = ParseProfileRecord(file, kPackageMetadataKind);
  if (!payload) return rex::unexpected(payload.error());
  const rex::ByteView v(*payload);
  if (!v.Has(0, 10)) return Bad(fmt::format("a metadata payload of {} bytes", v.size()));
  PackageMetadata m;
  m.creator = v.Le64(0);
  const uint32_t units = v.Le16(8);
  if (units > kContentDisplayNameUnits) return Bad(fmt::format("a display name of {} units", units));
  if (v.size() != 10 + size_t{units} * 2) return Bad(fmt::format("{} bytes for {} units", v.size(), units));
  for (uint32_t i = 0; i < units; ++i) m.display_name.push_back(static_cast<char16_t>(v.Le16(10 + i * 2)));
  return m;
}

std::vector<uint8_t> EncodePackageMetadata(const PackageMetadata& metadata) {
  const size_t units = std::min<size_t>(metadata.display_name.size(), kContentDisplayNameUnits);
  std::vector<uint8_t> payload(10 + units * 2);
  rex::StoreLe64(payload.data(), metadata.creator);
  rex::StoreLe16(payload.data() + 8, static_cast<uint16_t>(units));
  for (size_t i = 0; i < units; ++i) rex::StoreLe16(payload.data() + 10 + i * 2, metadata.display_name[i]);
  return EncodeProfileRecord(kPackageMetadataKind, payload);
}

// --- the hold of a package ------------------------------------------------------------------------

PackageLock::PackageLock(PackageLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), sole_(other.sole_) {}

PackageLock& PackageLock::operator=(PackageLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    sole_ = other.sole_;
  }
  return *this;
}

PackageLock::~PackageLock() { Release(); }

PackageLock PackageLock::Take(const std::string& folder, bool make) {
  PackageLock lock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (make && !MakePrivateFolders(folder)) return lock;
    lock.Release();
    lock.fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd_ < 0) return lock;
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
      lock.sole_ = true;
    } else if (errno != EWOULDBLOCK) {
      lock.sole_ = true;  // no locks on this file system
      return lock;
    } else {
      lock.sole_ = false;
      if (!lock.HoldShared()) return lock;
    }
    // A program that found the package unfinished removes its folder: a hold on a folder that
    // is no longer at its path holds nothing.
    struct stat held {}, now {};
    if (::fstat(lock.fd_, &held) == 0 && ::stat(folder.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      return lock;
    }
  }
  lock.Release();
  return lock;
}

void PackageLock::Share() {
  if (fd_ >= 0 && sole_) HoldShared();
  sole_ = false;
}

bool PackageLock::Alone() {
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

bool PackageLock::HoldShared() {
  for (uint32_t waited = 0;; waited += kPackageLockPollMs) {
    if (::flock(fd_, LOCK_SH | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kPackageLockWaitMs) {
      rex::log::Warning(kXam, "a package folder cannot be held ({}); it is used without the hold", std::strerror(errno));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPackageLockPollMs));
  }
}

void PackageLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- the store --------------------------------------------------------------------------------------

ContentStore::ContentStore(std::string user_root, rex::files::PosixFileApi* files)
    : user_root_(std::move(user_root)), files_(files) {}

ContentStore::~ContentStore() {
  if (files_ != nullptr) {
    for (const auto& [root, mount] : mounts_) files_->MapDevice(root, {});
  }
  // Requests whose work would reach this store end with it; an open selector closes.
  if (SystemServices* s = CurrentServices()) {
    for (XOverlapped* r : pending_) {
      if (s->requests().IsPending(r)) s->requests().CancelSystemRequest(r);
    }
    if (selector_open_) s->PostNotification(kNotifySystemUi, 0);
  }
}

uint32_t ContentStore::Complete(XOverlapped* overlapped, uint32_t status, uint32_t delay_frames) {
  SystemServices* s = CurrentServices();
  if (overlapped == nullptr || s == nullptr) return status;
  if (delay_frames != 0) delay_frames = CompletionDelay(delay_frames);
  const int32_t extended = static_cast<int32_t>(status) < 0 ? static_cast<int32_t>(status) : HResultFromWin32(status);
  return s->requests().StartAfterFrames(overlapped, delay_frames, [status, extended] {
    return RequestOutcome{status, extended, 0};
  });
}

bool ContentStore::DevicePresent(uint32_t device) const {
  return device == kLocalStorageDevice && DeviceConnected() && RootUsable();
}

bool ContentStore::RootUsable() const {
  if (user_root_.empty()) return false;
  if (root_usable_) return true;
  if (MakePrivateFolders(user_root_)) {
    root_usable_ = true;
    return true;
  }
  if (!root_refusal_told_) {
    root_refusal_told_ = true;
    rex::log::Error(kXam, "the user folder {} cannot be made ({}): nothing can be saved", user_root_,
                    user_root_.front() == '/' ? std::strerror(errno) : "it is not an absolute path");
  }
  return false;
}

std::optional<Identity> ContentStore::PlayerOf(uint32_t user) const {
  const uint64_t xuid = XuidOf(user);
  char name[16] = {};
  if (xuid == 0 || QueryUserName(user, name, sizeof name) != 0) return std::nullopt;
  Identity player{xuid, name};
  if (!IsValidGamertag(player.name)) return std::nullopt;
  return player;
}

void ContentStore::RecordPlayer(const Identity& player) {
  // The player whose packages the profile folder holds, kept once a package of it is made: a
  // damaged identity, made again, then never takes the saves of a player whose XUID follows
  // from a name (RecoverIdentityXuid).
  const std::string folder = fmt::format("{}/{}/{:016X}", user_root_, kContentFolder, player.xuid);
  const std::string path = folder + "/" + kContentPlayerFile;
  if (auto file = ReadFileBounded(path, kProfileFileMaxSize)) {
    if (auto kept = ParseIdentityFile(*file); kept && kept->xuid == player.xuid) return;
  } else if (file.error().kind == rex::ErrorKind::kUnsupported) {
    // Something else in the record's place (a FIFO, a folder): no write could replace it.
    SetAside(path, "player record", fmt::format("cannot be read ({})", file.error().message));
  }
  if (auto w = WriteFileAtomically(path, EncodeIdentityFile(player)); !w) {
    rex::log::Warning(kXam, "the player record of {} is not kept: {}", folder, w.error().message);
  }
}

std::optional<PackageMetadata> ContentStore::RepairMetadata(uint32_t user, const std::string& folder,
                                                            const std::string& why) {
  // The damaged file is kept aside; a package holding a whole file of the title's gets its
  // metadata again: its creator is the profile that holds it, its display name is lost. The
  // title's own check of its file tells whether the save in it is whole.
  SetAside(MetadataPath(folder), "package metadata", fmt::format("is damaged ({})", why));
  if (!HoldsTitleFiles(folder, true)) {
    rex::log::Warning(kXam, "the package {} holds no file of the title's; it is not listed", folder);
    return std::nullopt;
  }
  PackageMetadata m;
  m.creator = XuidOf(user);
  if (auto w = WriteFileAtomically(MetadataPath(folder), EncodePackageMetadata(m)); !w) {
    // Listed all the same: opening it tells the title that it is damaged, before any save
    // could replace it.
    rex::log::Error(kXam, "the package {} cannot be repaired: {}", folder, w.error().message);
  } else {
    rex::log::Warning(kXam, "the package {} is made again from its files", folder);
  }
  return m;
}

std::string ContentStore::ProfileFolder(uint32_t user, uint32_t content_type) const {
  const uint64_t xuid = XuidOf(user);
  if (xuid == 0 || user_root_.empty()) return {};
  return fmt::format("{}/{}/{:016X}/{:08X}", user_root_, kContentFolder, xuid, content_type);
}

std::string ContentStore::PackageFolder(uint32_t user, const XContentData& data) const {
  const std::optional<std::string> name = ContentFileName(data.file_name);
  const std::string profile = ProfileFolder(user, data.content_type);
  if (!name || profile.empty()) return {};
  return profile + "/" + *name;
}

uint32_t ContentStore::ShowDeviceSelectorDialog(uint32_t user, uint32_t content_type, uint32_t flags,
                                                uint64_t bytes_requested, uint32_t* device, XOverlapped* overlapped) {
  (void)content_type;
  (void)flags;
  SystemServices* s = CurrentServices();
  if (device == nullptr || overlapped == nullptr || s == nullptr) return kErrorInvalidParameter;
  if (s->SystemUiShowing() || selector_open_) return kErrorBusy;
  *device = 0;
  s->PostNotification(kNotifySystemUi, 1);
  // The local storage is the one device there is: it is chosen even when it has no folder, and
  // every use of it then finds it absent (the title says that there is no storage to save
  // on). A device taken away is not offered.
  const uint32_t chosen = SelectorCancels() || !DeviceConnected() ? 0 : kLocalStorageDevice;
  const char* answer = "cancelled";
  if (chosen != 0) {
    answer = DevicePresent(chosen) ? "the local storage"
                                   : "the local storage, which has no user folder: nothing can be saved";
  }
  rex::log::Info(kXam, "device selector for user {} ({} bytes): {}", user, bytes_requested, answer);
  // The selector closes at the next pump: the device first, then the status, then the system UI.
  selector_open_ = true;
  std::erase_if(pending_, [s](XOverlapped* r) { return !s->requests().IsPending(r); });
  pending_.push_back(overlapped);
  return s->requests().StartAfterFrames(overlapped, 1, [this, device, chosen] {
    selector_open_ = false;
    *device = chosen;
    if (SystemServices* now = CurrentServices()) now->PostNotification(kNotifySystemUi, 0);
    return RequestOutcome{};
  });
}

uint32_t ContentStore::QueryStorageDeviceData(uint32_t device, XDeviceData* data) {
  if (data == nullptr) return kErrorInvalidParameter;
  if (!DevicePresent(device)) return kErrorDeviceNotConnected;
  *data = XDeviceData{};
  data->device_id = device;
  data->device_type = kLocalStorageDeviceType;
  struct statvfs vfs {};
  // The user root may not exist yet: its nearest existing folder tells the sizes. Each step
  // takes the path's last part off, so the walk ends at "/" or at a path with no folder left.
  std::string probe = user_root_;
  while (!probe.empty() && ::statvfs(probe.c_str(), &vfs) != 0) {
    const size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos || probe == "/") {
      probe.clear();
    } else {
      probe.resize(slash == 0 ? 1 : slash);
    }
  }
  if (!probe.empty()) {
    data->total_bytes = uint64_t{vfs.f_blocks} * vfs.f_frsize;
    data->free_bytes = uint64_t{vfs.f_bavail} * vfs.f_frsize;
  }
  data->free_bytes = ReportedFreeBytes(data->free_bytes);
  const std::u16string_view name = kLocalStorageDeviceName;
  std::copy_n(name.begin(), std::min(name.size(), std::size(data->name) - 1), data->name);
  return kErrorSuccess;
}

uint32_t ContentStore::QueryStorageDeviceState(uint32_t device, XOverlapped* overlapped) {
  const uint32_t status = DevicePresent(device) ? kErrorSuccess : kErrorDeviceNotConnected;
  if (overlapped == nullptr) return status;
  return Complete(overlapped, status, 0);
}

uint32_t ContentStore::OpenContentEnumeration(uint32_t user, uint32_t device, uint32_t content_type, uint32_t flags,
                                              uint32_t items_per_call, uint32_t* buffer_size, uint32_t* handle) {
  (void)flags;
  if (handle == nullptr || items_per_call == 0) return kErrorInvalidParameter;
  if (!DevicePresent(device)) return kErrorDeviceNotConnected;
  const std::string profile = ProfileFolder(user, content_type);
  if (profile.empty()) return kErrorNoSuchUser;
  SystemServices* s = CurrentServices();
  if (s == nullptr) return kErrorFunctionFailed;
  Enumeration e;
  e.per_call = items_per_call;
  for (const std::string& name : ListFolder(profile, kMaxPackagesListed)) {
    const std::string folder = profile + "/" + name;
    if (name.size() > kContentFileNameSize || !IsValidContentName(name) || !IsDirectory(folder)) continue;
    std::optional<PackageMetadata> metadata;
    if (auto read = ReadMetadata(folder)) {
      metadata = std::move(*read);
    } else if (!HasMetadataEntry(folder)) {
      // A package whose creation never finished.
      rex::log::Warning(kXam, "the package {} is not listed: {}", folder, read.error().message);
      continue;
    } else if (PackageLock lock = PackageLock::Take(folder, false); !lock.sole()) {
      // Damaged, or being written by another program, which is making it now.
      rex::log::Warning(kXam, "the package {} is not listed: {}; another program holds it", folder,
                        read.error().message);
      continue;
    } else if (metadata = RepairMetadata(user, folder, read.error().message); !metadata) {
      continue;
    }
    XContentData item;
    item.device_id = device;
    item.content_type = content_type;
    std::copy(metadata->display_name.begin(), metadata->display_name.end(), item.display_name);
    std::memcpy(item.file_name, name.data(), name.size());
    e.items.push_back(item);
  }
  // An enumeration abandoned before its end is dropped when too many are open.
  while (enumerations_.size() >= kMaxContentEnumerations) enumerations_.erase(enumerations_.begin());
  const uint32_t h = s->CreateEventObject(0, 0);
  if (h == 0) return kErrorFunctionFailed;
  enumerations_[h] = std::move(e);
  *handle = h;
  if (buffer_size != nullptr) *buffer_size = items_per_call * static_cast<uint32_t>(sizeof(XContentData));
  return kErrorSuccess;
}

uint32_t ContentStore::EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                                      XOverlapped* overlapped) {
  auto it = enumerations_.find(handle);
  if (it == enumerations_.end() || buffer == nullptr) return kErrorInvalidParameter;
  Enumeration& e = it->second;
  const size_t room = std::min<size_t>(e.per_call, buffer_size / sizeof(XContentData));
  const size_t n = std::min(room, e.items.size() - e.next);
  if (n == 0) {
    // Every package was handed out: the enumeration's state goes, its handle stays until closed.
    enumerations_.erase(it);
    if (count != nullptr) *count = 0;
    if (overlapped == nullptr) return kErrorNoMoreItems;
    return Complete(overlapped, kErrorNoMoreItems, 1);
  }
  std::vector<XContentData> batch(e.items.begin() + static_cast<ptrdiff_t>(e.next),
                                  e.items.begin() + static_cast<ptrdiff_t>(e.next + n));
  e.next += n;
  if (overlapped == nullptr) {
    std::memcpy(buffer, batch.data(), n * sizeof(XContentData));
    if (count != nullptr) *count = static_cast<uint32_t>(n);
    return kErrorSuccess;
  }
  SystemServices* s = CurrentServices();
  if (s == nullptr) return kErrorFunctionFailed;
  const uint32_t delay = CompletionDelay(1);
  return s->requests().StartAfterFrames(overlapped, delay, [buffer, batch, count] {
    std::memcpy(buffer, batch.data(), batch.size() * sizeof(XContentData));
    if (count != nullptr) *count = static_cast<uint32_t>(batch.size());
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(batch.size())};
  });
}

uint32_t ContentStore::DoMount(uint32_t user, const std::string& root, const XContentData& data, uint32_t flags,
                               uint32_t* disposition) {
  if (const std::optional<uint32_t> refusal = MountRefusal()) return *refusal;
  if (files_ == nullptr) return kErrorFunctionFailed;
  if (!DevicePresent(data.device_id)) return kErrorDeviceNotConnected;
  if (mounts_.count(root) != 0) return kErrorAlreadyAssigned;
  const uint32_t how = flags & 0xF;
  if (how < kContentCreateNew || how > kContentOpenAlways) return kErrorInvalidParameter;
  if (XuidOf(user) == 0) return kErrorNoSuchUser;
  const std::string folder = PackageFolder(user, data);
  if (folder.empty()) return kErrorInvalidParameter;

  const bool exists = IsDirectory(folder);
  if (how == kContentOpenExisting && !exists) return kErrorFileNotFound;
  if (how == kContentCreateNew && exists) return kErrorAlreadyExists;
  // Held for as long as the mount lives; what the folder holds is cleared only by a mount
  // that finds no other program holding the package.
  const bool may_make = how != kContentOpenExisting;
  if (may_make && !exists) SetAsideNonFolders(user_root_, folder);
  PackageLock lock = PackageLock::Take(folder, may_make);
  const int lock_errno = errno;
  if (may_make && !lock.held() && !IsDirectory(folder)) {
    rex::log::Error(kXam, "the package folder {} cannot be made: {}", folder, std::strerror(lock_errno));
    return kErrorFunctionFailed;
  }
  if (lock.sole()) SetAsideOddThumbnail(folder);
  auto metadata = ReadMetadata(folder);
  if (!metadata && lock.sole() && HasMetadataEntry(folder)) {
    // Damaged, or something else in its place (a folder, a link, a FIFO): made again from the
    // package's files as a listing does, never by setting those files aside.
    RepairMetadata(user, folder, metadata.error().message);
    metadata = ReadMetadata(folder);
  }
  const bool sound = metadata.has_value();
  if (how == kContentOpenExisting && !sound) {
    rex::log::Warning(kXam, "the package {} is damaged: {}", folder, metadata.error().message);
    return kErrorFileCorrupt;
  }
  const bool writes_metadata = how == kContentCreateNew || how == kContentCreateAlways ||
                               (how == kContentOpenAlways && !sound);
  std::optional<PackageMetadata> unfinished;
  std::optional<Identity> player;
  if (writes_metadata) {
    player = PlayerOf(user);
    PackageMetadata m;
    m.creator = XuidOf(user);
    m.display_name = DisplayNameOf(data);
    if (sound) {
      // A package made again as it is keeps its metadata file (one sync less per save).
      const bool same = metadata->creator == m.creator && metadata->display_name == m.display_name;
      if (auto w = same ? rex::Result<void>{} : WriteFileAtomically(MetadataPath(folder), EncodePackageMetadata(m)); !w) {
        rex::log::Error(kXam, "{}", w.error().message);
        return kErrorFunctionFailed;
      }
      if (player) RecordPlayer(*player);
    } else {
      // A package being made gets its metadata when this mount is closed: one whose making is
      // cut short has none, is not listed, and is made again by the next save. What such a
      // folder holds of the title's (a save of a package whose metadata was lost) is kept aside
      // rather than replaced, unless another program is making the package now: those are its
      // files.
      if (exists && lock.sole()) KeepFilesAside(folder, metadata.error().message);
      unfinished = std::move(m);
    }
  }
  // Temporary files of writes a crash interrupted: never part of the package. Those of a
  // program that holds the package are its writes under way.
  if (lock.sole()) {
    for (const std::string& name : ListFolder(folder, kMaxPackagesListed)) {
      const bool temp = rex::files::IsTemporaryFileName(name) || name == std::string(kPackageMetadataFile) + ".tmp" ||
                        name == std::string(kPackageThumbnailFile) + ".tmp";
      if (temp && ::unlink((folder + "/" + name).c_str()) == 0) {
        rex::log::Info(kXam, "removed the unfinished file {} of the package {}", name, folder);
      }
    }
  }
  lock.Share();
  files_->MapDevice(root, folder);
  mounts_[root] = Mount{folder, std::move(unfinished), std::move(player), std::move(lock)};
  if (disposition != nullptr) *disposition = exists && !writes_metadata ? kContentOpened : kContentCreated;
  return kErrorSuccess;
}

uint32_t ContentStore::MountContentPackage(uint32_t user, const char* root, const XContentData* data, uint32_t flags,
                                           uint32_t* disposition, uint32_t* license, XOverlapped* overlapped) {
  const std::optional<std::string> name = BoundedRootName(root, kMaxContentRootName + 1);
  if (!name || data == nullptr) return kErrorInvalidParameter;
  if (license != nullptr) *license = 0;
  if (overlapped == nullptr) return DoMount(user, *name, *data, flags, disposition);
  SystemServices* s = CurrentServices();
  if (s == nullptr) return kErrorFunctionFailed;
  const uint32_t delay = CompletionDelay(1);
  // The record is copied: the caller's may change before the pump.
  const XContentData copy = *data;
  std::erase_if(pending_, [s](XOverlapped* r) { return !s->requests().IsPending(r); });
  pending_.push_back(overlapped);
  return s->requests().StartAfterFrames(overlapped, delay, [this, user, root_name = *name, copy, flags, disposition] {
    const uint32_t status = DoMount(user, root_name, copy, flags, disposition);
    return RequestOutcome{status, HResultFromWin32(status), 0};
  });
}

uint32_t ContentStore::UnmountContentPackage(const char* root, XOverlapped* overlapped) {
  const std::optional<std::string> name = BoundedRootName(root, kMaxContentRootName + 1);
  uint32_t status = kErrorSuccess;
  if (!name || mounts_.count(*name) == 0) {
    status = kErrorFileNotFound;
  } else {
    if (files_ != nullptr) files_->MapDevice(*name, {});
    Mount mount = std::move(mounts_[*name]);
    mounts_.erase(*name);
    // The package being made is whole now: from here on it is listed and opened. One that
    // holds nothing of the title's (its save failed) or whose metadata cannot be written (a
    // full device) is not made: what its mount wrote goes, so it takes no room; unless
    // another program is making the same package now, whose files they are.
    if (mount.unfinished) {
      auto remove = [&mount](const char* why) {
        if (mount.lock.Alone()) {
          RemoveUnfinishedPackage(mount.folder, why);
        } else {
          rex::log::Warning(kXam, "the package {} is not made ({}); another program is making it, and what is in it "
                            "is left to that program", mount.folder, why);
        }
      };
      if (!HoldsTitleFiles(mount.folder)) {
        remove("nothing was written into it");
      } else if (auto w = WriteFileAtomically(MetadataPath(mount.folder), EncodePackageMetadata(*mount.unfinished));
                 !w) {
        rex::log::Error(kXam, "the package {} cannot be finished: {}", mount.folder, w.error().message);
        remove("its metadata cannot be written");
        status = kErrorFunctionFailed;
      } else {
        rex::log::Info(kXam, "the package {} is made", mount.folder);
        if (mount.player) RecordPlayer(*mount.player);
      }
    }
  }
  if (overlapped == nullptr) return status;
  return Complete(overlapped, status, 0);
}

uint32_t ContentStore::QueryContentCreator(uint32_t user, const XContentData* data, uint32_t* is_creator,
                                           uint64_t* creator, XOverlapped* overlapped) {
  uint32_t status = kErrorSuccess;
  if (data == nullptr || is_creator == nullptr) {
    status = kErrorInvalidParameter;
  } else if (!DevicePresent(data->device_id)) {
    status = kErrorDeviceNotConnected;
  } else {
    const std::string folder = PackageFolder(user, *data);
    if (folder.empty() || !IsDirectory(folder)) {
      status = kErrorFileNotFound;
    } else if (auto m = ReadMetadata(folder); !m) {
      status = kErrorFileCorrupt;
    } else {
      *is_creator = m->creator == XuidOf(user) ? 1 : 0;
      if (creator != nullptr) *creator = m->creator;
    }
  }
  if (overlapped == nullptr) return status;
  return Complete(overlapped, status, 1);
}

uint32_t ContentStore::StoreContentThumbnail(uint32_t user, const XContentData* data, const uint8_t* image,
                                             uint32_t size, XOverlapped* overlapped) {
  uint32_t status = kErrorSuccess;
  if (const std::optional<uint32_t> refusal = ThumbnailRefusal()) {
    status = *refusal;
  } else if (image != nullptr && size != 0) {
    const std::string folder = data != nullptr ? PackageFolder(user, *data) : std::string();
    if (size > kMaxContentThumbnailSize || folder.empty()) {
      status = kErrorInvalidParameter;
    } else if (!IsDirectory(folder)) {
      status = kErrorFileNotFound;
    } else if (auto w = WriteFileAtomically(folder + "/" + kPackageThumbnailFile, {image, size}); !w) {
      rex::log::Warning(kXam, "{}", w.error().message);
      status = kErrorFunctionFailed;
    }
  }
  if (overlapped == nullptr) {
    // Done at once: a refusal is also the thread's last error, where the caller reads it.
    if (status != kErrorSuccess) rex::files::FileApi::SetLastErrorCode(status);
    return status;
  }
  return Complete(overlapped, status, 1);
}

uint64_t ContentStore::ComputeContentSize(uint64_t size, uint32_t directories) {
  // What a package of that data writes: whole blocks of the data, the blocks of the package's
  // own (its folder, its metadata file and its thumbnail), one per folder in it.
  const uint64_t blocks = size / kContentBlockSize + (size % kContentBlockSize != 0 ? 1 : 0);
  return (blocks + kPackageOwnBlocks + directories) * kContentBlockSize;
}

// --- the current store and the calls ------------------------------------------------------------------

namespace {

// The local stand-in: it maps its packages in a file API and completes requests on the system
// services, so it is closed before either goes (CloseLocalContentStore), never left to the
// process's end.
ContentStore* g_local = nullptr;

}  // namespace

ContentStore& LocalContentStore() {
  if (g_local == nullptr) {
    std::string root;
    if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) root = app->settings().UserRoot();
    auto* files = dynamic_cast<rex::files::PosixFileApi*>(&rex::files::CurrentFileApi());
    if (root.empty()) {
      rex::log::Warning(kXam, "no user folder (app.user_root is empty, or neither XDG_DATA_HOME nor HOME names a "
                        "folder): nothing can be saved");
    }
    g_local = new ContentStore(root, files);
  }
  return *g_local;
}

void CloseLocalContentStore() {
  ContentStore* local = g_local;
  g_local = nullptr;
  delete local;
}

uint32_t ShowDeviceSelectorDialog(uint32_t user, uint32_t content_type, uint32_t flags, uint64_t bytes_requested,
                                  uint32_t* device, XOverlapped* overlapped) {
  return CurrentContentStore().ShowDeviceSelectorDialog(user, content_type, flags, bytes_requested, device,
                                                        overlapped);
}
uint32_t QueryStorageDeviceData(uint32_t device, XDeviceData* data) {
  return CurrentContentStore().QueryStorageDeviceData(device, data);
}
uint32_t QueryStorageDeviceState(uint32_t device, XOverlapped* overlapped) {
  return CurrentContentStore().QueryStorageDeviceState(device, overlapped);
}
uint32_t OpenContentEnumeration(uint32_t user, uint32_t device, uint32_t content_type, uint32_t flags,
                                uint32_t items_per_call, uint32_t* buffer_size, uint32_t* handle) {
  return CurrentContentStore().OpenContentEnumeration(user, device, content_type, flags, items_per_call, buffer_size,
                                                      handle);
}
uint32_t EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                        XOverlapped* overlapped) {
  // One call for every enumeration: the online layer's reads answer their own handles.
  if (IsOnlineEnumeration(handle)) return CurrentOnlineReads().EnumerateItems(handle, buffer, buffer_size, count, overlapped);
  return CurrentContentStore().EnumerateItems(handle, buffer, buffer_size, count, overlapped);
}
uint32_t MountContentPackage(uint32_t user, const char* root, const XContentData* data, uint32_t flags,
                             uint32_t* disposition, uint32_t* license, XOverlapped* overlapped) {
  return CurrentContentStore().MountContentPackage(user, root, data, flags, disposition, license, overlapped);
}
uint32_t UnmountContentPackage(const char* root, XOverlapped* overlapped) {
  return CurrentContentStore().UnmountContentPackage(root, overlapped);
}
uint32_t QueryContentCreator(uint32_t user, const XContentData* data, uint32_t* is_creator, uint64_t* creator,
                             XOverlapped* overlapped) {
  return CurrentContentStore().QueryContentCreator(user, data, is_creator, creator, overlapped);
}
uint32_t StoreContentThumbnail(uint32_t user, const XContentData* data, const uint8_t* image, uint32_t size,
                               XOverlapped* overlapped) {
  return CurrentContentStore().StoreContentThumbnail(user, data, image, size, overlapped);
}
uint64_t ComputeContentSize(uint64_t size, uint32_t directories) {
  return ContentStore::ComputeContentSize(size, directories);
}

}  // namespace platform::xam
